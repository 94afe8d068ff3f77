// The picture services the "+" of Graphic values needs of the rendering
// layer, which stands above the language: it installs them
// (render/script_pictures.h).  Until then a Draw join or a metafile merge
// is refused ("NoDrawJoin", "NoEmfMerge").
#pragma once

#include <cstdint>

#include "host/error.h"

struct EmfPicture;

struct VmPictureServices {
  // Recomputes the header box of the Draw file of `size` bytes from the
  // objects between `start` and `end`, widening the box it has.
  void (*drawfile_bbox)(uint8_t* data, uint32_t size, uint32_t start, uint32_t end) = nullptr;
  // A new metafile holding both pictures (each plain when it is an
  // enhanced metafile); its bytes; its release.
  Err (*emf_merge)(const void* a, uint32_t a_length, int a_plain, const void* b, uint32_t b_length, int b_plain,
                   EmfPicture** merged_out) = nullptr;
  Err (*emf_get_bits)(EmfPicture* picture, uint32_t* size_out, void* buffer) = nullptr;
  void (*emf_delete)(EmfPicture* picture) = nullptr;
};

VmPictureServices& vm_picture_services();

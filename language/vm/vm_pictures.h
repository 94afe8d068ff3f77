// The picture services that the "+" of Graphic values and the graphic
// transforms (Shift, Scale, Rotate, Matrix) need of the rendering layer,
// which stands above the language: it installs them
// (render/images/script_pictures.h).  Until then a Draw join, a metafile merge or
// a transform is refused ("NoDrawJoin", "NoEmfMerge", "NoTransform").
#pragma once

#include <cstdint>

#include "host/base/error.h"

class FlexAnchor;
struct EmfPicture;

// A transform of pictures: (x, y) -> (a x + c y + e, b x + d y + f); e and
// f in Draw units for Draw files, and the factor outline widths are
// multiplied by.
struct VmPictureMatrix {
  double a = 1, b = 0, c = 0, d = 1;
  int32_t e = 0, f = 0;
  double line_width_factor = 1;
};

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
  // Rewrites the Draw file of *size bytes at the start of the anchor
  // through the matrix; *size becomes its new size.
  Err (*drawfile_transform)(FlexAnchor* anchor, uint32_t* size, const VmPictureMatrix& matrix) = nullptr;
  // A new enhanced metafile: the picture (enhanced or not) played through
  // the matrix (e, f as given, not in Draw units).
  Err (*emf_transform)(const void* bytes, uint32_t length, int enhanced, double a, double b, double c, double d,
                       double e, double f, EmfPicture** out) = nullptr;
};

VmPictureServices& vm_picture_services();

// Services of higher layers that the paste buffer and its exchange with the
// clipboard call.
//
// The host services sit under every other layer, so they cannot call the
// desktop, rendering, layouts or database windows directly.  Each of those
// installs its service here at start-up, under the name it has there; until
// it does, the stand-in below each field answers.  Tests install their own.
#pragma once

#include <cstdint>
#include <functional>

#include "host/base/error.h"
#include "host/base/flex.h"

// What a data transfer hands to its receiver.
struct XferReceiver {
  // A file arrived: its host path and RISC OS type.  `scrap` is true when it
  // came through the scrap file (the sender saved it there for us), false
  // when the file itself was handed over (a data-load or data-open).
  std::function<Err(const char* path, int32_t type, bool scrap)> file;
  // Data of `type` and `length` bytes is about to arrive in memory: names
  // the anchored block, and the offset in it, that is to receive it.
  std::function<Err(int32_t type, long length, FlexAnchor** anchor_out, long* offset_out)> memory;
};

struct ClipServices {
  // Desktop emulation: continues the data transfer that the user message
  // `message` (its words: size, sender, my ref, your ref, action, data)
  // started, delivering to `receiver`.
  // Stand-in until the desktop installs its own: every message is of a reason it does not know ("wndrec1").
  std::function<Err(const int32_t* message, const XferReceiver& receiver)> xfer_reply;

  // Desktop emulation: loads a whole file into a new block held by `anchor`
  // (sized to the file) and gives its RISC OS type.
  // Stand-in until the desktop installs its own: the host file layer.
  std::function<Err(const char* path, int32_t* type_out, FlexAnchor* anchor)> file_load_block;

  // Rendering: the bytes of an enhanced metafile made from enhanced metafile
  // bytes, or from Windows metafile bytes (with or without the placeable
  // header) when `enhanced` is false.
  // Rendering installs the checking and converting one
  // (render/graphics/desktop_services.h); until then enhanced bytes are kept as they
  // are and Windows metafiles are not understood.
  std::function<Err(bool enhanced, const char* data, long length, FlexAnchor* emf_out)> emf_set_bits;

  // Rendering: a BMP file (with its file header) of the first sprite of a
  // sprite area.
  // Stand-in until rendering installs its own: sprites are not understood.
  std::function<Err(const char* area, long length, FlexAnchor* bmp_out)> sprite_to_dib;

  // Rendering: a BMP file (with its file header) of a GIF's first frame or
  // of a JPEG picture, by `type`.
  // Stand-in until rendering installs its own: neither is understood.
  std::function<Err(int32_t type, const char* data, long length, FlexAnchor* bmp_out)> image_to_dib;

  // Layouts: the bytes of an enhanced metafile showing paste-buffer data of
  // `type` (layout data, Draw pictures, sprites, bitmaps, GIF, JPEG).
  // The database windows install the picture of layout data and of the
  // picture types (dbwindows/clipboard/clip_metafile.h); until then no type is
  // understood.
  std::function<Err(int32_t type, const char* data, long length, FlexAnchor* emf_out)> clip_render_metafile;

  // Database windows: flag 4 tells that the paste buffer changed, so that
  // the menus are refreshed.
  // Stand-in until database windows install their own: nothing to refresh.
  std::function<void(uint32_t flags)> selection_set_current;
};

// The services in use: every field is set (installed or stand-in).
const ClipServices& clip_services();
// Installs `services`; an empty field gets its stand-in.  Returns the
// services it replaced, so that a test can put them back.
ClipServices clip_services_install(ClipServices services);
// What was last installed, without the stand-ins (the start-up check).
const ClipServices& clip_services_installed();

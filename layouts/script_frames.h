// Stand-in for the frame text operations that script statements and functions use, until the frame text layout is built.
//
// They work on the value bytes of a frame (layouts/layout_object.h): the
// caret or selection, appending text, clearing, and reading the value as
// plain text (&FFF).
#pragma once

#include <cstdint>
#include <string>

#include "host/error.h"
#include "host/flex.h"
#include "layouts/layout_object.h"

inline Err frame_set_caret(LayoutFrame* frame, int32_t start, int32_t end) {
  frame->selection[0] = start;
  frame->selection[2] = end;
  frame->caret[0] = end;
  return {};
}

inline Err frame_write_text(LayoutFrame* frame, const char* bytes, uint32_t offset, uint32_t length) {
  frame->text.append(bytes + offset, length);
  return {};
}

inline Err frame_clear(LayoutFrame* frame) {
  frame->text.clear();
  frame->caret[0] = 0;
  return {};
}

// The frame's contents as plain text (&FFF) in a new block of the anchor.
inline Err frame_read_value(LayoutFrame* frame, int32_t* file_type, FlexAnchor* anchor, uint32_t* offset,
                            uint32_t* length) {
  *file_type = 0xFFF;
  *offset = 0;
  *length = static_cast<uint32_t>(frame->text.size());
  return flex_strdup(frame->text.c_str(), anchor);
}

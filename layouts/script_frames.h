// Stand-in for the frames of layouts as script statements and functions use them, until layouts exist.
//
// A frame here is a name, the text it shows and its caret or selection;
// each operation records its call in the frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/error.h"
#include "host/flex.h"

struct LayoutFrame {
  std::string name;
  std::string text;
  int32_t caret_start = 0;
  int32_t caret_end = 0;
  std::vector<std::string> calls;
};

inline Err frame_set_caret(LayoutFrame* frame, int32_t start, int32_t end) {
  frame->caret_start = start;
  frame->caret_end = end;
  frame->calls.push_back("set_caret " + std::to_string(start) + "," + std::to_string(end));
  return {};
}

inline Err frame_write_text(LayoutFrame* frame, const char* bytes, uint32_t offset, uint32_t length) {
  frame->text.append(bytes + offset, length);
  frame->calls.push_back("write " + std::to_string(length));
  return {};
}

inline Err frame_clear(LayoutFrame* frame) {
  frame->text.clear();
  frame->calls.push_back("clear");
  return {};
}

// The frame's contents as plain text (&FFF) in a new block of the anchor.
inline Err frame_read_value(LayoutFrame* frame, int32_t* file_type, FlexAnchor* anchor, uint32_t* offset,
                            uint32_t* length) {
  frame->calls.push_back("read");
  *file_type = 0xFFF;
  *offset = 0;
  *length = static_cast<uint32_t>(frame->text.size());
  return flex_strdup(frame->text.c_str(), anchor);
}

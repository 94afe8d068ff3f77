// Draw files built by code for the tests, and a scripted message box.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/bytes.h"
#include "host/services/upcalls.h"
#include "render/drawfiles/drawfile_buffer.h"

// Records every message box shown while it lives.
struct ScriptedBoxes {
  ScriptedBoxes() {
    old = set_error_box_hook([this](const std::string& text) { shown.push_back(text); });
  }
  ~ScriptedBoxes() { set_error_box_hook(old); }
  std::vector<std::string> shown;
  ErrorBoxHook old;
};

// A buffer that frees itself.
struct TestBuffer {
  TestBuffer() {
    EXPECT_FALSE(drawfile_buffer_new(&b));
    EXPECT_FALSE(drawfile_create(b, "Quillbase"));
  }
  ~TestBuffer() { drawfile_free(b, Err()).ignore(); }
  DrawBuffer* operator->() const { return b; }
  operator DrawBuffer*() const { return b; }
  uint8_t* data() const { return reinterpret_cast<uint8_t*>(b->data.bytes()); }
  std::vector<uint8_t> bytes() const { return {data(), data() + b->used}; }
  DrawBuffer* b = nullptr;
};

// A 4-bit sprite of the desktop's square-pixel mode (27: two OS units a
// pixel), no palette, no mask, every pixel colour 7.
inline std::vector<uint8_t> make_sprite(const char* name, int width, int height) {
  const int words = (width * 4 + 31) / 32;
  std::vector<uint8_t> s(44 + 4 * words * height, 0x77);
  put_le32(&s[0], static_cast<uint32_t>(s.size()));
  for (int i = 0; i < 12; ++i) s[4 + i] = 0;
  for (int i = 0; name[i] && i < 12; ++i) s[4 + i] = static_cast<uint8_t>(name[i]);
  put_le32(&s[16], static_cast<uint32_t>(words - 1));
  put_le32(&s[20], static_cast<uint32_t>(height - 1));
  put_le32(&s[24], 0);
  put_le32(&s[28], static_cast<uint32_t>((width * 4 - 1) % 32));
  put_le32(&s[32], 44);
  put_le32(&s[36], 44);
  put_le32(&s[40], 27);
  return s;
}

inline constexpr int32_t kPt = 640;  // Draw units in a point

// A plain text in font `font` at `size` points with its base point at (x, y).
inline DrawTextLook text_look(uint32_t font, int32_t size, int32_t x, int32_t y) {
  DrawTextLook look;
  look.style = font;
  look.xsize = look.ysize = size;
  look.x = x, look.y = y;
  return look;
}

// Appends a closed path: a square of side `side` at (x, y) with the given
// style word (and a dash pattern when style bit 7 is set).
inline void add_square(DrawBuffer* b, int32_t x, int32_t y, int32_t side, uint32_t style, uint32_t fill = 0x0000FF00) {
  uint32_t path;
  ASSERT_FALSE(drawfile_start_path(b, &path, fill, 0x00000000, 2 * kPt, style));
  if (style & draw::kStyleDashed) {
    const int32_t dash[] = {4 * kPt, 2 * kPt};
    ASSERT_FALSE(drawfile_path_dash(b, 0, dash, 2));
  }
  ASSERT_FALSE(drawfile_path_move(b, x, y));
  ASSERT_FALSE(drawfile_path_line(b, x + side, y));
  ASSERT_FALSE(drawfile_path_bezier(b, x + side, y + side / 2, x + side, y + side / 2, x + side, y + side));
  ASSERT_FALSE(drawfile_path_line(b, x, y + side));
  ASSERT_FALSE(drawfile_close_path_object(b, path));
}

// A file with every kind of object the program writes: a font table of two
// fonts; paths with every element, join, cap, a dash pattern and both fill
// rules; texts in both fonts; a group; a tagged object; a sprite; a
// transformed text and a transformed sprite.  Boxes are placeholders until
// the file is prepared.
inline void build_every_kind(DrawBuffer* b) {
  uint32_t one, two;
  ASSERT_FALSE(drawexport_font_index(&b->fonts, "Homerton.Medium", &one));
  ASSERT_FALSE(drawexport_font_index(&b->fonts, "Trinity.Bold", &two));
  ASSERT_FALSE(drawexport_write_font_table(b));
  int32_t x = 0;
  for (uint32_t join = 0; join < 3; ++join, x += 30 * kPt) add_square(b, x, 0, 20 * kPt, join);
  for (uint32_t cap = 0; cap < 4; ++cap, x += 30 * kPt)
    add_square(b, x, 0, 20 * kPt, cap << draw::kStyleEndCapShift | (3 - cap) << draw::kStyleStartCapShift |
                                      8u << draw::kStyleTriangleWidthShift | 16u << draw::kStyleTriangleLengthShift);
  add_square(b, 0, 40 * kPt, 20 * kPt, draw::kStyleDashed | 1);
  add_square(b, 30 * kPt, 40 * kPt, 20 * kPt, draw::kStyleEvenOdd | 2);
  uint32_t group;
  ASSERT_FALSE(drawfile_start_group(b, &group));
  ASSERT_FALSE(drawfile_add_text(b, text_look(one, 12 * kPt, 0, 80 * kPt), "Homerton text"));
  ASSERT_FALSE(drawfile_add_text(b, text_look(two, 18 * kPt, 0, 100 * kPt), "Trinity text"));
  ASSERT_FALSE(drawfile_end_object(b, group));
  uint32_t tagged;
  ASSERT_FALSE(drawfile_start_tagged(b, 0x54455354, &tagged));
  ASSERT_FALSE(drawfile_add_box_path(b, {60 * kPt, 40 * kPt, 80 * kPt, 60 * kPt}, 0xFF000000, 0));
  const uint32_t tag_data[2] = {1, 2};
  ASSERT_FALSE(drawfile_append(b, tag_data, sizeof tag_data));
  ASSERT_FALSE(drawfile_end_object(b, tagged));
  const std::vector<uint8_t> sprite = make_sprite("tick", 16, 8);
  ASSERT_FALSE(drawfile_add_sprite(b, sprite.data(), static_cast<uint32_t>(sprite.size()),
                                   {100 * kPt, 0, 100 * kPt + 32 * 256, 16 * 256}));
  const int32_t rotate90[6] = {0, 0x10000, -0x10000, 0, 0, 0};
  ASSERT_FALSE(drawfile_add_transformed_text(b, rotate90, 1, text_look(one, 10 * kPt, 150 * kPt, 0), "Up"));
  const int32_t scaled[6] = {0x20000, 0, 0, 0x20000, 120 * kPt, 40 * kPt};
  ASSERT_FALSE(drawfile_add_transformed_sprite(b, scaled, sprite.data(), static_cast<uint32_t>(sprite.size())));
}

#include "render/drawfiles/drawfile_walk.h"

// The top-level objects of a file, in order.
inline std::vector<DrawObject> objects_of(const uint8_t* data, uint32_t size, uint32_t start = 40) {
  std::vector<DrawObject> all;
  DrawObject o;
  for (uint32_t at = start; drawfile_object_at(data, at, size, &o); at = o.end()) all.push_back(o);
  return all;
}

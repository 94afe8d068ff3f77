/*
 * Turns one pointer of the text resource "Cursors" into pixels and hands it to the window system.
 * cursor_show_own fetches the text, and cursor_parse scans it from the top for the wanted number,
 * taking pixel values from the colour table. The text is parsed afresh on every call, and the
 * shape is set only after the whole picture has been read.
 */
#include "desktop/core/cursors.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/files/resources.h"
#include "platform/window_system.h"

namespace {

// The desktop colours as 0xRRGGBB, for pointers (white, greys, black).
constexpr uint32_t kColours[16] = {0xFFFFFF, 0xDDDDDD, 0xBBBBBB, 0x999999, 0x777777, 0x555555, 0x333333, 0x000000,
                                   0x004499, 0xEEEE00, 0x00CC00, 0xDD0000, 0xEEEEBB, 0x558800, 0xFFBB00, 0x00BBFF};

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool cursor_parse(const char* text, size_t length, int32_t number, CursorImage* out) {
  size_t at = 0;
  // Leaves `at` one past the newline; after a last line without one it is length + 1, which the
  // first test takes as the end. A trailing '\r' is dropped, or it would count towards the row's
  // width.
  auto next_line = [&](std::string* line) {
    if (at >= length) return false;
    const char* end = static_cast<const char*>(std::memchr(text + at, '\n', length - at));
    const size_t stop = end ? static_cast<size_t>(end - text) : length;
    line->assign(text + at, stop - at);
    if (!line->empty() && line->back() == '\r') line->pop_back();
    at = stop + 1;
    return true;
  };
  std::string line;
  while (next_line(&line)) {
    int n, w, h, hx, hy;
    if (line.empty() || line[0] == '#') continue;
    if (std::sscanf(line.c_str(), "pointer %d %d %d %d %d", &n, &w, &h, &hx, &hy) != 5) continue;
    if (n != number) continue;
    // A damaged header ends the search, even if a sound one with the same number follows.
    if (w < 1 || w > 64 || h < 1 || h > 64 || hx < 0 || hx >= w || hy < 0 || hy >= h) return false;
    out->number = n;
    out->width = w;
    out->height = h;
    out->hot_x = hx;
    out->hot_y = hy;
    out->pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    for (int row = 0; row < h; ++row) {
      // Rows must follow their header directly: a comment or blank line among them is taken as a
      // row and fails the parse.
      if (!next_line(&line) || static_cast<int>(line.size()) != w) return false;
      for (int col = 0; col < w; ++col) {
        const char c = line[static_cast<size_t>(col)];
        if (c == '.') continue;
        const int v = hex(c);
        if (v < 0) return false;
        // With w 16, a '3' in row 1, column 2 sets pixel 18 to 0xFF999999; a '.' leaves the 0 from
        // assign.
        out->pixels[static_cast<size_t>(row * w + col)] = 0xFF000000u | kColours[v];
      }
    }
    return true;
  }
  return false;
}

Err cursor_show_own(int32_t number) {
  ResourceBytes r;
  const uint8_t* file = nullptr;
  size_t size = 0;
  CursorImage image;
  if (!resource_find("Cursors", &r) || resource_file("Cursors", r, &file, &size) ||
      !cursor_parse(reinterpret_cast<const char*>(file), size, number, &image))
    return err_make(1, "CursorErr", 1813, number);  // the host's "resource not found"
  window_system_set_pointer_shape(PointerShape::kCustom, image.pixels.data(), image.width, image.height, image.hot_x,
                                  image.hot_y);
  return Err();
}

// The program's own pointer shapes, from the resource "Cursors": a text of
// pointers, each a line "pointer NUMBER WIDTH HEIGHT HOTX HOTY" followed by
// HEIGHT rows of WIDTH characters, top row first: a hexadecimal digit is a
// desktop colour (0 white to 7 black), '.' is transparent.  Lines that begin
// with '#' are comments.
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"

struct CursorImage {
  int32_t number = 0, width = 0, height = 0, hot_x = 0, hot_y = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB
};

// Reads the pointer of that number from a Cursors text; false when the text
// has none (or is damaged where it stands).
bool cursor_parse(const char* text, size_t length, int32_t number, CursorImage* out);
// Shows the program's pointer of that number; "Error %d loading cursor %d"
// when there is none.
Err cursor_show_own(int32_t number);

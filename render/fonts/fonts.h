// Fonts made on the host for RISC OS font strings, held by 32-bit handles.
//
// A font is made from its font string's family (through the font map,
// render/fonts/fontmap.h), its style words and its sizes in sixteenths of a
// point: the em height is -LogFont height pixels of the current device
// (90 per inch on screen, the printer's while printing), and a font whose x
// size differs from its y size is stretched by x / y.  A face the host does
// not have is not made (so that the fall-back chain of render/fonts/font_records.h
// can try another), nor is a font asked in an encoding other than Latin-1.
// Text is Latin-1; the family "Sidney" is in the Symbol encoding.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/base/error.h"
#include "platform/host_font.h"
#include "render/fonts/fontmap.h"

using FontHandle = uint32_t;  // 0: none

struct FontBlock {
  std::unique_ptr<HostFont> host;
  LogFont logfont;       // as it was made
  int32_t stretch = 100;  // per cent
  bool symbol = false;
  uint32_t printer = 0;  // 1 when made while printing
  uint16_t x_size = 0, y_size = 0;  // sixteenths of a point, as asked
};

// Makes a font; the error "Font '%s' could not be created as '%s'" (number
// 1) with the font string and the face when the host cannot.
Err font_create(const char* font_string, int32_t x_size, int32_t y_size, int32_t unused_a, int32_t unused_b,
                FontHandle* handle_out);
// Deletes the font (no longer current); "Error deleting font &%x" for a
// handle that is no font.
Err font_delete(FontHandle handle);
// The font of later painting and measuring.
void font_setcurrent(FontHandle handle);
FontHandle font_current();
// The font behind a handle, or null.
const FontBlock* font_block(FontHandle handle);

// Services of the desktop this system was written for with fixed answers.
inline int32_t font_version() { return 280; }
inline Err memory_reserve_stub() { return Err(); }
// No font menu here: the menu is 0, and callers shade their font entry.
inline Err font_list_fonts_menu(uint32_t* menu_out) {
  *menu_out = 0;
  return Err();
}
inline Err font_decode_menu() { return Err(); }
inline Err font_scan_box_stub() { return Err(); }

// The host font for a LogFont (with a stretch and encoding); null when the
// face cannot be made.
std::unique_ptr<HostFont> font_make_host(const LogFont& lf, int32_t stretch, bool symbol);

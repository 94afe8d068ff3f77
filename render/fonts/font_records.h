// The font manager: one list of font records for the program, newest
// first, each a font name at an x and y size (sixteenths of a point) with
// the host font made for it and one size entry per zoom scale in use.
//
// A record is found by equal sizes and names equal without regard to case,
// and counted: it goes when its last user lets go.  Fonts inside records
// and size entries are made on first use, through a fall-back chain (the
// full name; the name without its encoding fields, which sets bit 3 so that
// the full name is not tried again; the bare identifier; the font named by
// the message "FontSub"), and dropped (the record kept) when the screen's
// resolution changes and around printing, to be made again for the device.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"
#include "render/fonts/fonts.h"

// Record flags.
constexpr uint32_t kFontBold = 1, kFontItalic = 2, kFontHeld = 4, kFontWithoutEncoding = 8,
                   kFontReleasedForPrinting = 16;

struct SizeEntry {
  SizeEntry* next = nullptr;
  uint32_t refs = 0;
  double scale = 0;
  FontHandle handle = 0;
};

struct FontRecord {
  FontRecord* next = nullptr;
  uint32_t refs = 0;
  std::string name;
  uint32_t flags = 0;
  int32_t x_size = 0, y_size = 0;
  FontHandle handle = 0;
  SizeEntry* sizes = nullptr;
};

// Finds or makes the record, with one more reference.
Err font_record_find(const char* name, int32_t x_size, int32_t y_size, FontRecord** out);
// One reference less; at none the record, its entries and fonts go.
Err font_record_release(FontRecord* record);
// The record's font at its own size, made on first use.
Err font_record_handle(FontRecord* record, FontHandle* out);
// The record's entry for a zoom scale (OS units per millipoint), with one
// more reference, and its font, made on first use at sizes of
// max(1, trunc(size x 400 x scale)).
Err font_size_entry_find(FontRecord* record, double scale, SizeEntry** out);
Err font_size_entry_release(FontRecord* record, SizeEntry* entry);
Err font_size_entry_handle(FontRecord* record, SizeEntry* entry, FontHandle* out);
// Makes a font through the fall-back chain; `flags` gains kFontHeld, and
// kFontWithoutEncoding when only the name without encoding could be made.
Err font_make_with_fallbacks(const char* name, int32_t x_size, int32_t y_size, uint32_t* flags, FontHandle* out);

// Drops the fonts of a record and its entries (the record stays).
Err font_record_drop_fonts(FontRecord* record);
// After printing: the records released for it drop the fonts made for the
// printer.
Err font_release_marked();
// Drops every record's fonts when the screen's eigen factors changed since
// the last call.
Err font_check_resolution();

// The list (tests).
FontRecord* font_records();
// The \F and \f fields of a font string ("\F..." form).
std::string fontname_without_encoding(const char* name);

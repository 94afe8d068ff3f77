// The export font list: the outline-font names collected while a Draw file
// is built, written at the end as the file's font table.
//
// Numbers are Draw font numbers: the first name gets 1, and at most 255
// names fit.  A name that no longer fits takes the number of
// "Trinity.Medium" when the list has it, else 1; numbers never wrap round.
// Each Draw buffer carries its own list (render/drawfiles/drawfile_buffer.h), so two
// exports never share one.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "host/base/flex.h"

class DrawExportFonts {
 public:
  static constexpr uint32_t kMaxNumber = 255;
  DrawExportFonts() = default;
  DrawExportFonts(const DrawExportFonts&) = delete;
  DrawExportFonts& operator=(const DrawExportFonts&) = delete;
  ~DrawExportFonts();

  // 1 + the number of names.
  uint32_t count() const { return count_; }
  // The name of a number from 1 to count() - 1.
  const char* name(uint32_t number) const { return names_[number].bytes(); }

 private:
  friend Err drawexport_font_index(DrawExportFonts* fonts, const char* name, uint32_t* number_out);
  friend Err drawexport_fonts_clear(DrawExportFonts* fonts, Err pending);
  FlexAnchor names_[kMaxNumber + 1];
  uint32_t count_ = 1;
};

// The font every unknown or unnumbered font falls back to.
inline constexpr const char* kDrawFallbackFont = "Trinity.Medium";

// The number of `name` (compared without regard to case), entering it when
// it is new.  Fails only for want of memory.
Err drawexport_font_index(DrawExportFonts* fonts, const char* name, uint32_t* number_out);
// Forgets every name; returns `pending`.
Err drawexport_fonts_clear(DrawExportFonts* fonts, Err pending);
// True when no name has been entered (an export begins with an empty list).
bool drawexport_check_empty(const DrawExportFonts* fonts);

// Enters the names of the first font table among the top-level objects from
// `first` to `end` of the Draw file `source` into the list.  When `remap` is
// given, remap[n] becomes the new number of the source's font n (0 for a
// number the table does not name, and for 0, the system font).
Err drawexport_merge_fonts(DrawExportFonts* fonts, const uint8_t* source, uint32_t first, uint32_t end,
                           uint8_t remap[256]);

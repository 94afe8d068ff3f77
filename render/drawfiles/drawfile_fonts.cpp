/*
 * Keeps the list of font names an export uses, numbered from 1, with `count_` one past the last
 * number. Names are found or added by drawexport_font_index, through which drawexport_merge_fonts
 * also passes another file's font table.
 */
#include "render/drawfiles/drawfile_fonts.h"

#include <strings.h>

#include <algorithm>

#include "render/drawfiles/drawfile_walk.h"

DrawExportFonts::~DrawExportFonts() { drawexport_fonts_clear(this, Err()).ignore(); }

Err drawexport_font_index(DrawExportFonts* fonts, const char* name, uint32_t* number_out) {
  for (uint32_t n = 1; n < fonts->count_; ++n) {
    // Case is ignored, so the spelling first entered is the one kept.
    if (strcasecmp(fonts->names_[n].bytes(), name) == 0) {
      *number_out = n;
      return Err();
    }
  }
  if (fonts->count_ > DrawExportFonts::kMaxNumber) {
    // Full: the fallback font's number when the list has it, else 1.
    *number_out = 1;
    for (uint32_t n = 1; n < fonts->count_; ++n)
      if (strcasecmp(fonts->names_[n].bytes(), kDrawFallbackFont) == 0) *number_out = n;
    return Err();
  }
  // The count rises only after the copy succeeds, so a failure adds no number.
  QB_TRY(flex_strdup(name, &fonts->names_[fonts->count_]));
  *number_out = fonts->count_++;
  return Err();
}

Err drawexport_fonts_clear(DrawExportFonts* fonts, Err pending) {
  for (uint32_t n = 1; n < fonts->count_; ++n) flex_free(&fonts->names_[n]).ignore();
  fonts->count_ = 1;
  return pending;
}

bool drawexport_check_empty(const DrawExportFonts* fonts) { return fonts->count() == 1; }

// `remap` turns the source's font numbers into this list's; numbers the source does not define
// stay 0. Names entered before a failure remain.
Err drawexport_merge_fonts(DrawExportFonts* fonts, const uint8_t* source, uint32_t first, uint32_t end,
                           uint8_t remap[256]) {
  if (remap) std::fill(remap, remap + 256, 0);
  DrawFontNames names;
  drawfile_read_font_table(source, first, end, &names);
  for (uint32_t n = 1; n < 256; ++n) {
    if (names[n].empty()) continue;
    // The name ends with its NUL inside the source's table.
    uint32_t number;
    QB_TRY(drawexport_font_index(fonts, names[n].data(), &number));
    if (remap) remap[n] = static_cast<uint8_t>(number);
  }
  return Err();
}

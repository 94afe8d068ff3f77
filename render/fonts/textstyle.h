// Text styles: how a piece of text looks (typeface, size, line spacing,
// colours, bold and italic, the frame border round it, a few layout and
// picture attributes), kept by layout frames, record views, the field
// editor, graphs and the shell.
//
// A style owns its font name and holds counted links to its font record and
// size entry (render/fonts/font_records.h) and a counted border reference, so it
// has no plain C++ copy: textstyle_copy is the copy, and textstyle_release
// lets go of what a style holds.  Sizes are in sixteenths of a point,
// spacing and margins in millipoints, colours palette words 0xBBGGRR00.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"
#include "host/base/flex.h"
#include "render/graphics/borders.h"
#include "render/fonts/font_records.h"

// Display kinds of a frame.
constexpr uint32_t kStyleText = 0, kStylePicture = 1;
// Flags.
constexpr uint32_t kStyleFitWidth = 1, kStyleFitHeight = 2, kStyleBold = 4, kStyleItalic = 8, kStyleMixed = 16;

struct TextStyle {
  TextStyle() = default;
  TextStyle(const TextStyle&) = delete;
  TextStyle& operator=(const TextStyle&) = delete;

  uint32_t kind = kStyleText;
  FlexAnchor font_name;  // "\FTrinity.Medium" by default
  int32_t x_size = 192, y_size = 192;
  int32_t line_spacing = 0;  // at least 1 once computed
  int32_t descent = 0;       // line_spacing >> 2
  uint32_t spacing_mode = 0;  // 0 per cent of the height, 1 exact, 2 height plus extra
  int32_t spacing_value = 120;
  int32_t line_box[4] = {-1600, -1600, 1600, 1600};  // margins of the text area in the frame
  uint32_t flags = 0;
  int32_t align = 0;  // 3 justified
  uint32_t text_colour = 0x00000000, paper_colour = 0xFFFFFF00, border_colour = 0x00000000;
  BorderDesc border;
  FontRecord* font_record = nullptr;
  SizeEntry* size_entry = nullptr;
  // Picture attributes: offsets (millipoints), scale and aspect (1/1000 %),
  // placement and fit flags.
  int32_t ext_a = 0, ext_b = 0, ext_c = 100000, ext_d = 100000;
  uint32_t ext_flags = 0x344;

  const char* name() const { return font_name.empty() ? "" : font_name.bytes(); }
};

// Copies `src` into `dst` (a new or released style): a new border reference,
// no fonts shared, its own copy of the name.  Without `src`, the defaults:
// 12 point "\FTrinity.Medium", spacing 120 %.
Err textstyle_copy(TextStyle* dst, const TextStyle* src);
// Lets go of the border, the size entry, the font record and the name; all
// run, and the last failure is returned.
Err textstyle_release(TextStyle* style);
// Copies one attribute of `src` (the low byte of the code; see the .cpp).
Err textstyle_set_attribute(TextStyle* style, uint32_t code, const TextStyle* src);
// Folds `other` into `style`: what differs becomes "mixed".
Err textstyle_merge(TextStyle* style, const TextStyle* other);
// Recomputes line_spacing and descent.
void textstyle_set_leading(TextStyle* style);
void textstyle_spacing_equivalents(const TextStyle* style, int32_t* percent, int32_t* exact, int32_t* extra);
// The box of one line whose text starts at (x, y).
void textstyle_line_box(int32_t out[4], const TextStyle* style, int32_t x, int32_t y);
// Writes the colour change of slot 0 (the style's), 1 (selected: white on
// black) or 2 (white on red) for the paint batch; the advanced pointer.
char* textstyle_emit_colours(const TextStyle* style, int slot, char* write);
Err textstyle_font_handle(TextStyle* style, FontHandle* out);
// The font at a zoom scale (OS units per millipoint: 1/400 is the style's
// own size).
Err textstyle_font_at_scale(TextStyle* style, double scale, FontHandle* out);
// Bold and italic flags from the font record.
Err textstyle_font_weight_flags(TextStyle* style);
// Before printing: the fonts are made again for the printer; the name to
// declare to it.
Err textstyle_print_font_name(TextStyle* style, std::string* name);
// The field editor's style: from the editor font settings, fit height.
Err textstyle_set_editor_style(TextStyle* style);
// Sets the font name, releasing the fonts when it differs.
Err textstyle_set_name(TextStyle* style, const char* name);
// Releases the style's size entry and font record.
Err textstyle_release_fonts(TextStyle* style);

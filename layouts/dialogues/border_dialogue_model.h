// What the frame border and colour dialogue edits, apart from its windows:
// the border, its scale, the four margins of the text area, the border and
// fill colours and the fill's transparency, loaded from the style the
// selected frames of a layout window share and applied back to them, one
// style attribute for each thing the user changed.
//
// Values the user types arrive as fields (the scale in per cent, the
// margins in millipoints as shown: left, bottom, right, top, all positive)
// and are read back into the model only when applying, so that a value
// that was merely shown is never written back rounded.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "render/graphics/borders.h"
#include "layouts/layer.h"

namespace qb::layouts {

struct WindowRecord;

// What was changed since the dialogue was loaded.
enum : uint32_t {
  kBorderDlgBorder = 1,
  kBorderDlgBorderColour = 2,
  kBorderDlgFill = 4,  // the fill colour, or its transparency
  kBorderDlgMargins = 8,
  kBorderDlgScale = 16,
};
// The colour picker's kinds (the flag each sets).
inline constexpr uint32_t kBorderDlgPickBorder = kBorderDlgBorderColour, kBorderDlgPickFill = kBorderDlgFill;
// Ranges of the fields.
inline constexpr int32_t kBorderDlgScaleMin = 1, kBorderDlgScaleMax = 999;
inline constexpr int32_t kBorderDlgMarginMax = 999999;

struct BorderDialogue {
  BorderDialogue() = default;
  BorderDialogue(const BorderDialogue&) = delete;
  BorderDialogue& operator=(const BorderDialogue&) = delete;
  ~BorderDialogue();

  uint32_t changed = 0;
  bool selection_mode = false;  // only the frames of live values
  BorderDesc border;            // holds a reference
  double scale = 1.0;
  int32_t margins[4] = {};      // the style's line_box (x0, y0 normally negative)
  uint32_t border_colour = 0xFFFFFFFF, fill_colour = 0xFFFFFFFF;
  uint8_t transparent = 0;      // 0 or 255

  // The fields as shown or typed.
  int32_t scale_field = 100;
  int32_t margin_fields[4] = {};
  bool link = false;            // a margin typed sets all four
};

// The style mode of the model: 2 (live-value frames) or 3 (every frame).
uint32_t borderdlg_mode(const BorderDialogue& d);
// The OR of the flags of the record's selected objects.
uint32_t borderdlg_selection_flags(const WindowRecord* record);

// Loads the model from the record's selection: the selection mode from
// the selected objects, then the shared style's border, scale, margins and
// colours; a fill colour whose low byte is 255 is transparent (the byte is
// cleared).  The fields show the values and nothing counts as changed.
// *border_changed (when given) tells whether the border or its colour
// differ from what was shown before (the preview needs drawing again).
Err borderdlg_load(BorderDialogue* d, WindowRecord* record, bool* border_changed);

// The scale field typed (clamped to 1-999): counts as a change.
void borderdlg_type_scale(BorderDialogue* d, int32_t percent);
// A margin field typed (0-999999 millipoints; 0 left, 1 bottom, 2 right,
// 3 top): counts as a change; with the link switch on, all four take it.
void borderdlg_type_margin(BorderDialogue* d, int index, int32_t value);
// The transparency switch clicked.
void borderdlg_toggle_transparency(BorderDialogue* d);
// A border chosen from the border list (a new reference is taken).
void borderdlg_choose_border(BorderDialogue* d, uint32_t border);
// A colour chosen in the picker of `kind`.  True when the preview must be
// drawn again (the border colour).
bool borderdlg_choose_colour(BorderDialogue* d, uint32_t kind, uint32_t colour);

// Reads the fields back into the model: the margins when typed; the scale
// when the scale field differs from the scale as shown, so that a value
// not typed keeps its full precision.
void borderdlg_read(BorderDialogue* d);
// Reads back, then applies each changed thing to the record's selection in
// order: border (12), scale (14), margins (15), border colour (11), fill
// colour with its transparency (10).  The first error stops it.
Err borderdlg_apply(BorderDialogue* d, WindowRecord* record);

// The margin units: name token and millipoints per unit ("cm", "mm", "in",
// "pt"); the count.
struct BorderUnit {
  const char* token;
  double millipoints;
};
extern const BorderUnit kBorderUnits[4];
// A margin in a unit as the field shows it: up to two decimals, trailing
// zeros dropped ("2", "0.5"); and typed text back to millipoints (false for
// text that is no number; the result is clamped to the field's range).
void borderdlg_format_margin(int32_t millipoints, int unit, char* out, int size);
bool borderdlg_parse_margin(const char* text, int unit, int32_t* millipoints);

}  // namespace qb::layouts

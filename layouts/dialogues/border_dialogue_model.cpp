/*
 * Carries the selected frames' style into the dialogue's model and back. Loading fills the stored
 * values, derives the shown fields from them and clears the change bits; the type, choose and
 * toggle functions then edit the model and set bits. Applying first turns the fields back into
 * stored values, then sets only the attributes whose bits are on. It leaves those bits set, so the
 * caller loads again afterwards to start clean.
 */
#include "layouts/dialogues/border_dialogue_model.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "layouts/designer/designer_select.h"
#include "layouts/designer/designer_style.h"
#include "layouts/model/layout_object.h"
#include "render/fonts/textstyle.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

// Style attribute codes the dialogue applies besides those of designer_style.h.
constexpr uint32_t kAttrBorder = 12, kAttrBorderScale = 14, kAttrLineBox = 15;

// The limits are tested on the double because casting one beyond the int32_t range is undefined. A
// scale of 0.666 gives 67.
int32_t percent_of(double scale) {
  const double p = std::round(scale * 100.0);
  return p > 1e9 ? 1000000000 : p < -1e9 ? -1000000000 : static_cast<int32_t>(p);
}

void show_fields(BorderDialogue* d) {
  d->scale_field = percent_of(d->scale);
  // Left and bottom are stored with the opposite sign to their fields: a stored -2835 shows as
  // 2835, and borderdlg_read negates it again.
  d->margin_fields[0] = -d->margins[0];
  d->margin_fields[1] = -d->margins[1];
  d->margin_fields[2] = d->margins[2];
  d->margin_fields[3] = d->margins[3];
  const int32_t* f = d->margin_fields;
  d->link = f[0] == f[1] && f[1] == f[2] && f[2] == f[3];
}

}  // namespace

// Millipoints per unit, at 72000 to the inch; a centimetre is 72000 / 2.54. The position in the
// table is the unit number used throughout.
const BorderUnit kBorderUnits[4] = {
    {"cm", 28346.456692913387}, {"mm", 2834.645669291339}, {"in", 72000.0}, {"pt", 1000.0}};

BorderDialogue::~BorderDialogue() { border_desc_release(&border); }

// Worked out afresh at load and at apply, so a switch changed in between governs the apply.
uint32_t borderdlg_mode(const BorderDialogue& d) { return d.selection_mode ? 2u : 3u; }

uint32_t borderdlg_selection_flags(const WindowRecord* record) {
  uint32_t flags = 0;
  WindowRecord* top = layout_tree_top(const_cast<WindowRecord*>(record));
  // The flags are merged by OR: a bit in the result means at least one selected object has it, and
  // 0 comes back when none is selected.
  for (LayoutObject* o = objlist_first(top); o; o = objlist_next(o))
    if (o->flags & kObjSelected) flags |= o->flags;
  return flags;
}

Err borderdlg_load(BorderDialogue* d, WindowRecord* record, bool* border_changed) {
  d->selection_mode = (borderdlg_selection_flags(record) & kObjLive) != 0;
  TextStyle style;
  QB_TRY(layout_get_selection_style(record, borderdlg_mode(*d), &style));
  // The scale is not compared, since d->scale is taken from the style below in either case.
  const bool differs = style.border.border != d->border.border || style.border_colour != d->border_colour;
  if (differs) {
    BorderDesc taken;
    border_desc_copy(&taken, &style.border);
    border_desc_release(&d->border);
    // Plain assignment hands over what the copy holds, so taken must not be released as well.
    d->border = taken;
  }
  if (border_changed) *border_changed = differs;
  d->scale = style.border.scale;
  std::copy(style.line_box, style.line_box + 4, d->margins);
  d->border_colour = style.border_colour;
  // The low byte of the paper colour is split off, so that colour and transparency can change
  // separately: 0x112233FF becomes transparent 255 and fill 0x11223300. Low bytes other than 0xFF
  // load as 0.
  d->transparent = (style.paper_colour & 0xFF) == 0xFF ? 255 : 0;
  d->fill_colour = style.paper_colour & ~0xFFu;
  QB_TRY(textstyle_release(&style));
  d->changed = 0;
  show_fields(d);
  return Err();
}

// The bit set here is provisional; borderdlg_read decides it again by comparing the field with the
// stored scale.
void borderdlg_type_scale(BorderDialogue* d, int32_t percent) {
  d->scale_field = std::clamp(percent, kBorderDlgScaleMin, kBorderDlgScaleMax);
  d->changed |= kBorderDlgScale;
}

void borderdlg_type_margin(BorderDialogue* d, int index, int32_t value) {
  if (index < 0 || index > 3) return;
  value = std::clamp(value, 0, kBorderDlgMarginMax);
  // While linked, one typed margin overwrites all four, whichever index it came from.
  if (d->link)
    std::fill(d->margin_fields, d->margin_fields + 4, value);
  else
    d->margin_fields[index] = value;
  d->changed |= kBorderDlgMargins;
}

void borderdlg_toggle_transparency(BorderDialogue* d) {
  d->transparent ^= 255;
  d->changed |= kBorderDlgFill;
}

void borderdlg_choose_border(BorderDialogue* d, uint32_t border) {
  BorderDesc chosen = d->border;  // inset and scale stay
  chosen.border = border;
  BorderDesc taken;
  // chosen is a member-wise copy of the current border, so it must be copied before that border is
  // released.
  border_desc_copy(&taken, &chosen);
  border_desc_release(&d->border);
  d->border = taken;
  d->changed |= kBorderDlgBorder;
}

// True tells the caller to redraw the previews, which show the border colour but not the fill.
bool borderdlg_choose_colour(BorderDialogue* d, uint32_t kind, uint32_t colour) {
  if (kind == kBorderDlgPickBorder) {
    d->border_colour = colour;
    d->changed |= kBorderDlgBorderColour;
    return true;
  }
  if (kind == kBorderDlgPickFill) {
    d->fill_colour = colour & ~0xFFu;
    d->changed |= kBorderDlgFill;
  }
  return false;
}

void borderdlg_read(BorderDialogue* d) {
  if (d->changed & kBorderDlgMargins) {
    d->margins[0] = -d->margin_fields[0];
    d->margins[1] = -d->margin_fields[1];
    d->margins[2] = d->margin_fields[2];
    d->margins[3] = d->margin_fields[3];
  }
  // Comparing the field with the scale itself would take 0.333 shown as
  // 33 for a change and store 0.33: only a field that differs from what
  // was shown replaces the scale.
  if (d->scale_field != percent_of(d->scale)) {
    d->scale = d->scale_field / 100.0;
    d->changed |= kBorderDlgScale;
  } else {
    // Typing 50 and then the shown figure again ends here: the bit goes and the stored scale keeps
    // its full precision.
    d->changed &= ~kBorderDlgScale;
  }
}

Err borderdlg_apply(BorderDialogue* d, WindowRecord* record) {
  borderdlg_read(d);
  if (!record || !d->changed) return Err();
  const uint32_t mode = borderdlg_mode(*d);
  TextStyle s;
  QB_TRY(textstyle_copy(&s, nullptr));
  border_desc_release(&s.border);
  border_desc_copy(&s.border, &d->border);
  // The scale inside d->border can be out of date, as typed scales reach only d->scale.
  s.border.scale = d->scale;
  std::copy(d->margins, d->margins + 4, s.line_box);
  s.border_colour = d->border_colour;
  s.paper_colour = (d->fill_colour & ~0xFFu) | d->transparent;
  const struct {
    uint32_t flag, code;
  } kOrder[] = {{kBorderDlgBorder, kAttrBorder},
                {kBorderDlgScale, kAttrBorderScale},
                {kBorderDlgMargins, kAttrLineBox},
                {kBorderDlgBorderColour, kAttrBorderColour},
                {kBorderDlgFill, kAttrPaperColour}};
  Err e;
  for (const auto& step : kOrder) {
    if (!(d->changed & step.flag)) continue;
    e = layout_set_selection_style(record, mode, step.code, &s);
    // Attributes already set stay set when a later one fails. The style is still released, and the
    // first error is the one returned.
    if (e) break;
  }
  const Err r = textstyle_release(&s);
  return e ? e : r;
}

void borderdlg_format_margin(int32_t millipoints, int unit, char* out, int size) {
  if (!out || size <= 0) return;
  unit = std::clamp(unit, 0, 3);
  std::snprintf(out, static_cast<size_t>(size), "%.2f", millipoints / kBorderUnits[unit].millipoints);
  // Trailing zeros (and a bare point) go.
  char* dot = std::strchr(out, '.');
  if (!dot) return;
  char* end = out + std::strlen(out);
  while (end > dot + 1 && end[-1] == '0') *--end = 0;
  if (end == dot + 1) *dot = 0;
  // A small negative value such as -10 in cm prints as -0.00 and is trimmed to -0.
  if (std::strcmp(out, "-0") == 0) std::strcpy(out, "0");
}

bool borderdlg_parse_margin(const char* text, int unit, int32_t* millipoints) {
  if (!text || !millipoints) return false;
  while (*text == ' ') ++text;
  if (!*text) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  while (end && *end == ' ') ++end;
  // Only spaces may follow the number, so 5mm is refused, as are inf and nan; the output is then
  // left untouched.
  if (end == text || !end || *end || !std::isfinite(v)) return false;
  unit = std::clamp(unit, 0, 3);
  // Limits are applied before the cast: 1 cm gives 28346, a negative entry 0, and a huge one the
  // maximum.
  const double mp = std::round(v * kBorderUnits[unit].millipoints);
  *millipoints = mp <= 0 ? 0 : mp >= kBorderDlgMarginMax ? kBorderDlgMarginMax : static_cast<int32_t>(mp);
  return true;
}

}  // namespace qb::layouts

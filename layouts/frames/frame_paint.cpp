/*
 * Paints one frame of a layout into a redraw block and works out which part of a frame needs
 * repainting after a change. ScreenMap turns layout coordinates into screen OS units, and
 * frame_clip_to_layout goes the other way, so that frame_plot can pick the lines inside the clip
 * and hand them to plot_line. Text is queued in the font batch while highlights, clips and
 * outlines act at once, so the batch is flushed before these. The frame carries state between
 * paints: repaint_state and painted_selection say what is on screen, and kLineChanged marks the
 * lines that frame_redraw gathers into one band.
 */
#include "layouts/frames/frame_paint.h"
#include "layouts/model/object_menu_button.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "desktop/core/coords.h"
#include "layouts/frames/frame_lines.h"
#include "layouts/frames/frame_picture.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_coords.h"
#include "layouts/drawing/layout_redraw.h"
#include "render/graphics/colours.h"
#include "render/fonts/font_measure.h"
#include "render/fonts/font_paint.h"
#include "render/fonts/fontbatch.h"
#include "render/fonts/fonts.h"
#include "render/graphics/graphics.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

// A depth rather than a flag, so that nested pushes and pops pair up and the mode ends only with
// the outermost pop.
int& output_depth() {
  static int depth = 0;
  return depth;
}

// Screen OS units of a layout x or y of the record.
struct ScreenMap {
  WindowRecord* record;
  double scale;
  int32_t ox, oy;
  // The origin is the left and top edge of the redraw box less the scroll: a left edge of 100
  // scrolled by 40 gives ox = 60. Scrolls are negated in 64 bits because the lowest int32 has no
  // positive counterpart.
  ScreenMap(WindowRecord* r, double s, const RedrawBlock& b)
      : record(r), scale(s), ox(add32(b.box[0], -int64_t(b.scroll_x))), oy(add32(b.box[3], -int64_t(b.scroll_y))) {}
  int32_t x(int32_t lx) const {
    const int32_t* v = layout_view_state(record);
    // The view's offset is added before scaling and v[2] taken off after it. With lx = 101, v[0] =
    // 0, scale 1.5, v[2] = 10 and ox = 60, 151.5 is cut to 151 and the result is 201. The sum is
    // made in double, so large coordinates do not overflow before the saturation.
    return saturate32(int64_t(std::trunc((double(lx) + v[0]) * scale)) - v[2] + ox);
  }
  int32_t y(int32_t ly) const {
    const int32_t* v = layout_view_state(record);
    return saturate32(int64_t(std::trunc((double(ly) + v[1]) * scale)) - v[3] + oy);
  }
};

// Boxes are left, bottom, right, top. Boxes that do not meet give an inverted result (0..10 with
// 20..30 gives 20..10), so the caller has to test it with empty() before using it.
void intersect(const int32_t a[4], const int32_t b[4], int32_t out[4]) {
  out[0] = std::max(a[0], b[0]);
  out[1] = std::max(a[1], b[1]);
  out[2] = std::min(a[2], b[2]);
  out[3] = std::min(a[3], b[3]);
}

bool empty(const int32_t b[4]) { return b[0] >= b[2] || b[1] >= b[3]; }

// Whole pixels: OS units aligned down to the pixel size of the screen.
int32_t align_down(int32_t v) { return v & ~1; }

}  // namespace

void layout_push_output_mode() { ++output_depth(); }
void layout_pop_output_mode() {
  // A pop without a push leaves the depth at 0; at -1 the next push would only bring it back to 0
  // and the mode would stay off.
  if (output_depth() > 0) --output_depth();
}
// A printer or metafile as the current output counts as output mode even when nothing was pushed.
bool layout_output_mode() { return output_depth() > 0 || output_state().printer || output_state().metafile; }

FramePaintCounts& frame_paint_counts() {
  static FramePaintCounts counts;
  return counts;
}

void frame_layout_to_screen(WindowRecord* record, double scale, const RedrawBlock& redraw, const int32_t box[4],
                            int32_t out[4]) {
  const ScreenMap m(record, scale, redraw);
  out[0] = m.x(box[0]);
  out[1] = m.y(box[1]);
  out[2] = m.x(box[2]);
  out[3] = m.y(box[3]);
}

// Undoes ScreenMap in reverse order: origin, v[2] and v[3], scale, then v[0] and v[1]. The margin
// `grow` is applied before the unscaling, so it is in screen units, not layout units.
void frame_clip_to_layout(WindowRecord* record, double scale, const RedrawBlock& redraw, int32_t grow,
                          int32_t out[4]) {
  const int32_t ox = add32(redraw.box[0], -int64_t(redraw.scroll_x));
  const int32_t oy = add32(redraw.box[3], -int64_t(redraw.scroll_y));
  const int32_t* v = layout_view_state(record);
  const int32_t c[4] = {add32(redraw.clip[0], -int64_t(grow)), add32(redraw.clip[1], -int64_t(grow)),
                        add32(redraw.clip[2], grow), add32(redraw.clip[3], grow)};
  out[0] = add32(layout_unscale(add32(add32(c[0], -int64_t(ox)), v[2]), scale), -int64_t(v[0]));
  out[1] = add32(layout_unscale(add32(add32(c[1], -int64_t(oy)), v[3]), scale), -int64_t(v[1]));
  out[2] = add32(layout_unscale(add32(add32(c[2], -int64_t(ox)), v[2]), scale), -int64_t(v[0]));
  out[3] = add32(layout_unscale(add32(add32(c[3], -int64_t(oy)), v[3]), scale), -int64_t(v[1]));
}

// --- Fills ---------------------------------------------------------------------------------

void frame_fill_rect(int32_t x, int32_t y, int32_t width, int32_t height) {
  int64_t x0 = x, y0 = y, w = width, h = height;
  // Cutting the origin shortens the size by the same amount, so the far edge stays put: x = -32100
  // with width 200 becomes x = -32000 with width 100, still ending at -31900.
  if (x0 < -32000) w -= -32000 - x0, x0 = -32000;
  if (y0 < -32000) h -= -32000 - y0, y0 = -32000;
  w = std::min<int64_t>(w, 32000);
  h = std::min<int64_t>(h, 32000);
  if (w < 0 || h < 0) return;
  ++frame_paint_counts().fills;
  bbc_fill_rect(int32_t(x0), int32_t(y0), int32_t(x0 + w), int32_t(y0 + h));
}

// The colour is set first, and if that fails nothing is filled. An inverted box gives a negative
// width or height, which frame_fill_rect drops.
Err frame_fill_box(const int32_t box[4], uint32_t colour) {
  QB_TRY(fontbatch_set_colour(colour, 0, 0, nullptr));
  frame_fill_rect(box[0], box[1], saturate32(int64_t(box[2]) - box[0]), saturate32(int64_t(box[3]) - box[1]));
  return Err();
}

// Painting the same box with the same word twice restores the pixels, so the caller must remember
// whether the highlight is on; frame_plot does so in painted_selection.
void frame_xor_box(const int32_t box[4], uint32_t xor_word) {
  DeviceContext* d = output_state().device;
  if (!d || empty(box)) return;
  const int32_t b[4] = {std::max(box[0], -32000), std::max(box[1], -32000), std::min(box[2], 32000),
                        std::min(box[3], 32000)};
  if (empty(b)) return;
  const uint32_t rgb = xor_word >> 8;  // 0xBBGGRR
  d->set_raster_op(DeviceContext::RasterOp::kXor);
  d->fill_rect(os_box_to_device(b[0], b[1], b[2] - 2, b[3] - 2), rgb);
  d->set_raster_op(DeviceContext::RasterOp::kCopy);
  // The raster mode was changed on the device directly, so the value remembered in graphics() is
  // overwritten instead of being left to describe a mode these calls have replaced.
  graphics().rop_in_context = -1;
}

// The contrast is taken against the same background frame_plot fills with, including the special
// fill of invisible frames. An indirect value has its own fixed colour whatever the paper is.
uint32_t frame_highlight_colour(const LayoutFrame* f) {
  if (f->value_type == kValueIndirect) return kIndirectHighlight;
  return colour_contrast(f->style.kind == kKindInvisible ? kInvisibleFill : f->style.paper_colour);
}

// --- Lines -----------------------------------------------------------------------------------

void frame_visible_lines(const LayoutFrame* f, const int32_t clip[4], int32_t* first, int32_t* last,
                         int32_t line_count) {
  // The spacing is at least 1 because it divides below. With the text top at 1000, spacing 20 and
  // a clip from 900 to 960, the lines are 2 to 5. A frame without lines gives first 0 and last -1,
  // so a loop over them does not run.
  const int64_t spacing = std::max(f->style.line_spacing, 1);
  const int64_t top = int64_t(f->inner[3]) - f->scroll[1];
  int64_t a = (top - clip[3]) / spacing, b = (top - clip[1]) / spacing;
  *first = int32_t(std::clamp<int64_t>(a, 0, std::max(line_count - 1, 0)));
  *last = int32_t(std::clamp<int64_t>(b, -1, line_count - 1));
}

namespace {

// The shown text of one line and the display column of each value offset
// in it.
struct ShownLine {
  std::string text;
  std::vector<int32_t> col;  // col[o - start], start <= o <= end
  int32_t start = 0, end = 0;

  // Columns are first noted in the fully expanded text, then moved left by the skip and clamped.
  // For the bytes a, code, b with the code shown as "1234" and a skip of 3, the text is "34b" and
  // the columns are 0, 0, 2, 3.
  void build(const LayoutFrame* f, const FrameLine& l) {
    const int32_t n = int32_t(f->text.size());
    start = std::clamp(l.start, 0, n);
    end = std::clamp(l.end, start, n);
    text.clear();
    col.clear();
    for (int32_t o = start; o < end; ++o) {
      col.push_back(int32_t(text.size()));
      const unsigned char c = f->text[size_t(o)];
      if (frame_is_code(c))
        text += frame_code_text(c);
      else
        text += char(c);
    }
    // One entry more than there are bytes, so the end offset has a column too and an empty line
    // still has one entry.
    col.push_back(int32_t(text.size()));
    const int32_t skip = std::clamp(l.skip, 0, int32_t(text.size()));
    const int32_t cut = std::clamp(l.cut, 0, int32_t(text.size()) - skip);
    text = text.substr(size_t(skip), text.size() - size_t(skip) - size_t(cut));
    for (int32_t& c : col) c = std::clamp(c - skip, 0, int32_t(text.size()));
  }
  // Offsets outside the line snap to its ends, so a selection covering several lines needs no
  // special case on the lines in between. The tests also keep the index within col.
  int32_t column(int32_t offset) const {
    if (offset <= start) return 0;
    if (offset >= end) return int32_t(text.size());
    return col[size_t(offset - start)];
  }
};

// OS units of the first n bytes in the current font.
int32_t os_width(const char* s, int32_t n) {
  // The width limit is set out of reach so that the byte count alone ends the scan. The scan uses
  // the current font, so the caller must have set it; 400 scan units make one OS unit, so 12000
  // gives 30.
  if (n <= 0) return 0;
  FontScanBlock b;
  b.string = s;
  b.width = INT32_MAX;
  b.limit = n;
  font_scan_string(&b).ignore();
  return b.width / 400;
}

// Writes one run: the text from column a to b starting in slot `slot`,
// switching at the selection's columns.
Err paint_run(FontHandle font, TextStyle* style, int32_t x, int32_t y, const std::string& text, int32_t a,
              int32_t b, int32_t sel0, int32_t sel1, int hl_slot) {
  if (b <= a) return Err();
  char *w = nullptr, *limit = nullptr;
  QB_TRY(fontbatch_begin_run(font, kPaintOsUnits, x, y, nullptr, 0, 0, 0, 0, &w, &limit));
  int32_t c = a;
  while (c < b) {
    const bool selected = c >= sel0 && c < sel1;
    // Each piece ends at the next change of colour: columns 0 to 10 with 3 to 6 selected are
    // written as 0-3, 3-6 and 6-10. Without a selection both bounds are INT32_MAX and the run is
    // one piece.
    const int32_t stop = std::min(b, selected ? sel1 : (c < sel0 ? sel0 : b));
    // textstyle_emit_colours is given no limit, so room for its codes is made beforehand. Growing
    // replaces both w and limit, so no older copy of either may be kept.
    if (limit - w < 16) QB_TRY(fontbatch_grow(&w, &limit));
    w = textstyle_emit_colours(style, selected ? hl_slot : 0, w);
    int32_t k = c;
    while (k < stop) {
      if (limit - w < 2) QB_TRY(fontbatch_grow(&w, &limit));
      // One byte is held back from the limit. As at least two are free here, each round copies at
      // least one byte and the loop moves on.
      const int32_t room = int32_t(std::min<int64_t>(limit - w - 1, stop - k));
      std::copy(text.data() + k, text.data() + k + room, w);
      w += room;
      k += room;
    }
    c = stop;
  }
  fontbatch_set_end(w);
  return Err();
}

Err plot_line(LayoutFrame* f, int32_t k, FontHandle font, const ScreenMap& m, const RedrawBlock& redraw) {
  const FrameLine& l = f->lines[size_t(k)];
  // Static so that the string and the column vector keep their storage from line to line; build()
  // refills all of it. This function must therefore not be entered again while a line is being
  // painted.
  static ShownLine shown;
  shown.build(f, l);
  font_setcurrent(font);  // the measures below are in the frame's font
  TextStyle* style = &f->style;
  const int32_t spacing = std::max(style->line_spacing, 1);
  int32_t lx = 0, ly = 0;
  frame_line_origin(f, l, &lx, &ly);
  const int32_t x = m.x(lx), y = m.y(ly);
  ++frame_paint_counts().lines;

  // The selection on this line, in display columns.
  const bool has_sel = f->selection[0] >= 0 && f->selection[0] != f->selection[2];
  int32_t sel0 = INT32_MAX, sel1 = INT32_MAX;
  const int hl_slot = f->value_type == kValueIndirect ? 2 : 1;
  if (has_sel && k >= f->selection[1] && k <= f->selection[3]) {
    sel0 = shown.column(std::min(f->selection[0], f->selection[2]));
    sel1 = shown.column(std::max(f->selection[0], f->selection[2]));
    // The band behind the line, and the selected part in the highlight.
    const int64_t top = k == 0 ? f->box[3] : int64_t(f->inner[3]) - f->scroll[1] - int64_t(k) * spacing;
    const int32_t band[4] = {m.x(f->inner[0]), m.y(saturate32(top - spacing)), m.x(f->inner[2]) - 2, m.y(saturate32(top))};
    if (!colour_transparent(style->paper_colour)) QB_TRY(frame_fill_box(band, style->paper_colour));
    const int32_t hx0 = x + os_width(shown.text.data(), sel0);
    // When the selection goes on past this line the highlight reaches the right edge of the band,
    // not just the end of the text. On a line of offsets 0 to 10, a selection 4 to 15 does so and
    // 4 to 10 does not.
    const bool runs_on = std::max(f->selection[0], f->selection[2]) > shown.end;
    const int32_t hx1 = runs_on ? band[2] : x + os_width(shown.text.data(), sel1);
    const int32_t hl[4] = {std::max(hx0, band[0]), band[1], std::min(hx1, band[2]), band[3]};
    if (!empty(hl)) QB_TRY(frame_fill_box(hl, hl_slot == 2 ? 0x0000FF00 : 0x00000000));
  }
  const int32_t n = int32_t(shown.text.size());
  // A justified line that continues: the words spread to the right edge;
  // a line broken inside a word has no spaces and keeps its width.
  const bool justify = style->align == 3 && (l.flags & kLineContinues) && l.spaces > 0;
  if (!justify) return paint_run(font, style, x, y, shown.text, 0, n, sel0, sel1, hl_slot);
  // The slack is shared among the spaces in layout units: an inner width of 400, a line of 340 and
  // 4 spaces give 15 each.
  const double extra = double(std::max<int64_t>(0, int64_t(f->inner[2]) - f->inner[0] - l.width)) / l.spaces;
  int32_t spaces = 0, c = 0;
  while (c < n) {
    int32_t e = c;
    while (e < n && shown.text[size_t(e)] != ' ') ++e;
    // The widening is truncated from the running total, not per gap, so rounding does not build
    // up: 2.5 per space at scale 1 shifts the words by 2, 5 and 7. The measured width already
    // includes the natural width of earlier spaces.
    const int32_t wx = x + os_width(shown.text.data(), c) + int32_t(std::trunc(extra * spaces * m.scale));
    QB_TRY(paint_run(font, style, wx, y, shown.text, c, e, sel0, sel1, hl_slot));
    while (e < n && shown.text[size_t(e)] == ' ') ++e, ++spaces;
    c = e;
  }
  (void)redraw;
  return Err();
}

}  // namespace

namespace {
// Null until a painter is installed; frame_plot then leaves out the contents of a portal.
PortalPainter& portal_painter() {
  static PortalPainter painter = nullptr;
  return painter;
}
}  // namespace

void frame_set_portal_painter(PortalPainter painter) { portal_painter() = painter; }
bool frame_set_portal_painter_installed() { return portal_painter() != nullptr; }

// --- frame_plot ------------------------------------------------------------------------------------

namespace {

// A frame a value is typed into, in a window where values are typed (a
// record being browsed, a search, an update or a sort), shows its box in
// a light grey on screen: an empty frame is otherwise invisible and a blank
// form gives no hint where to type.  A frame with a border of its own, one
// that takes no input, designing and printing show none.
constexpr uint32_t kEntryOutline = 0xC0C0C000u;
constexpr uint32_t kEntryWindow = 0x4, kQueryWindow = 0x800000, kDesignBits = 0x20000070;

bool shows_entry_outline(const LayoutFrame* f, const WindowRecord* record) {
  if (layout_output_mode() || !record || !f->owner || f->style.border.border != 0) return false;
  const LayoutObject* o = f->owner;
  // An object without a field pointer still counts when it carries a field name.
  if (!(o->flags & kObjLive) || (!o->field && o->field_name.empty())) return false;
  return (record->flags & (kEntryWindow | kQueryWindow)) && !(record->flags & kDesignBits);
}

}  // namespace

Err frame_plot(LayoutFrame* f, double scale, const int32_t* clip_in, const RedrawBlock& redraw, int32_t limit) {
  WindowRecord* record = frame_record(f);
  // A frame whose bottom lies above its top is collapsed to zero height, and its owner's box
  // likewise. Painting thus may alter the layout, which is why the change is noted.
  if (f->box[1] > f->box[3]) {
    f->box[1] = f->box[3];
    if (f->owner) {
      f->owner->box[1] = f->owner->box[3];
      layout_note_change();
    }
  }
  int32_t clip[4];
  if (clip_in)
    std::copy(clip_in, clip_in + 4, clip);
  else
    frame_clip_to_layout(record, scale, redraw, 6, clip);
  if (!(f->box[0] <= clip[2] && clip[0] <= f->box[2] && f->box[1] <= clip[3] && clip[1] <= f->box[3])) return Err();
  const ScreenMap m(record, scale, redraw);
  int32_t sbox[4] = {align_down(m.x(f->box[0])), align_down(m.y(f->box[1])), align_down(m.x(f->box[2])),
                     align_down(m.y(f->box[3]))};
  int32_t area[4];
  intersect(sbox, redraw.clip, area);
  if (empty(area)) return Err();
  ++frame_paint_counts().frames;
  const uint32_t kind = f->style.kind;
  const bool text = kind == kKindText || kind == kKindEditorText;
  // When the redraw clip already lies inside the frame nothing can spill over its edges, so
  // setting and restoring a clip is spared.
  const bool inside = redraw.clip[0] >= sbox[0] && redraw.clip[1] >= sbox[1] && redraw.clip[2] <= sbox[2] &&
                      redraw.clip[3] <= sbox[3];
  const bool clip_needed = !inside && (!text || f->owner);
  if (clip_needed) {
    // Text queued by earlier painting belongs to the old clip and has to go out before the clip
    // changes.
    QB_TRY(fontbatch_flush());
    QB_TRY(bbc_set_clip(area[0], area[1], area[2], area[3]));
  }
  Err error;
  if (text) {
    int32_t first = 0, last = -1;
    frame_visible_lines(f, clip, &first, &last, f->line_total);
    FontHandle font = 0;
    error = textstyle_font_at_scale(&f->style, scale, &font);
    if (!error && !f->lines.empty()) {
      for (int32_t k = first; k <= last && k < int32_t(f->lines.size()); ++k)
        if ((error = plot_line(f, k, font, m, redraw))) break;
    }
    // Here `limit` is the number of lines to clear down to: with 3 lines left, a limit of 5 and
    // spacing 20, the 40 layout units below the third line are filled.
    if (!error && limit > f->line_total && !colour_transparent(f->style.paper_colour)) {
      // The lines that vanished: cleared in the background colour.
      const int64_t spacing = std::max(f->style.line_spacing, 1);
      const int64_t top = int64_t(f->inner[3]) - f->scroll[1] - spacing * f->line_total;
      const int32_t gone[4] = {m.x(f->inner[0]), m.y(saturate32(top - spacing * (limit - f->line_total))),
                               m.x(f->inner[2]), m.y(saturate32(top))};
      error = frame_fill_box(gone, f->style.paper_colour);
    }
  } else if (kind == kKindPortal) {
    if (f->subview && portal_painter()) {
      // The portal's contents get a copy of the block with the clip narrowed to the visible part
      // of this frame; the caller's block stays as it was.
      RedrawBlock inner = redraw;
      std::copy(area, area + 4, inner.clip);
      error = fontbatch_flush();
      if (!error) error = portal_painter()(f->subview, scale, clip, inner);
    }
  } else {
    const uint32_t background = kind == kKindInvisible ? kInvisibleFill : f->style.paper_colour;
    // State 2 repaints the value without its background. On a selected frame that would draw over
    // inverted pixels, so it is raised to state 1, which fills the background and lets the
    // highlight be applied afresh.
    if (f->repaint_state == 2 && (f->owner && (f->owner->flags & kObjSelected))) f->repaint_state = 1;
    if (f->repaint_state == 1 && (!colour_transparent(background) || limit != kLimitFull)) {
      if (!colour_transparent(background)) error = frame_fill_box(sbox, background);
    }
    if (!error) error = fontbatch_flush();
    const bool content = limit == kLimitFull || f->repaint_state == 1 || f->repaint_state == 2;
    if (!error && content) error = frame_plot_value(f, scale, redraw);
    const bool selected = f->owner && (f->owner->flags & kObjSelected);
    // A full repaint put the background back: the highlight goes on again.
    if (limit == kLimitFull || f->repaint_state == 1) f->painted_selection = 0;
    // The highlight is an exclusive-or, so it is painted only when the wanted state differs from
    // the one on screen; a second pass would remove it.
    if (!error && selected != (f->painted_selection != 0)) {
      QB_TRY(fontbatch_flush());
      // Background xor highlight turns background pixels into exactly the highlight colour: white
      // 0xFFFFFF00 with a black highlight gives 0xFFFFFF00, which maps white to black. White
      // stands in for a transparent background.
      frame_xor_box(sbox, ((colour_transparent(background) ? 0xFFFFFF00 : background) ^ frame_highlight_colour(f)) &
                              0xFFFFFF00);
      f->painted_selection = selected ? 1 : 0;
    }
    f->repaint_state = 0;
  }
  // An object that may be edited now and offers values shows its button.
  if (!error && f->owner && !layout_output_mode() && layout_object_shows_menu_button(f->owner, uint32_t(redraw.handle)))
    error = layout_object_menu_plot(f->owner, scale, redraw);
  if (!error && text && shows_entry_outline(f, record)) {
    error = fontbatch_flush();
    colour_set_gcol(kEntryOutline, 0, 0);
    bbc_rect_outline(sbox[0], sbox[1], sbox[2] - 1, sbox[3] - 1);
  }
  // The last text must go out while the frame's clip still holds, so the flush comes before the
  // clip is put back. An earlier error takes precedence over one from this flush.
  Err flushed = fontbatch_flush();
  if (clip_needed) bbc_set_clip(redraw.clip[0], redraw.clip[1], redraw.clip[2], redraw.clip[3]).ignore();
  return error ? error : flushed;
}

// --- frame_redraw -------------------------------------------------------------------------------------

Err frame_redraw(LayoutFrame* f, uint32_t window, int32_t limit) {
  const uint32_t kind = f->style.kind;
  if (kind != kKindText && kind != kKindEditorText) {
    const bool selected = f->owner && (f->owner->flags & kObjSelected);
    // Nothing is pending and the highlight on screen matches the selection, so there is nothing to
    // repaint.
    if (f->repaint_state == 0 && selected == (f->painted_selection != 0)) return Err();
    return layout_redraw_frame_box(f, window, f->box, limit < 0 ? limit : 0);
  }
  int32_t first = -1, last = -1;
  for (int32_t k = 0; k < f->line_total && k < int32_t(f->lines.size()); ++k)
    if (f->lines[size_t(k)].flags & kLineChanged) {
      if (first < 0) first = k;
      last = k;
    }
  if (f->line_total < limit) {
    last = limit - 1;
    if (first < 0) first = f->line_total;
  }
  if (first < 0 && limit != kLimitWithObject) return Err();
  if (first < 0) first = 0, last = std::max(0, f->line_total - 1);
  const int64_t spacing = std::max(f->style.line_spacing, 1);
  const int64_t top = first == 0 ? f->box[3] : int64_t(f->inner[3]) - f->scroll[1] - spacing * first;
  const int64_t bottom = int64_t(f->inner[3]) - f->scroll[1] - spacing * (last + 1);
  int32_t band[4] = {f->box[0], saturate32(std::max<int64_t>(bottom, f->box[1])), f->box[2],
                     saturate32(std::min<int64_t>(top, f->box[3]))};
  int32_t use_limit = limit;
  if (limit == kLimitWithObject && f->owner) {
    // The owner's extent may reach beyond the frame, so the band grows to hold both and everything
    // in it is painted in full.
    band[0] = std::min(band[0], f->owner->extent[0]);
    band[1] = std::min(band[1], f->owner->extent[1]);
    band[2] = std::max(band[2], f->owner->extent[2]);
    band[3] = std::max(band[3], f->owner->extent[3]);
    use_limit = kLimitFull;
  }
  Err e = layout_redraw_frame_box(f, window, band, use_limit);
  // The marks are cleared after the redraw, and also when it failed, so the next call starts from
  // new changes only.
  for (int32_t k = std::max(first, 0); k <= last && k < int32_t(f->lines.size()); ++k)
    f->lines[size_t(k)].flags &= ~kLineChanged;
  return e;
}

// --- Drop caret ----------------------------------------------------------------------------------------

Err frame_ghost_caret_plot(LayoutFrame* f, double scale, const RedrawBlock& redraw, int32_t x, int32_t y,
                           int32_t height) {
  const ScreenMap m(frame_record(f), scale, redraw);
  QB_TRY(fontbatch_flush());
  // The height is found by mapping both ends, so it follows the scale; at small scales it is kept
  // at 2 units so that the caret does not vanish.
  const int32_t sx = m.x(x), sy = m.y(y), top = m.y(add32(y, height));
  return font_caret_line(0, std::max(2, top - sy), 0, sx, sy);
}

}  // namespace qb::layouts

/*
 * Paints a chain of layout records into the rectangles the Wimp hands out, and asks for such
 * rectangles when part of a layout changes. Window redraws and updates both end in
 * layout_redraw_area, which runs paint_area directly or through an installed values painter.
 * paint_area works from back to front: each record's background and objects, then the dividing
 * lines, the designer's marks and the area below the layout. Boxes stay in layout units until
 * screen_box converts them, and are then cut to the redraw clip. The background match is cached in
 * object flags, so it holds only until layout_forget_backgrounds clears it.
 */
#include "layouts/drawing/layout_redraw.h"

#include <algorithm>
#include <cmath>

#include "desktop/core/coords.h"
#include "layouts/designer/designer_select.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_window_hooks.h"
#include "render/graphics/borders.h"
#include "render/fonts/fontbatch.h"
#include "render/graphics/graphics.h"
#include "render/graphics/palette.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

// Boxes that do not meet come out of intersect with crossed edges, which this test catches along
// with boxes of no width or height.
bool empty(const int32_t b[4]) { return b[0] >= b[2] || b[1] >= b[3]; }
void intersect(const int32_t a[4], const int32_t b[4], int32_t out[4]) {
  out[0] = std::max(a[0], b[0]);
  out[1] = std::max(a[1], b[1]);
  out[2] = std::min(a[2], b[2]);
  out[3] = std::min(a[3], b[3]);
}
// Touching edges count here: boxes spanning 0 to 10 and 10 to 20 overlap by this test but not by
// strictly_overlaps.
bool overlaps(const int32_t a[4], const int32_t b[4]) {
  return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
}
bool strictly_overlaps(const int32_t a[4], const int32_t b[4]) {
  return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}
bool inside(const int32_t a[4], const int32_t b[4]) {
  return a[0] >= b[0] && a[1] >= b[1] && a[2] <= b[2] && a[3] <= b[3];
}
// Rounds to an even number, downwards for negatives too: 7 gives 6 and -3 gives -4.
int32_t align_down(int32_t v) { return v & ~1; }

// The columns a record repeats in (1 for a single-column record).
int32_t record_columns(const WindowRecord* r) { return (r->flags & 0x400) ? 1 : std::max(1, r->model_words[0]); }

uint32_t frame_background(const LayoutFrame* f) {
  return f->style.kind == kKindInvisible ? kInvisibleFill : f->style.paper_colour;
}

void screen_box(WindowRecord* r, const int32_t box[4], double scale, const RedrawBlock& b, int32_t out[4]) {
  frame_layout_to_screen(r, scale, b, box, out);
  for (int i = 0; i < 4; ++i) out[i] = align_down(out[i]);
}

Err set_colour(uint32_t palette_word) { return fontbatch_set_colour(palette_word, 0, 0, nullptr); }

Err desktop_colour(int n) { return set_colour(desktop_palette()[n & 15]); }

// A line between two screen points, solid or dashed.
void line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool dashed) {
  if (dashed) {
    bbc_set_dot_pattern(4, 4);
    // Plot codes 20 and 21 are the absolute move and draw of the dotted line group, so they follow
    // the pattern set just above.
    bbc_plot(20, x0, y0);
    bbc_plot(21, x1, y1);
  } else {
    bbc_move(x0, y0);
    bbc_draw(x1, y1);
  }
}

}  // namespace

// --- Fills and hatching -------------------------------------------------------------------------------

Err layout_fill_box(WindowRecord* record, const int32_t box[4], double scale, const RedrawBlock& redraw,
                    uint32_t colour) {
  int32_t s[4], c[4];
  screen_box(record, box, scale, redraw, s);
  intersect(s, redraw.clip, c);
  if (empty(c)) return Err();
  return frame_fill_box(c, colour);
}

Err layout_hatch_box(WindowRecord* record, const int32_t box[4], int32_t spacing, uint32_t colour, double scale,
                     const RedrawBlock& redraw) {
  int32_t s[4], c[4];
  screen_box(record, box, scale, redraw, s);
  intersect(s, redraw.clip, c);
  // A spacing of zero or less must stop here: the remainder below would divide by zero or the loop
  // would not move forward.
  if (empty(c) || spacing <= 0) return Err();
  QB_TRY(set_colour(colour));
  // The clip is narrowed because each line runs from the bottom to the top of the area and its
  // ends can lie outside it sideways. The last call puts the redraw's clip back.
  QB_TRY(bbc_set_clip(c[0], c[1], c[2], c[3]));
  // Lines x - y = k, k a multiple of the spacing from the window origin, so
  // that the pattern joins up across rectangles.
  const int64_t ox = int64_t(redraw.box[0]) - redraw.scroll_x, oy = int64_t(redraw.box[3]) - redraw.scroll_y;
  // These are the least and greatest x - y in the area. With the window origin at 0 and an area of
  // 100, 0 to 200, 50, k runs from 50 to 200.
  const int64_t lo = int64_t(c[0]) - c[3] - (ox - oy), hi = int64_t(c[2]) - c[1] - (ox - oy);
  // Steps down to a multiple of the spacing, adding it once because % keeps the sign: at spacing
  // 16, 50 gives 48 and -5 gives -16.
  int64_t k = lo - (((lo % spacing) + spacing) % spacing);
  for (; k <= hi; k += spacing) {
    const int64_t x0 = k + (ox - oy) + c[1], x1 = k + (ox - oy) + c[3];
    bbc_move(saturate32(x0), c[1]);
    bbc_draw(saturate32(x1), c[3]);
  }
  return bbc_set_clip(redraw.clip[0], redraw.clip[1], redraw.clip[2], redraw.clip[3]);
}

// --- Background match ------------------------------------------------------------------------------------

bool layout_background_matches(LayoutObject* o) {
  // Tells whether the colour already under the object equals its own background, so that
  // paint_area can leave out the fill. It starts from the record's colour and follows the earlier
  // objects that reach the box; anything it cannot be sure of gives no match.
  if (!o->frame || !o->owner) return false;
  if (o->flags & kObjBackgroundKnown) return o->flags & kObjBackgroundSame;
  WindowRecord* r = o->owner;
  bool known = true;
  uint32_t answer = r->background & 0xFFFFFF00;
  const int32_t columns = record_columns(r);
  const int64_t width = int64_t(r->box[2]) - r->box[0];
  // The width of the repeated columns: 900 wide in 3 columns gives 600, taken off the right edges
  // below so that only the first column is judged.
  const int32_t w = columns >= 2 ? saturate32(width - width / columns) : 0;
  const int32_t content[4] = {r->box_c[0], r->box_c[1], saturate32(int64_t(r->box_c[2]) - w), r->box_c[3]};
  const int32_t page[4] = {r->box_b[0], r->box_b[1], saturate32(int64_t(r->box_b[2]) - w), r->box_b[3]};
  if (!inside(o->box, content)) {
    // The page margin may be painted under this part, so the colour there is not the record's
    // alone.
    if (strictly_overlaps(o->box, page)) known = false;
    // Beyond the first column the hatching is painted underneath.
    if (w > 0 && o->box[2] > int64_t(r->box[2]) - w) known = false;
  }
  // The walk stops at the object itself, as objects are painted in list order and later ones
  // cannot be beneath it.
  for (LayoutObject* e = r->objects; e && e != o && known; e = e->next) {
    if (!e->frame || !strictly_overlaps(e->extent, o->box)) continue;
    const uint32_t bg = frame_background(e->frame);
    const bool empty_value = !(e->flags & kObjLive) && e->frame->text.empty();
    // An empty frame that covers the whole object replaces the colour if it is opaque and changes
    // nothing if it is transparent.
    if (empty_value && inside(o->box, e->box)) {
      if (!colour_transparent(bg)) answer = bg & 0xFFFFFF00;
      continue;
    }
    // A partial overlap does no harm only when the empty frame has no border and leaves the colour
    // as it was.
    if (empty_value && e->frame->style.border.border == 0 &&
        (colour_transparent(bg) || (bg & 0xFFFFFF00) == answer))
      continue;
    known = false;
  }
  const uint32_t own = frame_background(o->frame) & 0xFFFFFF00;
  if (known && own == answer)
    o->flags |= kObjBackgroundSame;
  else
    o->flags &= ~kObjBackgroundSame;
  o->flags |= kObjBackgroundKnown;
  return o->flags & kObjBackgroundSame;
}

// Needed after a change to colours, boxes, values or order, since layout_background_matches
// returns its cached answer without looking again. It starts at the head of the root record, so a
// view clears the flags on the objects it shows.
void layout_forget_backgrounds(WindowRecord* record) {
  if (!record) return;
  WindowRecord* root = view_root(record);
  for (LayoutObject* o = objlist_first(root->head ? root->head : root); o; o = objlist_next(o))
    o->flags &= ~uint32_t(kObjBackgroundKnown);
}

void layout_set_live_values(WindowRecord* record, bool on) {
  if (!record) return;
  if (on)
    record->flags |= kWinLiveValues;
  else
    record->flags &= ~kWinLiveValues;
}

// --- The redraw ---------------------------------------------------------------------------------------------

Err layout_redraw(WindowRecord* chain, uint32_t window, double scale, const int32_t* clip, const RedrawBlock& redraw) {
  LayoutRedrawContext c;
  c.window = window;
  c.redraw = redraw;
  if (clip)
    std::copy(clip, clip + 4, c.clip);
  else
    frame_clip_to_layout(chain, scale, redraw, 22 + 4, c.clip);
  return layout_redraw_area(chain, window, scale, c);
}

namespace {

Err paint_record_background(WindowRecord* r, double scale, const LayoutRedrawContext& c, int32_t columns) {
  const RedrawBlock& b = c.redraw;
  int32_t s[4];
  screen_box(r, r->box, scale, b, s);
  s[2] = std::min(s[2], 32000);
  s[0] = std::min(s[0], 32000);
  s[1] = std::max(s[1], -16000);
  s[3] = std::max(s[3], -16000);
  // Such a record is filled down to the bottom of the clip. When it is the last one, paint_area
  // leaves out its own fill below the layout to match.
  if ((r->flags & 0x4) && !(r->flags & 0x1000) && !(r->flags & 0x8000)) s[1] = std::min(s[1], b.clip[1]);
  int32_t area[4];
  intersect(s, b.clip, area);
  if (!empty(area) && !colour_transparent(r->background)) QB_TRY(frame_fill_box(area, r->background));
  const int64_t width = int64_t(r->box[2]) - r->box[0];
  const int64_t column_width = width / columns;
  // Page margins, for the first column.
  const int32_t* pb = r->box_b;
  const int32_t* cb = r->box_c;
  // There is a margin if the content lies inside the page on at least one side. An empty page or
  // content box means none.
  const bool margins = (cb[0] > pb[0] || cb[1] > pb[1] || cb[2] < pb[2] || cb[3] < pb[3]) && !layout_box_empty(pb) &&
                       !layout_box_empty(cb);
  if (margins) {
    const int64_t shift = width - column_width;
    // The page box spans all columns, so right edges are moved back into the first. With the
    // record at 0, 900 wide in 3 columns, an edge at 880 becomes 280, and none passes 300.
    auto right = [&](int64_t x) { return saturate32(std::min<int64_t>(x - shift, int64_t(r->box[0]) + column_width)); };
    const int32_t strips[4][4] = {
        {pb[0], pb[1], right(pb[2]), cb[1]},   // below the content
        {pb[0], cb[3], right(pb[2]), pb[3]},   // above it
        {pb[0], cb[1], cb[0], cb[3]},          // left
        {right(cb[2]), cb[1], right(pb[2]), cb[3]},  // right
    };
    for (const auto& strip : strips)
      if (!layout_box_empty(strip) && strip[0] < strip[2] && strip[1] < strip[3])
        QB_TRY(layout_fill_box(r, strip, scale, b));
  }
  if (columns > 1) {
    const bool portal = r->head && r->head->parent;
    // Everything from the second column on is hatched, over the record's background.
    const int32_t rest[4] = {saturate32(r->box[0] + column_width), r->box[1], r->box[2], r->box[3]};
    QB_TRY(layout_hatch_box(r, rest, portal ? kPortalHatchSpacing : kHatchSpacing,
                            portal ? kPortalHatchColour : kMarginColour, scale, b));
  }
  return Err();
}

Err paint_record_lines(WindowRecord* r, double scale, const LayoutRedrawContext& c, int32_t columns) {
  const RedrawBlock& b = c.redraw;
  int32_t s[4];
  screen_box(r, r->box, scale, b, s);
  s[2] = std::min(s[2], 32000);
  s[1] = std::max(s[1], -16000);
  // Tested in the record's own units, which is why the caller must pass a context from
  // record_context.
  const bool y_in_clip = r->box[1] <= c.clip[3] && c.clip[1] <= r->box[3];
  if (columns > 1 && y_in_clip) {
    QB_TRY(desktop_colour(7));
    const int64_t width = int64_t(r->box[2]) - r->box[0];
    for (int32_t k = 1; k < columns; ++k) {
      // Multiplying before dividing keeps the remainder from adding up: 1001 wide in 3 columns
      // puts the second line at 667, not 666.
      const int32_t x = saturate32(int64_t(r->box[0]) + width * k / columns);
      const int32_t p[4] = {x, r->box[1], x, r->box[3]};
      int32_t q[4];
      screen_box(r, p, scale, b, q);
      line(q[0], s[1], q[0], s[3] - 2, true);
    }
  }
  const int32_t split = r->model_words[1];
  bool split_drawn = false;
  // The split is measured down from the top, so 300 in a record from 0 to 1000 gives a line at
  // 700. One at or below the bottom edge is not drawn.
  if (split > 0 && int64_t(r->box[3]) - split > r->box[1]) {
    QB_TRY(desktop_colour(3));
    const int32_t p[4] = {r->box[0], saturate32(int64_t(r->box[3]) - split), r->box[2], r->box[3]};
    int32_t q[4];
    screen_box(r, p, scale, b, q);
    line(s[0], q[1], s[2] - 2, q[1], true);
    split_drawn = true;
  }
  // The bottom edge gets one line at most, and the dashed one takes precedence over the solid one
  // of flag 0x4000.
  if (split_drawn || ((r->flags & 0x8000) && !(r->flags & 0x4))) {
    QB_TRY(desktop_colour(split_drawn ? 11 : 7));
    line(s[0], s[1], s[2] - 2, s[1], true);
  } else if (r->flags & 0x4000) {
    QB_TRY(desktop_colour(2));
    line(s[0], s[1], s[2] - 2, s[1], false);
  }
  return Err();
}

WindowValuesPainter& values_painter() {
  static WindowValuesPainter painter = nullptr;
  return painter;
}

// Packs the arguments behind one pointer for the painter callback. It points into the caller's
// stack, so it must not be kept after layout_redraw_area returns.
struct AreaPaint {
  WindowRecord* chain;
  uint32_t window;
  double scale;
  const LayoutRedrawContext* context;
};
Err paint_area(void* context);

}  // namespace

void layout_set_window_values_painter(WindowValuesPainter painter) { values_painter() = painter; }
bool layout_set_window_values_painter_installed() { return values_painter() != nullptr; }

namespace {
WindowValuesShown& values_shown() {
  static WindowValuesShown shown = nullptr;
  return shown;
}
}  // namespace

void layout_set_window_values_shown(WindowValuesShown shown) { values_shown() = shown; }
bool layout_set_window_values_shown_installed() { return values_shown() != nullptr; }

Err layout_redraw_area(WindowRecord* chain, uint32_t window, double scale, const LayoutRedrawContext& c) {
  AreaPaint a{chain, window, scale, &c};
  // The painter wraps only real window redraws. Output, a zero window or a null chain goes
  // straight to paint_area, as does everything after a null painter is set.
  if (values_painter() && window && chain && !layout_output_mode()) return values_painter()(chain, window, paint_area, &a);
  return paint_area(&a);
}

namespace {

// The redraw context of one record of the chain: the clip moved from the
// first record's units into the record's (chain = local + origin).
LayoutRedrawContext record_context(const LayoutRedrawContext& c, const WindowRecord* first, const WindowRecord* r) {
  // With the first record's origin at 0 and this one's at 5000, a clip edge at 6000 becomes 1000.
  // The redraw block is in screen units and stays as it is.
  LayoutRedrawContext out = c;
  const int64_t dx = int64_t(first->origin[0]) - r->origin[0], dy = int64_t(first->origin[1]) - r->origin[1];
  out.clip[0] = saturate32(c.clip[0] + dx);
  out.clip[2] = saturate32(c.clip[2] + dx);
  out.clip[1] = saturate32(c.clip[1] + dy);
  out.clip[3] = saturate32(c.clip[3] + dy);
  return out;
}

Err paint_area(void* context) {
  const AreaPaint& a = *static_cast<const AreaPaint*>(context);
  WindowRecord* chain = a.chain;
  const uint32_t window = a.window;
  const double scale = a.scale;
  const LayoutRedrawContext& whole = *a.context;
  // Text still queued from before this pass is drawn first, so that it cannot come out over what
  // is painted now.
  QB_TRY(fontbatch_flush());
  const RedrawBlock& b = whole.redraw;
  const bool output = layout_output_mode();
  Err remembered;
  int32_t lowest = INT32_MAX, leftmost = INT32_MAX;
  int32_t limit = whole.limit;
  // When an object is given, everything before it in the chain is passed over, but all that
  // follows is still tried, since later frames may lie on top of it.
  bool started = whole.object == nullptr;
  WindowRecord* last = chain;
  for (WindowRecord* r = chain; r; r = r->next) {
    last = r;
    // The clip is in the chain's first record's units; a later record (a
    // report's header or footer) stands at its own origin in the chain, so
    // its frames are tried against the clip taken into its own units.
    const LayoutRedrawContext c = record_context(whole, chain, r);
    int32_t s[4];
    screen_box(r, r->box, scale, b, s);
    // A record never given a height (a layout made without a record area)
    // bounds nothing: filling below it would cover its own frames.
    if (r->box[3] > r->box[1]) lowest = std::min(lowest, s[1]);
    if (r->box[2] > r->box[0]) leftmost = std::min(leftmost, s[0]);
    const int32_t columns = record_columns(r);
    // A pass that starts at an object leaves out the record backgrounds if that object is opaque
    // or matches what lies under it.
    const bool skip_fill = c.object && c.object->frame &&
                           (!colour_transparent(frame_background(c.object->frame)) ||
                            layout_background_matches(c.object));
    if (!skip_fill) QB_TRY(paint_record_background(r, scale, c, columns));
    for (LayoutObject* o = r->objects; o; o = o->next) {
      if (!started) {
        if (o != c.object) continue;
        started = true;
      }
      if (!o->frame) continue;
      // Both boxes are tried, since what a frame shows may reach beyond its box. Touching the clip
      // is enough.
      if (!overlaps(o->extent, c.clip) && !overlaps(o->box, c.clip)) continue;
      if ((o->flags & kObjHidden) || (output && (o->flags & kObjNoOutput))) continue;
      LayoutFrame* f = o->frame;
      const uint32_t bg = frame_background(f);
      // On screen a matching background is not filled again; output does not take that short cut.
      if ((limit == kLimitFull || limit >= 0) && !colour_transparent(bg) && !f->subview &&
          (output || !layout_background_matches(o))) {
        int32_t fb[4], area[4];
        screen_box(r, f->box, scale, b, fb);
        intersect(fb, b.clip, area);
        if (!empty(area)) QB_TRY(frame_fill_box(area, bg));
      }
      Err e = frame_plot(f, scale, c.clip, b, limit);
      // Output stops at the first error. On screen the rest is still painted and the latest error
      // is returned at the end.
      if (e) {
        if (output) return e;
        remembered = e;
      }
      if (f->style.border.border != 0) {
        RedrawBlock shifted = b;
        // The border call takes no record, so the view's box offset and scroll offset have to be
        // added here by hand.
        const int32_t* v = layout_view_state(r);
        shifted.scroll_x = add32(shifted.scroll_x, v[2]);
        shifted.scroll_y = add32(shifted.scroll_y, v[3]);
        const int32_t box[4] = {add32(o->box[0], v[0]), add32(o->box[1], v[1]), add32(o->box[2], v[0]),
                                add32(o->box[3], v[1])};
        // Queued text must be out before the border is drawn, or it would land on top of it.
        QB_TRY(fontbatch_flush());
        Err be = border_draw_round_box(box, f->style.border, f->style.border_colour, scale, shifted);
        if (be) {
          if (output) return be;
          remembered = be;
        }
      }
      // The limit holds for the first frame painted only; those after it are plotted in full.
      limit = kLimitFull;
    }
    QB_TRY(fontbatch_flush());
  }
  // The separators and dividers go over every record's background: a
  // section's divider lies on the next section's top edge, which that
  // section's fill would otherwise cover.
  if (!output)
    for (WindowRecord* r = chain; r; r = r->next)
      QB_TRY(paint_record_lines(r, scale, record_context(whole, chain, r), record_columns(r)));
  // The designer's marks go over everything the pass painted.
  if (!output) QB_TRY(layout_paint_decorations(chain, scale, b, whole.object));
  if (!output && chain && lowest != INT32_MAX) {
    // The flags of the last record alone decide what is painted beneath the layout.
    const uint32_t f = last->flags;
    if (!(f & 0x1000) && !((f & 0x4) && !(f & 0x8000))) {
      if (!(f & 0x4000) && !(f & 0x8000)) {
        // Under the layout only: left of it stands the window's tool
        // column, which no line of the page crosses.
        const int32_t from = leftmost == INT32_MAX ? b.clip[0] : std::max(b.clip[0], leftmost);
        QB_TRY(desktop_colour(2));
        if (from < b.clip[2] - 2) line(from, lowest - 2, b.clip[2] - 2, lowest - 2, false);
      }
      // With the lowest edge at 400 the line is at 398 and the fill reaches up to 398. If the
      // layout ends below the clip, the box is empty or cut to the clip.
      const int32_t below[4] = {b.clip[0], b.clip[1], b.clip[2], std::min(lowest - 2, b.clip[3])};
      if (!empty(below)) QB_TRY(frame_fill_box(below, desktop_palette()[1]));
    }
  }
  QB_TRY(fontbatch_flush());
  (void)window;
  return remembered;
}

}  // namespace

// --- Updates through the windows ------------------------------------------------------------------------------

namespace {

// What each window visited by the enumeration needs, and the first error, which makes update_one
// pass over the windows still to come. A window of 0xFFFFFFFF in only means all of them.
struct UpdateVisit {
  WindowRecord* chain;
  uint32_t only;
  const int32_t* box;
  int32_t limit;
  LayoutObject* object;
  Err error;
  bool values_only = false;  // only the frames' values changed
};

void update_one(WindowRecord* head, uint32_t window, double zoom, void* context) {
  auto* u = static_cast<UpdateVisit*>(context);
  if (u->error || (u->only != 0xFFFFFFFFu && u->only != window)) return;
  // A window painting a record other than the one the frames hold sees
  // nothing of a change of their values.
  if (u->values_only && values_shown() && !values_shown()(u->chain, window)) return;
  RedrawBlock b;
  b.handle = static_cast<WindowHandle>(window);
  // The box goes to the Wimp in window coordinates, converted anew for each window because each
  // may have its own zoom.
  layout_box_to_window_grown(head, u->box, zoom, b.box, 4);
  int more = 0;
  Err e = wimp_update_window(&b, &more);
  while (!e && more) {
    LayoutRedrawContext c;
    c.limit = u->limit;
    c.object = u->object;
    c.window = window;
    c.redraw = b;
    frame_clip_to_layout(head, zoom, b, 6, c.clip);
    e = layout_redraw_area(u->chain, window, zoom, c);
    if (e) {
      // The painting error is the one to report, so the result of this last call is dropped and no
      // more rectangles are painted.
      wimp_get_rectangle(&b, &more).ignore();
      break;
    }
    e = wimp_get_rectangle(&b, &more);
  }
  u->error = e;
}

}  // namespace

Err layout_redraw_object_box(WindowRecord* chain, uint32_t window, const int32_t box[4], int32_t limit,
                             LayoutObject* object) {
  if (!chain || !layout_window_hooks().enumerate) return Err();
  // The update starts from the head of the chain whichever record was passed in, as the clip is
  // taken in the first record's units.
  UpdateVisit u{chain->head ? chain->head : chain, window, box, limit, object, Err()};
  layout_window_hooks().enumerate(layout_object_record(chain), update_one, &u);
  return u.error;
}

Err layout_redraw_frame_box(LayoutFrame* frame, uint32_t window, const int32_t box[4], int32_t limit) {
  (void)window;
  if (!frame->owner || !frame->owner->owner) return Err();
  WindowRecord* chain = frame->owner->owner->head;
  if (!chain || !layout_window_hooks().enumerate) return Err();
  UpdateVisit u{chain->head ? chain->head : chain, 0xFFFFFFFFu, box, limit, nullptr, Err()};
  // All windows are visited, whatever window was passed, and this flag lets update_one leave out
  // those the installed check says do not show these values.
  u.values_only = true;
  layout_window_hooks().enumerate(layout_object_record(chain), update_one, &u);
  return u.error;
}

Err layout_window_redraw(WindowRecord* chain, uint32_t window, double scale) {
  RedrawBlock b;
  b.handle = static_cast<WindowHandle>(window);
  int more = 0;
  Err e = wimp_redraw_window(&b, &more);
  Err remembered;
  while (!e && more) {
    // A painting error does not end the loop, so the remaining rectangles are still fetched and
    // painted. The first such error is returned, unless the Wimp itself fails.
    Err d = layout_redraw(chain, window, scale, nullptr, b);
    if (d && !remembered) remembered = d;
    e = wimp_get_rectangle(&b, &more);
  }
  return e ? e : remembered;
}

}  // namespace qb::layouts

/*
 * Draws a stack of labelled bands inside one icon and turns clicks and drags on them into calls to
 * the owner. The bands form a linked list from the top down; running sums of their sizes, mapped
 * to work-area y by vlab_y and back by vlab_p, serve drawing, hit testing and dragging alike. A
 * click or drag changes no band by itself: it goes to the owner's proc, and the band changes only
 * through vlab_set. vlab_create comes first, and the record must then stay where it is, since its
 * address is the handler's handle.
 */
#include "desktop/widgets/label_column.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "desktop/core/render_hooks.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/widevent.h"
#include "desktop/widgets/widget_draw.h"

namespace {

// The text turned to read upwards: baseline up the screen, height leftwards.
const int32_t kUpwards[4] = {0, 0x10000, -0x10000, 0};
constexpr int kPaintMatrixAndLength = 192;

uint32_t palette(int colour) { return render().desktop_palette()[colour & 15]; }

Err draw_band(const LabelColumn* c, const DrawRect& r, const LabelBand* band, int32_t lower, int32_t upper) {
  const uint32_t flags = wimp::uword(c->templ, wimp::kIconFlags);
  uint8_t look[wimp::kIconSize];
  // The template serves every band, so the selected bit is set or cleared in a copy.
  std::memcpy(look, c->templ, sizeof look);
  put_le32(look + wimp::kIconFlags, band->selected ? flags | wimp::kIconSelected : flags & ~wimp::kIconSelected);
  QB_TRY(draw_piece(r, look, c->box[0], lower, c->box[2], upper));
  int fg = static_cast<int>(flags >> 24) & 15, bg = static_cast<int>(flags >> 28) & 15;
  // A template without a border gets a dividing line along the band's lower edge. It is drawn
  // before `lower` is cut to the box, so it stays at the real boundary.
  if (!(flags & wimp::kIconBorder)) {
    render().colour_set_gcol(palette(fg), 0, 0);
    render().bbc_move(c->box[0] + r.ox, lower + r.oy);
    render().bbc_draw(c->box[2] - 1 + r.ox, lower + r.oy);
  }
  // The name stands in the middle of the part of the band the column
  // shows: a band taller than the window (a long body) keeps its name in
  // sight.
  lower = std::max(lower, c->box[1]);
  upper = std::min(upper, c->box[3]);
  const int32_t height = upper - lower;
  if (!band->text || height <= 0) return Err();
  if (band->selected) std::swap(fg, bg);
  render().colour_set_font_colours(palette(bg), palette(fg));
  render().font_setcurrent(c->font);
  size_t fits = 0;
  int32_t used = 0;
  // Counts the characters that fit the visible height, at 400 font units to the OS unit; a longer
  // name is cut there. The product is made in 64 bits, as a height above 5368709 would overflow
  // 32.
  QB_TRY(render().font_scan_string(band->text, static_cast<int32_t>(std::min<int64_t>(int64_t{height} * 400, INT32_MAX)),
                                   &fits, &used));
  if (fits == 0) return Err();
  const int32_t x = (c->box[2] * 3 + c->box[0]) / 4 + r.ox;
  // Centres the cut name along its upward run: with height 100 and 24000 font units used (60 OS
  // units), it starts 20 above `lower`.
  const int64_t y = lower + r.oy + (height - used / 400) / 2;
  return render().font_paint_transformed(band->text, kPaintMatrixAndLength, x * 400,
                                         static_cast<int32_t>(std::clamp<int64_t>(y * 400, INT32_MIN, INT32_MAX)),
                                         kUpwards, static_cast<int32_t>(fits));
}

// Each band's lower edge becomes the next one's upper edge, so rounding in vlab_y leaves no gap or
// overlap between neighbours. Bands wholly outside the box are skipped but still add to the sum.
Err draw(const LabelColumn* c, const DrawRect& r) {
  int64_t p = 0;
  int32_t upper = vlab_y(c, 0);
  for (const LabelBand* b = c->items; b; b = b->next) {
    p -= b->size;
    const int32_t lower = vlab_y(c, p);
    if (upper > c->box[1] && lower < c->box[3]) QB_TRY(draw_band(c, r, b, lower, upper));
    upper = lower;
  }
  return Err();
}

Err redraw_all(LabelColumn* c) {
  return draw_update(c->window, c->box, [c](const DrawRect& r) { return draw(c, r); });
}

LabelBand* find(const LabelColumn* c, const void* label) {
  for (LabelBand* b = c->items; b; b = b->next)
    if (b->label == label) return b;
  return nullptr;
}

// Passes `selected` as a proposal: the band itself is left as it was.
Err tell(const LabelColumn* c, const LabelBand* b, int32_t selected, int32_t reason) {
  return c->proc ? c->proc(c->handle, b->label, selected, b->size, reason) : Err();
}

Err on_click(LabelColumn* c, WimpEvent* e, int* claimed) {
  *claimed = 1;
  int32_t ox = 0, oy = 0;
  QB_TRY(draw_origin(c->window, &ox, &oy));
  LabelBand* band = vlab_item_at(c, e->word[2] - oy);
  if (!band) return Err();
  // Adjust proposes the opposite state for this band alone, with reason 1.
  if (e->word[3] == 1) return tell(c, band, !band->selected, 1);
  if (e->word[3] != 4 || band->selected) return Err();
  // Select on an unselected band first asks for every other selected one to be cleared, then for
  // this one to be set. The first error ends the sequence.
  for (LabelBand* b = c->items; b; b = b->next)
    if (b != band && b->selected) QB_TRY(tell(c, b, 0, 4));
  return tell(c, band, 1, 4);
}

Err vlab_handler(WimpEvent* e, void* handle, int* claimed) {
  auto* c = static_cast<LabelColumn*>(handle);
  switch (e->word[0]) {
    case wimp::kRemoved:
      return vlab_delete(c, Err());
    case wimp::kRedrawWindow:
      *claimed = 1;
      return draw(c, draw_rect_of_event(e));
    case wimp::kMouseClick:
      return on_click(c, e, claimed);
    default:
      return Err();
  }
}

Err set_one(LabelColumn* c, LabelBand* b, int32_t selected, int32_t size, int32_t reason) {
  if (size < 0) size = b->size;
  // Unchanged values return before the redraw and the call, so an owner that answers with the same
  // values from inside proc does not loop. Reason -1 makes the change without telling the owner.
  if (selected == b->selected && size == b->size) return Err();
  b->selected = selected;
  b->size = size;
  QB_TRY(redraw_all(c));
  return reason != -1 ? tell(c, b, selected, reason) : Err();
}

}  // namespace

// With box top 1000, scale 0.5 and offset 40, p = -300 gives 1000 - 150 - 40 = 810. The clamp
// keeps the cast within 32 bits.
int32_t vlab_y(const LabelColumn* c, int64_t p) {
  const double y = c->box[3] + std::trunc(c->scale * static_cast<double>(p)) - c->offset;
  return static_cast<int32_t>(std::clamp(y, -1e9, 1e9));
}

int32_t vlab_p(const LabelColumn* c, int32_t y) {
  // A zero scale would divide by zero; every y then maps to the top of the stack.
  if (c->scale == 0) return 0;
  const double p = std::trunc((int64_t{y} - c->box[3] + c->offset) / c->scale);
  return static_cast<int32_t>(std::clamp(p, -2e9, 2e9));
}

Err vlab_create(LabelColumn* c, WindowHandle window, int32_t icon, const uint8_t* templ, LabelProc proc,
                void* handle, uint32_t font, int32_t offset, double scale) {
  *c = LabelColumn{};
  c->templ = templ;
  c->window = window;
  c->icon = icon;
  c->font = font;
  c->offset = offset;
  c->scale = scale;
  c->proc = proc;
  c->handle = handle;
  QB_TRY(widevent_register(window, icon, vlab_handler, c));
  return draw_icon_box(window, icon, c->box);
}

// Also the answer to the window's removal. Clearing `window` and emptying the list make a second
// call harmless, and an error already in `pending` wins over a new one.
Err vlab_delete(LabelColumn* c, Err pending) {
  if (c->window) {
    // The column stops answering its icon; the window keeps its record.
    Err e = widevent_register(c->window, c->icon, widevent_dummy_handler, nullptr);
    if (!pending) pending = e;
  }
  while (LabelBand* b = c->items) {
    c->items = b->next;
    delete b;
  }
  c->drag_item = nullptr;
  c->window = 0;
  return pending;
}

Err vlab_add(LabelColumn* c, const void* before, const void* label, const char* text, int32_t selected,
             int32_t size) {
  // Only the pointer to the text is stored, so the text must outlive the band.
  auto* band = new (std::nothrow) LabelBand{nullptr, label, text, selected, size};
  if (!band) return err_make(1, "flex2");
  LabelBand** link = &c->items;
  while (*link && (*link)->label != before) link = &(*link)->next;
  band->next = *link;
  *link = band;
  return redraw_all(c);
}

Err vlab_remove(LabelColumn* c, const void* label) {
  for (LabelBand** link = &c->items; *link; link = &(*link)->next)
    if ((*link)->label == label) {
      LabelBand* gone = *link;
      *link = gone->next;
      // A drag of the removed band ends here, as vlab_drag_to would otherwise follow a freed
      // pointer.
      if (c->drag_item == gone) c->drag_item = nullptr;
      delete gone;
      return redraw_all(c);
    }
  return Err();
}

Err vlab_set(LabelColumn* c, const void* label, int32_t selected, int32_t size, int32_t reason) {
  if (!label) {
    for (LabelBand* b = c->items; b; b = b->next) QB_TRY(set_one(c, b, selected, size, reason));
    return Err();
  }
  LabelBand* b = find(c, label);
  if (!b) return err_make(1, "ErVLab", label);
  return set_one(c, b, selected, size, reason);
}

int32_t vlab_get_selected(const LabelColumn* c, const void* label) {
  const LabelBand* b = find(c, label);
  return b ? b->selected : 0;
}

// A changed font or scale alters every band, so only a pure scroll can reuse the pixels already
// drawn.
Err vlab_set_view(LabelColumn* c, uint32_t font, int32_t offset, double scale) {
  if (font != c->font || scale != c->scale) {
    c->font = font;
    c->offset = offset;
    c->scale = scale;
    return redraw_all(c);
  }
  // Positive when the drawing moves up: offset 40 to 10 gives 30. The new offset is stored before
  // any redraw is asked for, since drawing reads it.
  const int64_t d = int64_t{c->offset} - offset;
  c->offset = offset;
  if (d == 0) return Err();
  const int32_t x0 = c->box[0], y0 = c->box[1], x1 = c->box[2], y1 = c->box[3];
  if (std::llabs(d) >= int64_t{y1} - y0) return wimp_force_redraw(c->window, c->box);  // nothing left to move
  const int32_t n = static_cast<int32_t>(d);
  if (n > 0) {
    // The drawing moves up: the strip at the bottom is new.
    const int32_t source[4] = {x0, y0, x1, y1 - n};
    QB_TRY(wimp_block_copy(c->window, source, x0, y0 + n));
    const int32_t strip[4] = {x0, y0, x1, y0 + n};
    return wimp_force_redraw(c->window, strip);
  }
  // Here n is negative and the drawing moves down: with n = -30 the part from y0 + 30 up is copied
  // to y0, and the top 30 units are redrawn.
  const int32_t source[4] = {x0, y0 - n, x1, y1};
  QB_TRY(wimp_block_copy(c->window, source, x0, y0));
  const int32_t strip[4] = {x0, y1 + n, x1, y1};
  return wimp_force_redraw(c->window, strip);
}

// A boundary belongs to the band above it: with sizes 100 and 50, position -100 hits the first
// band, -101 the second, and -151 none. A y above the stack gives the first band.
LabelBand* vlab_item_at(const LabelColumn* c, int32_t y) {
  const int64_t at = vlab_p(c, y);
  int64_t p = 0;
  for (LabelBand* b = c->items; b; b = b->next) {
    p -= b->size;
    if (p <= at) return b;
  }
  return nullptr;
}

// Only lower edges are candidates, not the top of the stack. Without bands the result is null and
// `boundary_y` is left untouched.
LabelBand* vlab_nearest_boundary(const LabelColumn* c, int32_t y, int32_t* boundary_y) {
  const int64_t at = vlab_p(c, y);
  int64_t p = 0, best_distance = INT64_MAX, best_p = 0;
  LabelBand* best = nullptr;
  for (LabelBand* b = c->items; b; b = b->next) {
    p -= b->size;
    const int64_t distance = p > at ? p - at : at - p;
    if (distance < best_distance) {  // a tie keeps the upper band
      best_distance = distance;
      best = b;
      best_p = p;
    }
  }
  if (best) *boundary_y = vlab_y(c, best_p);
  return best;
}

Err vlab_drag_to(LabelColumn* c, int32_t pointer_y, int32_t reason) {
  LabelBand* b = c->drag_item;
  if (!b) return Err();
  int64_t top = 0;
  for (LabelBand* a = c->items; a && a != b; a = a->next) top -= a->size;
  int32_t ox = 0, oy = 0;
  QB_TRY(draw_origin(c->window, &ox, &oy));
  // The new size is the distance from the band's top to the pointer, less the grab offset: top
  // -100 and pointer position -180 give 80. A pointer above the top gives 0.
  const int64_t size = std::max<int64_t>(0, top - vlab_p(c, pointer_y - oy - c->drag_offset));
  const int32_t z = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
  Err e;
  if (z != b->size) e = c->proc ? c->proc(c->handle, b->label, b->selected, z, reason) : Err();
  // Reason 0 ends the drag, whether or not the size changed or the owner returned an error.
  if (reason == 0) {
    c->drag_item = nullptr;
    widevent_set_focus(c->window, c->icon, 0);
  }
  return e;
}

void vlab_cancel_drag(LabelColumn* c) { c->drag_item = nullptr; }

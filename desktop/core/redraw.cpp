#include "desktop/core/redraw.h"

#include <algorithm>
#include <climits>

#include "desktop/classes/editor_window.h"
#include "desktop/classes/view.h"
#include "desktop/core/coords.h"
#include "desktop/core/handlers.h"
#include "desktop/core/icon_plot.h"
#include "desktop/core/render_hooks.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "host/base/flex.h"
#include "host/services/upcalls.h"
#include "platform/device_context.h"

namespace {

// The pass under way (one at a time) and the paint it may belong to.
struct Pass {
  DeviceContext* paint_dc = nullptr;  // the paint's device context
  WindowObject* painting = nullptr;   // the window being painted
  WindowObject* window = nullptr;     // the window of the pass, null when none
  DeviceContext* dc = nullptr;
  bool redraw = false;                // a redraw pass (else an update pass)
  bool owns_dc = false;               // drawing began for the pass, outside a paint
  bool hid_caret = false;
  bool outline_pass = false;          // the pointer moves a drag outline in it
  bool over_store = false;            // an update drawn over the store, outside a paint
  // The client pixels the pass's rectangles covered, drawing outside a
  // paint: only they are shown anew when it ends.
  PixelRect touched{0, 0, 0, 0};
  bool touched_whole = false;
};
Pass g_pass;
bool g_next_is_outline = false;
AutoRedrawPainter g_auto_painter = nullptr;
AutoRedrawPainter g_content_painter = nullptr;
GadgetIconTest g_gadget_owns = nullptr;

Err bad_handle() { return err_make(1, "BadHandle"); }

void intersect(int32_t* clip, const int32_t* b) {
  clip[0] = std::max(clip[0], b[0]);
  clip[1] = std::max(clip[1], b[1]);
  clip[2] = std::min(clip[2], b[2]);
  clip[3] = std::min(clip[3], b[3]);
}

bool clip_empty(const int32_t* c) { return c[0] >= c[2] || c[1] >= c[3]; }

// Asks for a repaint of the client pixels that show a work-area box (a
// pixel wider each way with `margin`): a fixed column's part where the
// column shows, the rest where the window is scrolled to.
void invalidate_work_box(WindowObject* o, HostWindow* host, const int32_t* box, const WindowState& s, int32_t margin) {
  auto px = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -(1 << 20), 1 << 20)); };
  auto area = [&](int64_t sx, int64_t sy) {
    return PixelRect{px(((int64_t{box[0]} - sx) >> 1) - margin), px(((sy - box[3]) >> 1) - margin),
                     px(((int64_t{box[2]} - sx) >> 1) + margin), px(((sy - box[1]) >> 1) + margin)};
  };
  PixelRect page = area(s.scroll_x, s.scroll_y);
  const int32_t column = window_fixed_column_pixels(o);
  if (column > 0) {
    if (window_in_fixed_column(o, box[0])) {
      PixelRect tools = area(o->w(wimp::kExtent), o->w(wimp::kExtent + 12));
      tools.right = std::min(tools.right, column);
      if (!tools.empty()) host->invalidate(tools);
    }
    page.left = std::max(page.left, column);
  }
  if (!page.empty()) host->invalidate(page);
}

// Fills the block from the window state and works out the clip.
void clip_computation(WindowObject* o, RedrawBlock* b, DeviceContext* dc) {
  WindowState s;
  wimp_get_window_state(o->handle, &s).ignore();
  b->handle = s.handle;
  std::copy(s.visible, s.visible + 4, b->box);
  b->scroll_x = s.scroll_x;
  b->scroll_y = s.scroll_y;
  std::copy(s.visible, s.visible + 4, b->clip);
  const int32_t ox = s.visible[0] - s.scroll_x, oy = s.visible[3] - s.scroll_y;
  const int32_t extent[4] = {ox + o->w(wimp::kExtent), oy + o->w(wimp::kExtent + 4), ox + o->w(wimp::kExtent + 8),
                             oy + o->w(wimp::kExtent + 12)};
  intersect(b->clip, extent);
  const int32_t gx = s.visible[0], gy = s.visible[3] - 2;
  output_set_origin(gx, gy);
  const PixelRect r = dc->clip_box();
  const int32_t device[4] = {2 * r.left + gx, gy - 2 * (r.bottom - 1), 2 * r.right + gx, gy - 2 * (r.top - 1)};
  intersect(b->clip, device);
  const uint8_t* colours = o->def() + wimp::kColours;
  render().bbc_text_setup(colours[2], colours[3]);
}

// Windows the manager draws itself stand in for the desktop's own redraw:
// the rectangle is first cleared to the work-area background (colour 255
// means "leave it").
void clear_to_background(WindowObject* o, const int32_t* clip) {
  const uint8_t background = o->def()[wimp::kColours + 3];
  if (background == 255) return;
  wimp_set_colour(background & 15);
  render().bbc_fill_rect(clip[0], clip[1], clip[2], clip[3]);
  wimp_set_colour(o->def()[wimp::kColours + 2] & 15);
}

void end_pass() {
  if (!g_pass.window) return;
  HostWindow* host = g_pass.window->host();
  if (g_pass.hid_caret && host) host->caret_show(true);
  render().bbc_release_gdi();
  if (g_pass.owns_dc && host) host->end_drawing(g_pass.touched_whole ? nullptr : &g_pass.touched);
  const bool still_painting = g_pass.painting != nullptr;
  g_pass.window = nullptr;
  g_pass.dc = nullptr;
  g_pass.owns_dc = g_pass.hid_caret = g_pass.outline_pass = g_pass.over_store = false;
  g_pass.touched = PixelRect{0, 0, 0, 0};
  g_pass.touched_whole = false;
  output_set_screen(still_painting ? g_pass.paint_dc : nullptr);
}

// Adds the pass's rectangle (screen OS units, b->box the visible area) to
// the client pixels shown when the drawing ends, a pixel wider each way.
void note_touched(const RedrawBlock* b) {
  if (clip_empty(b->clip)) return;
  const int32_t gx = b->box[0], gy = b->box[3] - 2;
  const int64_t left = (int64_t{b->clip[0]} - gx) / 2 - 1, right = (int64_t{b->clip[2]} - gx) / 2 + 2;
  const int64_t top = (int64_t{gy} - b->clip[3]) / 2, bottom = (int64_t{gy} - b->clip[1]) / 2 + 3;
  auto px = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -(1 << 20), 1 << 20)); };
  const PixelRect r{px(left), px(top), px(right), px(bottom)};
  PixelRect& t = g_pass.touched;
  if (t.right <= t.left || t.bottom <= t.top) {
    t = r;
  } else {
    t = {std::min(t.left, r.left), std::min(t.top, r.top), std::max(t.right, r.right), std::max(t.bottom, r.bottom)};
  }
}

// `update`: an update pass, which draws over what the window shows (no
// clearing, no icons cleared away), as marks drawn with exclusive-or need.
Err redraw_pass(RedrawBlock* b, int* more, bool outline_pass, bool update = false) {
  *more = 0;
  WindowObject* o = window_lookup(b->handle);
  if (!o) return bad_handle();
  end_pass();
  HostWindow* host = o->host();
  if (o->whole_window || !host || !host->exists()) return Err();
  DeviceContext* dc;
  bool owns = false;
  if (g_pass.painting == o) {
    dc = g_pass.paint_dc;
  } else {
    if (!o->view && !(o->flags() & wimp::kWindowOpen)) return Err();
    dc = host->begin_drawing();
    owns = dc != nullptr;
    // Drawn as the window is scrolled, the pass stays off a fixed column.
    if (const int32_t column = window_fixed_column_pixels(o); owns && column > 0) {
      const PixelRect page{column, -(1 << 20), 1 << 20, 1 << 20};
      dc->limit_area(&page);
    }
  }
  if (!dc) return Err();
  // The box to redraw; a program that fills in only the handle (as on the
  // desktop it was written for) gets the whole work area.
  int32_t box[4] = {b->box[0], b->box[1], b->box[2], b->box[3]};
  if (clip_empty(box)) {
    box[0] = box[1] = -(1 << 28);
    box[2] = box[3] = 1 << 28;
  }
  g_pass.window = o;
  g_pass.dc = dc;
  g_pass.redraw = !update;
  g_pass.over_store = update;
  g_pass.owns_dc = owns;
  g_pass.outline_pass = outline_pass;
  if (host->has_focus()) {
    host->caret_show(false);
    g_pass.hid_caret = true;
  }
  output_set_screen(dc);
  clip_computation(o, b, dc);
  const int64_t ox = int64_t{b->box[0]} - b->scroll_x, oy = int64_t{b->box[3]} - b->scroll_y;
  auto screen = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  const int32_t wanted[4] = {screen(box[0] + ox), screen(box[1] + oy), screen(box[2] + ox), screen(box[3] + oy)};
  intersect(b->clip, wanted);
  if (owns) note_touched(b);
  *more = 1;
  if (Err e = render().bbc_set_clip(b->clip[0], b->clip[1], b->clip[2], b->clip[3])) {
    end_pass();
    *more = 0;
    return e;
  }
  if (!outline_pass && !update) clear_to_background(o, b->clip);
  return Err();
}

}  // namespace

void window_erase_beyond_work_area(WindowObject* o, DeviceContext* dc) {
  HostWindow* host = o->host();
  if (!host || !host->exists()) return;
  WindowState s;
  if (wimp_get_window_state(o->handle, &s)) return;
  // Client pixels count from the visible area's top left; work-area y
  // grows upwards.
  const int64_t right = (int64_t{o->w(wimp::kExtent + 8)} - s.scroll_x) / 2;
  const int64_t bottom = (int64_t{s.scroll_y} - o->w(wimp::kExtent + 4)) / 2;
  const PixelRect c = host->client_rect();
  const int32_t w = c.width(), h = c.height();
  const uint32_t grey = (render().desktop_palette()[1] >> 8) & 0xFFFFFF;
  if (right < w) dc->fill_rect({static_cast<int32_t>(std::max<int64_t>(0, right)), 0, w, h}, grey);
  if (bottom < h)
    dc->fill_rect({0, static_cast<int32_t>(std::max<int64_t>(0, bottom)), static_cast<int32_t>(std::min<int64_t>(w, right)), h},
                  grey);
}

namespace {

void paint_part(WindowObject* o, DeviceContext* dc);

}  // namespace

void window_paint(WindowObject* o, DeviceContext* dc) {
  // Unscrolled, the column shows as the rest does: one paint.
  const int32_t column = window_fixed_column_pixels(o);
  WindowState st;
  if (column <= 0 || wimp_get_window_state(o->handle, &st) ||
      (st.scroll_x == o->w(wimp::kExtent) && st.scroll_y == o->w(wimp::kExtent + 12))) {
    paint_part(o, dc);
    return;
  }
  // The page right of a fixed column as the window is scrolled; the column
  // as the window unscrolled shows it.  Each reaches its own part only.
  const WindowHandle handle = o->handle;
  constexpr int32_t kFar = 1 << 20;
  const PixelRect wanted = dc->clip_box();
  if (wanted.right > column) {
    const PixelRect page{column, -kFar, kFar, kFar};
    dc->limit_area(&page);
    paint_part(o, dc);
  }
  o = window_lookup(handle);
  if (o && wanted.left < column) {
    const PixelRect tools{-kFar, -kFar, column, kFar};
    dc->limit_area(&tools);
    o->painting_column = true;
    paint_part(o, dc);
    if ((o = window_lookup(handle))) o->painting_column = false;
  }
  dc->limit_area(nullptr);
}

namespace {

void paint_part(WindowObject* o, DeviceContext* dc) {
  end_pass();
  g_pass.paint_dc = dc;
  g_pass.painting = o;
  output_set_screen(dc);
  Err error;
  if (o->flags() & wimp::kWindowAutoRedraw) {
    RedrawBlock b;
    b.handle = o->handle;
    int more = 0;
    error = wimp_update_window(&b, &more);
    while (!error && more) {
      if (g_content_painter) error = g_content_painter(b);
      if (!error && g_auto_painter) error = g_auto_painter(b);
      // The rectangle's icons are plotted (and the pass ended) even when a
      // gadget failed.
      if (Err e = wimp_get_rectangle(&b, &more); e && !error) error = e;
    }
  } else {
    if (o->whole_window) {
      // Only the paint can end the whole-window state of a window the
      // program draws itself: nothing else would ever give it a rectangle.
      o->whole_window = false;
      if (o->view)
        o->view->erase_background(dc);
      else if (o->editor)
        o->editor->erase_background(dc);
    }
    WimpEvent e;
    e.word[0] = wimp::kRedrawWindow;
    e.word[1] = o->handle;
    int claimed = 0;
    error = wind_process_event(&e, &claimed);
  }
  end_pass();
  if (error.is_error()) report_error_box(error).ignore();
  render().bbc_release_gdi();
  g_pass.paint_dc = nullptr;
  g_pass.painting = nullptr;
  output_set_screen(nullptr);
}

}  // namespace

Err redraw_paint_gadgets(const RedrawBlock& block) { return g_auto_painter ? g_auto_painter(block) : Err(); }

Err wimp_redraw_window(RedrawBlock* b, int* more) {
  const bool outline = g_next_is_outline;
  g_next_is_outline = false;
  return redraw_pass(b, more, outline);
}

Err wimp_redraw_window_for_outline(RedrawBlock* b, int* more) { return redraw_pass(b, more, true); }

Err wimp_update_window(RedrawBlock* b, int* more) {
  *more = 0;
  WindowObject* o = window_lookup(b->handle);
  if (!o) return bad_handle();
  HostWindow* host = o->host();
  if (g_pass.painting != o) {
    // While holds are on the window (a move to another record) its updates
    // wait and are painted together, once, when the last hold ends: only
    // the boxes updated (the tool column's buttons and the frames that did
    // not change are not painted again at each step), or the whole window
    // when an update names no box or the window scrolled meanwhile (a box
    // marked at the old offsets would miss where it now shows).
    if (o->update_holds > 0) {
      if (host && host->exists()) {
        WindowState st;
        const bool got_state = !wimp_get_window_state(o->handle, &st);
        if (got_state && o->update_owed && (st.scroll_x != o->owed_scroll[0] || st.scroll_y != o->owed_scroll[1]))
          o->update_owed_whole = true;
        if (!o->update_owed && got_state) {
          o->owed_scroll[0] = st.scroll_x;
          o->owed_scroll[1] = st.scroll_y;
        }
        o->update_owed = true;
        if (clip_empty(b->box) || o->whole_window || !got_state)
          o->update_owed_whole = true;
        else if (!o->update_owed_whole)
          invalidate_work_box(o, host, b->box, st, 2);
      }
      return Err();
    }
    // Outside its paint the pass draws straight into the window's backing
    // store, over what it shows, as an update on screen would: marks drawn
    // with exclusive-or (selection handles, drag feedback) change only
    // their own pixels, and the frames under them are not painted again.
    // A window whose store is stale or that the manager fills itself (a
    // whole repaint pending, auto-redraw) or that cannot be drawn outside a
    // paint is painted whole, now, by its own paint instead.
    if (!host || !host->exists()) return Err();
    // A fixed column shows its part of the work area where the window
    // unscrolled shows it, which a pass (drawn as the window is scrolled)
    // cannot reach: it is painted anew instead.
    const bool store_usable = !o->whole_window && !(o->flags() & wimp::kWindowAutoRedraw) &&
                              (o->view || (o->flags() & wimp::kWindowOpen)) &&
                              !(window_fixed_column_pixels(o) > 0 && (clip_empty(b->box) || window_in_fixed_column(o, b->box[0])));
    if (store_usable) {
      QB_TRY(redraw_pass(b, more, false, true));
      if (*more) return Err();  // else the host has no store to draw into
    }
    // Only the box asked for is painted again (a selection's marks in a
    // window the manager fills, as the design window): the rest of the
    // window stays as it is shown.
    WindowState st;
    if (!clip_empty(b->box) && !o->whole_window && !wimp_get_window_state(o->handle, &st) &&
        window_fixed_column_pixels(o) > 0) {
      invalidate_work_box(o, host, b->box, st, 2);
    } else if (!clip_empty(b->box) && !o->whole_window && !wimp_get_window_state(o->handle, &st)) {
      auto px = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -(1 << 20), 1 << 20)); };
      host->invalidate(PixelRect{px((int64_t{b->box[0]} - st.scroll_x) / 2 - 1),
                                 px((int64_t{st.scroll_y} - b->box[3]) / 2 - 1),
                                 px((int64_t{b->box[2]} - st.scroll_x) / 2 + 2),
                                 px((int64_t{st.scroll_y} - b->box[1]) / 2 + 2)});
    } else {
      host->refresh();
    }
    host->repaint_now();
    return Err();
  }
  end_pass();
  DeviceContext* dc = g_pass.paint_dc;
  if (o->whole_window) {
    o->whole_window = false;
    if (o->view) o->view->erase_background(dc);
  }
  output_set_screen(dc);
  clip_computation(o, b, dc);
  if (clip_empty(b->clip)) return Err();
  g_pass.window = o;
  g_pass.dc = dc;
  g_pass.redraw = false;
  *more = 1;
  if (Err e = render().bbc_set_clip(b->clip[0], b->clip[1], b->clip[2], b->clip[3])) {
    end_pass();
    *more = 0;
    return e;
  }
  if (o->flags() & wimp::kWindowAutoRedraw) clear_to_background(o, b->clip);
  return Err();
}

void window_updates_hold(WindowHandle handle) {
  if (WindowObject* o = window_lookup(handle)) ++o->update_holds;
}

Err window_updates_release(WindowHandle handle) {
  WindowObject* o = window_lookup(handle);
  if (!o || o->update_holds <= 0 || --o->update_holds > 0 || !o->update_owed) return Err();
  o->update_owed = false;
  bool whole = o->update_owed_whole;
  o->update_owed_whole = false;
  HostWindow* host = o->host();
  if (host && host->exists()) {
    WindowState st;
    if (wimp_get_window_state(o->handle, &st) || st.scroll_x != o->owed_scroll[0] || st.scroll_y != o->owed_scroll[1])
      whole = true;
    if (whole) host->refresh();
    host->repaint_now();
  }
  return Err();
}

Err wimp_get_rectangle(RedrawBlock* b, int* more) {
  *more = 0;
  WindowObject* o = g_pass.window;
  if (!o) return Err();
  // An update over the store leaves the icons as they show: plotting them
  // again would cover what the program just drew into them.
  if (!g_pass.outline_pass && !g_pass.over_store) {
    // A sprite missing from its area draws nothing here; only the program's
    // own wimp_plot_icon hears of it.
    HostWindow* host = o->host();
    for (int32_t i = 0; i < o->icon_count(); ++i)
      if ((!host || !host->has_control(i)) && !(g_gadget_owns && g_gadget_owns(o->handle, i)))
        icon_plot(o, wimp::icon(o->def(), i)).ignore();
  }
  end_pass();
  return Err();
}

WindowObject* redraw_pass_window() { return g_pass.window; }

void redraw_set_content_painter(AutoRedrawPainter painter) { g_content_painter = painter; }
bool redraw_set_content_painter_installed() { return g_content_painter != nullptr; }

void redraw_set_gadget_hooks(AutoRedrawPainter painter, GadgetIconTest owns) {
  g_auto_painter = painter;
  g_gadget_owns = owns;
}
bool redraw_set_gadget_hooks_installed() { return g_auto_painter != nullptr && g_gadget_owns != nullptr; }

Err wimp_force_redraw(WindowHandle handle, const int32_t* box) {
  if (handle < 1) return Err();
  WindowObject* o = window_lookup(handle);
  if (!o) return bad_handle();
  HostWindow* host = o->host();
  constexpr int64_t kWhole = int64_t{1} << 24;
  if (!box || (int64_t{box[2]} - box[0] >= kWhole && int64_t{box[3]} - box[1] >= kWhole)) {
    o->whole_window = true;
    if (o->dialogue && !o->dialogue->exists()) return Err();
    if (host) host->refresh();
    return Err();
  }
  WindowState s;
  QB_TRY(wimp_get_window_state(handle, &s));
  if (o->dialogue && !o->dialogue->exists()) return Err();
  if (host && window_fixed_column_pixels(o) > 0) {
    invalidate_work_box(o, host, box, s, 0);
    return Err();
  }
  PixelRect area{(box[0] - s.scroll_x) >> 1, (s.scroll_y - box[3]) >> 1, (box[2] - s.scroll_x) >> 1,
                 (s.scroll_y - box[1]) >> 1};
  area.left = std::max(area.left, -16383);
  area.right = std::min(area.right, 16383);
  if (host) host->invalidate(area);
  return Err();
}

void windows_force_redraw_all() {
  for (WindowObject* o : window_objects()) wimp_force_redraw(o->handle, nullptr).ignore();
}

bool rect_overlaps(const int32_t* a, const int32_t* b) {
  return b[2] > a[0] && a[1] < b[3] && a[2] > b[0] && a[3] > b[1];
}

void rect_intersect(const int32_t* a, const int32_t* b, int32_t* out) {
  out[0] = std::max(a[0], b[0]);
  out[1] = std::max(a[1], b[1]);
  out[2] = std::min(a[2], b[2]);
  out[3] = std::min(a[3], b[3]);
}

Err rect_force_redraw(WindowHandle handle, const int32_t* box) {
  if (handle == 0 || clip_empty(box)) return Err();
  return wimp_force_redraw(handle, box);
}

Err rectlist_init(RectList* list) {
  list->head = nullptr;
  return pool_new(256, &list->pool);
}

Err rectlist_free(RectList* list, Err pending) {
  if (list->pool) pool_delete(list->pool);
  list->pool = nullptr;
  list->head = nullptr;
  return pending;
}

Err rectlist_add(RectList* list, const int32_t* box) {
  if (clip_empty(box)) return Err();
  void* memory = nullptr;
  QB_TRY(pool_alloc(sizeof(RectEntry), list->pool, &memory));
  auto* e = static_cast<RectEntry*>(memory);
  e->next = list->head;
  std::copy(box, box + 4, e->box);
  list->head = e;
  return Err();
}

Err rectlist_subtract(RectList* list, const int32_t* r) {
  RectEntry** link = &list->head;
  // New parts go to the head, before the walk's position: never visited again.
  while (RectEntry* e = *link) {
    if (!rect_overlaps(e->box, r)) {
      link = &e->next;
      continue;
    }
    *link = e->next;
    int32_t b[4] = {e->box[0], e->box[1], e->box[2], e->box[3]};
    const bool at_head = link == &list->head;
    RectEntry* const before = list->head;
    auto add = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
      const int32_t part[4] = {x0, y0, x1, y1};
      return rectlist_add(list, part);
    };
    if (b[0] < r[0]) {
      QB_TRY(add(b[0], b[1], std::min(b[2], r[0]), b[3]));
      b[0] = r[0];
    }
    if (b[2] > r[2]) {
      QB_TRY(add(std::max(b[0], r[2]), b[1], b[2], b[3]));
      b[2] = r[2];
    }
    if (r[1] > b[1]) {
      QB_TRY(add(b[0], b[1], b[2], std::min(b[3], r[1])));
      b[1] = r[1];
    }
    if (r[3] < b[3]) {
      QB_TRY(add(b[0], std::max(b[1], r[3]), b[2], b[3]));
      b[3] = r[3];
    }
    // Parts pushed at the head moved the walk's link when it was the head.
    if (at_head && list->head != before) {
      RectEntry* p = list->head;
      while (p->next != before) p = p->next;
      link = &p->next;
    }
  }
  return Err();
}

Err rectlist_redraw(const RectList* list, WindowHandle handle) {
  for (const RectEntry* e = list->head; e; e = e->next) QB_TRY(rect_force_redraw(handle, e->box));
  return Err();
}

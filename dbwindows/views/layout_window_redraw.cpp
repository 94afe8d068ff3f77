#include "dbwindows/views/layout_window_redraw.h"
#include "layouts/frames/frame_paint.h"
#include "dbwindows/views/view_kinds.h"

#include "catalogue/layouts/layout_entry.h"
#include "desktop/core/handlers.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/wimp_calls.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/pointer_events.h"
#include "dbwindows/views/view_state.h"
#include "layouts/designer/designer_place.h"
#include "layouts/model/layout_coords.h"
#include "layouts/drawing/layout_redraw.h"
#include "layouts/designer/drop_feedback.h"
#include "layouts/drawing/layout_view_click.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

constexpr int32_t kMenuButton = 2;

// The window an event concerns, by its reason.
WindowHandle event_window(const WimpEvent* event) {
  switch (event->reason()) {
    case wimp::kMouseClick: return static_cast<WindowHandle>(event->word[4]);
    case wimp::kUserMessage:
    case wimp::kUserMessageRecorded: return static_cast<WindowHandle>(event->word[6]);
    case wimp::kNull: return static_cast<WindowHandle>(layout_pointer_tracking().window);
    default: return static_cast<WindowHandle>(event->word[1]);
  }
}

// Null events and clicks in layout units of the chain.
Err pointer_event(WindowRecord* record, double zoom, uint32_t window, WimpEvent* event, int* claimed) {
  if (event->reason() == wimp::kNull) {
    if (layout_pointer_tracking().window != window) return Err();
    int32_t p[5];
    QB_TRY(wimp_get_pointer_info(p));
    if (uint32_t(p[3]) != window) return Err();
    WindowRecord* r = record;
    int32_t x = 0, y = 0;
    QB_TRY(layout_window_to_layout(&r, window, zoom, p[0], p[1], &x, &y));
    if (record->flags & kPlaceAny) QB_TRY(layout_placing_feedback_move(record, window, x, y, zoom));
    dbwin_pointer_moved(record, x, y);
    return Err();
  }
  // Clicks on the window's gadgets and Menu clicks are the window's own.
  const int32_t buttons = event->word[3], icon = event->word[5];
  if (icon >= 0 || buttons == kMenuButton) return Err();
  WindowRecord* r = record;
  int32_t x = 0, y = 0;
  QB_TRY(layout_window_to_layout(&r, window, zoom, event->word[1], event->word[2], &x, &y));
  bool used = false;
  const Err e = dbwin_pointer_click(record, buttons, x, y, &used, window);
  if (used) *claimed = 1;
  return e;
}

}  // namespace

WindowRecord* dbwin_shown_chain(DocumentWindow* w) {
  if (!w || !w->view) return nullptr;
  if (const LayoutEntry* e = view_current_layout(w->view))
    if (e->chain) return static_cast<WindowRecord*>(e->chain);
  return w->view->first_chain;
}

Err dbwin_layout_events(DocumentWindow* w, WimpEvent* event, int* claimed) {
  WindowRecord* chain = dbwin_shown_chain(w);
  if (!chain) {
    if (event->reason() == wimp::kRemoved) layout_pointer_leave(nullptr, uint32_t(w->handle), document_window_zoom(w)).ignore();
    return Err();
  }
  return layout_view_click(chain, document_window_zoom(w), uint32_t(w->handle), event, claimed);
}

Err dbwin_layout_redraw_handler(WimpEvent* event, void* handle, int* claimed) {
  DocumentWindow* w = static_cast<DocumentWindow*>(handle);
  if (!w || !dbwin_is_window(w)) w = dbwin_find_by_handle(event_window(event));
  if (!w) return Err();
  return dbwin_layout_events(w, event, claimed);
}

namespace {

// The page's printable area (inside its margins) outlined in a light grey
// over the layout being designed, as the choice "Print borders" asks:
// what lies outside it does not print.
Err paint_print_borders(DocumentWindow* w, WindowRecord* chain, const RedrawBlock& block) {
  int32_t page[4], printable[4], offset = 0;
  view_page_layout_boxes(w->view, nullptr, page, printable, &offset, nullptr);
  if (page[2] <= page[0] || page[3] <= page[1]) return Err();
  // The page's top edge is the layout's y = 0; the page runs down from it.
  const int32_t height = page[3] - page[1];
  const int32_t box[4] = {printable[0], printable[1] - height, printable[2], printable[3] - height};
  int32_t s[4];
  frame_layout_to_screen(chain, document_window_zoom(w), block, box, s);
  constexpr int32_t kLine = 2;  // one pixel
  constexpr uint32_t kBorderColour = 0xA0A0A000;
  const int32_t edges[4][4] = {{s[0], s[1], s[2], s[1] + kLine},
                               {s[0], s[3] - kLine, s[2], s[3]},
                               {s[0], s[1], s[0] + kLine, s[3]},
                               {s[2] - kLine, s[1], s[2], s[3]}};
  for (const auto& edge : edges) QB_TRY(frame_fill_box(edge, kBorderColour));
  return Err();
}

}  // namespace

Err dbwin_layout_auto_paint(const RedrawBlock& block) {
  DocumentWindow* w = dbwin_find_by_handle(block.handle);
  // The layout is the main window's: its panes (the query toolbox, the
  // rulers) draw their own contents, and a layout painted into them shows
  // through their icons.
  if (!w || !w->view || block.handle != w->handle) return Err();
  if (!dbwin_kind_shows_layout(w->view_kind)) return Err();
  // Layout design shows the layout being designed.
  WindowRecord* chain = w->view_kind == 0 ? dbwin_shown_chain(w) : w->view->first_chain;
  if (!chain) return Err();
  QB_TRY(layout_redraw(chain, uint32_t(w->handle), document_window_zoom(w), nullptr, block));
  if (w->view_kind == 0 && dbwin_print_borders()) QB_TRY(paint_print_borders(w, chain, block));
  // The placing feedback shown over it, inverted again where it was.
  const PlacingFeedback& f = placing_feedback();
  if (w->view_kind == 0 && f.record && f.shown[0] != kNoBox && (f.record->flags & kPlaceAny) &&
      layout_pointer_tracking().window == uint32_t(w->handle))
    return layout_placing_feedback_plot(f.record, f.shown, document_window_zoom(w), block);
  return Err();
}

Err dbwin_register_layout_redraw(DocumentWindow* window) {
  if (!window || !window->handle) return Err();
  return wind_register_event_handler(window->handle, nullptr, nullptr, dbwin_layout_redraw_handler, window);
}

void dbwin_install_layout_pointer() { layout_set_pointer_handler(pointer_event); }

}  // namespace qb::dbwindows

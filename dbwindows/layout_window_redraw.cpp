// Stand-in for the layout window events until they exist: a database window paints the chain its view shows on each redraw request and passes keys to the designer.
#include "dbwindows/layout_window_redraw.h"

#include "desktop/core/handlers.h"
#include "desktop/core/wimp_blocks.h"
#include "dbwindows/document_window.h"
#include "layouts/designer_keys.h"
#include "layouts/layout_redraw.h"

Err dbwin_layout_redraw_handler(WimpEvent* event, void* handle, int* claimed) {
  (void)handle;
  if (event->word[0] == wimp::kKeyPressed) {
    // The designer's keys (moves, order, selection, clipboard).
    DocumentWindow* w = dbwin_find_by_handle(static_cast<WindowHandle>(event->word[1]));
    WindowRecord* chain = w && w->view ? w->view->first_chain : nullptr;
    if (!chain) return Err();
    return layout_designer_key(chain, uint32_t(w->handle), event->word[7], false, claimed);
  }
  if (event->word[0] != wimp::kRedrawWindow) return Err();
  DocumentWindow* w = dbwin_find_by_handle(static_cast<WindowHandle>(event->word[1]));
  WindowRecord* chain = w && w->view ? w->view->first_chain : nullptr;
  if (!chain) return Err();
  *claimed = 1;
  return layout_window_redraw(chain, uint32_t(w->handle), w->scale > 0 ? w->scale : 0.0025);
}

Err dbwin_layout_auto_paint(const RedrawBlock& block) {
  DocumentWindow* w = dbwin_find_by_handle(block.handle);
  WindowRecord* chain = w && w->view ? w->view->first_chain : nullptr;
  if (!chain) return Err();
  return layout_redraw(chain, uint32_t(w->handle), w->scale > 0 ? w->scale : 0.0025, nullptr, block);
}

Err dbwin_register_layout_redraw(DocumentWindow* window) {
  if (!window || !window->handle) return Err();
  return wind_register_event_handler(window->handle, nullptr, nullptr, dbwin_layout_redraw_handler, nullptr);
}

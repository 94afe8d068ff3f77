#include "dbwindows/design/ruler_marks.h"

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/core/redraw.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "layouts/designer/rulers.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

struct Marks {
  DocumentWindow* window = nullptr;  // null: none shown
  int32_t x = 0, y = 0;
};
Marks g_marks;

// The database window showing the record's chain.
DocumentWindow* window_showing(WindowRecord* record) {
  if (!record) return nullptr;
  WindowRecord* head = record->head ? record->head : record;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (w->view && (w->view->first_chain == head || dbwin_shown_chain(w) == head)) return w;
  return nullptr;
}

// Inverts the mark at `at` on one ruler of the window, through its update
// loop (so only where the ruler shows).
void invert(DocumentWindow* w, bool horizontal, int32_t at) {
  const WindowHandle pane = WindowHandle(w->panes[horizontal ? kPaneHRuler : kPaneVRuler].pane);
  if (pane <= 0) return;
  WindowState s;
  if (wimp_get_window_state(pane, &s)) return;
  RedrawBlock b;
  b.handle = pane;
  constexpr int32_t kFar = 0x1000000;
  if (horizontal) {
    const int32_t wx = at - (s.visible[0] - s.scroll_x);
    b.box[0] = wx - 4, b.box[1] = -kFar, b.box[2] = wx + 4, b.box[3] = kFar;
  } else {
    const int32_t wy = at - (s.visible[3] - s.scroll_y);
    b.box[0] = -kFar, b.box[1] = wy - 4, b.box[2] = kFar, b.box[3] = wy + 4;
  }
  int more = 0;
  if (wimp_update_window(&b, &more)) return;
  while (more) {
    ruler_mark_plot(b, horizontal, at);
    if (wimp_get_rectangle(&b, &more)) return;
  }
}

void plot(const Marks& m) {
  if (!m.window || !dbwin_is_window(m.window)) return;
  invert(m.window, true, m.x);
  invert(m.window, false, m.y);
}

// The marks are remembered before they are plotted: a ruler that paints
// itself afresh instead of running the update loop paints what is
// remembered (ruler_marks_at).
void move(DocumentWindow* w, int32_t x, int32_t y) {
  x &= ~1, y &= ~1;
  if (g_marks.window == w && g_marks.x == x && g_marks.y == y) return;
  const Marks was = g_marks;
  g_marks = Marks{w, x, y};
  plot(was);
  plot(g_marks);
}

}  // namespace

void ruler_marks_show(WindowRecord* window) {
  DocumentWindow* w = window_showing(window);
  int32_t pointer[5];
  if (!w || wimp_get_pointer_info(pointer)) return;
  move(w, pointer[0], pointer[1]);
}

void ruler_marks_move_to(WindowRecord* window, int32_t x, int32_t y) {
  if (DocumentWindow* w = window_showing(window)) move(w, x, y);
}

void ruler_marks_hide() {
  if (!g_marks.window) return;
  const Marks was = g_marks;
  g_marks = Marks{};
  plot(was);
}

void ruler_marks_forget(const DocumentWindow* window) {
  if (window && g_marks.window == window) g_marks = Marks{};
}

int32_t ruler_marks_at(const DocumentWindow* window, bool horizontal) {
  if (!window || g_marks.window != window) return kNoRulerMark;
  return horizontal ? g_marks.x : g_marks.y;
}

}  // namespace qb::dbwindows

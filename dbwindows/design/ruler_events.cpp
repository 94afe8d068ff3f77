// The ruler panes' handlers: their redraw draws the ticks and numbers for
// the window's zoom in the user's ruler unit.
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/kind_handlers.h"
#include "dbwindows/design/ruler_marks.h"
#include "desktop/core/redraw.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/wimp_calls.h"
#include "host/base/bytes.h"
#include "layouts/designer/rulers.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

constexpr uint32_t kIconDeleted = 0x800000;

Err ruler_redraw(WimpEvent* event, void* handle, int* claimed, bool horizontal) {
  if (event->reason() != wimp::kRedrawWindow) return Err();
  auto* w = static_cast<DocumentWindow*>(handle);
  if (!dbwin_is_window(w)) return Err();
  *claimed = 1;
  RedrawBlock block;
  block.handle = static_cast<WindowHandle>(event->word[1]);
  // The digits are the pane's icons 0 to 9, which the window never plots.
  uint8_t digits[kRulerDigitIcons * kRulerIconSize] = {};
  for (int i = 0; i < kRulerDigitIcons; ++i) {
    uint8_t* d = digits + i * kRulerIconSize;
    QB_TRY(wimp_get_icon_state(block.handle, i, d));
    put_le32(d + 16, get_le32(d + 16) & ~kIconDeleted);
  }
  int more = 0;
  QB_TRY(wimp_redraw_window(&block, &more));
  const RulerScale scale;
  const int32_t unit = ruler_unit_for_zoom(w->zoom);
  // The pointer's mark, when shown, is painted again with the ruler.
  const int32_t mark = ruler_marks_at(w, horizontal);
  return horizontal ? ruler_draw_horizontal(&block, scale, digits, unit, true, more, mark)
                    : ruler_draw_vertical(&block, scale, digits, unit, true, more, mark);
}

}  // namespace

Err dbwin_hruler_events(WimpEvent* event, void* handle, int* claimed) {
  return ruler_redraw(event, handle, claimed, true);
}

Err dbwin_vruler_events(WimpEvent* event, void* handle, int* claimed) {
  return ruler_redraw(event, handle, claimed, false);
}

}  // namespace qb::dbwindows

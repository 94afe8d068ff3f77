#include "dbwindows/record_list.h"

#include <algorithm>

#include "dbwindows/document_window.h"
#include "dbwindows/record_frames.h"
#include "dbwindows/record_navigation.h"
#include "dbwindows/view_kinds.h"
#include "dbwindows/view_state.h"
#include "dbwindows/window_chain.h"
#include "desktop/core/redraw.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "layouts/layout_coords.h"
#include "layouts/frame_paint.h"
#include "layouts/layout_redraw.h"
#include "storage/cursor_states.h"
#include "storage/record_cursor.h"

namespace {

constexpr uint32_t kRowLineColour = 0xBBBBBB00;
constexpr uint32_t kRowColour = 0xFFFFFF00;        // white
constexpr uint32_t kHighlightColour = 0xFFE8D800;  // pale blue (0xBBGGRR00)

WindowRecord* chain_of(const DocumentWindow* w) { return w->view ? w->view->first_chain : nullptr; }

double scale_of(const DocumentWindow* w) { return w->scale > 0 ? w->scale : 0.0025; }

// Puts the first chain back at the top of the list for a conversion while
// an event has it moved down onto the edit row.
class Unshifted {
 public:
  explicit Unshifted(const DocumentWindow* w) : chain_(chain_of(w)), by_(chain_ ? w->list.shifted : 0) {
    if (by_) chain_->origin[1] = add32(chain_->origin[1], by_);
  }
  ~Unshifted() {
    if (by_) chain_->origin[1] = add32(chain_->origin[1], -int64_t(by_));
  }
  Unshifted(const Unshifted&) = delete;
  Unshifted& operator=(const Unshifted&) = delete;

 private:
  WindowRecord* chain_;
  int32_t by_;
};

int32_t listed_rows(const RecordList& l) { return l.rows + (l.new_row >= 0 ? 1 : 0); }

Err list_cursor(DocumentWindow* w, RecordCursor** out) {
  TableDesc* table = view_current_table_def(w->view);
  // A list cursor left on another table (the view changed its table) goes.
  if (w->list.cursor && cursor_table(w->list.cursor) != table) {
    RecordCursor* old = w->list.cursor;
    w->list.cursor = nullptr;
    QB_TRY(cursor_close(old, Err()));
  }
  *out = w->list.cursor;
  if (*out) return Err();
  if (!table) return Err();
  QB_TRY(cursor_open_on_table(table, nullptr, kLockNone, table_cursor_kind(table), &w->list.cursor));
  *out = w->list.cursor;
  return Err();
}

// Loads the layout copy with the record of a row other than the edit row
// (rows after a new record's row stand one record further on).
Err load_row(DocumentWindow* w, WindowRecord* copy, int32_t row) {
  const RecordList& l = w->list;
  const int32_t record = l.new_row >= 0 && row > l.new_row ? row - 1 : row;
  RecordCursor* c = nullptr;
  QB_TRY(list_cursor(w, &c));
  if (!c) return dbwin_load_record_frames(copy, nullptr);
  int32_t at = record, count = 0;
  QB_TRY(cursor_locate(c, &at, &count, nullptr));
  return dbwin_load_record_frames(copy, at >= 0 ? c : nullptr);
}

// The pass's copy of the layout, made on first use: frames as the view's,
// never in edit mode, bound to the same fields.
Err row_layout(DocumentWindow* w, WindowRecord* chain, WindowRecord** out) {
  if (!w->list.copy) {
    QB_TRY(dbwin_chain_new(&w->list.copy, chain, nullptr, nullptr));
    for (WindowRecord* r = w->list.copy; r; r = r->next) r->flags &= ~0x300u;
  }
  *out = w->list.copy;
  return Err();
}

Err paint_rows(DocumentWindow* w, WindowRecord* chain, const RedrawBlock& b) {
  const RecordList& l = w->list;
  const double scale = scale_of(w);
  // The first chain may be moved down onto the edit row just now.
  const int32_t base = add32(chain->origin[1], l.shifted);
  const int32_t saved = chain->origin[1];
  chain->origin[1] = base;
  int32_t clip[4];
  frame_clip_to_layout(chain, scale, b, 2, clip);
  chain->origin[1] = saved;
  const int32_t h = std::max(l.row_height, kListMinRow);
  const int32_t top = chain->box[3];
  const int32_t rows = listed_rows(l);
  const int32_t first = std::max<int64_t>(0, (int64_t(top) - clip[3]) / h);
  const int32_t last = int32_t(std::min<int64_t>(rows - 1, (int64_t(top) - clip[1]) / h));
  const int32_t edit_row = dbwin_list_edit_row(w);
  Err remembered;
  for (int32_t row = first; row <= last; ++row) {
    // The row's ground (pale blue for the current record), the record's
    // frames over it, and a line below it.
    int32_t box[4], screen[4];
    chain->origin[1] = base;
    dbwin_list_row_box(w, row, box);
    frame_layout_to_screen(chain, scale, b, box, screen);
    chain->origin[1] = saved;
    const uint32_t ground = row == edit_row ? kHighlightColour : kRowColour;
    Err e = frame_fill_box(screen, ground);
    // The edit row is the view's own frames; the others a copy loaded
    // with their records.
    WindowRecord* drawn = chain;
    if (!e && row != edit_row) e = row_layout(w, chain, &drawn);
    const int32_t drawn_saved = drawn->origin[1];
    drawn->origin[1] = add32(base, -int64_t(row) * h);
    if (!e && drawn != chain) e = load_row(w, drawn, row);
    if (!e) e = layout_redraw(drawn, uint32_t(w->handle), scale, nullptr, b);
    drawn->origin[1] = drawn_saved;
    const int32_t line[4] = {screen[0], screen[1], screen[2], screen[1] + 2};
    if (!e) e = frame_fill_box(line, kRowLineColour);
    if (e && !remembered) remembered = e;
  }
  return remembered;
}

// Moves the first chain so that it lies on the edit row.
void follow_edit_row(DocumentWindow* w, WindowRecord* chain) {
  const int32_t row = dbwin_list_edit_row(w);
  const int32_t by =
      row > 0 ? int32_t(std::min<int64_t>(int64_t(row) * std::max(w->list.row_height, kListMinRow), 2000000000)) : 0;
  chain->origin[1] = add32(chain->origin[1], int64_t(w->list.shifted) - by);
  w->list.shifted = by;
}

}  // namespace

bool dbwin_shows_list(const DocumentWindow* w) {
  return w && w->view && (w->view_kind == 2 || w->view_kind == 3 || w->view_kind == 10);
}

int32_t dbwin_list_row_height(const WindowRecord* chain) {
  if (!chain) return kListMinRow;
  int32_t bbox[4];
  layout_frames_bbox(chain, 0, 0, bbox);
  int64_t h = layout_box_empty(bbox) ? int64_t(chain->box[3]) - chain->box[1]
                                     : int64_t(chain->box[3]) - bbox[1] + kListRowGap;
  return int32_t(std::clamp<int64_t>(h, kListMinRow, 2000000000));
}

void dbwin_list_row_box(const DocumentWindow* w, int32_t row, int32_t box[4]) {
  const WindowRecord* chain = chain_of(w);
  const int32_t h = std::max(w->list.row_height, kListMinRow);
  const int32_t top = chain ? chain->box[3] : 0;
  // As wide as the page (the record box of a layout without sections may
  // be empty).
  box[0] = chain && chain->box[0] < chain->box[2] ? std::min(chain->box[0], w->page_box[0]) : w->page_box[0];
  box[2] = chain && chain->box[0] < chain->box[2] ? std::max(chain->box[2], w->page_box[2]) : w->page_box[2];
  box[3] = add32(top, -int64_t(row) * h);
  box[1] = add32(box[3], -int64_t(h));
}

int32_t dbwin_list_row_at(const DocumentWindow* w, int32_t y) {
  const WindowRecord* chain = chain_of(w);
  const int64_t below = int64_t(chain ? chain->box[3] : 0) - y;
  if (below < 0) return -1;
  const int64_t row = below / std::max(w->list.row_height, kListMinRow);
  return int32_t(std::min<int64_t>(row, listed_rows(w->list)));
}

Err dbwin_list_update(DocumentWindow* w, int32_t current, int32_t count) {
  if (!dbwin_shows_list(w)) return Err();
  RecordList& l = w->list;
  const RecordList before = l;
  l.row_height = dbwin_list_row_height(chain_of(w));
  l.rows = std::max(count, 0);
  // A new record's row stands where the current record stood when it was
  // added (at the end when past the end).
  if (!w->view->new_record) l.new_at = -1;
  l.new_row = w->view->new_record ? std::clamp(l.new_at >= 0 ? l.new_at : l.rows, 0, l.rows) : -1;
  l.highlighted = l.new_row >= 0 ? -1 : (current >= 0 && current < l.rows ? current : -1);
  if (l.shifting && chain_of(w)) follow_edit_row(w, chain_of(w));
  if (!w->handle) return Err();
  if (l.rows != before.rows || l.row_height != before.row_height || l.new_row != before.new_row) {
    // The page is as long as the rows.
    const WindowRecord* chain = chain_of(w);
    int32_t page[4] = {w->page_box[0], w->page_box[1], w->page_box[2], w->page_box[3]};
    const int32_t top = chain ? chain->box[3] : page[3];
    page[3] = top;
    // As long as the rows, and never shorter than the tool column beside them.
    const int64_t rows_height = int64_t(std::max(listed_rows(l), 1)) * l.row_height;
    const int64_t column = int64_t(double(w->main_size[1]) / scale_of(w));
    page[1] = add32(top, -std::max(rows_height, column));
    QB_TRY(dbwin_fit(w, page));
    return dbwin_force_redraw(w);
  }
  // The rows that changed their highlight, and the edit row, whose values
  // may have changed without a move.
  const int32_t edit_row = dbwin_list_edit_row(w);
  for (int32_t row : {before.highlighted, l.highlighted, edit_row}) {
    if (row < 0 || (row != edit_row && before.highlighted == l.highlighted)) continue;
    QB_TRY(dbwin_list_redraw_row(w, row));
  }
  return Err();
}

Err dbwin_list_redraw_row(DocumentWindow* w, int32_t row) {
  WindowRecord* chain = chain_of(w);
  if (!dbwin_shows_list(w) || !chain || !w->handle || row < 0) return Err();
  int32_t box[4], os[4];
  dbwin_list_row_box(w, row, box);
  Unshifted top(w);
  layout_box_to_window(chain, box, scale_of(w), os);
  return wimp_force_redraw(w->handle, os);
}

Err dbwin_list_click(DocumentWindow* w, int32_t x, int32_t y, bool* taken) {
  *taken = false;
  WindowRecord* chain = chain_of(w);
  if (!dbwin_shows_list(w) || !chain || !w->handle) return Err();
  WindowRecord* at = chain;
  int32_t lx = 0, ly = 0;
  {
    Unshifted top(w);
    QB_TRY(layout_window_to_layout(&at, uint32_t(w->handle), scale_of(w), x, y, &lx, &ly));
  }
  const int32_t row = dbwin_list_row_at(w, ly);
  const RecordList& l = w->list;
  if (row < 0 || row >= listed_rows(l) || row == l.highlighted || row == l.new_row) return Err();
  *taken = true;
  // Rows after a new record's row stand one record further on.
  return dbwin_refresh(w, l.new_row >= 0 && row > l.new_row ? row - 1 : row);
}

Err dbwin_scroll_to_box(DocumentWindow* w, const int32_t box[4]) {
  WindowRecord* chain = chain_of(w);
  if (!w->handle || !chain) return Err();
  WindowState st;
  QB_TRY(wimp_get_window_state(w->handle, &st));
  int32_t os[4];
  {
    Unshifted top(w);
    layout_box_to_window(chain, box, scale_of(w), os);
  }
  const int32_t top_margin = w->margins[2] + w->margins[3] + w->margins[4] + w->margins[5];
  const int32_t top = st.scroll_y - top_margin;
  const int32_t bottom = st.scroll_y - (st.visible[3] - st.visible[1]) + w->margins[1];
  int32_t scroll_y = st.scroll_y;
  if (os[3] > top) scroll_y += os[3] - top;
  else if (os[1] < bottom) scroll_y -= std::min(bottom - os[1], top - os[3]);
  if (scroll_y == st.scroll_y) return Err();
  WindowOpen open{w->handle, {st.visible[0], st.visible[1], st.visible[2], st.visible[3]}, st.scroll_x, scroll_y, -1};
  QB_TRY(wimp_open_window(&open));
  w->scroll[0] = open.scroll_x;
  w->scroll[1] = open.scroll_y;
  return Err();
}

Err dbwin_list_bar_show(DocumentWindow* w, int32_t row) {
  if (!w->list_bar.window) return Err();
  const int32_t rows = listed_rows(w->list);
  if (rows < 2) return vslider_set(&w->list_bar, 1, 0, -1);
  return vslider_set(&w->list_bar, std::clamp(rows - 1 - row, 0, rows - 1), rows - 1, -1);
}

Err dbwin_list_paint(DocumentWindow* w, const RedrawBlock& b) {
  WindowRecord* chain = chain_of(w);
  return chain ? paint_rows(w, chain, b) : Err();
}

Err dbwin_list_painted(DocumentWindow* w) {
  WindowRecord* copy = w->list.copy;
  w->list.copy = nullptr;
  return copy ? dbwin_delete_chain(copy, Err()) : Err();
}

Err dbwin_list_release(DocumentWindow* w, Err pending) {
  RecordCursor* c = w->list.cursor;
  WindowRecord* copy = w->list.copy;
  w->list = RecordList();
  if (copy) pending = dbwin_delete_chain(copy, std::move(pending));
  return c ? cursor_close(c, std::move(pending)) : pending;
}

int32_t dbwin_list_edit_row(const DocumentWindow* w) {
  if (!dbwin_shows_list(w)) return -1;
  return w->list.new_row >= 0 ? w->list.new_row : w->list.highlighted;
}


ListRowShift::ListRowShift(DocumentWindow* w) {
  WindowRecord* chain = dbwin_shows_list(w) ? chain_of(w) : nullptr;
  if (!chain || w->list.shifting) return;
  window_ = w;
  chain_ = chain;
  w->list.shifting = true;
  follow_edit_row(w, chain);
}

ListRowShift::~ListRowShift() {
  if (!window_ || !dbwin_is_window(window_)) return;
  RecordList& l = window_->list;
  if (window_->view && window_->view->first_chain == chain_) chain_->origin[1] = add32(chain_->origin[1], l.shifted);
  l.shifted = 0;
  l.shifting = false;
}

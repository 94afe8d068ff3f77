/*
 * Pops up a list of the values a field can take beside its frame and puts the chosen one into the
 * field. One static LookupList holds the state: lookup_open runs the value-list query, opens a
 * cursor, counts the rows and makes the window, after which list_event passes the Wimp's events to
 * the pointer, key and selection functions. Row text is not kept; each redraw reads it through the
 * cursor. A row is taken only through lookup_select_row with accept set. lookup_close gives back
 * whatever was obtained and resets the state, also after an open that failed half way.
 */
#include "recordviews/values/lookup_list.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/value_list_query.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/core/handlers.h"
#include "desktop/core/redraw.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "fields/value_compare.h"
#include "fields/value_text.h"
#include "host/base/addr32.h"
#include "host/base/bytes.h"
#include "host/base/flex.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "recordsets/cursors/view_store.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/frames/record_display.h"
#include "recordviews/values/value_choices.h"
#include "recordviews/values/value_menu.h"
#include "storage/records/field_values.h"
#include "storage/cursors/record_cursor.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

// A drag's code is its click's code times 256: 4 gives 1024 and 1 gives 256.
constexpr int32_t kClickSelect = 4, kClickAdjust = 1, kDragSelect = 1024, kDragAdjust = 256;
constexpr int32_t kKeyDownCode = 398, kKeyUpCode = 399, kKeyReturnCode = 13, kKeyEscapeCode = 27;
constexpr int kRowLimit = 255;

// State of the one open list; a non-zero window is what counts as open. The document's object can
// go while the list is up, so lookup_select_row and take_row ask still_shown before using it. The
// item and the cursor are the list's own and are given back by release.
struct LookupList {
  WindowHandle window = 0;
  DocumentWindow* doc = nullptr;
  LayoutObject* object = nullptr;
  FieldDesc* field = nullptr;
  uint32_t field_id = 0;
  int32_t highlighted = kLookupNoRow;
  int32_t row_height = 44;
  // -1 until count_rows has run; lookup_row_count reports that as 0.
  int32_t rows = -1;
  int32_t last_buttons = 0;
  bool dragging = false;       // a drag from a row, taken when it ends
  uint32_t last_step = 0;      // when the drag last moved the highlight
  // Whether last_step holds a time from the present drag; cleared as a drag begins, so its first
  // step is not held back.
  bool stepped = false;
  // The value-list query, its view and the cursor over its records.
  CatalogueItem* item = nullptr;
  TableDesc* view = nullptr;
  RecordCursor* cursor = nullptr;
  // A list of the field's own values shows each once: the cursor position
  // of each row (empty: row n is position n).
  std::vector<int32_t> positions;
  std::vector<uint8_t> block;  // the window's definition (its row icon plotted per row)
  char text[kRowLimit + 1] = {};
  uint32_t text_region = 0;
  // These two flags record what lookup_open has obtained so far, so that lookup_close undoes just
  // that.
  bool handler = false;
  bool null_claimed = false;
};

LookupList& ll() {
  static LookupList list;  // one look-up list at a time in the program
  return list;
}

Err list_event(WimpEvent* event, void*, int* claimed);

// Whether the window still shows the object (it, or its layout, may have
// gone since the list opened).
bool still_shown(const DocumentWindow* w, const LayoutObject* object) {
  // The window is checked before its view is read, and the object is only compared by address, not
  // read, since it may no longer exist.
  if (!dbwin_is_window(w) || !w->view) return false;
  for (const WindowRecord* r = w->view->first_chain; r; r = r->next)
    for (const LayoutObject* o = r->objects; o; o = o->next)
      if (o == object) return true;
  return false;
}

FieldDesc* list_field() { return ll().view ? field_first(ll().view) : nullptr; }

// Positions the list's cursor on the row; false past the rows.
bool at_row(int32_t row) {
  LookupList& l = ll();
  if (!l.cursor || row < 0) return false;
  if (!l.positions.empty() && size_t(row) >= l.positions.size()) return false;
  // With positions 0, 2, 3 row 1 is record 2; with no positions row 1 is record 1.
  int32_t at = l.positions.empty() ? row : l.positions[size_t(row)], count = 0;
  // The position reached comes back in at, and a negative one means there is no such record. The
  // cursor is left on the row, which the callers rely on when they read its record buffer.
  if (cursor_locate(l.cursor, &at, &count, nullptr)) return false;
  return at >= 0 && cursor_has_record(l.cursor);
}

// The formatted text of the list's field in the row (empty for a null).
std::string row_text(int32_t row) {
  FieldDesc* f = list_field();
  if (!f || !at_row(row)) return "";
  TypedValue v;
  if (field_get_value(f, cursor_record_buffer(ll().cursor), &v)) return "";
  const FieldType type = field_value_type(f);
  if (type == 0 || value_is_null(type, v)) return "";
  uint32_t colour = 0, content = 0, offset = 0;
  FlexAnchor* anchor = nullptr;
  int32_t length = 0;
  if (value_format(type, v, field_territory(f), field_format_record_if_set(f), &colour, &content, &anchor, &offset,
                   &length))
    return "";
  if (length <= 0 || !anchor || anchor->empty()) return "";
  return std::string(anchor->bytes() + offset, size_t(std::min(length, kRowLimit)));
}

// The number of rows; for a list of the field's own values the positions
// of the first record of each value.
int32_t count_rows(bool once_each) {
  LookupList& l = ll();
  l.positions.clear();
  if (!l.cursor) return 0;
  // This first locate is made for the count it brings back.
  int32_t at = kMoveFirst, count = 0;
  if (cursor_locate(l.cursor, &at, &count, nullptr)) return 0;
  FieldDesc* f = list_field();
  if (!once_each || !f || count <= 0) return std::max(count, 0);
  const FieldType type = field_value_type(f);
  TypedValue last;
  value_init_text(&last);
  Err e;
  // Each value is compared only with the last one kept, so equal values merge when they are
  // neighbours: A, A, B, C, C gives positions 0, 2, 3 and three rows.
  for (int32_t position = 0; position < count && !e; ++position) {
    int32_t here = position, n = 0;
    TypedValue v;
    e = cursor_locate(l.cursor, &here, &n, nullptr);
    if (!e && here < 0) break;
    if (!e) e = field_get_value(f, cursor_record_buffer(l.cursor), &v);
    // The first value is kept without a comparison, as last holds nothing yet. After an error the
    // loop condition ends the scan.
    if (e || (!l.positions.empty() && value_compare(type, field_territory(f), v, last) == 0)) continue;
    l.positions.push_back(position);
    e = value_release(type, &last, Err());
    value_init_text(&last);
    if (!e) e = value_copy(type, &last, &v);
  }
  value_release(type, &last, Err()).ignore();
  // After an error the partial positions are dropped and the full count is returned, so row and
  // position agree again and the list shows every record, repeats included.
  if (e) l.positions.clear();
  return e ? count : int32_t(l.positions.size());
}

const uint8_t* row_icon() { return ll().block.empty() ? nullptr : wimp::icon(ll().block.data(), 0); }

// Work-area rows: row n spans [-(n+1)*h, -n*h).
void redraw_row(int32_t row) {
  LookupList& l = ll();
  if (!l.window || row < 0) return;
  // Row 3 at a height of 44 covers -176 to -132. The right edge is far larger than a row is wide,
  // so the whole width is redrawn.
  const int32_t box[4] = {0, -(row + 1) * l.row_height, 1 << 20, -row * l.row_height};
  wimp_force_redraw(l.window, box).ignore();
}

// Draws a row by plotting a copy of the template's icon 0 with this row's box, text and selected
// state. The window holds no icons of its own, so the look of the rows comes from that definition.
void plot_row(int32_t row, int32_t width) {
  LookupList& l = ll();
  const uint8_t* pattern = row_icon();
  if (!pattern) return;
  uint8_t icon[wimp::kIconSize];
  std::memcpy(icon, pattern, sizeof icon);
  wimp::set_word(icon, 0, 0);
  wimp::set_word(icon, 4, -(row + 1) * l.row_height);
  wimp::set_word(icon, 8, width);
  wimp::set_word(icon, 12, -row * l.row_height);
  // The buffer is shared by all rows and refilled just before each plot. After the leading space,
  // 254 bytes of the row's text fit before the terminator.
  std::snprintf(l.text, sizeof l.text, " %s", row_text(row).c_str());
  uint32_t flags = get_le32(icon + wimp::kIconFlags);
  flags &= ~(wimp::kIconDeleted | wimp::kIconSelected | wimp::kIconBorder);
  flags |= wimp::kIconText | wimp::kIconIndirected | wimp::kIconFilled;
  if (row == l.highlighted) flags |= wimp::kIconSelected;
  put_le32(icon + wimp::kIconFlags, flags);
  // An indirected icon's data is text address, validation string and buffer size. The address has
  // to fit 32 bits, hence the region lookup_open registers for l.text.
  put_le32(icon + wimp::kIconData, addr32_make(l.text_region, 0));
  put_le32(icon + wimp::kIconData + 4, 0);
  put_le32(icon + wimp::kIconData + 8, sizeof l.text);
  wimp_plot_icon(icon).ignore();
}

Err redraw(WindowHandle w) {
  LookupList& l = ll();
  RedrawBlock b;
  b.handle = w;
  int more = 0;
  QB_TRY(wimp_redraw_window(&b, &more));
  const int32_t width = wimp::word(l.block.data(), wimp::kExtent + 8) - wimp::word(l.block.data(), wimp::kExtent);
  while (more) {
    // The screen y of the work area's origin; taking it from the clip edges gives work-area y,
    // which runs downwards from 0 as negative numbers.
    const int32_t origin_y = b.box[3] - b.scroll_y;
    const int32_t clip_top = b.clip[3] - origin_y, clip_bottom = b.clip[1] - origin_y;
    // Only rows touching the clip are plotted: with height 44 and a clip from -50 down to -140,
    // first is 50 / 44 = 1 and last is 140 / 44 = 3.
    const int32_t first = std::max(0, -clip_top / l.row_height);
    const int32_t last = std::min(l.rows - 1, (-clip_bottom) / l.row_height);
    for (int32_t row = first; row <= last; ++row) plot_row(row, width);
    QB_TRY(wimp_get_rectangle(&b, &more));
  }
  return Err();
}

// The row under a screen point, or kLookupNoRow.
int32_t row_under(int32_t x, int32_t y) {
  LookupList& l = ll();
  WindowState s;
  if (!l.window || wimp_get_window_state(l.window, &s)) return kLookupNoRow;
  if (x < s.visible[0] || x >= s.visible[2] || y < s.visible[1] || y >= s.visible[3]) return kLookupNoRow;
  // With the visible top at 800 and a scroll of -88, a pointer at y 750 is at work y 750 - 888 =
  // -138, which is row 3 at height 44.
  const int32_t work_y = y - (s.visible[3] - s.scroll_y);
  const int32_t row = (-work_y) / l.row_height;
  return row >= 0 && row < l.rows ? row : kLookupNoRow;
}

// Scrolls the least that shows the row whole.
Err scroll_to(int32_t row, bool centre) {
  LookupList& l = ll();
  WindowState s;
  QB_TRY(wimp_get_window_state(l.window, &s));
  const int32_t height = s.visible[3] - s.visible[1];
  // The scroll is the work y at the visible top. At height 44, in a window 220 high scrolled to 0,
  // row 7 has its bottom at -352, below -220, so the scroll becomes -352 + 220 = -132 and row 7 is
  // the last one shown.
  const int32_t top = -row * l.row_height, bottom = top - l.row_height;
  int32_t scroll = s.scroll_y;
  if (centre) scroll = top - l.row_height / 2 + height / 2;
  else if (top > scroll) scroll = top;
  else if (bottom < scroll - height) scroll = bottom + height;
  // Keeps the view within the rows: 20 rows of 44 in a height of 220 allow 0 to -660, and a list
  // shorter than the window stays at 0.
  scroll = std::min(0, std::max(scroll, std::min(0, height - l.rows * l.row_height)));
  if (scroll == s.scroll_y) return Err();
  WindowOpen o{l.window, {s.visible[0], s.visible[1], s.visible[2], s.visible[3]}, s.scroll_x, scroll, -1};
  return wimp_open_window(&o);
}

// Moves the highlight and asks for both rows to be redrawn; plot_row picks the selected look from
// l.highlighted when the redraw request comes. An unchanged row returns at once, so hovering does
// not redraw the same row on each null event.
void highlight(int32_t row) {
  LookupList& l = ll();
  if (row == l.highlighted) return;
  redraw_row(l.highlighted);
  l.highlighted = row;
  redraw_row(row);
}

// The highlighted row taken: written into the frame of a search window, else
// its record stored into the current record and the record shown again.
Err take_row() {
  LookupList& l = ll();
  DocumentWindow* w = l.doc;
  LayoutObject* o = l.object;
  if (l.highlighted < 0 || !still_shown(w, o)) return Err();
  if (dbwin_is_query_kind(w->view_kind)) return value_insert(w, o, row_text(l.highlighted));
  frame_clear_pending(o);
  RecordCursor* c = nullptr;
  QB_TRY(dbwin_view_cursor(w->view, &c));
  // at_row is more than a test: it leaves the list's cursor on the highlighted record, which
  // view_store_record reads below. It comes last so that the cursor moves only when the field can
  // take the value.
  if (!c || !frame_field_takes_input(w, o) || !at_row(l.highlighted)) {
    record_view_beep();
    return Err();
  }
  if (!w->view->editing) QB_TRY(dbwin_start_editing(w));
  bool stored = false;
  QB_TRY(view_store_record(c, o->field, l.cursor, &stored));
  // When nothing was stored the record is not marked as changed.
  if (!stored) {
    record_view_beep();
    return Err();
  }
  QB_TRY(dbwin_edit_changed(w));
  QB_TRY(frames_show_values(w->view->first_chain, c, uint32_t(w->handle)));
  return Err();
}

// Places the window under the frame's box (above it when it does not fit
// below and there is as much room above), aligned as the frame's text.
Err place(DocumentWindow* w, LayoutObject* o, int32_t height) {
  LookupList& l = ll();
  int32_t box[4];
  layout_box_to_window(w->view->first_chain, o->box, w->scale > 0 ? w->scale : 0.0025, box);
  WindowState s;
  QB_TRY(wimp_get_window_state(w->handle, &s));
  // The box is in the window's work area; adding the visible corner and subtracting the scroll
  // gives screen coordinates.
  const int32_t x0 = s.visible[0] + box[0] - s.scroll_x, x1 = s.visible[0] + box[2] - s.scroll_x;
  const int32_t y0 = s.visible[3] + box[1] - s.scroll_y, y1 = s.visible[3] + box[3] - s.scroll_y;
  const int32_t width = wimp::word(l.block.data(), 8) - wimp::word(l.block.data(), 0);
  int32_t left = x0;
  const int32_t align = o->frame ? o->frame->style.align : 0;
  if (align == 2) left = x1 - width;
  else if (align == 1) left = (x0 + x1 - width) / 2;
  // Screen y counts up from the bottom, so y0 is the room below. On a screen 1024 high, a list of
  // 300 for a frame from 200 to 240 has 200 below and 784 above, so its top goes to 540 and its
  // foot rests on the frame's top at 240.
  const int32_t below = y0, above = screen_height_os() - y1;
  int32_t top = y0;
  if (below < height && above >= below) top = y1 + height;
  WindowOpen open{l.window, {left, top - height, left + width, top}, 0, 0, -1};
  return wimp_open_window(&open);
}

// Closes the cursor before its query, since the cursor reads the query's view. The pending error
// is passed through each step, and the pointers are cleared so that a second release does nothing;
// view is only forgotten here, as it came with the item.
Err release(LookupList& l, Err pending) {
  if (l.cursor) pending = cursor_close(l.cursor, std::move(pending));
  l.cursor = nullptr;
  if (l.item) pending = cat_query_discard(l.item, cat_query_release(l.item, std::move(pending)));
  l.item = nullptr;
  l.view = nullptr;
  return pending;
}

// The height of icon 0's box, at least 4, so that the divisions by the row height never meet zero.
int32_t template_row_height(const uint8_t* t) {
  const uint8_t* icon = wimp::icon(const_cast<uint8_t*>(t), 0);
  return std::max(4, wimp::word(icon, 12) - wimp::word(icon, 4));
}

// Handles the Wimp's events while the list is up. Each case but the null event first compares the
// window handle, as events of other windows can arrive here too, and those are left unclaimed for
// their own handlers.
Err list_event(WimpEvent* e, void*, int* claimed) {
  LookupList& l = ll();
  if (!l.window) return Err();
  switch (e->word[0]) {
    // Null events drive both the hover highlight and drags, which is why lookup_open claims them.
    // They are not marked as claimed, and a failed pointer read just skips this turn.
    case wimp::kNull: {
      int32_t pointer[5] = {};
      if (wimp_get_pointer_info(pointer)) return Err();
      return lookup_pointer(pointer);
    }
    case wimp::kRedrawWindow:
      if (e->word[1] != l.window) return Err();
      *claimed = 1;
      return redraw(l.window);
    case wimp::kOpenWindow: {
      if (e->word[1] != l.window) return Err();
      *claimed = 1;
      WindowOpen open;
      std::memcpy(static_cast<void*>(&open), e->data(), sizeof open);
      return wimp_open_window(&open);
    }
    case wimp::kCloseWindow:
      if (e->word[1] != l.window) return Err();
      *claimed = 1;
      return lookup_close();
    case wimp::kMouseClick: {
      if (e->word[4] != l.window) return Err();
      *claimed = 1;
      const int32_t row = row_under(e->word[1], e->word[2]);
      const int32_t buttons = e->word[3];
      l.last_buttons = buttons;
      if (row == kLookupNoRow) return Err();
      // Adjust takes the row and leaves the list open for another choice; Select takes it and
      // closes.
      if (buttons == kClickAdjust) return lookup_select_row(row, true);
      if (buttons == kClickSelect) {
        QB_TRY(lookup_select_row(row, true));
        return lookup_close();
      }
      // A drag only highlights for now; lookup_pointer takes the row once the buttons are up.
      if (buttons == kDragSelect || buttons == kDragAdjust) {
        l.dragging = true;
        l.stepped = false;
        return lookup_select_row(row, false);
      }
      return Err();
    }
    case wimp::kKeyPressed:
      if (e->word[1] != l.window) return Err();
      return lookup_key(e->word[7], claimed);
    default:
      return Err();
  }
}

}  // namespace

bool lookup_is_open(const LayoutObject* object) {
  return ll().window != 0 && (!object || ll().object == object);
}
int32_t lookup_window() { return ll().window; }
DocumentWindow* lookup_window_of() { return ll().window ? ll().doc : nullptr; }
int32_t lookup_highlighted() { return ll().highlighted; }
int32_t lookup_row_height() { return ll().row_height; }
int32_t lookup_row_count() { return std::max(ll().rows, 0); }

// Gives everything back in turn: the handler first, so that no event reaches a half-closed list,
// then the window, and then the text region its rows were plotted from. With nothing open it has
// only the value menu left to close, so a caller may close again after lookup_select_row has
// already done so.
Err lookup_close() {
  LookupList& l = ll();
  Err e;
  if (l.handler) e = wind_deregister_event_handler(0, list_event, nullptr);
  if (l.null_claimed) wind_release_null_events();
  if (l.window) {
    Err d = wind_delete_window(l.window);
    if (!e) e = d;
  }
  if (l.text_region) addr32_region_remove(l.text_region);
  // The caret goes back to the end of the frame the editor was left in.
  TextEditorState& ed = texted_state();
  if (l.window && l.object && ed.frame == l.object->frame && still_shown(l.doc, l.object)) {
    int32_t start = 0, end = 0;
    texted_get_selection(ed.frame, &start, &end);
    const int32_t length = int32_t(ed.frame->text.size());
    if (end < length) texted_select_range(ed.frame, length, length);
  }
  e = release(l, e);
  // Resets each field, window included, so lookup_is_open answers false from here on.
  l = LookupList();
  Err menu = value_menu_close();
  return e ? e : menu;
}

Err lookup_close_for(const DocumentWindow* w) { return ll().window && ll().doc == w ? lookup_close() : Err(); }

Err lookup_open(DocumentWindow* w, LayoutObject* o) {
  // There is one state for the whole program, so a list already open must be given back before its
  // fields are filled again.
  QB_TRY(lookup_close());
  if (!still_shown(w, o) || !o->field || !o->frame) return Err();
  LookupList& l = ll();
  const uint8_t* stored = template_find_block("valuelist");
  if (!stored) return err_make(1, "NoTemp", "valuelist");
  QB_TRY(cat_field_value_list_query(o->field, &l.item, &l.view));
  Err e = cursor_open_on_table(l.view, nullptr, kLockNone, table_cursor_kind(l.view), &l.cursor);
  if (e) return release(l, e);
  l.doc = w;
  l.object = o;
  l.field = o->field;
  l.field_id = o->field->id;
  l.highlighted = kLookupNoRow;
  // A list of the field's own values (its server may have chosen the
  // value field) shows each value once.
  l.rows = count_rows(list_field() && field_base_field(list_field()) == field_base_field(o->field));
  // Runs before the window exists, so it only sets the highlighted row; the scrolling to it waits
  // until the window has been placed. It needs l.rows, counted just above.
  lookup_move_to_text(o->frame->text);
  if (l.rows <= 0) {
    // Nothing to choose from: no window.
    return release(l, Err());
  }
  l.block.assign(wimp::window_size(wimp::icon_count(stored)), 0);
  e = template_copy(l.block.data(), l.block.size(), stored);
  if (!e) {
    l.row_height = template_row_height(l.block.data());
    // The list draws its own rows: the window holds no icons.
    wimp::set_word(l.block.data(), wimp::kFlags, wimp::word(l.block.data(), wimp::kFlags) & ~wimp::kWindowAutoRedraw);
    // Rows hang down from a work-area top of 0: 20 rows of 44 make the extent's lower edge -880.
    wimp::set_word(l.block.data(), wimp::kExtent + 4, -l.rows * l.row_height);
    wimp::set_word(l.block.data(), wimp::kExtent + 12, 0);
    e = wimp_create_window(l.block.data(), &l.window);
  }
  if (!e) e = addr32_region_add(l.text, sizeof l.text, &l.text_region);
  if (!e) {
    // The icons go from the window but stay in l.block, where plot_row finds its pattern. The text
    // region is already registered by now, as redraw requests are answered once the handler is in.
    for (int i = 0; i < wimp::icon_count(l.block.data()); ++i) wimp_delete_icon(l.window, i).ignore();
    e = wind_register_event_handler(0, nullptr, nullptr, list_event, nullptr);
  }
  if (!e) {
    l.handler = true;
    wind_claim_null_events();
    l.null_claimed = true;
    const int32_t template_height = wimp::word(l.block.data(), 12) - wimp::word(l.block.data(), 4);
    // The template's height is the most the list takes: with 440 there, 3 rows of 44 open at 132
    // and 20 rows at 440 with scrolling.
    e = place(w, o, std::min(template_height, l.rows * l.row_height));
  }
  if (!e && l.highlighted >= 0) e = scroll_to(l.highlighted, true);
  // Whichever step failed, lookup_close undoes the ones before it, and the first error is the one
  // returned.
  if (e) {
    lookup_close().ignore();
    return e;
  }
  return Err();
}

// Highlights a row, scrolls it into view and, with accept, takes it. kLookupNoRow leaves the
// highlight where it is, so accept then takes the row already highlighted. Other rows are held
// within the list: past the end gives the last one, below 0 the first.
Err lookup_select_row(int32_t row, bool accept) {
  LookupList& l = ll();
  if (!l.window) return Err();
  if (!still_shown(l.doc, l.object)) return lookup_close();
  if (row < 0 && row != kLookupNoRow) row = 0;
  if (row >= l.rows) row = l.rows - 1;
  if (row >= 0) {
    highlight(row);
    QB_TRY(scroll_to(row, false));
  }
  if (!accept || l.highlighted < 0) return Err();
  return take_row();
}

// Moves by offset from the highlighted row: from row 4 an offset of 1 gives row 5. With none
// highlighted a step down gives row 0, not row 1.
Err lookup_take(int32_t offset, bool accept) {
  const int32_t from = ll().highlighted < 0 ? 0 : ll().highlighted;
  return lookup_select_row(ll().highlighted < 0 && offset > 0 ? 0 : from + offset, accept);
}

Err lookup_pointer(const int32_t pointer[5]) {
  LookupList& l = ll();
  if (!l.window) return Err();
  const int32_t row = row_under(pointer[0], pointer[1]);
  if (!l.dragging) {
    // Hover: the row under the pointer while no button is held.
    if (pointer[2] == 0 && pointer[3] == l.window && row != kLookupNoRow) highlight(row);
    return Err();
  }
  if (pointer[2] == 0) {
    // The drag ended: the row under the pointer (else the one highlighted)
    // is taken.
    l.dragging = false;
    if (row != kLookupNoRow) highlight(row);
    // If the buttons came up off the rows, the last highlighted row is taken. The list closes even
    // when there is none.
    QB_TRY(lookup_select_row(l.highlighted, true));
    return lookup_close();
  }
  WindowState s;
  QB_TRY(wimp_get_window_state(l.window, &s));
  if (pointer[1] < s.visible[3] && pointer[1] >= s.visible[1]) {
    if (row != kLookupNoRow) highlight(row);
    return Err();
  }
  // Above or below the list: one row on at most every 50 ms.
  const uint32_t now = clock_tick_ms();
  // The unsigned subtraction stays right when the millisecond clock wraps round.
  if (l.stepped && now - l.last_step < 50) return Err();
  l.stepped = true;
  l.last_step = now;
  const int32_t from = l.highlighted < 0 ? 0 : l.highlighted;
  return lookup_select_row(pointer[1] >= s.visible[3] ? from - 1 : from + 1, false);
}

std::string lookup_row_text() { return ll().highlighted < 0 ? std::string() : row_text(ll().highlighted); }

// Highlights the first row that is not before the text, or the last row when all come before it:
// in a list of 10, 20, 30 the text 15 finds 20 and 99 finds 30. Empty text finds row 0. The scan
// stops at the first match, so it counts on ascending rows. Answers false only without a field or
// rows.
bool lookup_move_to_text(const std::string& text) {
  LookupList& l = ll();
  FieldDesc* f = list_field();
  if (!f || l.rows <= 0) return false;
  const FieldType type = field_value_type(f);
  // The typed text read as the field's value; text that does not read so
  // is compared as text.
  TypedValue wanted;
  FlexAnchor source;
  bool typed = false;
  // A failed parse leaves typed false, and the rows are then compared by their formatted text
  // without regard to case.
  if (!text.empty() && !flex_strdup(text.c_str(), &source))
    typed = !field_parse_text(f, &wanted, kContentText, &source, 0, int32_t(text.size()));
  int32_t found = l.rows - 1;
  for (int32_t row = 0; row < l.rows; ++row) {
    bool after = false;
    if (text.empty()) {
      after = true;
    } else if (typed && at_row(row)) {
      TypedValue v;
      after = !field_get_value(f, cursor_record_buffer(l.cursor), &v) &&
              value_compare(type, field_territory(f), v, wanted) >= 0;
    } else {
      after = ::strcasecmp(row_text(row).c_str(), text.c_str()) >= 0;
    }
    if (after) {
      found = row;
      break;
    }
  }
  flex_free_pass(&source, Err()).ignore();
  // With a window the rows are redrawn and scrolled; while lookup_open is still building the list
  // there is only the number to set.
  if (l.window) {
    highlight(found);
    scroll_to(found, false).ignore();
  } else {
    l.highlighted = found;
  }
  return true;
}

// Keys for the open list: the arrows move the highlight without taking a row, Escape closes
// without taking, and Return takes and closes. Any other key stays unclaimed, so its usual handler
// can have it.
Err lookup_key(int32_t key, int* claimed) {
  LookupList& l = ll();
  if (!l.window) return Err();
  switch (key) {
    case kKeyDownCode: *claimed = 1; return lookup_take(1, false);
    case kKeyUpCode: *claimed = 1; return lookup_select_row(l.highlighted < 0 ? 0 : l.highlighted - 1, false);
    case kKeyEscapeCode: *claimed = 1; return lookup_close();
    case kKeyReturnCode:
      // With no row highlighted there is nothing to take, so Return is passed on unclaimed and the
      // list stays open.
      if (l.highlighted < 0) return Err();
      *claimed = 1;
      QB_TRY(lookup_select_row(l.highlighted, true));
      return lookup_close();
    default: return Err();
  }
}

}  // namespace qb::recordviews

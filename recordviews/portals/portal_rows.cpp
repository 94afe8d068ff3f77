#include "recordviews/portals/portal_rows.h"

#include <algorithm>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/records/record_frames.h"
#include "dbwindows/records/record_list.h"
#include "dbwindows/views/pointer_events.h"
#include "dbwindows/records/record_navigation.h"
#include "host/services/upcalls.h"
#include "layouts/frames/field_focus.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/model/layout_object.h"
#include "layouts/drawing/layout_redraw.h"
#include "recordsets/relations/relation_rows.h"
#include "render/graphics/colours.h"
#include "render/fonts/font_paint.h"
#include "render/fonts/fontbatch.h"
#include "render/fonts/fonts.h"
#include "render/graphics/graphics.h"
#include "render/fonts/textstyle.h"
#include "layouts/frames/frame_text.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/frames/frame_binding.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/portals/portal_dialogue.h"
#include "recordviews/portals/portal_edit.h"
#include "recordviews/portals/portal_scroll.h"
#include "recordviews/portals/portal_scroll_drag.h"
#include "recordviews/portals/portal_windows.h"
#include "desktop/core/wimp_calls.h"
#include "platform/clock.h"
#include "recordviews/frames/record_display.h"
#include "storage/cursors/record_cursor.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

constexpr uint32_t kMayAdd = 0x1, kAcross = 0x8, kStripShown = 0x4, kEmptyRows = 0x10000;
constexpr uint32_t kChildFlag = 0x1000;  // a chain shown inside a portal
constexpr uint32_t kDataView = 0x800404, kDataViewValue = 0x4;
constexpr int32_t kDesignKind = 0;

bool still_open(const RecordCursor* cursor) {
  if (!cursor) return false;
  for (RecordCursor* c = cursor_open_list(); c; c = c->next_open)
    if (c == cursor) return true;
  return false;
}

using Source = PortalSource;
Err source_of(SubView* sv, Source* src, bool* bound) { return portal_source(sv, src, bound); }

// The record into the row layout's frames (none: empty); a value that does
// not suit its frame leaves it empty without a box, row after row.
Err load_row(WindowRecord* child, RecordCursor* cursor) {
  const ErrorBoxHook told = set_error_box_hook([](const std::string&) {});
  Err e = frames_show_values(child, cursor, 0);
  set_error_box_hook(told);
  return e;
}

// What the row layout's frames hold for the current row and is not in
// the database yet: typed values, and the caret's frame with its caret.
// Painting the other rows loads their records into the same frames, so
// these are put back whenever the current row is shown.
struct KeptFrame {
  LayoutFrame* frame = nullptr;
  std::string text;
  int32_t type = 0;
  int32_t caret[4] = {}, selection[4] = {};
};
std::vector<KeptFrame> keep_current(WindowRecord* child, bool caret_frame = true) {
  std::vector<KeptFrame> kept;
  for (WindowRecord* r = child; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next) {
      LayoutFrame* f = o->frame;
      const bool pending = (o->flags & (kObjValuePending | kObjListPending)) != 0;
      if (!f || !o->field || (!pending && (!caret_frame || texted_state().frame != f))) continue;
      KeptFrame k;
      k.frame = f;
      k.text = f->text;
      k.type = f->value_type;
      std::copy(f->caret, f->caret + 4, k.caret);
      std::copy(f->selection, f->selection + 4, k.selection);
      kept.push_back(std::move(k));
    }
  return kept;
}
Err put_back(const std::vector<KeptFrame>& kept) {
  for (const KeptFrame& k : kept) {
    QB_TRY(frame_set_text(k.frame, k.type, k.text.data(), long(k.text.size()), 0));
    std::copy(k.caret, k.caret + 4, k.frame->caret);
    std::copy(k.selection, k.selection + 4, k.frame->selection);
  }
  return Err();
}

bool overlaps(const int32_t a[4], const int32_t b[4]) {
  return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

// The cell of index i in the frame's layout units.
void cell_box(const SubView* sv, const PortalGrid& g, int32_t index, int32_t out[4]) {
  int32_t row = 0, column = 0;
  portal_cell(g, index, &row, &column);
  const LayoutFrame* f = sv->frame;
  const int64_t x = int64_t(f->box[0]) + int64_t(column) * g.cell_width - sv->scroll[0];
  const int64_t top = int64_t(f->box[3]) + sv->scroll[1] - int64_t(row) * g.row_height;
  out[0] = add32(x, 0);
  out[1] = add32(top, -int64_t(g.row_height));
  out[2] = add32(x, g.cell_width);
  out[3] = add32(top, 0);
}

// Puts the row layout at a cell: its origin is the enclosing record's
// shifted to the cell's top left, its box one cell.
void place_child(SubView* sv, const PortalGrid& g, int32_t index) {
  WindowRecord* child = sv->child;
  const WindowRecord* owner = sv->frame->owner->owner;
  int32_t cell[4];
  cell_box(sv, g, index, cell);
  child->origin[0] = add32(owner->origin[0], cell[0]);
  child->origin[1] = add32(owner->origin[1], cell[3]);
  child->origin[2] = owner->origin[2];
  child->origin[3] = owner->origin[3];
  const int32_t box[4] = {0, -g.row_height, g.cell_width, 0};
  layout_record_set_box(child, box);
}

// The part of the frame the rows may paint: all of it but the scroll strip.
void rows_area(const SubView* sv, const PortalGrid& g, int32_t out[4]) {
  const LayoutFrame* f = sv->frame;
  std::copy(f->box, f->box + 4, out);
  if (!(uint32_t(sv->words[1]) & kStripShown)) return;
  if (g.across) out[1] = add32(out[1], kPortalStrip);
  else out[2] = add32(out[2], -int64_t(kPortalStrip));
}

// Draws the row layout at the cell of `index`.  What it paints stays
// inside the cell (`own_cell`; else the whole area of the rows, as the
// designer shows the row layout) and off the scroll strip: a frame of the
// row layout reaching further leaves no trace on the next row, the strip
// or beside the portal.
Err draw_child(SubView* sv, const PortalGrid& g, int32_t index, double scale, const int32_t clip[4],
               const RedrawBlock& redraw, bool own_cell = true) {
  int32_t cell[4];
  cell_box(sv, g, index, cell);
  place_child(sv, g, index);
  int32_t limit[4];
  rows_area(sv, g, limit);
  if (own_cell)
    for (int i = 0; i < 4; ++i) limit[i] = i < 2 ? std::max(limit[i], cell[i]) : std::min(limit[i], cell[i]);
  if (limit[0] >= limit[2] || limit[1] >= limit[3]) return Err();
  int32_t os[4];
  frame_layout_to_screen(sv->frame->owner->owner, scale, redraw, limit, os);
  LayoutRedrawContext c;
  c.window = redraw.handle;
  c.redraw = redraw;
  c.redraw.clip[0] = std::max(redraw.clip[0], os[0]);
  c.redraw.clip[1] = std::max(redraw.clip[1], os[1]);
  c.redraw.clip[2] = std::min(redraw.clip[2], os[2]);
  c.redraw.clip[3] = std::min(redraw.clip[3], os[3]);
  if (c.redraw.clip[0] >= c.redraw.clip[2] || c.redraw.clip[1] >= c.redraw.clip[3]) return Err();
  // The clip in the row layout's units: the cell's part of it.
  c.clip[0] = add32(std::max(clip[0], limit[0]), -int64_t(cell[0]));
  c.clip[1] = add32(std::max(clip[1], limit[1]), -int64_t(cell[3]));
  c.clip[2] = add32(std::min(clip[2], limit[2]), -int64_t(cell[0]));
  c.clip[3] = add32(std::min(clip[3], limit[3]), -int64_t(cell[3]));
  QB_TRY(fontbatch_flush());
  QB_TRY(bbc_set_clip(c.redraw.clip[0], c.redraw.clip[1], c.redraw.clip[2], c.redraw.clip[3]));
  Err e = layout_redraw_area(sv->child, c.window, scale, c);
  Err flushed = fontbatch_flush();
  Err back = bbc_set_clip(redraw.clip[0], redraw.clip[1], redraw.clip[2], redraw.clip[3]);
  return e ? e : flushed ? flushed : back;
}

// The designer's view of a portal (a window of view kind 0): beneath the row layout, dotted lines
// mark each further row boundary down to the frame's bottom, and once one
// is drawn the related table's name stands under the first, in the
// frame's font.
Err design_row_lines(SubView* sv, const PortalGrid& g, double scale, const RedrawBlock& redraw) {
  LayoutFrame* f = sv->frame;
  WindowRecord* record = f->owner->owner;
  const int64_t strip = (uint32_t(sv->words[1]) & kStripShown) && !g.across ? kPortalStrip : 0;
  int drawn = 0;
  QB_TRY(fontbatch_flush());
  colour_set_gcol(0x77777700u, 0, 0);
  for (int64_t y = int64_t(f->box[3]) - g.row_height; y > f->box[1]; y -= g.row_height, ++drawn) {
    const int32_t line[4] = {f->box[0], int32_t(y), int32_t(f->box[2] - strip), int32_t(y)};
    int32_t os[4];
    frame_layout_to_screen(record, scale, redraw, line, os);
    bbc_plot(20, os[0], os[1]);
    bbc_plot(21, os[2] - 1, os[1]);
  }
  if (!drawn) return Err();
  // The related table, as the window's table sees the relation.
  DocumentWindow* w = portal_window(sv);
  RecordCursor* c = nullptr;
  if (w && w->view) dbwin_view_cursor(w->view, &c).ignore();
  TableDesc* from = c ? cursor_table(c) : nullptr;
  TableDesc* other = nullptr;
  if (from && tabledesc_catalogue(from))
    QB_TRY(relation_partner_table(tabledesc_catalogue(from), sv->words[3], from, &other));
  const char* name = other ? tabledesc_item_name(other) : nullptr;
  if (!name || !*name) return Err();
  FontHandle font = 0;
  QB_TRY(textstyle_font_at_scale(&f->style, scale, &font));
  const int32_t at[4] = {add32(f->box[0], 4000), add32(f->box[3], -int64_t(g.row_height) - 12000), 0, 0};
  int32_t os[4];
  frame_layout_to_screen(record, scale, redraw, at, os);
  const FontHandle old = font_current();
  font_setcurrent(font);
  colour_set_font_colours(font, 0xFFFFFF00u, 0x77777700u, 14);
  Err e = font_paint(name, kPaintOsUnits, os[0], os[1]);
  font_setcurrent(old);
  return e;
}

// Paints the rows as the window whose state the portal holds shows them.
// `own_edits`: that window is the one the row layout works for, so what
// is typed into its current row shows there.
Err paint_rows_for(SubView* sv, double scale, const int32_t clip_in[4], const RedrawBlock& redraw, bool own_edits) {
  LayoutFrame* f = sv->frame;
  WindowRecord* child = sv->child;
  if (!f || !child || !f->owner || !f->owner->owner) return Err();
  if (!colour_transparent(f->style.paper_colour)) QB_TRY(frame_fill_box(redraw.clip, f->style.paper_colour));
  int32_t clip[4] = {std::max(clip_in[0], f->box[0]), std::max(clip_in[1], f->box[1]),
                     std::min(clip_in[2], f->box[2]), std::min(clip_in[3], f->box[3])};
  if (clip[0] >= clip[2] || clip[1] >= clip[3]) return Err();
  const PortalGrid g = portal_grid(sv);
  // The row layout never fills below itself as a chain's last record does.
  child->flags |= kChildFlag;
  const uint32_t own_background = child->background;
  Source src;
  bool bound = false;
  Err e = source_of(sv, &src, &bound);
  if (!e && !bound) e = draw_child(sv, g, 0, scale, clip, redraw, false);
  // In the designer the rows to come are marked.
  const DocumentWindow* shown_in = portal_window(sv);
  if (!e && !bound && shown_in && shown_in->view_kind == kDesignKind) e = design_row_lines(sv, g, scale, redraw);
  int32_t cells = 1;
  if (!e && bound) {
    frames_bind_fields(child, src.rows.table, true);
    RecordCursor* rc = nullptr;
    e = cursor_open_on_table(src.rows.table, nullptr, kLockNone, kCursorKindTable, &rc);
    const int32_t n = int32_t(src.rows.positions.size());
    if (sv->adding && sv->current != n) sv->adding = 0;
    // A blank row follows the last record where records may be added;
    // empty rows fill the frame when asked: as many cells as it shows.
    cells = n + ((sv->words[1] & kMayAdd) || sv->adding ? 1 : 0);
    const int32_t records_cells = cells;
    if (sv->words[1] & kEmptyRows) cells = std::max(cells, g.columns * g.visible_rows);
    std::vector<KeptFrame> kept;
    if (own_edits) kept = keep_current(child);
    for (int32_t i = 0; !e && i < cells; ++i) {
      int32_t cell[4];
      cell_box(sv, g, i, cell);
      if (!overlaps(cell, clip)) continue;
      if (i < n) {
        int32_t position = src.rows.positions[size_t(i)];
        e = cursor_locate(rc, &position, nullptr, nullptr);
        if (!e) e = load_row(child, position >= 0 ? rc : nullptr);
      } else {
        e = load_row(child, nullptr);
      }
      if (!e && i == sv->current) e = put_back(kept);
      const bool alternate = (i & 1) && !colour_transparent(uint32_t(sv->words[2]));
      child->background = i == sv->current ? kPortalCurrentColour
                          : alternate       ? uint32_t(sv->words[2])
                                            : own_background;
      if (!e) e = draw_child(sv, g, i, scale, clip, redraw);
    }
    child->background = own_background;
    // The row layout is left holding the current row.
    if (!e && sv->current >= 0 && sv->current < n) {
      int32_t position = src.rows.positions[size_t(sv->current)];
      e = cursor_locate(rc, &position, nullptr, nullptr);
      if (!e) e = load_row(child, position >= 0 ? rc : nullptr);
      if (!e) e = put_back(kept);
    } else if (!e && sv->adding) {
      e = load_row(child, nullptr);
      if (!e) e = put_back(kept);
    }
    if (rc) e = cursor_close(rc, e);
    cells = records_cells;
  }
  place_child(sv, g, std::max(sv->current, 0));
  if (!e) e = portal_paint_strip(sv, cells, scale, redraw);
  return e;
}

Err paint_rows(SubView* sv, double scale, const int32_t clip_in[4], const RedrawBlock& redraw) {
  if (!sv->frame || !sv->child || !sv->frame->owner || !sv->frame->owner->owner) return Err();
  DocumentWindow* painted = dbwin_find_by_handle(WindowHandle(redraw.handle));
  if (painted && !(painted->view && painted->view->first_chain == layout_object_record(sv->frame->owner->owner)))
    painted = nullptr;  // a copy of the layout (a list row, a page) drawn in the window
  DocumentWindow* working = painted ? portal_window(sv) : nullptr;
  if (!painted || !working || painted == working) return paint_rows_for(sv, scale, clip_in, redraw, true);
  // Another window's picture: the portal as that window shows it; then the
  // row layout goes back to the window it works for, with what was typed
  // there.
  const std::vector<KeptFrame> kept = keep_current(sv->child);
  portal_use_window(sv, painted, false);
  Err e = paint_rows_for(sv, scale, clip_in, redraw, false);
  portal_use_window(sv, working, false);
  Source src;
  bool bound = false;
  Err back = source_of(sv, &src, &bound);
  if (!back && bound) back = portal_show_current(sv, src, false);
  if (!back) back = put_back(kept);
  if (!bound) place_child(sv, portal_grid(sv), std::max(sv->current, 0));
  return e ? e : back;
}

// A list window draws its view's chain at the edit row only while an
// event moves it there: a redraw asked for at other times goes to that
// row, not to where the chain stands at rest (the top of the list).
bool redraw_list_row(SubView* sv, Err* e) {
  DocumentWindow* w = portal_window(sv);
  if (!w || !dbwin_shows_list(w) || w->list.shifting) return false;
  *e = dbwin_list_redraw_row(w, dbwin_list_edit_row(w));
  return true;
}

Err redraw_portal(SubView* sv) {
  LayoutFrame* f = sv->frame;
  if (!f || !f->owner || !f->owner->owner) return Err();
  Err e;
  if (redraw_list_row(sv, &e)) return e;
  return layout_redraw_object_box(layout_object_record(f->owner->owner), 0xFFFFFFFFu, f->box, kLimitFull);
}

// Scrolls the portal so that the record index shows whole.
void scroll_to(SubView* sv, const PortalGrid& g, int32_t index) {
  int32_t row = 0, column = 0;
  portal_cell(g, index, &row, &column);
  const LayoutFrame* f = sv->frame;
  if (g.across) {
    const int64_t width = int64_t(f->box[2]) - f->box[0];
    const int64_t left = int64_t(column) * g.cell_width;
    if (left < sv->scroll[0]) sv->scroll[0] = int32_t(left);
    if (left + g.cell_width > sv->scroll[0] + width) sv->scroll[0] = int32_t(std::max<int64_t>(0, left + g.cell_width - width));
  } else {
    const int64_t height = int64_t(f->box[3]) - f->box[1];
    const int64_t top = int64_t(row) * g.row_height;
    if (top < sv->scroll[1]) sv->scroll[1] = int32_t(top);
    if (top + g.row_height > sv->scroll[1] + height)
      sv->scroll[1] = int32_t(std::max<int64_t>(0, top + g.row_height - height));
  }
}

}  // namespace

PortalGrid portal_grid(const SubView* sv) {
  PortalGrid g;
  const LayoutFrame* f = sv->frame;
  const int64_t height = f ? std::max<int64_t>(0, int64_t(f->box[3]) - f->box[1]) : 0;
  const int64_t width = f ? std::max<int64_t>(0, int64_t(f->box[2]) - f->box[0]) : 0;
  int64_t rh = std::max<int64_t>(sv->words[0], kPortalMinRowHeight);
  // A frame shorter than the least row keeps one row of the least height,
  // clipped by the frame, so that no row height or visible count is 0.
  if (height >= kPortalMinRowHeight) rh = std::min(rh, height);
  g.row_height = int32_t(std::max<int64_t>(rh, 1));
  g.columns = int32_t(((uint32_t(sv->words[1]) >> 4) & 0xFFF) + 1);
  g.across = (uint32_t(sv->words[1]) & kAcross) != 0;
  // The scroll strip stands at the right edge of rows down, at the bottom
  // edge of rows across.
  const int64_t strip = (uint32_t(sv->words[1]) & kStripShown) ? kPortalStrip : 0;
  g.visible_rows = int32_t(std::max<int64_t>(1, (height - (g.across ? strip : 0)) / g.row_height));
  g.cell_width = int32_t(std::max<int64_t>(0, width - (g.across ? 0 : strip)) / g.columns);
  return g;
}

void portal_cell(const PortalGrid& g, int32_t index, int32_t* row, int32_t* column) {
  if (g.across) {
    *row = index % g.visible_rows;
    *column = index / g.visible_rows;
  } else {
    *row = index / g.columns;
    *column = index % g.columns;
  }
}

Err portal_shown_cursor(SubView* sv, DocumentWindow** window, RecordCursor** out) {
  *window = nullptr;
  *out = nullptr;
  WindowRecord* owner = sv->frame && sv->frame->owner ? sv->frame->owner->owner : nullptr;
  WindowRecord* head = owner ? layout_object_record(owner) : nullptr;
  if (!head || (head->flags & kDataView) != kDataViewValue || sv->words[3] < 0) return Err();
  *window = portal_window(sv);
  // The designer shows the row layout once, whatever the window's mode.
  if (*window && (*window)->view_kind == kDesignKind) return Err();
  RecordCursor* c = nullptr;
  if (*window) {
    QB_TRY(dbwin_view_cursor((*window)->view, &c));
  } else if (still_open(static_cast<RecordCursor*>(sv->source))) {
    // A copy of the layout drawing a row or a page: the record it was
    // loaded with.
    c = static_cast<RecordCursor*>(sv->source);
  }
  if (c && cursor_table(c) && tabledesc_catalogue(cursor_table(c))) *out = c;
  return Err();
}

Err portal_source(SubView* sv, PortalSource* src, bool* bound) {
  *bound = false;
  RecordCursor* c = nullptr;
  QB_TRY(portal_shown_cursor(sv, &src->window, &c));
  if (!c) return Err();
  src->shown = c;
  // A new record has no partners yet.
  RecordBuffer* record = cursor_has_record(c) ? cursor_record_buffer(c) : nullptr;
  QB_TRY(relation_partner_rows(tabledesc_catalogue(cursor_table(c)), sv->words[3], cursor_table(c), record,
                               &src->rows));
  *bound = src->rows.table != nullptr;
  return Err();
}

SubView* portal_of_object(const LayoutObject* o) {
  const WindowRecord* r = o ? o->owner : nullptr;
  return r && r->head ? r->head->parent : nullptr;
}

bool portal_holds_caret(const SubView* sv) {
  const LayoutFrame* f = texted_state().frame;
  return f && f->owner && portal_of_object(f->owner) == sv;
}

Err portal_show_current(SubView* sv, const PortalSource& src, bool keep_caret) {
  WindowRecord* child = sv->child;
  if (!child || !src.rows.table) return Err();
  frames_bind_fields(child, src.rows.table, true);
  const std::vector<KeptFrame> kept = keep_current(child, keep_caret);
  const int32_t n = int32_t(src.rows.positions.size());
  Err e;
  if (sv->current >= 0 && sv->current < n) {
    RecordCursor* rc = nullptr;
    QB_TRY(cursor_open_on_table(src.rows.table, nullptr, kLockNone, kCursorKindTable, &rc));
    int32_t position = src.rows.positions[size_t(sv->current)];
    e = cursor_locate(rc, &position, nullptr, nullptr);
    if (!e) e = load_row(child, position >= 0 ? rc : nullptr);
    e = cursor_close(rc, e);
  } else {
    e = load_row(child, nullptr);
  }
  if (!e) e = put_back(kept);
  place_child(sv, portal_grid(sv), std::max(sv->current, 0));
  return e;
}

void portal_scroll_to(SubView* sv, int32_t index) {
  if (index >= 0) scroll_to(sv, portal_grid(sv), index);
}

Err portal_redraw(SubView* sv) { return redraw_portal(sv); }

void portal_cell_box(const SubView* sv, int32_t index, int32_t out[4]) { cell_box(sv, portal_grid(sv), index, out); }

namespace {

// The caret is in a frame of this portal's rows.
bool editing_in(const SubView* sv) {
  const LayoutFrame* f = texted_state().frame;
  return f && f->owner && portal_of_object(f->owner) == sv;
}

}  // namespace

Err portal_after_scroll(SubView* sv) {
  QB_TRY(redraw_portal(sv));
  Source src;
  bool bound = false;
  QB_TRY(source_of(sv, &src, &bound));
  if (bound && sv->current >= 0) QB_TRY(portal_show_current(sv, src, true));
  // The caret follows its row.
  if (bound && editing_in(sv)) {
    LayoutFrame* f = texted_state().frame;
    return texted_set_caret(src.window, f, f->caret[0]);
  }
  return Err();
}

Err portal_record_count(SubView* sv, int32_t* count) {
  *count = 0;
  Source src;
  bool bound = false;
  QB_TRY(source_of(sv, &src, &bound));
  if (bound) *count = int32_t(src.rows.positions.size());
  return Err();
}

namespace {

Err leave_row(SubView* sv) { return portal_leave_row(sv); }

}  // namespace

bool portal_step(LayoutObject* portal, bool backwards, uint32_t window) {
  SubView* sv = object_subview(portal);
  if (!sv) return false;
  if (window) portal_use_window(sv, dbwin_find_by_handle(WindowHandle(window)));
  int32_t n = 0;
  Err e = leave_row(sv);
  if (!e) e = portal_record_count(sv, &n);
  if (e) {
    report_error_box(e).ignore();
    return false;
  }
  int32_t next = -7;
  if (sv->current < 0 || sv->current >= n)
    next = backwards ? n - 1 : 0;
  else
    next = sv->current + (backwards ? -1 : 1);
  const bool inside = n > 0 && next >= 0 && next < n;
  const int32_t was = sv->current;
  sv->current = inside ? next : -7;
  if (inside) scroll_to(sv, portal_grid(sv), next);
  if (sv->current != was) redraw_portal(sv).ignore();
  return inside;
}

int32_t portal_index_at(const SubView* sv, int32_t x, int32_t y) {
  const LayoutFrame* f = sv->frame;
  if (!f) return -1;
  const PortalGrid g = portal_grid(sv);
  const int64_t strip = (uint32_t(sv->words[1]) & kStripShown) ? kPortalStrip : 0;
  if (x < f->box[0] || x >= f->box[2] - (g.across ? 0 : strip) || y < f->box[1] + (g.across ? strip : 0) ||
      y >= f->box[3])
    return -1;
  const int64_t row = (int64_t(f->box[3]) + sv->scroll[1] - y) / g.row_height;
  const int64_t column = std::min<int64_t>((int64_t(x) - f->box[0] + sv->scroll[0]) / std::max(g.cell_width, 1),
                                           g.columns - 1);
  if (g.across) return int32_t(std::min<int64_t>(column * g.visible_rows + std::min<int64_t>(row, g.visible_rows - 1),
                                                 INT32_MAX));
  return int32_t(std::min<int64_t>(row * g.columns + column, INT32_MAX));
}

namespace {

// The frame of the row layout under a point of the enclosing layout when
// the row layout stands at the cell of `index`: a text frame bound to a
// field, or null.
LayoutObject* row_frame_at(SubView* sv, int32_t index, int32_t x, int32_t y) {
  const PortalGrid g = portal_grid(sv);
  int32_t cell[4];
  cell_box(sv, g, index, cell);
  const int64_t lx = int64_t(x) - cell[0], ly = int64_t(y) - cell[3];
  for (WindowRecord* r = sv->child; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next) {
      const LayoutFrame* f = o->frame;
      if (!f || !o->field || (f->style.kind != kKindText && f->style.kind != kKindEditorText)) continue;
      if (lx >= f->box[0] && lx < f->box[2] && ly >= f->box[1] && ly < f->box[3]) return o;
    }
  return nullptr;
}

Err click_row(SubView* sv, const Source& src, int32_t index, int32_t x, int32_t y) {
  const int32_t n = int32_t(src.rows.positions.size());
  const bool may_add = (sv->words[1] & kMayAdd) != 0;
  const int32_t want = index < n ? index : index == n && may_add ? n : -7;
  const int32_t was = sv->current;
  if (want != was || (want == n && !sv->adding)) {
    QB_TRY(leave_row(sv));
    sv->current = want;
    sv->adding = want == n ? 1 : 0;
  }
  if (sv->current != was) {
    if (sv->current >= 0) scroll_to(sv, portal_grid(sv), sv->current);
    QB_TRY(redraw_portal(sv));
  }
  if (sv->current < 0) return Err();
  // On a field of the row that takes input, the caret goes there.
  QB_TRY(portal_show_current(sv, src, true));
  LayoutObject* o = row_frame_at(sv, sv->current, x, y);
  if (!o || !frame_field_takes_input(src.window, o)) return Err();
  if (texted_state().frame == o->frame) return Err();
  return texted_set_caret(src.window, o->frame, int32_t(o->frame->text.size()));
}

}  // namespace

bool portal_click(LayoutObject* portal, int buttons, int32_t x, int32_t y, uint32_t window) {
  SubView* sv = object_subview(portal);
  if (!sv || (buttons != 1024 && buttons != 256)) return false;
  if (window) portal_use_window(sv, dbwin_find_by_handle(WindowHandle(window)));
  Source src;
  bool bound = false;
  Err e = source_of(sv, &src, &bound);
  if (e) report_error_box(e).ignore();
  if (e || !bound || !src.window) return false;
  const int32_t n = int32_t(src.rows.positions.size());
  const int32_t cells = n + ((sv->words[1] & kMayAdd) || sv->adding ? 1 : 0);
  if (const int hit = portal_strip_hit(portal_strip(sv, cells), x, y)) {
    // Every click on the strip is the strip's; Adjust goes the other way.
    const int amount = hit == 3 ? 0 : buttons == 256 ? -hit : hit;
    Err e;
    if (amount && portal_scroll(sv, cells, amount)) e = portal_after_scroll(sv);
    // Held down, the click repeats (or drags the thumb).
    int32_t p[5] = {};
    if (!e) e = wimp_get_pointer_info(p);
    if (!e) e = portal_strip_hold(sv, src.window, amount, p[0], p[1], clock_tick_ms());
    if (e) report_error_box(e).ignore();
    return true;
  }
  const int32_t index = portal_index_at(sv, x, y);
  if (index < 0) return false;
  if (Err clicked = click_row(sv, src, index, x, y)) report_error_box(clicked).ignore();
  return true;
}

Err portal_redraw_cells(SubView* sv, int32_t from, int32_t to, bool strip) {
  LayoutFrame* f = sv->frame;
  if (!f || !f->owner || !f->owner->owner || to <= from) return Err();
  Err e;
  if (redraw_list_row(sv, &e)) return e;
  const PortalGrid g = portal_grid(sv);
  // Beyond a screenful of cells the frame is painted whole.
  const int64_t shown = int64_t(g.columns) * (g.visible_rows + 1) + g.visible_rows;
  if (int64_t(to) - from > shown) return redraw_portal(sv);
  int32_t area[4] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int32_t i = std::max(from, 0); i < to; ++i) {
    int32_t cell[4];
    cell_box(sv, g, i, cell);
    area[0] = std::min(area[0], cell[0]);
    area[1] = std::min(area[1], cell[1]);
    area[2] = std::max(area[2], cell[2]);
    area[3] = std::max(area[3], cell[3]);
  }
  if (strip) {
    const PortalStrip s = portal_strip(sv, 1);
    if (s.shown) {
      area[0] = std::min(area[0], s.strip[0]);
      area[1] = std::min(area[1], s.strip[1]);
      area[2] = std::max(area[2], s.strip[2]);
      area[3] = std::max(area[3], s.strip[3]);
    }
  }
  const int32_t box[4] = {std::max(area[0], f->box[0]), std::max(area[1], f->box[1]), std::min(area[2], f->box[2]),
                          std::min(area[3], f->box[3])};
  if (box[0] >= box[2] || box[1] >= box[3]) return Err();
  return layout_redraw_object_box(layout_object_record(f->owner->owner), 0xFFFFFFFFu, box, kLimitFull);
}

Err portal_visit_rows(SubView* sv, const PortalRowVisit& visit) {
  WindowRecord* child = sv->child;
  const LayoutFrame* f = sv->frame;
  if (!child || !f) return Err();
  Source src;
  bool bound = false;
  QB_TRY(source_of(sv, &src, &bound));
  if (!bound || src.rows.positions.empty()) return Err();
  frames_bind_fields(child, src.rows.table, true);
  const PortalGrid g = portal_grid(sv);
  const int32_t scroll[2] = {sv->scroll[0], sv->scroll[1]};
  sv->scroll[0] = sv->scroll[1] = 0;
  RecordCursor* rc = nullptr;
  Err e = cursor_open_on_table(src.rows.table, nullptr, kLockNone, kCursorKindTable, &rc);
  for (int32_t i = 0; !e && i < int32_t(src.rows.positions.size()); ++i) {
    int32_t cell[4];
    cell_box(sv, g, i, cell);
    if (cell[1] < f->box[1] || cell[2] > f->box[2]) continue;
    int32_t position = src.rows.positions[size_t(i)];
    e = cursor_locate(rc, &position, nullptr, nullptr);
    if (!e && position >= 0) e = load_row(child, rc);
    if (!e && position >= 0) e = visit(child, cell);
  }
  if (rc) e = cursor_close(rc, e);
  sv->scroll[0] = scroll[0];
  sv->scroll[1] = scroll[1];
  return e;
}

namespace {

// The loader of records into layout copies, which the portals' hold on the
// loaded record wraps.
Err (*next_load)(WindowRecord*, RecordCursor*) = nullptr;

Err load_noting_portals(WindowRecord* chain, RecordCursor* cursor) {
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if (SubView* sv = object_subview(o)) sv->source = cursor;
  return next_load ? next_load(chain, cursor) : Err();
}

}  // namespace

void portals_install() {
  if (record_frame_calls().load != load_noting_portals) {
    next_load = record_frame_calls().load;
    record_frame_calls().load = load_noting_portals;
  }
  frame_set_portal_painter(paint_rows);
  layout_set_subview_release_hook(portaldlg_forget_subview);
  pointer_calls().subview_click = [](LayoutObject* o, int buttons, int32_t x, int32_t y, uint32_t window) {
    return portal_click(o, buttons, x, y, window);
  };
  // A double click on a portal in the designer opens its settings.
  pointer_calls().portal_dialogue = [](LayoutObject* portal) {
    if (Err e = portaldlg_open(portal)) report_error_box(e).ignore();
  };
  field_focus_calls().portal_step = [](LayoutObject* o, bool backwards, uint32_t window) {
    return portal_step(o, backwards, window);
  };
}

}  // namespace qb::recordviews

#include "recordviews/portals/portal_edit.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/refresh_windows.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "fields/field_desc.h"
#include "fields/value_text.h"
#include "host/base/flex.h"
#include "host/text/messages.h"
#include "host/services/upcalls.h"
#include "layouts/model/layout_object.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/portals/portal_notice.h"
#include "recordviews/portals/portal_rows.h"
#include "recordsets/relations/relation_rows.h"
#include "storage/cursors/cursor_states.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

constexpr uint32_t kMayAdd = 0x1, kMayDelete = 0x2;
constexpr uint32_t kStoreNewFlags = 0x230, kStoreChangedFlags = 0x210, kDeleteFlags = 0x210;

LayoutObject* portal_object_of(const SubView* sv) { return sv && sv->frame ? sv->frame->owner : nullptr; }

bool is_text_kind(const LayoutFrame* f) { return f->style.kind == kKindText || f->style.kind == kKindEditorText; }

// The row layout's objects in input order.
std::vector<LayoutObject*> row_inputs(const SubView* sv) {
  std::vector<LayoutObject*> order;
  for (WindowRecord* r = sv->child; r; r = r->next)
    for (LayoutObject* o = r->input_objects ? r->input_objects : r->objects; o;
         o = r->input_objects ? o->next_input : o->next)
      order.push_back(o);
  return order;
}

bool any_pending(const SubView* sv) {
  for (LayoutObject* o : row_inputs(sv))
    if (o->flags & (kObjValuePending | kObjListPending)) return true;
  return false;
}
void clear_pending(const SubView* sv) {
  for (LayoutObject* o : row_inputs(sv)) frame_clear_pending(o);
}

// The caret leaves the row without storing anything.
void drop_caret(const SubView* sv) {
  if (portal_holds_caret(sv)) texted_let_go();
}

Err shown_position(const PortalSource& src, int32_t* position) {
  *position = -1;
  if (!src.shown || !cursor_has_record(src.shown)) return Err();
  return cursor_get_position(src.shown, position, nullptr, nullptr, nullptr);
}

int32_t index_of(const PortalSource& src, int32_t position) {
  const auto& p = src.rows.positions;
  const auto it = std::find(p.begin(), p.end(), position);
  return it == p.end() ? -7 : int32_t(it - p.begin());
}

// The portal's rows, refusing ("PortalGone") when the window no longer
// shows the record it showed when typing into the row began, or the row
// no longer holds the related record it held.
Err checked_source(SubView* sv, PortalSource* src) {
  bool bound = false;
  QB_TRY(portal_source(sv, src, &bound));
  if (!bound || !src->window) return err_make(0, "PortalGone");
  int32_t shown = -1;
  QB_TRY(shown_position(*src, &shown));
  if (shown < 0 || (sv->edited[0] >= 0 && sv->edited[0] != shown)) return err_make(0, "PortalGone");
  const int32_t n = int32_t(src->rows.positions.size());
  if (sv->adding) {
    if (sv->current != n) return err_make(0, "PortalGone");
  } else if (sv->current < 0 || sv->current >= n ||
             (sv->edited[1] >= 0 && src->rows.positions[size_t(sv->current)] != sv->edited[1])) {
    return err_make(0, "PortalGone");
  }
  return Err();
}

// The frame's text as a value of its field into the record buffer.
Err put_text(LayoutObject* o, RecordBuffer* b) {
  const std::string& text = o->frame->text;
  FlexAnchor source;
  QB_TRY(flex_strdup(text.c_str(), &source));
  TypedValue v;
  Err e = field_parse_text(o->field, &v, kContentText, &source, 0, int32_t(text.size()));
  // Parsed texts borrow the source: the record keeps a copy of its own.
  if (!e) e = recbuf_store_copy(o->field, b, &v);
  return flex_free_pass(&source, e);
}

// Leaves the cursor reading whatever happened; the first error wins.
Err settle(RecordCursor* c, Err e) {
  if (c->state != kStateReading && c->state != kStateIdle) {
    Err back = cursor_change_state(c, kStateCancel);
    if (!back && c->state != kStateReading && c->state != kStateIdle) back = cursor_change_state(c, kStateReading);
    if (!e) e = back;
  }
  return e;
}

// Where the record just stored stands now, found by its key (a changed
// key moves it): -1 when it is not there.
Err stored_position(RecordCursor* c, int32_t* position) {
  *position = -1;
  bool found = false;
  QB_TRY(cursor_seek_record(c, cursor_record_buffer(c), 0, &found));
  if (!found) return Err();
  int32_t at = kMoveCurrent;
  QB_TRY(cursor_locate(c, &at, nullptr, nullptr));
  *position = at;
  return Err();
}

// The window's rows are shown again after a change: the current row at
// the related record now at `position` (none when it left the portal),
// the portal painted, the other windows on the file refreshed.
Err after_change(SubView* sv, DocumentWindow* w, int32_t position) {
  PortalSource src;
  bool bound = false;
  QB_TRY(portal_source(sv, &src, &bound));
  sv->adding = 0;
  sv->current = position >= 0 && bound ? index_of(src, position) : -7;
  sv->edited[1] = sv->current >= 0 ? position : -1;
  if (sv->current < 0) {
    drop_caret(sv);
    sv->edited[0] = -1;
  } else {
    portal_scroll_to(sv, sv->current);
  }
  // The stored values show as the fields format them; the rows as they
  // are now are the ones later notices compare with.
  if (bound) QB_TRY(portal_show_current(sv, src, false));
  QB_TRY(portal_take_rows(sv));
  QB_TRY(portal_redraw(sv));
  // The other windows on the file take notice of the change.
  return db_refresh_windows_all(w, 0);
}

// Stores the new record of the blank row from every value typed there.
// `quiet`: a refusal keeps the row as it is and is not returned.
Err store_new(SubView* sv, bool quiet) {
  if (!sv->adding || !any_pending(sv)) return Err();
  PortalSource src;
  Err e = checked_source(sv, &src);
  if (e) return quiet ? Err() : e;
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(src.rows.table, nullptr, kLockNone, kCursorKindTable, &c));
  e = cursor_change_state(c, kStateNewBlank);
  bool linked = false;
  if (!e) e = relation_link_new_partner(tabledesc_catalogue(cursor_table(src.shown)), sv->words[3],
                                        cursor_table(src.shown), cursor_record_buffer(src.shown),
                                        cursor_record_buffer(c), &linked);
  if (!e && !linked) e = err_make(0, "PortalNoLink");
  for (LayoutObject* o : row_inputs(sv))
    if (!e && o->field && o->frame && (o->flags & (kObjValuePending | kObjListPending)))
      e = put_text(o, cursor_record_buffer(c));
  if (!e) e = cursor_change_state(c, kStateNewBlankChanged);
  if (!e) e = cursor_store_new(c, kStoreNewFlags);
  int32_t position = -1;
  if (!e) e = stored_position(c, &position);
  e = cursor_close(c, settle(c, e));
  if (e) return quiet ? Err() : e;
  clear_pending(sv);
  return after_change(sv, src.window, position);
}

}  // namespace

bool portal_row_takes_input(const DocumentWindow* w, const LayoutObject* o) {
  const SubView* sv = portal_of_object(o);
  if (!sv || !o->field || !o->frame || (o->flags & kObjNeverEditable)) return false;
  if (!w || !w->view || w->view->read_only || dbwin_is_query_kind(w->view_kind)) return false;
  const FieldDesc* base = field_base_field(o->field);
  if (o->field->type == kTypeFormula || !base || base->type == kTypeFormula || base->slot < 0) return false;
  if (sv->current < 0 || (sv->adding && !(uint32_t(sv->words[1]) & kMayAdd))) return false;
  const LayoutEntry* entry = view_current_layout(w->view);
  const uint32_t need = sv->adding ? 0x4 : 0x8;
  return !entry || (entry->mask & need);
}

Err portal_row_store_value(DocumentWindow* w, LayoutObject* o) {
  SubView* sv = portal_of_object(o);
  if (!sv || !o->field) return Err();
  if (!portal_row_takes_input(w, o)) return err_make(1, "ErRdOnly");
  if (sv->edited[0] < 0) {
    // Typing begins: the records it is meant for.
    PortalSource src;
    bool bound = false;
    QB_TRY(portal_source(sv, &src, &bound));
    const int32_t n = int32_t(src.rows.positions.size());
    int32_t shown = -1;
    QB_TRY(shown_position(src, &shown));
    if (!bound || shown < 0 || (sv->adding ? sv->current != n : sv->current >= n)) return err_make(0, "PortalGone");
    sv->edited[0] = shown;
    sv->edited[1] = sv->adding ? -1 : src.rows.positions[size_t(sv->current)];
  }
  o->flags |= kObjValuePending;
  return Err();
}

// The window is the one the row's portal belongs to: the rows say which.
Err portal_row_commit(DocumentWindow*, LayoutObject* o) {
  SubView* sv = portal_of_object(o);
  if (!sv || !o->field || !o->frame || !(o->flags & (kObjValuePending | kObjListPending))) return Err();
  if (sv->adding) {
    // Checked now, stored with the rest of the row.
    FlexAnchor source;
    QB_TRY(flex_strdup(o->frame->text.c_str(), &source));
    TypedValue v;
    Err e = field_parse_text(o->field, &v, kContentText, &source, 0, int32_t(o->frame->text.size()));
    QB_TRY(flex_free_pass(&source, e));
    return store_new(sv, true);
  }
  PortalSource src;
  QB_TRY(checked_source(sv, &src));
  int32_t position = src.rows.positions[size_t(sv->current)];
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(src.rows.table, nullptr, kLockNone, kCursorKindTable, &c));
  Err e = cursor_locate(c, &position, nullptr, nullptr);
  if (!e && position < 0) e = err_make(0, "PortalGone");
  if (!e) e = cursor_change_state(c, kStateEditing);
  if (!e) e = put_text(o, cursor_record_buffer(c));
  if (!e) e = cursor_set_mode(c, o->field, kStateFieldChanged);
  if (!e) e = cursor_store_changed(c, kStoreChangedFlags);
  // A changed key moves the record: it is followed to where it went.
  int32_t now = -1;
  if (!e) e = stored_position(c, &now);
  QB_TRY(cursor_close(c, settle(c, e)));
  frame_clear_pending(o);
  return after_change(sv, src.window, now);
}

Err portal_row_abandon(DocumentWindow*, LayoutObject* o) {
  SubView* sv = portal_of_object(o);
  if (!sv) return Err();
  if (o->flags & (kObjValuePending | kObjListPending)) {
    frame_clear_pending(o);
  } else if (sv->adding) {
    clear_pending(sv);
    drop_caret(sv);
    sv->adding = 0;
    sv->current = -7;
    sv->edited[0] = sv->edited[1] = -1;
  }
  if (!any_pending(sv) && !sv->adding) sv->edited[0] = sv->edited[1] = -1;
  PortalSource src;
  bool bound = false;
  QB_TRY(portal_source(sv, &src, &bound));
  // The stored values again, the caret's frame too.
  if (bound) QB_TRY(portal_show_current(sv, src, false));
  return portal_redraw(sv);
}

Err portal_leave_row(SubView* sv) {
  if (portal_holds_caret(sv)) QB_TRY(texted_finish_edit());
  QB_TRY(store_new(sv, false));
  if (sv->adding) {
    // Left blank: dropped.
    clear_pending(sv);
    sv->adding = 0;
    sv->current = -7;
  }
  sv->edited[0] = sv->edited[1] = -1;
  return Err();
}

Err portal_rows_commit(DocumentWindow* w) {
  if (!w || !w->view) return Err();
  for (WindowRecord* r = w->view->first_chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if (SubView* sv = object_subview(o)) QB_TRY(store_new(sv, false));
  return Err();
}

namespace {

// The first (or last) frame of the row that takes input.
LayoutObject* row_end_input(DocumentWindow* w, const SubView* sv, bool last) {
  std::vector<LayoutObject*> order = row_inputs(sv);
  if (last) std::reverse(order.begin(), order.end());
  for (LayoutObject* o : order)
    if (o->frame && is_text_kind(o->frame) && portal_row_takes_input(w, o)) return o;
  return nullptr;
}

// Makes `index` the current row (the blank one for the record count) and
// puts the caret into its first (or last) frame; false when no frame of it
// takes input.
Err enter_row(DocumentWindow* w, SubView* sv, int32_t index, bool last, bool* entered) {
  *entered = false;
  QB_TRY(portal_leave_row(sv));
  PortalSource src;
  bool bound = false;
  QB_TRY(portal_source(sv, &src, &bound));
  const int32_t n = int32_t(src.rows.positions.size());
  if (!bound || index < 0 || index > n || (index == n && !(uint32_t(sv->words[1]) & kMayAdd))) return Err();
  sv->current = index;
  sv->adding = index == n ? 1 : 0;
  portal_scroll_to(sv, index);
  QB_TRY(portal_show_current(sv, src, true));
  QB_TRY(portal_redraw(sv));
  LayoutObject* to = row_end_input(w, sv, last);
  if (!to) {
    sv->current = -7;
    sv->adding = 0;
    return portal_redraw(sv);
  }
  *entered = true;
  return texted_set_caret(w, to->frame, 0);
}

// Whether the portal has rows to enter at all.
Err row_count(SubView* sv, int32_t* n, bool* bound) {
  PortalSource src;
  QB_TRY(portal_source(sv, &src, bound));
  *n = int32_t(src.rows.positions.size());
  return Err();
}

}  // namespace

Err portal_tab(DocumentWindow* w, LayoutObject* from, bool backwards, bool* done) {
  *done = false;
  if (!w || !w->view || !from) return Err();
  if (SubView* sv = portal_of_object(from)) {
    // Within the row first.
    std::vector<LayoutObject*> order = row_inputs(sv);
    if (backwards) std::reverse(order.begin(), order.end());
    auto it = std::find(order.begin(), order.end(), from);
    if (it != order.end()) ++it;
    for (; it != order.end(); ++it)
      if ((*it)->frame && is_text_kind((*it)->frame) && portal_row_takes_input(w, *it)) {
        *done = true;
        return texted_set_caret(w, (*it)->frame, 0);
      }
    // Then the next (previous) row; past the ends the window's walk goes
    // on after the portal.
    int32_t n = 0;
    bool bound = false;
    QB_TRY(texted_finish_edit());
    QB_TRY(row_count(sv, &n, &bound));
    const int32_t last = n - 1 + ((uint32_t(sv->words[1]) & kMayAdd) ? 1 : 0);
    const int32_t next = sv->current + (backwards ? -1 : 1);
    if (bound && sv->current >= 0 && next >= 0 && next <= last) {
      QB_TRY(enter_row(w, sv, next, backwards, done));
      if (*done) return Err();
    }
    QB_TRY(portal_leave_row(sv));
    sv->current = -7;
    QB_TRY(portal_redraw(sv));
    LayoutObject* after = texted_next_input(w, portal_object_of(sv), backwards);
    if (!after) after = texted_first_input(w);
    *done = true;
    return after && after->frame ? texted_set_caret(w, after->frame, 0) : Err();
  }
  // From a frame of the window: a portal with rows between it and the next
  // frame that takes input is entered.
  std::vector<LayoutObject*> order = texted_input_order(w, backwards);
  auto it = std::find(order.begin(), order.end(), from);
  if (it == order.end()) return Err();
  for (++it; it != order.end(); ++it) {
    LayoutObject* o = *it;
    if (o->frame && is_text_kind(o->frame) && frame_field_takes_input(w, o)) return Err();
    SubView* sv = object_subview(o);
    if (!sv) continue;
    int32_t n = 0;
    bool bound = false;
    QB_TRY(row_count(sv, &n, &bound));
    if (!bound) continue;
    const int32_t rows = n + ((uint32_t(sv->words[1]) & kMayAdd) ? 1 : 0);
    if (rows == 0) continue;
    QB_TRY(texted_finish_edit());
    QB_TRY(enter_row(w, sv, backwards ? n - 1 >= 0 ? n - 1 : 0 : 0, backwards, done));
    if (*done) return Err();
  }
  return Err();
}

Err portal_row_up_down(DocumentWindow* w, LayoutObject* from, bool up, bool* done) {
  *done = false;
  SubView* sv = portal_of_object(from);
  if (!w || !sv || !from->frame || sv->current < 0) return Err();
  int32_t n = 0;
  bool bound = false;
  QB_TRY(row_count(sv, &n, &bound));
  const int32_t last = n - 1 + ((uint32_t(sv->words[1]) & kMayAdd) ? 1 : 0);
  const int32_t next = sv->current + (up ? -1 : 1);
  if (!bound || next < 0 || next > last) return Err();
  *done = true;
  const int32_t offset = from->frame->caret[0];
  QB_TRY(portal_leave_row(sv));
  PortalSource src;
  QB_TRY(portal_source(sv, &src, &bound));
  n = int32_t(src.rows.positions.size());
  if (!bound || next > n) return Err();
  sv->current = next;
  sv->adding = next == n ? 1 : 0;
  portal_scroll_to(sv, next);
  QB_TRY(portal_show_current(sv, src, false));
  QB_TRY(portal_redraw(sv));
  if (!portal_row_takes_input(w, from)) return Err();
  return texted_set_caret(w, from->frame, std::min<int32_t>(offset, int32_t(from->frame->text.size())));
}

Err portal_add_record(LayoutObject* portal) {
  SubView* sv = object_subview(portal);
  PortalSource src;
  bool bound = false;
  if (sv) QB_TRY(portal_source(sv, &src, &bound));
  if (!sv || !bound || !src.window || !(uint32_t(sv->words[1]) & kMayAdd)) {
    record_view_beep();
    return Err();
  }
  bool entered = false;
  QB_TRY(enter_row(src.window, sv, int32_t(src.rows.positions.size()), false, &entered));
  if (!entered) record_view_beep();
  return Err();
}

namespace {

// The relation's name for the questions.
std::string relation_name(const SubView* sv, const PortalSource& src) {
  DatabaseCatalogue* cat = src.shown && cursor_table(src.shown) ? tabledesc_catalogue(cursor_table(src.shown)) : nullptr;
  CatalogueItem* item = cat ? cat_find_item_by_number(cat, sv->words[3]) : nullptr;
  if (const char* name = cat_item_name(item); name && *name) return name;
  return src.rows.table ? tabledesc_item_name(src.rows.table) : "";
}

std::string question(const char* token, const std::string& name) {
  char text[512];
  std::snprintf(text, sizeof text, msgs_lookup(token), name.c_str());
  return text;
}

// Deletes the related records at the positions, from the last (a deletion
// moves none of those still to go).
Err delete_positions(TableDesc* table, std::vector<int32_t> positions) {
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(table, nullptr, kLockNone, kCursorKindTable, &c));
  Err e;
  std::sort(positions.begin(), positions.end());
  for (size_t k = positions.size(); !e && k-- > 0;) {
    int32_t position = positions[k];
    e = cursor_locate(c, &position, nullptr, nullptr);
    if (e || position < 0) break;
    e = cursor_change_state(c, kStatePrepareDelete);
    if (!e) e = cursor_delete(c, kDeleteFlags);
    e = settle(c, e);
  }
  return cursor_close(c, e);
}

bool g_asking_all = false;  // one "delallsub" question at a time

}  // namespace

Err portal_delete_record(LayoutObject* portal) {
  SubView* sv = object_subview(portal);
  PortalSource src;
  bool bound = false;
  if (sv) QB_TRY(portal_source(sv, &src, &bound));
  const int32_t n = int32_t(src.rows.positions.size());
  if (!sv || !bound || !src.window || !(uint32_t(sv->words[1]) & kMayDelete) || sv->current < 0 ||
      (!sv->adding && sv->current >= n)) {
    record_view_beep();
    return Err();
  }
  if (sv->adding) {
    // A new record being entered is only dropped.
    clear_pending(sv);
    drop_caret(sv);
    sv->adding = 0;
    sv->current = -7;
    sv->edited[0] = sv->edited[1] = -1;
    return portal_redraw(sv);
  }
  const int32_t position = src.rows.positions[size_t(sv->current)];
  if (ask_question_box(question("delsubview", relation_name(sv, src)), {"Delete", "Cancel"}) != 0) return Err();
  clear_pending(sv);
  drop_caret(sv);
  sv->edited[0] = sv->edited[1] = -1;
  Err e = delete_positions(src.rows.table, {position});
  Err shown = after_change(sv, src.window, -1);
  return e ? e : shown;
}

Err portal_delete_all(LayoutObject* portal) {
  SubView* sv = object_subview(portal);
  if (g_asking_all) return Err();
  PortalSource src;
  bool bound = false;
  if (sv) QB_TRY(portal_source(sv, &src, &bound));
  if (!sv || !bound || !src.window || !(uint32_t(sv->words[1]) & kMayDelete) || src.rows.positions.empty()) {
    record_view_beep();
    return Err();
  }
  g_asking_all = true;
  const int answer = ask_question_box(question("delallsub", relation_name(sv, src)), {"Delete", "Cancel"});
  g_asking_all = false;
  if (answer != 0) return Err();
  clear_pending(sv);
  drop_caret(sv);
  sv->adding = 0;
  sv->edited[0] = sv->edited[1] = -1;
  Err e = delete_positions(src.rows.table, src.rows.positions);
  Err shown = after_change(sv, src.window, -1);
  return e ? e : shown;
}

Err portal_window_delete(DocumentWindow* w, bool all, bool* done) {
  *done = false;
  if (!w || !w->view) return Err();
  for (WindowRecord* r = w->view->first_chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next) {
      SubView* sv = object_subview(o);
      if (!sv || (sv->current < 0 && !portal_holds_caret(sv))) continue;
      *done = true;
      return all ? portal_delete_all(o) : portal_delete_record(o);
    }
  return Err();
}

}  // namespace qb::recordviews

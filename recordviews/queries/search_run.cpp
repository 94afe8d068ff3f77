#include "recordviews/queries/search_run.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/catalogue_services.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_operations.h"
#include "catalogue/items/search_texts.h"
#include "dbwindows/queries/base_query.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/queries/query_windows.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "fields/field_desc.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "recordviews/frames/frame_binding.h"
#include "recordviews/queries/new_index.h"
#include "recordviews/queries/query_runs.h"
#include "recordviews/frames/record_display.h"
#include "recordviews/queries/search_types.h"
#include "recordviews/queries/sort_key_store.h"
#include "recordsets/results/query_runs.h"
#include "storage/cursors/record_cursor.h"
#include "host/text/messages.h"
#include "host/services/upcalls.h"
#include "recordviews/frames/frame_commit.h"
#include "storage/cursors/store_cursor.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

int32_t dbview_query_kind(int32_t kind, int32_t code) {
  if (code == kRelationshipsItem) return 9;
  if (kind == 9) return 8;
  return kind >= 4 && kind <= 9 ? kind : 5;
}

Err dbview_take_active(DocumentViewData* v, CatalogueItem* item, TableDesc* view) {
  Err e = dbview_release_active(v, Err());
  if (e) return cat_query_discard(item, cat_query_release(item, e));
  v->query = item;
  v->query_view = view;
  v->query_table = view_current_table(v);
  v->subset = 1;
  // The search window's And and Or take this query's search further.
  v->second_chain = 1;
  v->search_step_shown = -1;
  return Err();
}

namespace {

constexpr uint32_t kPatternType = 0xFFF;  // text entries hold plain text
constexpr int32_t kSearchKind = 5;

// The query's result counted through a cursor of its own.
// Whether the view has a record: its first is looked for, not its last,
// so that a query stepped from its tables is not read to its end first.
Err any_record(TableDesc* view, bool* found) {
  *found = false;
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(view, nullptr, kLockNone, kCursorKindMainView, &c));
  int32_t position = kMoveFirst, count = 0, record = 0;
  Err e = cursor_locate(c, &position, &count, &record);
  *found = !e && position >= 0;
  return cursor_close(c, e);
}

// The frames follow the fields they now show, the window its browse kind,
// on the first record.
Err show_result(DocumentWindow* w, TableDesc* fields) {
  DocumentViewData* v = w->view;
  frames_bind_fields(v->first_chain, fields, true);
  if (dbwin_is_query_kind(w->view_kind)) QB_TRY(dbwin_switch_show(w, -1));
  if (!dbwin_is_window(w)) return Err();
  return dbwin_refresh(w, kMoveFirst);
}

// The query (held open, its view given) becomes the view's active query.
Err apply(DocumentWindow* w, CatalogueItem* item, TableDesc* view) {
  QB_TRY(dbview_take_active(w->view, item, view));
  return show_result(w, view);
}

// A temporary query on the view's table with the frames' patterns; none
// typed leaves *item null.  With an operator (And, Or) the active query's
// search comes first, the patterns joined to it by the operator.
Err build_query(DocumentWindow* w, CatalogueItem** item_out, int* patterns, uint32_t combine) {
  *item_out = nullptr;
  DocumentViewData* v = w->view;
  // On the view's table, or on the stored query its layout shows.
  CatalogueItem* item = nullptr;
  QB_TRY(view_query_item_create(v, &item));
  // The search options chosen in the search window and from the menus
  // (before the patterns, whose leading blanks the expressions option
  // drops).
  constexpr uint32_t kChosen = kSearchOptionBits | kSearchNot | kSearchAll | kSearchMatchCase;
  item->options = (item->options & ~kChosen) | (view_query_options(v) & kChosen);
  Err e = search_patterns_store(v->first_chain, item, 0, patterns);
  if (e || *patterns == 0) return cat_query_discard(item, e);
  if (const CatalogueItem* active = combine ? view_active_query(v) : nullptr) {
    e = cat_search_combine(item, active, combine, false);
    if (e) return cat_query_discard(item, e);
  }
  *item_out = item;
  return Err();
}

// A sort is done before the window takes it (the window then reads the
// cursor that did it): stopped part-way (Escape), it leaves the window with
// its records and its query as they were.
Err sort_and_apply(DocumentWindow* w, CatalogueItem* item) {
  cat_item_set_modified(item, true);
  TableDesc* view = nullptr;
  Err e = cat_query_open_view(item, &view);
  if (e) return cat_query_discard(item, e);
  RecordCursor* sorted = nullptr;
  {
    const RunFillBackgroundScope background;
    e = cursor_open_on_table(view, nullptr, kLockNone, kCursorKindMainView, &sorted);
  }
  if (e) return cat_query_discard(item, cat_query_release(item, e));
  e = dbview_take_active(w->view, item, view);
  if (e) return cursor_close(sorted, e);
  if (w->view->cursor)
    QB_TRY(cursor_close(sorted, Err()));
  else
    w->view->cursor = sorted;
  return show_result(w, view);
}

}  // namespace

CatalogueItem* view_active_query(const DocumentViewData* v) {
  return view_subset_source(v) ? static_cast<CatalogueItem*>(v->query) : nullptr;
}

Err dbview_set_subset(DocumentWindow* w, bool on) {
  DocumentViewData* v = w ? w->view : nullptr;
  if (!v || !v->query || !v->query_view || (v->subset != 0) == on) return Err();
  // The record being edited is stored (or its question answered) first.
  QB_TRY(dbwin_store_edited_record_default(w));
  if (!dbwin_is_window(w) || w->view != v || !v->query_view) return Err();
  // The new records' cursor opens before the old one goes, so that a
  // failure leaves the window reading what it read (old cursor, old flag).
  v->subset = on ? 1 : 0;
  v->second_chain = v->subset;
  auto* source = static_cast<TableDesc*>(on ? v->query_view : view_current_table_def(v));
  frames_bind_fields(v->first_chain, source, true);
  RecordCursor* fresh = nullptr;
  Err e = dbwin_open_records_cursor(v, &fresh);
  if (e) {
    // The records that showed before show again.
    v->subset = on ? 0 : 1;
    v->second_chain = v->subset;
    frames_bind_fields(v->first_chain, static_cast<TableDesc*>(on ? view_current_table_def(v) : v->query_view),
                       true);
    return e;
  }
  Err closed = dbwin_view_cursor_close(v, Err());
  v->cursor = fresh;
  QB_TRY(closed);
  return dbwin_refresh(w, kMoveFirst);
}

Err dbview_toggle_subset(DocumentWindow* w) {
  if (!w || !w->view) return Err();
  return dbview_set_subset(w, w->view->subset == 0);
}

Err dbview_release_active(DocumentViewData* v, Err pending) {
  if (!v) return pending;
  // Layouts not shown now may hold fields of the result that goes here.
  if (v->query_view) view_unbind_result_fields(v, static_cast<const TableDesc*>(v->query_view));
  // The cursor reads the query's view: it goes first.  A query whose
  // subset is switched off is held open all the same.
  pending = dbwin_view_cursor_close(v, std::move(pending));
  CatalogueItem* item = v->query_view ? static_cast<CatalogueItem*>(v->query) : nullptr;
  v->query = nullptr;
  v->query_view = nullptr;
  v->subset = 0;
  v->second_chain = 0;
  v->search_step_shown = -1;
  if (!item) return pending;
  return cat_query_discard(item, cat_query_release(item, std::move(pending)));
}

Err search_patterns_store(WindowRecord* chain, CatalogueItem* item, int stream, int* count) {
  *count = 0;
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->input_objects ? r->input_objects : r->objects; o;
         o = r->input_objects ? o->next_input : o->next) {
      if (!o->field || !o->frame || o->frame->text.empty()) continue;
      char label[256];
      field_qualified_name(o->field, label, sizeof label);
      QB_TRY(cat_stream_add_text(item, stream, o->field->id, label, kPatternType, o->frame->text.data(),
                                 long(o->frame->text.size())));
      ++*count;
    }
  return Err();
}

int32_t search_criteria_count(DocumentWindow* w) {
  if (!w || !w->view) return 0;
  std::vector<const FieldDesc*> fields;
  for (WindowRecord* r = w->view->first_chain; r && fields.size() < 2; r = r->next)
    for (LayoutObject* o = r->objects; o && fields.size() < 2; o = o->next)
      if (o->field && o->frame && !o->frame->text.empty() &&
          std::find(fields.begin(), fields.end(), o->field) == fields.end())
        fields.push_back(o->field);
  return int32_t(fields.size());
}

Err dbview_begin_empty(DocumentWindow* w, int32_t kind) {
  if (!w || !w->view || !w->view->first_chain) return Err();
  QB_TRY(dbwin_switch_show(w, kind));
  if (!dbwin_is_window(w)) return Err();
  return frames_clear_texts(w->view->first_chain, uint32_t(w->handle));
}

Err dbview_search_begin(DocumentWindow* w) {
  QB_TRY(dbview_begin_empty(w, kSearchKind));
  // The window's choices show what the next search takes.
  return dbwin_is_window(w) ? dbwin_search_option_icons(w) : Err();
}

namespace {

// The field a pattern's label names: the part after the table's name.
const char* pattern_field_name(const std::string& label) {
  const size_t dot = label.rfind('.');
  return label.c_str() + (dot == std::string::npos ? 0 : dot + 1);
}

// Each pattern of the item's one search group into the frame of the field
// it was typed for (the field found by its name: the frames may show the
// records found, whose fields stand apart from those searched).
Err load_search_patterns(DocumentWindow* w, const CatalogueItem* item) {
  if (cat_search_is_grouped(item)) return Err();
  SearchCursor cursor;
  cat_stream_cursor_init(item, 0, &cursor);
  uint32_t join = 0, options = 0;
  bool more = false;
  QB_TRY(cat_stream_next_text(item, 0, &join, &options, &cursor, &more));
  const char* stream = item->streams[0].data.bytes();
  for (bool found = more; found;) {
    SearchEntry entry;
    QB_TRY(cat_search_next_entry(item, 0, &cursor, &entry, &found));
    if (!found) break;
    const char* name = pattern_field_name(entry.label);
    for (WindowRecord* r = w->view->first_chain; r; r = r->next)
      for (LayoutObject* o = r->objects; o; o = o->next) {
        if (!o->field || !o->frame || !field_name(o->field) || std::strcmp(field_name(o->field), name) != 0) continue;
        QB_TRY(frame_update_if_changed(o->frame, kValueText, stream + entry.text_offset, entry.text_length,
                                       uint32_t(w->handle)));
      }
  }
  return Err();
}

}  // namespace

Err dbview_search_again(DocumentWindow* w) {
  if (!w || !w->view) return Err();
  const CatalogueItem* last = view_active_query(w->view);
  QB_TRY(dbview_search_begin(w));
  if (!last || !dbwin_is_window(w) || w->view_kind != kSearchKind) return Err();
  QB_TRY(load_search_patterns(w, last));
  return dbwin_search_option_icons(w);
}

Err dbview_reset_query(DocumentWindow* w) {
  if (!w || !w->view) return Err();
  QB_TRY(dbview_release_active(w->view, Err()));
  return show_result(w, view_current_table_def(w->view));
}

Err dbview_run_search(DocumentWindow* w, uint32_t combine) {
  if (!w || !w->view) return Err();
  CatalogueItem* item = nullptr;
  int patterns = 0;
  QB_TRY(build_query(w, &item, &patterns, combine));
  if (!item) {
    // Nothing typed: all the records, in entry order, or the view as it is.
    record_view_beep();
    const int answer = ask_question_box(msgs_lookup("NullSrch"), {"Yes", "No"});
    if (answer != 0) return Err::status(1);
    return dbview_reset_query(w);
  }
  // The type the menus chose says what becomes of the records found.
  const int32_t type = search_run_type(w);
  if (search_type_acts(type)) return search_run_action(w, item, type);
  if (type == kItemKindJoin) cat_item_set_kind(item, type);
  cat_item_set_modified(item, true);
  TableDesc* view = nullptr;
  Err e = cat_query_open_view(item, &view);
  if (e) return cat_query_discard(item, e);
  bool found = false;
  e = any_record(view, &found);
  if (e) return cat_query_discard(item, cat_query_release(item, e));
  if (!found) {
    record_view_beep();
    const int answer = ask_question_box(msgs_lookup("NoCards"), {"Yes", "No", "Cancel"});
    // Another search: the view keeps its patterns, the query goes.
    if (answer != 1) return cat_query_discard(item, cat_query_release(item, Err::status(1)));
  }
  QB_TRY(apply(w, item, view));
  // An update's records found, the update window takes their new values.
  return type == kItemKindUpdate && dbwin_is_window(w) ? dbview_update_begin(w) : Err();
}

Err dbview_run_sort(DocumentWindow* w, const std::vector<SortKey>& keys) {
  if (!w || !w->view) return Err();
  if (keys.empty()) {
    record_view_beep();
    const int answer = ask_question_box(msgs_lookup("NullSrch"), {"Yes", "No"});
    if (answer != 0) return Err::status(1);
    return dbview_reset_query(w);
  }
  DocumentViewData* v = w->view;
  // The active query's copy keeps its patterns; else a query on the table
  // (or on the stored query the layout shows).
  CatalogueItem* item = nullptr;
  if (const CatalogueItem* now = view_active_query(v)) {
    QB_TRY(cat_item_copy(&item, now));
    item->number = -1;
  } else {
    QB_TRY(view_query_item_create(v, &item));
  }
  Err e;
  if (item->select_list.list && catalogue_services().symlist_free)
    e = catalogue_services().symlist_free(&item->select_list.list, Err());
  // A key shown from a query's result sorts by the table's own field; on a
  // layout based on a stored query, by the query's result field, which is
  // what the sort reads (a group's total has no field of a table).
  const bool reads_query = layout_base_is_query(view_current_table(v));
  for (const SortKey& k : keys) {
    if (e) break;
    const FieldDesc* field = k.field && !reads_query ? field_base_field(k.field) : k.field;
    if (field) e = cat_sort_add_field(&item->select_list, field, k.descending ? 1 : 0);
  }
  if (e) return cat_query_discard(item, e);
  e = sort_and_apply(w, item);
  // Stopped with Escape: the window goes back to its records, in browse, as
  // they were before the sort (the escape still passes on, so that callers
  // do not take the stopped sort as done).
  if (error_is_escape(e) && dbwin_is_window(w) && w->view && dbwin_is_query_kind(w->view_kind))
    QB_TRY(dbwin_switch_show(w, -1));
  return e;
}

namespace {

constexpr int32_t kSortKind = 4;

// A frame's key as its text shows it: place 0 when unsorted.
SortKey key_of(LayoutObject* o, int32_t* place) {
  *place = 0;
  SortKey k;
  if (!o->field || !o->frame || o->frame->text.empty()) return k;
  const std::string& text = o->frame->text;
  *place = std::atoi(text.c_str());
  k.field = o->field;
  // The label after the place: compared whole, so "A-Z" is not read in "Z-A".
  const char* label = text.c_str();
  while (*label >= '0' && *label <= '9') ++label;
  while (*label == ' ') ++label;
  k.descending = std::strcmp(label, sort_direction_label(field_value_type(o->field), true)) == 0;
  return k;
}

Err show_key(DocumentWindow* w, LayoutObject* o, int32_t place, bool descending) {
  char text[32];
  sort_key_text(place, field_value_type(o->field), place > 0, descending, text, sizeof text);
  return frame_update_if_changed(o->frame, kValueText, text, long(std::strlen(text)), uint32_t(w->handle));
}

template <class Visit>
Err each_bound(DocumentWindow* w, Visit visit) {
  for (WindowRecord* r = w->view->first_chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if (o->field && o->frame) QB_TRY(visit(o));
  return Err();
}

}  // namespace

Err dbview_sort_begin(DocumentWindow* w) {
  return dbview_begin_empty(w, kSortKind);
}

Err sort_view_click(DocumentWindow* w, LayoutObject* o) {
  if (!w || !w->view || !o || !o->field || !o->frame || w->view_kind != kSortKind) return Err();
  int32_t place = 0, highest = 0;
  const SortKey k = key_of(o, &place);
  QB_TRY(each_bound(w, [&](LayoutObject* other) {
    int32_t p = 0;
    key_of(other, &p);
    highest = std::max(highest, p);
    return Err();
  }));
  if (place == 0) return show_key(w, o, highest + 1, false);
  if (!k.descending) return show_key(w, o, place, true);
  // Unsorted again: the keys after it move up one place.
  QB_TRY(show_key(w, o, 0, false));
  return each_bound(w, [&](LayoutObject* other) {
    int32_t p = 0;
    const SortKey ok = key_of(other, &p);
    return p > place ? show_key(w, other, p - 1, ok.descending) : Err();
  });
}

namespace {

// A frame's place when its text is a sort key exactly as show_key writes
// it (a record's value still shown, such as "42", is none), else 0.
int32_t strict_place(LayoutObject* o, bool* descending) {
  const std::string& text = o->frame->text;
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits > 6) return 0;
  for (bool down : {false, true}) {
    char shown[32];
    const int32_t place = std::atoi(text.c_str());
    sort_key_text(place, field_value_type(o->field), true, down, shown, sizeof shown);
    if (place > 0 && text == shown) {
      *descending = down;
      return place;
    }
  }
  return 0;
}

}  // namespace

Err sort_view_marking_refresh(WindowRecord* record) {
  DocumentWindow* w = record ? dbwin_find_showing_table(record->head ? record->head : record) : nullptr;
  if (!w || !w->view || w->view_kind != kSortKind) return Err();
  struct Placed {
    int32_t place;
    LayoutObject* object;
    bool descending;
  };
  std::vector<Placed> keys;
  QB_TRY(each_bound(w, [&](LayoutObject* o) {
    bool down = false;
    if (const int32_t p = strict_place(o, &down)) keys.push_back({p, o, down});
    return Err();
  }));
  std::stable_sort(keys.begin(), keys.end(), [](const Placed& a, const Placed& b) { return a.place < b.place; });
  int32_t place = 0;
  for (const Placed& k : keys) QB_TRY(show_key(w, k.object, ++place, k.descending));
  return Err();
}

std::vector<SortKey> sort_view_keys(DocumentWindow* w) {
  std::vector<std::pair<int32_t, SortKey>> placed;
  if (w && w->view)
    each_bound(w, [&](LayoutObject* o) {
      int32_t p = 0;
      const SortKey k = key_of(o, &p);
      if (p > 0) placed.emplace_back(p, k);
      return Err();
    }).ignore();
  std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<SortKey> keys;
  for (const auto& [p, k] : placed) keys.push_back(k);
  return keys;
}

std::vector<MarkedSortKey> sort_view_marked(DocumentWindow* w) {
  std::vector<MarkedSortKey> out;
  for (const SortKey& k : sort_view_keys(w)) {
    const char* name = field_name(k.field);
    out.push_back({k.field->id, name ? name : "", k.descending});
  }
  return out;
}

Err sort_view_show_marked(DocumentWindow* w, const std::vector<MarkedSortKey>& keys) {
  if (!w || !w->view || w->view_kind != kSortKind) return Err();
  int32_t place = 0;
  for (const MarkedSortKey& k : keys) {
    LayoutObject* shown = nullptr;
    QB_TRY(each_bound(w, [&](LayoutObject* o) {
      const char* name = field_name(o->field);
      if (!shown && o->field->id == k.field_id && k.name == (name ? name : "")) shown = o;
      return Err();
    }));
    if (shown) QB_TRY(show_key(w, shown, ++place, k.descending));
  }
  return Err();
}

Err dbview_apply_sort(DocumentWindow* w) {
  // The sort view opened on the table's key stores it instead.
  if (sort_view_edits_table_key(w)) return dbview_store_sort_keys(w, sort_view_keys(w));
  // Opened for a new ordering, it stores the ordering and keeps its rows.
  if (sort_view_makes_index(w)) return dbview_apply_new_index(w, sort_view_keys(w));
  return dbview_run_sort(w, sort_view_keys(w));
}

}  // namespace qb::recordviews

#include "recordviews/queries/new_index.h"

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_operations.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/queries/query_toolbox.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_titles.h"
#include "fields/field_desc.h"
#include "host/text/messages.h"
#include "host/services/upcalls.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/queries/stored_query_views.h"
#include "storage/cursors/record_cursor.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

constexpr int32_t kIndexSortKind = 4, kEditsNewIndex = -5;

CatalogueItem* pending_index_of(const DocumentViewData* v) {
  return v ? static_cast<CatalogueItem*>(v->pending_index) : nullptr;
}

// The view's new ordering: the active query's conditions (a copy without
// its name and number), else every record of the table; it keeps its
// result and starts unchanged.
Err new_index_item(DocumentViewData* v, CatalogueItem** out) {
  *out = nullptr;
  TableDesc* table = view_current_table_def(v);
  if (!table || !v->database) return err_make(1, "ErNoDB");
  CatalogueItem* item = nullptr;
  if (const CatalogueItem* active = view_active_query(v)) {
    QB_TRY(cat_item_copy(&item, active));
  } else {
    QB_TRY(cat_item_create(&item, v->database, table, -1, -1, nullptr));
    item->table = table->table_number;
  }
  item->number = -1;
  // The kept rows go to a table given when it is first run.
  item->index_slot = -1;
  Err e = cat_item_set_name(item, "");
  if (e) return cat_query_discard(item, e);
  cat_item_set_flag1(item, true);
  cat_item_set_modified(item, false);
  *out = item;
  return Err();
}

// The keys (a query's fields sort by their tables' own) become the item's
// order, in place of any it had.
Err new_index_set_order(CatalogueItem* item, const std::vector<SortKey>& keys) {
  if (item->select_list.list && catalogue_services().symlist_free)
    QB_TRY(catalogue_services().symlist_free(&item->select_list.list, Err()));
  for (const SortKey& k : keys)
    if (const FieldDesc* field = k.field ? field_base_field(k.field) : nullptr)
      QB_TRY(cat_sort_add_field(&item->select_list, field, k.descending ? 1 : 0));
  return Err();
}

// The stored ordering's rows filled into its kept table: the live item is
// opened and read to its last row.
Err new_index_fill_kept(DatabaseCatalogue* c, int32_t number) {
  CatalogueItem* live = cat_find_item_by_number(c, number);
  if (!live) return Err();
  TableDesc* view = nullptr;
  QB_TRY(cat_query_open_view(live, &view));
  RecordCursor* cursor = nullptr;
  Err e = cursor_open_on_table(view, nullptr, kLockNone, kCursorKindMainView, &cursor);
  if (!e) {
    int32_t position = kMoveLast, count = 0, record = 0;
    e = cursor_locate(cursor, &position, &count, &record);
    e = cursor_close(cursor, std::move(e));
  }
  return cat_query_release(live, std::move(e));
}

}  // namespace

bool sort_view_makes_index(const DocumentWindow* w) {
  return w && w->view && w->view_kind == kIndexSortKind && w->view->sort_edits_key == kEditsNewIndex;
}

void dbview_new_index_drop(DocumentViewData* v) {
  CatalogueItem* item = pending_index_of(v);
  if (!item) return;
  v->pending_index = nullptr;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (w->current_item == item) w->current_item = nullptr;
  cat_query_discard(item, Err()).ignore();
}

Err dbview_new_index_begin(DocumentWindow* w) {
  if (!w || !w->view) return Err();
  DocumentViewData* v = w->view;
  dbview_new_index_drop(v);
  CatalogueItem* item = nullptr;
  QB_TRY(new_index_item(v, &item));
  v->pending_index = item;
  // The toolbox names the query the window builds.
  w->current_item = item;
  Err e = dbview_sort_begin(w);
  if (!dbwin_is_window(w) || w->view != v) return e;
  if (e || w->view_kind != kIndexSortKind) {
    dbview_new_index_drop(v);
    return e;
  }
  v->sort_edits_key = kEditsNewIndex;
  return dbwin_toolbox_icons(w);
}

Err dbview_apply_new_index(DocumentWindow* w, const std::vector<SortKey>& keys) {
  if (!sort_view_makes_index(w)) return Err();
  DocumentViewData* v = w->view;
  if (keys.empty()) {
    // Nothing to order by: every record in entry order, or the view as is.
    record_view_beep();
    if (ask_question_box(msgs_lookup("NullSrch"), {"Yes", "No"}) != 0) return Err::status(1);
    dbview_new_index_drop(v);
    v->sort_edits_key = 0;
    return dbview_reset_query(w);
  }
  CatalogueItem* item = pending_index_of(v);
  if (!item) {
    QB_TRY(new_index_item(v, &item));
    v->pending_index = item;
  }
  w->current_item = item;
  // A name typed into the toolbox is the query's.
  QB_TRY(dbwin_toolbox_name_check(w));
  QB_TRY(dbwin_toolbox_rename(w));
  if (!dbwin_is_window(w) || w->view != v || pending_index_of(v) != item) return Err();
  QB_TRY(new_index_set_order(item, keys));
  cat_item_set_modified(item, true);
  const char* name = cat_item_name(item);
  if (!name || !*name) return err_make(1, "ErQuNoName");
  DatabaseCatalogue* c = v->database;
  if (!c) return err_make(1, "ErNoDB");
  if (v->read_only || cat_file_read_only(c)) return err_make(0, "ReadOnlyQ");
  Err e = cat_store_query(c, item, 0, v->file_name[0] ? 1 : 0, true);
  if (e) {
    // Not stored: the next Apply stores it afresh.
    if (!cat_find_item_by_number(c, item->number)) item->number = -1;
    cat_item_set_modified(item, true);
    return e;
  }
  const int32_t number = item->number;
  dbview_new_index_drop(v);
  v->sort_edits_key = 0;
  QB_TRY(dbwin_titles_refresh(v));
  // Rows that could not be kept now are filled by the ordering's next
  // reader; the window shows them all the same.
  Err filled = new_index_fill_kept(c, number);
  Err shown = dbview_show_stored_query(w, number);
  if (filled) return filled;
  return shown;
}

}  // namespace qb::recordviews

#include "recordviews/queries/sort_key_store.h"

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_state.h"
#include "fields/field_desc.h"
#include "recordviews/frames/frame_binding.h"
#include "storage/tables/table_rekey.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

constexpr int32_t kKeySortKind = 4, kEditsPrimaryKey = -3, kEditsClusteringKey = -4;

// Frames bound to a field the new key took out of the table (the surrogate
// of a key made unique) are bound again, to nothing: every layout of the
// database that is loaded, and the view's own frames.
void rebind_layouts(DocumentViewData* v, TableDesc* table) {
  frames_bind_fields(v->first_chain, table, true);
  if (!v->database) return;
  for (LayoutEntry* e = v->database->layouts; e; e = e->next)
    if (e->chain && e->table == table->table_number)
      frames_bind_fields(static_cast<WindowRecord*>(e->chain), table, true);
}

}  // namespace

bool sort_view_edits_table_key(const DocumentWindow* w) {
  if (!w || !w->view || w->view_kind != kKeySortKind) return false;
  return w->view->sort_edits_key == kEditsPrimaryKey || w->view->sort_edits_key == kEditsClusteringKey;
}

Err dbview_store_sort_keys(DocumentWindow* w, const std::vector<SortKey>& keys) {
  if (!sort_view_edits_table_key(w)) return Err();
  DocumentViewData* v = w->view;
  const bool primary = v->sort_edits_key == kEditsPrimaryKey;
  TableDesc* table = view_current_table_def(v);
  if (!table || !table->real_table) return err_make(0, primary ? "ErPKNotAvail" : "ErNoCl");
  if (v->read_only) return err_make(1, "ReadOnly");
  std::vector<RekeyField> fields;
  for (const SortKey& k : keys) {
    FieldDesc* f = k.field ? field_base_field(k.field) : nullptr;
    // A key shown from another table of a query is not this table's.
    if (!f || f->owner != table) return err_make(0, primary ? "ErPKNotAvail" : "ErNoCl");
    fields.push_back({f, k.descending});
  }
  QB_TRY(dbwin_store_edited_record_default(w));
  if (!dbwin_is_window(w) || w->view != v) return Err();
  // No cursor reads the table while its tree is built anew.
  QB_TRY(dbview_release_active(v, Err()));
  QB_TRY(table_rekey(table, fields, primary, [&] { rebind_layouts(v, table); }));
  v->sort_edits_key = 0;
  return dbview_reset_query(w);
}

}  // namespace qb::recordviews

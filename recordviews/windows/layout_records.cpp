#include "recordviews/windows/layout_records.h"

#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/views/window_chain.h"
#include "layouts/model/layout_object.h"
#include "storage/system/catalogue_loading.h"
#include "storage/files/open_files.h"
#include "dbwindows/passwords/passwd_prompt.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

// The first real table's number, for a "Dummy" layout (-1 for none).
int32_t first_table_number(DatabaseCatalogue* c) {
  TableDesc* t = cat_next_real_table(c, nullptr);
  return t ? tabledesc_number(t) : -1;
}

Err build_chain(LayoutRecordRef* ref) {
  const CatalogueServices& s = catalogue_services();
  if (!s.build_chain) return err_make(0, "NoLayouts");
  DatabaseCatalogue* c = ref->database->catalogue;
  TableDesc* fields = cat_find_table(c, ref->layout->table);
  if (!fields && ref->layout->table >= 0) {
    // The layout's table cannot be had: told, and the layout shows none.
    err_report(err_make(1, "ErNoFlds1")).ignore();
    ref->layout->table = -1;
  }
  WindowChain* chain = nullptr;
  QB_TRY(s.build_chain(ref->layout, fields, c, &chain));
  ref->chain = static_cast<WindowRecord*>(chain);
  return Err();
}

}  // namespace

Err layout_record_load(const char* path, int32_t file_type, int32_t number, uint32_t options, LayoutRecordRef* ref) {
  *ref = LayoutRecordRef();
  const PasswordPromptFor asking(path);
  QB_TRY(dbfile_open_ex(&ref->database, path, kKindAny, file_type, !file_type_is_database(file_type), false));
  DatabaseCatalogue* c = ref->database->catalogue;
  // The layouts are loaded, and the user's access with them, before one
  // is looked for.
  Err e = dbfile_ensure_loaded(ref->database, false);
  if (!e) e = dbfile_find_record(ref->database, uint32_t(number < 0 ? 0 : number), &ref->layout);
  if (!e && !ref->layout) {
    e = cat_layout_new(c, first_table_number(c), -1, "Dummy", &ref->layout);
    ref->dummy = !e;
  }
  if (!e && ref->layout) ref->mask = ref->layout->mask;
  if (!e && (options & kRecordLoadChain)) e = build_chain(ref);
  return e ? record_ref_release(ref, e) : Err();
}

Err layout_record_load_any(const char* path, int32_t file_type, int32_t number, uint32_t options,
                           LayoutRecordRef* ref) {
  return layout_record_load(path, file_type, number, options, ref);
}

Err record_ref_release(LayoutRecordRef* ref, Err pending) {
  if (ref->chain) pending = dbwin_delete_chain(ref->chain, std::move(pending));
  if (ref->dummy && ref->database) {
    // The entry added for the load goes, wherever it now lies in the list.
    for (LayoutEntry** link = &ref->database->catalogue->layouts; *link; link = &(*link)->next)
      if (*link == ref->layout) {
        pending = cat_layout_free(link, std::move(pending));
        break;
      }
  }
  if (ref->database) pending = dbfile_close(ref->database, std::move(pending));
  *ref = LayoutRecordRef();
  return pending;
}

}  // namespace qb::recordviews

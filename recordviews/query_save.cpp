#include "recordviews/query_save.h"

#include <cctype>
#include <string>

#include "catalogue/catalogue_item.h"
#include "catalogue/query_operations.h"
#include "dbwindows/document_window.h"
#include "dbwindows/window_titles.h"
#include "recordviews/field_editor.h"
#include "recordviews/search_run.h"

namespace {

constexpr int32_t kRelationships = 0x30000;

bool named(const CatalogueItem* item) {
  const char* name = cat_item_name(item);
  return name && *name;
}

// The item stored (a stored query, the catalogue row written).
Err store(DocumentWindow* w, CatalogueItem* item) {
  DatabaseCatalogue* c = w->view->database;
  const int commit = w->view->file_name[0] ? 1 : 0;
  QB_TRY(cat_store_query(c, item, 0, commit, true));
  return dbwin_titles_refresh(w->view);
}

// The item in hand, after the edit under way was kept; null without one.
Err active(DocumentWindow* w, CatalogueItem** out) {
  *out = nullptr;
  if (!w || !w->view) return Err();
  QB_TRY(texted_commit_pending(w));
  *out = view_active_query(w->view);
  return Err();
}

// The name's stem: cut at the first digit, or with a space added.
std::string stem_of(const char* name) {
  std::string stem = name ? name : "";
  for (size_t i = 0; i < stem.size(); ++i)
    if (std::isdigit(static_cast<unsigned char>(stem[i]))) return stem.substr(0, i);
  return stem + " ";
}

}  // namespace

Err view_query_save(DocumentWindow* w, bool must_be_named) {
  CatalogueItem* item = nullptr;
  QB_TRY(active(w, &item));
  if (!item) return Err();
  if (item->number != kRelationships) {
    const bool needs_name = must_be_named || (item->flags & (kItemKeepsIndex | kItemUnique));
    if (needs_name && !named(item) && cat_item_is_modified(item)) return err_make(1, "ErQuNoName");
  }
  return store(w, item);
}

Err view_query_save_as_copy(DocumentWindow* w) {
  CatalogueItem* item = nullptr;
  QB_TRY(active(w, &item));
  if (!item) return Err();
  const std::string stem = stem_of(cat_item_name(item));
  // A copy: a new number when stored.
  item->number = -1;
  QB_TRY(cat_query_unique_name(item, stem.c_str()));
  cat_item_set_modified(item, true);
  return store(w, item);
}

Err view_query_save_new(DocumentWindow* w) {
  CatalogueItem* item = nullptr;
  QB_TRY(active(w, &item));
  if (!item) return Err();
  item->number = -1;
  cat_item_set_modified(item, true);
  QB_TRY(store(w, item));
  // The view's working query goes on without a name.
  return cat_item_set_name(item, "");
}

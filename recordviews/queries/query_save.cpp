#include "recordviews/queries/query_save.h"

#include <cctype>
#include <string>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/queries/query_operations.h"
#include "dbwindows/queries/join_window.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/window_titles.h"
#include "desktop/core/wimp_calls.h"
#include "recordviews/windows/window_service_calls.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/queries/search_run.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

constexpr int32_t kRelationships = 0x30000;
// The query views whose own button runs what they hold: sort, search,
// update and SQL.
// The tables view (8) applies its tables and joins the same way, so that
// a query drawn there and named is stored, not dropped without a word.
constexpr int32_t kFirstEditedKind = 4, kLastEditedKind = 8;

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

namespace {

// What is typed in the toolbox's name field; empty without a toolbox.
std::string toolbox_name(const DocumentWindow* w) {
  const WindowHandle toolbox = w->panes[kPaneToolbox].pane;
  const char* typed = toolbox && dbwin_is_query_kind(w->view_kind) ? wimp_get_icon_text(toolbox, 1) : nullptr;
  return typed ? typed : "";
}

// The query gets the name typed for it (an empty field leaves it alone).
Err take_name(CatalogueItem* item, const std::string& typed) {
  if (!item || typed.empty()) return Err();
  const char* name = cat_item_name(item);
  if (typed == (name ? name : "")) return Err();
  QB_TRY(cat_item_rename(item, typed.c_str()));
  cat_item_set_modified(item, true);
  return Err();
}

}  // namespace

Err dbview_query_manage(DocumentWindow* w, int32_t operation) {
  if (!w || !w->view) return Err();
  const std::string typed = toolbox_name(w);
  QB_TRY(texted_commit_pending(w));
  // The query views' own button (Sort now, Search, Update, Run, Apply)
  // makes what the view holds the query in force, and shows its records.
  if (w->view_kind >= kFirstEditedKind && w->view_kind <= kLastEditedKind) {
    QB_TRY(dbview_query_action(w, 0));
    if (!dbwin_is_window(w) || !w->view) return Err();
  }
  CatalogueItem* item = view_active_query(w->view);
  if (!item) return Err();
  QB_TRY(take_name(item, typed));
  bool stored = true;
  switch (operation) {
    case 3:
      if (!named(item)) return Err();
      QB_TRY(view_query_save(w, true));
      break;
    case 4: QB_TRY(view_query_save_as_copy(w)); break;
    case 5:
      if (!named(item)) return err_make(1, "ErQuNoName");
      QB_TRY(view_query_save_new(w));
      break;
    default: stored = false; break;
  }
  // What was stored is what the tables view's Cancel now goes back to.
  if (stored && dbwin_is_window(w) && w->view_kind == 8) joinwin_keep_definition(w);
  // Storing the query writes the file its records are read from: a fill of
  // them still under way would stop there ("RunChanged") with the rows
  // found so far.  The window reads them afresh.
  if (!stored || !dbwin_is_window(w) || !w->view || !w->view->cursor || !dbwin_is_browse_kind(w->view_kind))
    return Err();
  QB_TRY(dbwin_view_cursor_close(w->view, Err()));
  return dbwin_refresh(w, kMoveFirst);
}

Err dbview_refresh_query(DocumentWindow* w) {
  if (!w || !w->view || !w->view->rename_pending) return Err();
  w->view->rename_pending = 0;
  CatalogueItem* item = w->current_item ? w->current_item : view_active_query(w->view);
  QB_TRY(take_name(item, toolbox_name(w)));
  return dbwin_titles_refresh(w->view);
}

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

}  // namespace qb::recordviews

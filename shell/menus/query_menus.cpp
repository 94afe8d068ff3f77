#include "shell/menus/query_menus.h"

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_operations.h"
#include "dbwindows/views/document_window.h"
#include "desktop/core/dynamic_menu.h"
#include "desktop/core/menus.h"
#include "host/text/messages.h"
#include "recordviews/queries/search_run.h"
#include "recordviews/queries/stored_query_views.h"
#include "shell/menus/command_names.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

// Queries, not tables, of any kind.
constexpr uint32_t kQueriesOnly = 0x8;

// The list of the menus: there is one set of menus, so one list.
struct QueryLists {
  DynamicMenu* menu = nullptr;
  std::vector<int32_t> numbers;
  const DatabaseCatalogue* database = nullptr;  // the catalogue the list was made from
  std::vector<QueryMenuEntry> shown;            // what the list shows now
  uint64_t signature = 0;                       // of the catalogue it was made from
};

QueryLists& query_lists() {
  static QueryLists l;
  return l;
}

void splice_query_lists(uint32_t block) {
  for (const char* name : {"QueryList", "QueryView"}) {
    const int32_t entry = command_name_find(name);
    if (entry >= 0) menu_set_kind3(entry, block);
  }
}

// A cheap summary of what the list is made of (the items' numbers, flags
// and names, and the query the window shows), so that the menus opening
// and the idle passes make the list again only when it could differ.
uint64_t signature_of(const DatabaseCatalogue* database, const CatalogueItem* current) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  mix(reinterpret_cast<uintptr_t>(database));
  mix(current ? uint32_t(current->number) : 0xFFFFFFFFu);
  mix(current ? current->flags : 0);
  for (const CatalogueItem* i = database ? database->items : nullptr; i; i = i->next) {
    mix(uint32_t(i->number));
    mix(i->flags);
    for (const char* p = cat_item_name(i); p && *p; ++p) mix(static_cast<unsigned char>(*p));
    mix(0x100);
  }
  return h;
}

bool same(const std::vector<QueryMenuEntry>& a, const std::vector<QueryMenuEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].text != b[i].text || a[i].ticked != b[i].ticked || a[i].number != b[i].number) return false;
  return true;
}

}  // namespace

Err query_menus_install(DocumentWindow* window, bool* changed) {
  QueryLists& l = query_lists();
  if (changed) *changed = false;
  DocumentViewData* view = window ? window->view : nullptr;
  DatabaseCatalogue* database = view ? view->database : nullptr;
  const CatalogueItem* current = view ? view_active_query(view) : nullptr;
  const uint64_t signature = signature_of(database, current);
  if (signature == l.signature) {
    // The entry table may have been made again meanwhile.
    splice_query_lists(!l.shown.empty() && l.menu ? menu_block_word(l.menu) : 0);
    return Err();
  }
  std::vector<QueryMenuEntry> entries;
  if (database) entries = cat_query_menu_entries(database, current, kQueriesOnly, -1);
  if (changed) *changed = !same(entries, l.shown);
  l.database = entries.empty() ? nullptr : view->database;
  l.numbers.clear();
  for (const QueryMenuEntry& e : entries) l.numbers.push_back(e.number);
  if (entries.empty()) {
    l.shown.clear();
    l.signature = signature;
    splice_query_lists(0);
    return Err();
  }
  // The same list again keeps its block, so an open menu bar keeps its
  // items.
  if (l.menu && menu_block_or_null(l.menu) && same(entries, l.shown)) {
    splice_query_lists(menu_block_word(l.menu));
    return Err();
  }
  l.shown.clear();
  // A list that could not be made is made again next time.
  l.signature = 0;
  if (!l.menu) QB_TRY(menu_new(&l.menu));
  const std::string title = msgs_lookup("QuMenu");
  for (int build = 0; build < 2; ++build) {
    QB_TRY(menu_begin(l.menu, title.c_str(), build));
    for (const QueryMenuEntry& e : entries)
      QB_TRY(menu_add_item(l.menu, e.text.c_str(), e.ticked ? menublock::kTicked : 0, 0, build));
  }
  l.shown = std::move(entries);
  l.signature = signature;
  splice_query_lists(menu_block_word(l.menu));
  return Err();
}

Err query_menus_choose(DocumentWindow* window, const int32_t* path, bool edit) {
  const QueryLists& l = query_lists();
  if (!path || path[0] < 0 || size_t(path[0]) >= l.numbers.size()) return Err();
  DocumentViewData* view = window ? window->view : nullptr;
  // Only the window whose list it is.
  if (!view || !view->database || view->database != l.database) return Err();
  const int32_t number = l.numbers[size_t(path[0])];
  return edit ? dbview_edit_stored_query(window, number) : dbview_show_stored_query(window, number);
}

int32_t query_menus_count() { return int32_t(query_lists().numbers.size()); }

int32_t query_menus_number(int32_t index) {
  const QueryLists& l = query_lists();
  return index >= 0 && size_t(index) < l.numbers.size() ? l.numbers[size_t(index)] : -1;
}

}  // namespace qb::shell

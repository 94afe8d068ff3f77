/*
 * Keeps five menu lists, one record each in a static array, and splices each list's menu block
 * into the entry it takes the place of. list_menu_install gathers items from the window's
 * database, keeps or rebuilds the dynamic menu, and records the window and database it worked for.
 * The lookups below turn an index into a stored key, and the key into a layout or field of the
 * database as it is now. They find nothing unless the list was last installed for that same window
 * and database.
 */
#include "shell/menus/list_menus.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/field_menus.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/queries/query_operations.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_state.h"
#include "desktop/core/dynamic_menu.h"
#include "desktop/core/menus.h"
#include "fields/field_desc.h"
#include "host/text/messages.h"
#include "shell/menus/command_names.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

// Equality takes in the key as well as text and tick: list_menu_install keeps the old items when
// the new ones are equal, so two lists with the same names but other numbers must count as
// different.
struct Item {
  std::string text;
  bool ticked = false;
  // A catalogue number, a field id or, for a query's result, the column's place in the chain.
  int32_t key = -1;
  bool operator==(const Item& o) const { return text == o.text && ticked == o.ticked && key == o.key; }
};

// The menu is created by the first install that has items and then reused, even after an empty
// list, until list_menus_free. An index chosen in the menu is an index into shown.
struct List {
  DynamicMenu* menu = nullptr;
  std::vector<Item> shown;
  const DocumentWindow* window = nullptr;  // the window the list was made for
  const DatabaseCatalogue* database = nullptr;  // and its database
  uint64_t signature = 0;                       // of the layouts it was made from
};

// The ListMenu value is the index, so a new value needs a larger array here besides its cases in
// where_of and list_menu_install.
std::array<List, 5>& lists() {
  static std::array<List, 5> l;
  return l;
}

List& list_of(ListMenu which) { return lists()[static_cast<size_t>(which)]; }

// The entry a list takes the place of, and its menu's title token.
struct Where {
  const char* entry;
  const char* title;
};
Where where_of(ListMenu which) {
  switch (which) {
    case ListMenu::kLayouts: return {"View2", "Layouts"};
    case ListMenu::kTables: return {"EdBaseT", "LstTables"};
    case ListMenu::kQueries: return {"EdBaseQ", "LstQueries"};
    case ListMenu::kAttachFields: return {"FldList", "FldAttach"};
    case ListMenu::kAddFields: return {"Fields", "Fields2"};
  }
  return {"", ""};
}

// The layouts in their order (then by number), the current one ticked.  A
// layout without a name (one made by an import) is listed by its place,
// "Layout 2", rather than left out or shown as the list's placeholder.
std::vector<Item> layouts_of(const DocumentViewData* view) {
  std::vector<const LayoutEntry*> entries;
  for (const LayoutEntry* e = view->database ? cat_first_layout(view->database) : nullptr; e; e = cat_next_layout(e))
    entries.push_back(e);
  // The number decides only between equal orders: layouts with order and number (1, 4), (1, 2),
  // (0, 9) come out as numbers 9, 2, 4.
  std::stable_sort(entries.begin(), entries.end(), [](const LayoutEntry* a, const LayoutEntry* b) {
    return cat_layout_order(a) != cat_layout_order(b) ? cat_layout_order(a) < cat_layout_order(b)
                                                      : cat_layout_number(a) < cat_layout_number(b);
  });
  const LayoutEntry* current = view_current_layout(view);
  std::vector<Item> items;
  items.reserve(entries.size());
  // The key is the number and not the entry's address, so a layout that has gone by the time of
  // the choice is simply not found.
  for (const LayoutEntry* e : entries) items.push_back(Item{cat_layout_shown_name(e), e == current, cat_layout_number(e)});
  return items;
}

// A cheap summary of what the layouts' list is made of, so that idle
// passes make it again only when it could differ.
uint64_t layouts_signature(const DocumentViewData* view) {
  uint64_t h = 1469598103934665603ull;
  // Each value is xored in before the multiplication, so the order in which values are mixed
  // counts too.
  auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  mix(reinterpret_cast<uintptr_t>(view ? view->database : nullptr));
  // The current layout is part of the summary because it decides which item is ticked.
  mix(reinterpret_cast<uintptr_t>(view ? view_current_layout(view) : nullptr));
  for (const LayoutEntry* e = view && view->database ? cat_first_layout(view->database) : nullptr; e;
       e = cat_next_layout(e)) {
    mix(static_cast<uint32_t>(cat_layout_number(e)));
    mix(static_cast<uint32_t>(cat_layout_order(e)));
    for (const char* p = cat_layout_name(e); p && *p; ++p) mix(static_cast<unsigned char>(*p));
    // Ends the name with a value that no single byte can have, which keeps its last letters apart
    // from the next layout's number.
    mix(0x100);
  }
  return h;
}

std::vector<Item> items_of(const DocumentViewData* view, uint32_t filter) {
  std::vector<Item> items;
  if (!view->database) return items;
  const int32_t table = view_current_table(view);
  // A negative table number means there is nothing to look up; the entries are then asked for with
  // no current item.
  const CatalogueItem* current = table >= 0 ? cat_find_item_by_number(view->database, table) : nullptr;
  for (const QueryMenuEntry& e : cat_query_menu_entries(view->database, current, filter, -1))
    items.push_back(Item{e.text, e.ticked, e.number});
  return items;
}

std::vector<Item> fields_of(const DocumentViewData* view) {
  std::vector<Item> items;
  const TableDesc* table = view_current_table_def(view);
  // A layout based on a query lists every column of its result: none is a
  // stored field of its own.
  // Its columns carry no ids: each is known by its place.
  const bool result = table && table->query;
  int32_t place = 0;
  // The place also advances over skipped fields, so it stays the position in the whole chain: when
  // the second of three columns is left out, the third still gets key 2, which is what
  // list_menu_field counts to.
  for (const FieldDesc* f = table ? table->fields : nullptr; f; f = f->next, ++place) {
    const char* name = field_name(f);
    const bool listable = result ? !(f->flags & kFieldSurrogate) : field_is_listable(f);
    if (!listable || field_is_aggregate_carrier(f) || !name) continue;
    items.push_back(Item{name, false, result ? place : static_cast<int32_t>(f->id)});
  }
  return items;
}

// A block of 0 takes the list away from the entry. An entry name that is not found is passed over.
void splice(ListMenu which, uint32_t block) {
  const int32_t entry = command_name_find(where_of(which).entry);
  if (entry >= 0) menu_set_kind3(entry, block);
}

// The database is compared too, so a window that has changed its database since the install gets
// no match. The test for a negative index has to precede the cast to size_t.
bool chosen(const List& l, const DocumentWindow* w, int32_t index) {
  return w && w->view && l.window == w && l.database == w->view->database && index >= 0 &&
         size_t(index) < l.shown.size();
}

}  // namespace

Err list_menu_install(ListMenu which, DocumentWindow* w, int32_t* count, bool* changed) {
  List& l = list_of(which);
  if (changed) *changed = false;
  const DocumentViewData* view = w ? w->view : nullptr;
  uint64_t signature = 0;
  if (which == ListMenu::kLayouts) {
    signature = layouts_signature(view);
    // Nothing the layouts' list depends on has changed, so gathering, sorting and comparing are
    // skipped; *changed stays false.
    if (signature == l.signature && w == l.window) {
      if (count) *count = static_cast<int32_t>(l.shown.size());
      // The entry is set again even so. An empty list needs 0 here, since a menu from an earlier,
      // longer list may still exist.
      splice(which, !l.shown.empty() && l.menu ? menu_block_word(l.menu) : 0);
      return Err();
    }
  }
  std::vector<Item> items;
  if (view) {
    switch (which) {
      case ListMenu::kLayouts: items = layouts_of(view); break;
      case ListMenu::kTables: items = items_of(view, 0x4); break;
      case ListMenu::kQueries: items = items_of(view, 0x8); break;
      case ListMenu::kAttachFields:
      case ListMenu::kAddFields: items = fields_of(view); break;
    }
  }
  if (count) *count = static_cast<int32_t>(items.size());
  // Has to be compared before shown is cleared or replaced below.
  if (changed) *changed = items != l.shown;
  l.window = w;
  l.database = view ? view->database : nullptr;
  l.signature = 0;  // a list that could not be made is made again next time
  if (items.empty()) {
    l.shown.clear();
    l.signature = signature;
    splice(which, 0);
    return Err();
  }
  // The same items keep their menu.
  if (l.menu && menu_block_or_null(l.menu) && items == l.shown) {
    l.signature = signature;
    splice(which, menu_block_word(l.menu));
    return Err();
  }
  // Cleared before the rebuild, so that if a call below returns an error, an index finds nothing
  // instead of an item of the old list.
  l.shown.clear();
  if (!l.menu) QB_TRY(menu_new(&l.menu));
  const std::string title = msgs_lookup(where_of(which).title);
  for (int build = 0; build < 2; ++build) {
    QB_TRY(menu_begin(l.menu, title.c_str(), build));
    for (const Item& i : items) QB_TRY(menu_add_item(l.menu, i.text.c_str(), i.ticked ? menublock::kTicked : 0, 0, build));
  }
  // Stored only when both passes have succeeded, in the order in which the items were added to the
  // menu.
  l.shown = std::move(items);
  l.signature = signature;
  splice(which, menu_block_word(l.menu));
  return Err();
}

int32_t list_menu_key(ListMenu which, const DocumentWindow* w, int32_t index) {
  const List& l = list_of(which);
  return chosen(l, w, index) ? l.shown[size_t(index)].key : -1;
}

LayoutEntry* list_menu_layout(const DocumentWindow* w, int32_t index) {
  const int32_t number = list_menu_key(ListMenu::kLayouts, w, index);
  // list_menu_key gives -1 for a null window, so the number must be tested before w->view is read.
  if (number < 0 || !w->view || !w->view->database) return nullptr;
  for (LayoutEntry* e = cat_first_layout(w->view->database); e; e = cat_next_layout(e))
    if (cat_layout_number(e) == number) return e;
  return nullptr;
}

FieldDesc* list_menu_field(ListMenu which, const DocumentWindow* w, int32_t index) {
  const int32_t id = list_menu_key(which, w, index);
  if (id < 0 || !w->view) return nullptr;
  TableDesc* table = view_current_table_def(w->view);
  // Must be the same test as in fields_of, because it decides whether the key is read as a place
  // or as a field id.
  const bool result = table && table->query;
  int32_t place = 0;
  for (FieldDesc* f = table ? table->fields : nullptr; f; f = f->next, ++place)
    if ((result ? place : static_cast<int32_t>(f->id)) == id) return f;
  return nullptr;
}

void list_menus_free() {
  for (size_t i = 0; i < lists().size(); ++i) {
    List& l = lists()[i];
    // An error here is dropped so that the remaining lists are still freed and their entries
    // cleared.
    if (l.menu) menu_delete(l.menu, Err()).ignore();
    l = List();
    splice(static_cast<ListMenu>(i), 0);
  }
}

}  // namespace qb::shell

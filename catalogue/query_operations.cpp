// Stand-in for the catalogue's operations on opened queries until the query planner exists.
#include "catalogue/query_operations.h"

#include "catalogue/catalogue_item.h"
#include "catalogue/table_list.h"

namespace {

constexpr int32_t kFirstQueryNumber = 0x10000;

// Adds one line to the call list: storing item 65536 gives "store 65536", and a null item is
// written as -1.
void record(const char* what, const CatalogueItem* item) {
  cat_query_calls().push_back(std::string(what) + " " + std::to_string(item ? item->number : -1));
}

}  // namespace

std::vector<std::string>& cat_query_calls() {
  static std::vector<std::string> calls;
  return calls;
}

int32_t cat_item_word2(const CatalogueItem* item) { return item ? item->live : 0; }

Err cat_store_query(DatabaseCatalogue*, CatalogueItem* item, int, int, bool) {
  record("store", item);
  return {};
}

Err cat_query_open_view(CatalogueItem* item, TableDesc** view_out) {
  record("open", item);
  *view_out = nullptr;
  // Checked after recording, so a null item still leaves "open -1" in the list.
  if (!item) return err_make(1, "ErNotImp", "Opening a query");
  // Numbers 0 to 0xFFFF are tables; 0x10000 and up, and an unnumbered -1, fall through to
  // "ErNotImp".
  if (item->number >= 0 && item->number < kFirstQueryNumber) {
    *view_out = cat_find_table(item->catalogue, item->number);
    return {};
  }
  return err_make(1, "ErNotImp", "Opening a query");
}

// Stored query definition blocks from a damaged file: read into a model of
// a small catalogue, and a block that reads must write back a block that
// reads to the same bytes again.
#include <cstdint>
#include <cstring>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_definition.h"
#include "catalogue/queries/query_model.h"
#include "catalogue/tables/table_list.h"

namespace {

// Builds one catalogue of two tables and a query item for the whole run. Each input first goes
// through the check, describe and several-tables calls, whose results are dropped. It is then read
// into a model and written back; if that works, the written block makes the same trip, and a
// refusal or any changed byte traps.
DatabaseCatalogue* g_catalogue = nullptr;
CatalogueItem* g_item = nullptr;

void make_catalogue() {
  if (cat_derive(nullptr, &g_catalogue)) __builtin_trap();
  for (const char* name : {"Orders", "Customers"}) {
    int32_t number = -1;
    if (cat_new_table(g_catalogue, name, &number)) __builtin_trap();
    TableDesc* t = cat_find_table(g_catalogue, number);
    // Ids restart for each table: Id, Name and Amount are 0x1000100 to 0x1000102 in both.
    uint32_t id = 0x1000100;
    for (const char* f : {"Id", "Name", "Amount"}) {
      FieldDesc* field = nullptr;
      if (fieldlist_append_new(t, &field) || field_set_name(field, f)) __builtin_trap();
      field->id = id++;
    }
    t->fields->flags |= kFieldKey;
  }
  if (cat_item_new(&g_item)) __builtin_trap();
  g_item->number = 0x10000;
  cat_item_link(g_catalogue, g_item);
}

// Each call makes its own model on the shared catalogue and item, and frees block and model on
// failure too. A definition written as zero bytes still returns true and leaves out untouched.
bool read_write(const char* data, long size, std::vector<uint8_t>* out) {
  QueryModel* model = nullptr;
  if (query_model_new(g_catalogue, g_item, &model)) __builtin_trap();
  bool back = false;
  Err e = query_read_definition(model, data, size, &back);
  FlexAnchor block;
  long length = 0;
  if (!e) e = query_write_definition(model, &block, &length);
  if (!e && length > 0) out->assign(block.bytes(), block.bytes() + length);
  flex_free(&block).ignore();
  query_free(&model, Err()).ignore();
  return !e;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cat_install_field_services();
  make_catalogue();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);  // exactly sized, so a read past it is caught
  const char* bytes = reinterpret_cast<const char*>(copy.data());
  const long length = static_cast<long>(copy.size());
  QueryDefinitionSummary summary;
  std::string text;
  query_definition_check(bytes, length, "fuzz", &summary).ignore();
  query_definition_describe(bytes, length, "fuzz", &text).ignore();
  query_definition_has_several_tables(bytes, length);
  std::vector<uint8_t> first, second;
  if (!read_write(bytes, length, &first)) return 0;
  if (!read_write(reinterpret_cast<const char*>(first.data()), static_cast<long>(first.size()), &second))
    __builtin_trap();
  // Compares the two written blocks, not the input, which may read well and yet be written back
  // differently.
  if (first != second) __builtin_trap();
  return 0;
}

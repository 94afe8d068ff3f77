// Database values: OpenDatabase and the methods 92 to 97.
#include <cstring>
#include <string>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_operations.h"
#include "language/compiler/expr_compile.h"
#include "language/scripts/querydef_object.h"
#include "language/scripts/script_objects_internal.h"
#include "language/vm/vm_run.h"
#include "storage/system/catalogue_loading.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"

namespace sobj {

namespace {

// The item classes First and Next walk: tables and other items, updatable
// or not.
constexpr uint32_t kEveryQueryClass = 15;

DatabaseHandle* handle_of(const ScriptValue& v) { return static_cast<DatabaseHandle*>(v.value.object); }

const char* database_name(DatabaseHandle* h) { return h && h->file ? h->file->name.c_str() : ""; }

Err open_database(VmRun& run, ScriptValue* name_value, ScriptValue* result) {
  std::string name;
  QB_TRY(text_of(run, name_value, &name));
  char canonical[kNameSize];
  QB_TRY(file_name_canonical(run_database(run), name.c_str(), canonical));
  DatabaseHandle* h = nullptr;
  QB_TRY(dbfile_open(&h, canonical, kKindAny));
  // Opened as a person opens it: a file with passwords asks for one, and
  // the script then has that user's rights to its records.
  if (Err e = dbfile_ensure_loaded(h, false)) return dbfile_close(h, std::move(e));
  set_object(result, kTypeDatabase, h);
  return {};
}

// An item numbered below 0x20000 that a script can see by name.
CatalogueItem* named_item(DatabaseCatalogue* c, const char* name) {
  CatalogueItem* item = cat_find_item_by_name(c, name);
  return item && item->number >= 0 && item->number <= 0x1FFFF ? item : nullptr;
}

Err create_querydef(VmRun& run, DatabaseHandle* h, ScriptValue* ops, ScriptValue* result) {
  std::string name, sql;
  bool user_syntax = false;
  QB_TRY(text_of(run, &ops[1], &name));
  QB_TRY(text_of(run, &ops[2], &sql));
  QB_TRY(boolean_of(run, &ops[3], &user_syntax));
  CatalogueItem* item = nullptr;
  QB_TRY(cat_item_create(&item, h->catalogue, nullptr, -1, -1, nullptr));
  Err e = cat_query_set_sql(item, user_syntax ? 3 : 2, sql);
  if (!e) e = cat_item_set_name(item, name.c_str());
  item->flags |= kItemChanged;
  if (!e) e = querydef_result(item, result);
  if (e) return cat_query_discard(item, e);
  // The new query is stored once, and read from then on.
  auto* q = static_cast<QueryDefObject*>(result->value.object);
  CatalogueItem* stored = nullptr;
  e = querydef_for_reading(q, &stored);
  if (e) {
    Err released = vm_slot_release(result, e);
    set_object(result, kTypeQueryDef, nullptr);
    return released;
  }
  return {};
}

Err delete_querydef(VmRun& run, DatabaseHandle* h, ScriptValue* name_value) {
  std::string name;
  QB_TRY(text_of(run, name_value, &name));
  CatalogueItem* item = named_item(h->catalogue, name.c_str());
  if (!item || cat_is_table_number(item->number)) return {};
  CatalogueItem* copy = nullptr;
  QB_TRY(cat_relations_query(h->catalogue, item->number, 2, &copy));
  Err e = cat_store_query(h->catalogue, copy, 1, 1, true);
  return cat_query_discard(copy, e);
}

}  // namespace

Err database_method(VmRun& run, uint32_t number, ScriptValue* ops, uint32_t count, ScriptValue* result,
                    bool* has_result) {
  if (number == 91) {
    *has_result = true;
    return open_database(run, &ops[0], result);
  }
  DatabaseHandle* h = handle_of(ops[0]);
  if (!h || !h->catalogue) return err_make(1, "ErNullObject");
  switch (number) {
    // The language's answer to Close is this refusal ("ErNotImp"), as it
    // is to its other forms that do nothing.
    case 92: return err_make(1, "ErNotImp", "<db>.Close");
    case 93:
      *has_result = true;
      return querydef_result(cat_next_item_in_order(h->catalogue, nullptr, kEveryQueryClass, -1), result);
    case 94: {
      auto* q = static_cast<QueryDefObject*>(ops[1].value.object);
      CatalogueItem* after = cat_find_item_by_number(q->catalogue, q->number);
      *has_result = true;
      if (!after) return querydef_result(nullptr, result);
      return querydef_result(cat_next_item_in_order(h->catalogue, after, kEveryQueryClass, -1), result);
    }
    case 95: {
      std::string name;
      QB_TRY(text_of(run, &ops[1], &name));
      CatalogueItem* item = named_item(h->catalogue, name.c_str());
      if (!item) return err_make(1, "ErBadQuery", database_name(h), name.c_str());
      *has_result = true;
      return querydef_result(item, result);
    }
    case 96:
      if (count < 4) return err_make(1, "ErVmStack");
      *has_result = true;
      return create_querydef(run, h, ops, result);
    case 97: return delete_querydef(run, h, &ops[1]);
    default: return err_make(1, "ErVmStack");
  }
}

}  // namespace sobj

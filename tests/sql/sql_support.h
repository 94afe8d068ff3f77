// A small catalogue made by code, and compiling SQL statements against it:
// the outcome as "TOKEN: text", or the printed tree, or the written text.
//
//   Customers  Id (key), Name, Region
//   Orders     Id (key), Customer, Quantity, Amount (Real), Placed (Date)
//   Lines      Id (key), Ord, Product, Price (Real)
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/tables/table_list.h"
#include "fields/field_desc.h"
#include "language/compiler/compile_context.h"
#include "language/scripts/language_services.h"
#include "sql/compiler/query_compile.h"
#include "sql/compiler/query_form.h"
#include "sql/compiler/query_part.h"
#include "sql/compiler/query_print.h"
#include "sql/statements/sql_text.h"

namespace sqltest {

struct FieldSpec {
  const char* name;
  FieldType type;
  uint32_t flags = 0;
};

inline std::string outcome(const Err& e) {
  if (e.is_error()) return std::string(e.token()) + ": " + e.text();
  return e ? "status " + std::to_string(e.status_code()) : "";
}

class SqlCatalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(cat_derive(nullptr, &cat_));
    table("Customers", {{"Id", kTypeInteger, kFieldKey}, {"Name", kTypeText}, {"Region", kTypeText}});
    table("Orders", {{"Id", kTypeInteger, kFieldKey},
                     {"Customer", kTypeInteger},
                     {"Quantity", kTypeInteger},
                     {"Amount", kTypeReal},
                     {"Placed", kTypeDate}});
    table("Lines", {{"Id", kTypeInteger, kFieldKey}, {"Ord", kTypeInteger}, {"Product", kTypeText}, {"Price", kTypeReal}});
  }
  void TearDown() override {
    Err e = cat_release(cat_, Err());
    EXPECT_FALSE(e) << e.text();
  }

  TableDesc* table(const char* name, const std::vector<FieldSpec>& fields) {
    int32_t number = -1;
    Err e = cat_new_table(cat_, name, &number);
    EXPECT_FALSE(e) << e.text();
    TableDesc* t = cat_find_table(cat_, number);
    for (const FieldSpec& spec : fields) {
      FieldDesc* f = nullptr;
      EXPECT_FALSE(fieldlist_append_new(t, &f));
      f->type = f->result_type = spec.type;
      f->flags |= spec.flags;
      EXPECT_FALSE(field_set_name(f, spec.name));
    }
    return t;
  }

  // A stored query of the catalogue named `name` holding the SQL text.
  CatalogueItem* stored_query(const char* name, const std::string& sql, int mode = kModeUser) {
    CatalogueItem* item = nullptr;
    EXPECT_FALSE(cat_item_create(&item, cat_, nullptr, -1, -1, nullptr));
    EXPECT_FALSE(cat_item_set_name(item, name));
    item->number = cat_alloc_number(cat_, ItemClass::kStoredQuery);
    cat_item_link(cat_, item);
    Err e = cat_query_set_sql(item, mode, sql);
    EXPECT_FALSE(e) << outcome(e);
    return item;
  }

  // Compiles the statement in a temporary query and hands its root and kind
  // to `use`; the outcome of the compile (or of `use`).
  template <class Use>
  std::string with_query(const std::string& sql, int mode, Use use) {
    CatalogueItem* item = nullptr;
    Err e = cat_create_temp_item(cat_, nullptr, &item);
    if (e) return outcome(e);
    e = cat_query_set_sql(item, mode, sql);
    CompiledView* view = nullptr;
    if (!e) e = cat_query_open(item, &view);
    if (e) return outcome(cat_query_discard(item, e));
    e = use(item, view->root);
    return outcome(cat_query_release(item, e));
  }

  // The printed tree of the statement, or "TOKEN: text".
  std::string tree(const std::string& sql, int mode = kModeUser) {
    std::string text;
    std::string failed = with_query(sql, mode, [&](CatalogueItem* item, QueryPart* root) {
      text = query_tree_text(root, item->kind);
      return Err();
    });
    return failed.empty() ? text : failed;
  }

  // The statement written back in `out_mode`, or "TOKEN: text".
  std::string written(const std::string& sql, int in_mode, int out_mode) {
    std::string text;
    std::string failed = with_query(sql, in_mode, [&](CatalogueItem* item, QueryPart* root) {
      QB_TRY(query_conditions_to_form(item, root));
      return sql_text_generate(root, item->kind, out_mode, &text);
    });
    return failed.empty() ? text : failed;
  }

  // The token of the error a statement gives ("" when it compiles).
  std::string token_of(const std::string& sql, int mode = kModeUser) {
    std::string token;
    CatalogueItem* item = nullptr;
    Err e = cat_create_temp_item(cat_, nullptr, &item);
    if (!e) e = cat_query_set_sql(item, mode, sql);
    CompiledView* view = nullptr;
    if (!e) e = cat_query_open(item, &view);
    if (!e) return outcome(cat_query_release(item, Err()));
    token = e.token();
    cat_query_discard(item, Err()).ignore();
    return token;
  }

  DatabaseCatalogue* cat_ = nullptr;
};

}  // namespace sqltest

// An aggregate column of a query names the item its aggregate is worked
// out for, as its symbol in the query's column list says.
#include <gtest/gtest.h>

#include <string>

#include "fields/field_edit.h"
#include "sql/sql_support.h"
#include "sql/symbols/sqlcol_fields.h"
#include "sql/symbols/symbol_list.h"

namespace QB_FILE_NS {

// Checks that an aggregate column's item name is found through its query: the column's id picks a
// symbol in the query's list, and that symbol's item reference leads to the name. The lookup is
// tried directly, then through the text that field_to_edit builds.
class AggregateFor : public sqltest::SqlCatalogue {};

TEST_F(AggregateFor, TheSymbolsItemReferenceNamesIt) {
  CatalogueItem* query = stored_query("Totals", "SELECT Amount FROM Orders");
  const int32_t orders = cat_item_number(cat_find_item_by_name(cat_, "Orders"));
  ASSERT_GE(orders, 0);
  TableDesc* list = nullptr;
  ASSERT_FALSE(fieldlist_new(&list));
  list->query = query;
  FieldDesc* column = nullptr;
  ASSERT_FALSE(fieldlist_append_new(list, &column));
  ASSERT_FALSE(field_set_name(column, "Total"));
  ASSERT_FALSE(flex_set_string(&column->expression, "Sum('Amount')"));
  column->type = kTypeFormula;
  column->column_flags = kColumnAggregate;
  column->id = 77;

  // This is the address of the query's own list pointer, so a list made here is the one the lookup
  // finds.
  SymbolList** symbols = cat_item_symlist(query);
  if (!*symbols) *symbols = new SymbolList;
  SymbolNode* node = nullptr;
  ASSERT_FALSE(symlist_add(*symbols, "Total", nullptr, "Sum('Amount')", 77, 0, nullptr, nullptr, -1, 0, &node));
  // Only Orders under the matching id 77 gives a name; the query's own number, -1, an id with no
  // symbol (78) and a number with no item give null.
  struct Case {
    int32_t reference;
    uint32_t id;
    const char* name;  // null: none
  } cases[] = {
      {orders, 77, "Orders"}, {query->number, 77, nullptr}, {-1, 77, nullptr}, {orders, 78, nullptr},
      {0x7FFF0000, 77, nullptr},
  };
  // The hook is shared, so it is put back below; only EXPECTs lie between, so a failed check still
  // reaches the restore.
  auto saved = field_services().aggregate_item_name;
  field_services().aggregate_item_name = sqlcol_aggregate_item_name;
  for (const Case& c : cases) {
    node->reference_word = c.reference;
    column->id = c.id;
    const char* name = sqlcol_aggregate_item_name(column);
    EXPECT_STREQ(name ? name : "(none)", c.name ? c.name : "(none)") << c.reference;
  }
  // The last case left a reference that names nothing.
  node->reference_word = orders;
  column->id = 77;
  FieldEdit edit;
  field_to_edit(column, &edit);
  EXPECT_STREQ(edit.expression, "Sum('Amount') For 'Orders'");
  // Without the aggregate flag the For part goes, though the symbol still refers to Orders.
  column->column_flags = 0;
  field_to_edit(column, &edit);
  EXPECT_STREQ(edit.expression, "Sum('Amount')");
  field_services().aggregate_item_name = saved;
  list->query = nullptr;
  EXPECT_FALSE(fieldlist_free(list, Err()));
}

}  // namespace

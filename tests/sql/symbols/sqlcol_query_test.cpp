// Columns made, changed and deleted in a query's list are recorded in the
// query's column list, so that the query shows them when compiled again.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/queries/query_operations.h"
#include "fields/field_edit.h"
#include "sql/statements/sql_select_list.h"
#include "sql/sql_support.h"
#include "sql/symbols/sqlcol_fields.h"
#include "sql/symbols/sqlcol_query.h"
#include "sql/symbols/symbol_list.h"

namespace QB_FILE_NS {

// The base class supplies the catalogue cat_ with its Orders and Customers tables. The helpers
// here turn a query's stored column list and a view's field names into plain strings, so that a
// test can compare the whole state in one line.
class QueryColumns : public sqltest::SqlCatalogue {
 protected:
  // A stored query of all of Orders' fields, defined by its table.
  CatalogueItem* table_query(const char* name) {
    // The item gets its name, number, table and kind before it is linked into the catalogue. It
    // has no column list at first, and its view then shows all fields of the table.
    CatalogueItem* item = nullptr;
    EXPECT_FALSE(cat_item_create(&item, cat_, nullptr, -1, -1, nullptr));
    EXPECT_FALSE(cat_item_set_name(item, name));
    item->number = cat_alloc_number(cat_, ItemClass::kStoredQuery);
    item->table = cat_item_number(cat_find_item_by_name(cat_, "Orders"));
    item->kind = kItemKindSelect;
    cat_item_link(cat_, item);
    return item;
  }
  // The query's column list: "alias|source|extra" per node.
  std::string columns(const char* name) {
    // The item is looked up by name on each call, so the result is that of the query as stored now
    // and not of an item the test still holds. A missing item, a missing list and an empty list
    // all give an empty string.
    CatalogueItem* item = cat_find_item_by_name(cat_, name);
    std::string s;
    const SymbolList* l = item ? *cat_item_symlist(item) : nullptr;
    for (const SymbolNode* n = l ? l->head : nullptr; n; n = n->next) {
      // An absent text becomes an empty one. A node with only a source "*" therefore reads "|*| "
      // and a calculated column reads "FieldName_1||'Amount' * 2 ", each with a blank at its end.
      auto t = [](const FlexAnchor& a) { return std::string(symbol_text(a) ? symbol_text(a) : ""); };
      s += t(n->alias) + "|" + t(n->source) + "|" + t(n->extra) + " ";
    }
    return s;
  }
  static std::string names(const TableDesc* view) {
    // Each name is followed by a blank, the last one too, and a field without a name shows as "?".
    // The expected strings below therefore end in a blank.
    std::string s;
    for (const FieldDesc* f = view->fields; f; f = f->next) s += std::string(field_name(f) ? field_name(f) : "?") + " ";
    return s;
  }
  static FieldDesc* named(TableDesc* view, const char* name) {
    for (FieldDesc* f = view->fields; f; f = f->next)
      if (field_name(f) && std::string(field_name(f)) == name) return f;
    return nullptr;
  }
};

TEST_F(QueryColumns, ACalculatedColumnLivesInItsQuery) {
  CatalogueItem* item = table_query("Doubled");
  TableDesc* view = nullptr;
  Err e = cat_query_open_view(item, &view);
  ASSERT_FALSE(e) << sqltest::outcome(e);
  EXPECT_EQ(names(view), "Id Customer Quantity Amount Placed ");
  // An empty column list stands for all fields of the table, which is why the view above already
  // shows five names.
  EXPECT_EQ(columns("Doubled"), "");

  FieldDescription d;
  d.kind = kTypeFormula;
  d.texts[0] = "'Amount' * 2";
  FieldDesc* made = nullptr;
  // No name is passed, so the new column gets the generated name FieldName_1. The expression
  // travels in the first text of the description.
  e = sqlcol_create_field(view, d, nullptr, 0, &made);
  ASSERT_FALSE(e) << sqltest::outcome(e);
  EXPECT_STREQ(field_name(made), "FieldName_1");
  EXPECT_EQ(columns("Doubled"), "|*| FieldName_1||'Amount' * 2 ") << "every field as before, then the new one";
  // The view has to be released before the query is opened again, so that the next view is built
  // from the stored column list and not carried over from this one.
  ASSERT_FALSE(cat_query_release(item, Err()));

  // Compiled again, the query shows it.
  item = cat_find_item_by_name(cat_, "Doubled");
  e = cat_query_open_view(item, &view);
  ASSERT_FALSE(e) << sqltest::outcome(e);
  EXPECT_EQ(names(view), "Id Customer Quantity Amount Placed FieldName_1 ");
  FieldDesc* column = named(view, "FieldName_1");
  ASSERT_NE(column, nullptr);
  EXPECT_STREQ(column->expression.bytes(), "'Amount' * 2");

  // An edit of the column is recorded; an edit that changes nothing stores nothing.
  FieldEdit edit;
  field_to_edit(column, &edit);
  std::snprintf(edit.expression, sizeof edit.expression, "'Amount' * 3");
  e = sqlcol_bind_field(column, nullptr, view, edit, kEditExpression, false);
  ASSERT_FALSE(e) << sqltest::outcome(e);
  EXPECT_EQ(columns("Doubled"), "|*| FieldName_1||'Amount' * 3 ");
  // The item's address serves as the sign of a store: if the same pointer is found under the name
  // after the bind, the query was not stored anew.
  CatalogueItem* stored = cat_find_item_by_name(cat_, "Doubled");
  // This form takes no edit and records the column as it stands. The list already holds the same
  // column, so there is nothing to store.
  ASSERT_FALSE(sqlcol_bind_field(view, column));
  EXPECT_EQ(cat_find_item_by_name(cat_, "Doubled"), stored) << "not stored again";

  // Deleted, it goes from the query too.
  e = sqlcol_delete_field(column);
  ASSERT_FALSE(e) << sqltest::outcome(e);
  // The "*" node stays when the column goes, so the query still shows all fields of its table.
  EXPECT_EQ(columns("Doubled"), "|*| ");
  ASSERT_FALSE(cat_query_release(item, Err()));
  item = cat_find_item_by_name(cat_, "Doubled");
  ASSERT_FALSE(cat_query_open_view(item, &view));
  EXPECT_EQ(names(view), "Id Customer Quantity Amount Placed ");
  ASSERT_FALSE(cat_query_release(item, Err()));
}

TEST_F(QueryColumns, TemporaryQueriesAndTablesKeepTheirOwnDefinitions) {
  FieldDescription d;
  d.kind = kTypeFormula;
  d.texts[0] = "'Amount' * 2";
  FieldDesc* made = nullptr;
  TableDesc* view = nullptr;
  // A view that is a table of its own has no query to record columns in, and a null view is
  // answered with null as well.
  EXPECT_EQ(sqlcol_recorded_query(cat_find_table(cat_, cat_item_number(cat_find_item_by_name(cat_, "Orders")))),
            nullptr);
  EXPECT_EQ(sqlcol_recorded_query(nullptr), nullptr);
  EXPECT_EQ(sqlcol_sql_query(nullptr), nullptr);
  // A temporary query of all of Orders' fields.
  CatalogueItem* temporary = nullptr;
  ASSERT_FALSE(cat_create_temp_item(cat_, nullptr, &temporary));
  temporary->table = cat_item_number(cat_find_item_by_name(cat_, "Orders"));
  temporary->kind = kItemKindSelect;
  Err e = cat_query_open_view(temporary, &view);
  ASSERT_FALSE(e) << sqltest::outcome(e);
  EXPECT_EQ(sqlcol_recorded_query(view), nullptr);
  // The column is made in the view, but the temporary item still has no column list afterwards.
  ASSERT_FALSE(sqlcol_create_field(view, d, nullptr, 0, &made));
  EXPECT_EQ(*cat_item_symlist(temporary), nullptr);
  ASSERT_FALSE(cat_query_release(temporary, Err()));
}

// The SELECT list of a stored SQL text takes the columns made, renamed,
// changed and deleted in its view; the rest of the text stays as written.
TEST_F(QueryColumns, AnSqlQuerysTextTakesItsColumns) {
  // The comment and the line breaks in the text are there to be kept: changes to the select list
  // have to land between "Select" and the comment.
  stored_query("Big", "Select 'Id', 'Amount' // the value\nFrom 'Orders'\nWhere 'Amount' > 10", kModeStored);
  auto sql = [&] {
    std::string text;
    EXPECT_FALSE(cat_query_get_sql(cat_find_item_by_name(cat_, "Big"), 2, &text));
    return text;
  };
  // Hands back the item along with the view, because the release at the end needs the item whose
  // view was opened.
  auto open = [&](TableDesc** view) {
    CatalogueItem* item = cat_find_item_by_name(cat_, "Big");
    Err e = cat_query_open_view(item, view);
    EXPECT_FALSE(e) << sqltest::outcome(e);
    return item;
  };
  TableDesc* view = nullptr;
  CatalogueItem* item = open(&view);
  // A view answers to one of the two questions only. For a query stored as SQL text the text
  // itself is changed, so there is no recorded column list.
  EXPECT_EQ(sqlcol_sql_query(view), item);
  EXPECT_EQ(sqlcol_recorded_query(view), nullptr);

  FieldDescription d;
  d.kind = kTypeFormula;
  d.texts[0] = "'Amount' * 2";
  FieldDesc* made = nullptr;
  Err e = sqlcol_create_field(view, d, nullptr, 0, &made);
  ASSERT_FALSE(e) << sqltest::outcome(e);
  // The new item follows the last column directly, ahead of the trailing comment. Placed after the
  // comment on the same line, it would become part of the comment.
  EXPECT_EQ(sql(), "Select 'Id', 'Amount', 'Amount' * 2 As 'FieldName_1' // the value\nFrom 'Orders'\nWhere 'Amount' > 10");
  ASSERT_FALSE(cat_query_release(item, Err()));

  item = open(&view);
  EXPECT_EQ(names(view), "Id Amount FieldName_1 ");
  FieldDesc* column = named(view, "FieldName_1");
  ASSERT_NE(column, nullptr);
  // Bound by name (as a layout read binds it), the column is the text's
  // own already: nothing is written, however the user spaced it.
  const CatalogueItem* stored = cat_find_item_by_name(cat_, "Big");
  ASSERT_FALSE(sqlcol_bind_field(view, column));
  EXPECT_EQ(cat_find_item_by_name(cat_, "Big"), stored) << "not stored again";

  // Renamed, it keeps its expression; a new expression replaces it.
  FieldEdit edit;
  field_to_edit(column, &edit);
  std::snprintf(edit.name, sizeof edit.name, "Double");
  e = sqlcol_bind_field(column, nullptr, view, edit, kEditName, false);
  ASSERT_FALSE(e) << sqltest::outcome(e);
  EXPECT_EQ(sql(), "Select 'Id', 'Amount', 'Amount' * 2 As 'Double' // the value\nFrom 'Orders'\nWhere 'Amount' > 10");
  std::snprintf(edit.expression, sizeof edit.expression, "'Amount' * 3");
  // The same edit is used again with another mask, so only the expression is applied. The name
  // "Double" from the step before stays.
  e = sqlcol_bind_field(column, nullptr, view, edit, kEditExpression, false);
  ASSERT_FALSE(e) << sqltest::outcome(e);
  EXPECT_EQ(sql(), "Select 'Id', 'Amount', 'Amount' * 3 As 'Double' // the value\nFrom 'Orders'\nWhere 'Amount' > 10");

  // An expression the query cannot compile is refused; the text stays.
  const std::string before = sql();
  field_to_edit(column, &edit);
  // Orders has no field 'Nowhere', so the changed query would not compile. Both the returned error
  // and the unchanged text are checked, since a text stored before the compile check would leave a
  // broken query.
  std::snprintf(edit.expression, sizeof edit.expression, "'Nowhere' * 3");
  e = sqlcol_bind_field(column, nullptr, view, edit, kEditExpression, false);
  EXPECT_TRUE(e.is_error());
  EXPECT_EQ(sql(), before);

  // Deleted, its item goes with its comma.
  e = sqlcol_delete_field(column);
  ASSERT_FALSE(e) << sqltest::outcome(e);
  // After making, renaming, changing and deleting the column, the text is once more exactly the
  // one the test began with.
  EXPECT_EQ(sql(), "Select 'Id', 'Amount' // the value\nFrom 'Orders'\nWhere 'Amount' > 10");
  ASSERT_FALSE(cat_query_release(item, Err()));
  item = open(&view);
  EXPECT_EQ(names(view), "Id Amount ");
  ASSERT_FALSE(cat_query_release(item, Err()));
}

// A data field placed through a query's view goes into the view's one
// base table; a join leaves no way to tell which table, so none is made.
TEST_F(QueryColumns, ADataFieldThroughAViewGoesIntoItsBaseTable) {
  auto count = [](const TableDesc* t) {
    int n = 0;
    for (const FieldDesc* f = t->fields; f; f = f->next) ++n;
    return n;
  };
  TableDesc* orders = cat_find_table(cat_, cat_item_number(cat_find_item_by_name(cat_, "Orders")));
  CatalogueItem* item = table_query("AllOrders");
  TableDesc* view = nullptr;
  ASSERT_FALSE(cat_query_open_view(item, &view));
  FieldDescription d;
  d.kind = kTypeInteger;
  FieldDesc* shown = nullptr;
  // The second argument names the target. With the view as target, a data field goes into the
  // table below it, and the field handed back is the view's own, whose source is the new field in
  // Orders.
  Err e = sqlcol_create_field(view, view, d, nullptr, 0, &shown);
  ASSERT_FALSE(e) << sqltest::outcome(e);
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(shown->source, nullptr);
  EXPECT_EQ(shown->source->owner, orders);
  EXPECT_STREQ(field_name(shown->source), "FieldName_1");
  EXPECT_EQ(names(orders), "Id Customer Quantity Amount Placed FieldName_1 ");
  EXPECT_EQ(names(view), "Id Customer Quantity Amount Placed FieldName_1 ");
  // A calculated column of such a view is a stored formula of the table too;
  // without a target it stays the view's own column.
  d.kind = kTypeFormula;
  d.texts[0] = "'Amount' * 2";
  FieldDesc* calculated = nullptr;
  // The target is null here, so the formula stays with the view. Orders still has 6 fields, its
  // original five and FieldName_1.
  ASSERT_FALSE(sqlcol_create_field(view, nullptr, d, "Twice", 1, &calculated));
  EXPECT_EQ(calculated->owner, view);
  EXPECT_EQ(count(orders), 6);
  ASSERT_FALSE(cat_query_release(item, Err()));

  CatalogueItem* joined =
      stored_query("Joined", "Select * From Orders Inner Join Customers On Orders.Customer = Customers.Id");
  ASSERT_FALSE(cat_query_open_view(joined, &view));
  // Counted before the refused call, so that the checks below can show that neither the view nor
  // Orders gained a field.
  const int before = count(view);
  d.kind = kTypeText;
  FieldDesc* none = nullptr;
  e = sqlcol_create_field(view, view, d, nullptr, 0, &none);
  EXPECT_EQ(sqltest::outcome(e), "ErJnFld: Sorry, I can't tell which base table to create your new data field in");
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(count(view), before);
  EXPECT_EQ(count(orders), 6);
  // A calculated column of a join is the join's own.
  d.kind = kTypeFormula;
  d.texts[0] = "1";
  // The view is passed as target here too. With two base tables there is no single one to hold the
  // formula, so it ends up in the view and is not refused as the data field was.
  e = sqlcol_create_field(view, view, d, "One", 1, &calculated);
  ASSERT_FALSE(e) << sqltest::outcome(e);
  EXPECT_EQ(calculated->owner, view);
  ASSERT_FALSE(cat_query_release(joined, Err()));
}

TEST_F(QueryColumns, SelectListItemsAreFoundAndChangedInPlace) {
  // A column is found by its alias or, without one, by the last part of its name, so 'T.x' answers
  // to x; "Y" finding 'y' shows that case does not matter. Commas inside brackets do not part
  // items, and the From of an inner Select does not end the list.
  struct Case {
    const char* text;
    const char* name;
    const char* item;  // null: remove
    // When true, the item text holds only the new alias and the column's value stays as written:
    // 'T.x' with "As 'w'" becomes 'T.x' As 'w'.
    bool keep_value;
    const char* result;  // a token for an error
  } cases[] = {
      {"Select a, b From T", "b", "c As 'b'", false, "Select a, c As 'b' From T"},
      {"Select a, b From T", "z", "c As 'z'", false, "Select a, b, c As 'z' From T"},
      {"Select a, b From T", "a", nullptr, false, "Select b From T"},
      {"Select a, b From T", "b", nullptr, false, "Select a From T"},
      {"Select a, b From T", "z", nullptr, false, "Select a, b From T"},
      {"Select a From T", "a", nullptr, false, "ErSQLCol"},
      {"Select Distinct 'T.x', f(a, b) As 'y' From T", "x", "As 'w'", true,
       "Select Distinct 'T.x' As 'w', f(a, b) As 'y' From T"},
      {"Select Distinct 'T.x', f(a, b) As 'y' From T", "Y", "As 'v'", true,
       "Select Distinct 'T.x', f(a, b) As 'v' From T"},
      {"Select a, (Select b From U) As 's' From T Where c > 1", "s", nullptr, false,
       "Select a From T Where c > 1"},
      {"Select *, a As 'q' From T", "q", "a + 1 As 'q'", false, "Select *, a + 1 As 'q' From T"},
      {"Select *\nFrom T", "n", "1 As 'n'", false, "Select *, 1 As 'n'\nFrom T"},
      {"Select a,b From T", "a", nullptr, false, "Select b From T"},
      {"Select'x'Zq From T", "Zq", "1 As 'Zq'", false, "Select 1 As 'Zq' From T"},
      {"Select As 'y' From T", "y", "2 As 'y'", false, "Select 2 As 'y' From T"},
      {"Update T Set a = 1", "a", "b", false, "ErSQL10"},
      {"Select a", "a", "b", false, "ErSQL10"},
  };
  for (const Case& c : cases) {
    const std::string text = c.text, want = c.result;
    std::string out;
    const std::string item = c.item ? c.item : "";
    // A name that is not found is added at the end when an item is given, and changes nothing when
    // the item is null. Removing the only column gives ErSQLCol, and a text that is no Select or
    // has no From gives ErSQL10.
    Err e = sql_select_list_put(text, c.name, c.item ? &item : nullptr, c.keep_value, &out);
    EXPECT_EQ(e ? std::string(e.token()) : out, want) << c.text << " / " << c.name;
  }
}

TEST_F(QueryColumns, ANewKindRewritesAnAggregateColumnsCall) {
  CatalogueItem* item = table_query("Totals");
  TableDesc* view = nullptr;
  ASSERT_FALSE(cat_query_open_view(item, &view));
  FieldDescription d;
  d.kind = kTypeFormula;
  d.texts[0] = "Sum('Amount')";
  FieldDesc* column = nullptr;
  ASSERT_FALSE(sqlcol_create_field(view, d, "Total", 1, &column));
  EXPECT_EQ(field_aggregate_parts(column), 62u);
  EXPECT_EQ(field_aggregate_parts(named(view, "Amount")), 0u) << "a field of the table";
  FieldEdit edit;
  field_to_edit(column, &edit);
  // Runs after field_to_edit because it adds to an edit that is already filled. The kind it enters
  // comes from the call in the expression and not from the field's flags, where it is 0.
  field_edit_aggregate(column, &edit);
  EXPECT_EQ(edit.aggregate_parts, 62u);
  EXPECT_EQ(edit.flag_value & kFieldKindMask, 0x100u) << "the kind its call has";
  // Sum becomes Average: the call is written again, the kind bits stay out.
  edit.flag_value = (edit.flag_value & ~kFieldKindMask) | 0x300;
  Err e = sqlcol_bind_field(column, nullptr, view, edit, kEditFlags, false);
  ASSERT_FALSE(e) << sqltest::outcome(e);
  EXPECT_STREQ(column->expression.bytes(), "Average('Amount')");
  // The kind is kept in the text of the call alone. The kind bits of the edit only say which call
  // to write.
  EXPECT_EQ(field_kind(column), 0);
  EXPECT_EQ(columns("Totals"), "|*| Total||Average('Amount') ");
  ASSERT_FALSE(cat_query_release(item, Err()));

  FieldDesc* calculated = nullptr;
  TableDesc* list = nullptr;
  ASSERT_FALSE(fieldlist_new(&list));
  ASSERT_FALSE(fieldlist_append_new(list, &calculated));
  calculated->type = kTypeFormula;
  ASSERT_FALSE(flex_set_string(&calculated->expression, "'Amount' * 2"));
  EXPECT_EQ(field_aggregate_parts(calculated), 0u) << "no aggregate call";
  EXPECT_FALSE(fieldlist_free(list, Err()));

  // Only the name of the call changes and the rest of the expression stays, as in "count('Amount')
  // + 1" becoming "Sum('Amount') + 1". An expression without a call, the kind 0 and the kind 0x600
  // are refused, and the output buffer then keeps its old contents.
  struct Case {
    const char* expression;
    uint32_t kind_flags;
    const char* result;  // null: refused
  } cases[] = {
      {"Sum('Amount')", 0x500, "Max('Amount')"},
      {"count('Amount') + 1", 0x100, "Sum('Amount') + 1"},
      {"Min('Amount')", 0x200, "Count('Amount')"},
      {"'Amount' + 1", 0x100, nullptr},
      {"Sum('Amount')", 0, nullptr},
      {"Sum('Amount')", 0x600, nullptr},
  };
  for (const Case& c : cases) {
    char out[64] = "unchanged";
    EXPECT_EQ(aggregate_rebuild(c.expression, c.kind_flags, out, sizeof out), c.result != nullptr) << c.expression;
    EXPECT_STREQ(out, c.result ? c.result : "unchanged") << c.expression;
  }
  // Sum('Amount') fits exactly, with 13 characters and the NUL, but Average('Amount') needs 18
  // bytes. The refusal must leave the buffer as it was and not a cut-off text.
  char small[14] = "unchanged";
  EXPECT_FALSE(aggregate_rebuild("Sum('Amount')", 0x300, small, sizeof small)) << "no room";
  EXPECT_STREQ(small, "unchanged");
}

}  // namespace

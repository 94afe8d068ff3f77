// Query compilation: base tables, stored queries opened as tables, the
// stored form of queries without SQL text, and the life of compiled views.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/items/search_texts.h"
#include "catalogue/items/text_entries.h"
#include "language/compiler/code_block.h"
#include "sql/sql_support.h"
#include "sql/symbols/symbol_fields.h"
#include "sql/symbols/symbol_list.h"

namespace QB_FILE_NS {

using sqltest::outcome;
using sqltest::SqlCatalogue;

// Compiles catalogue items into query trees and checks the trees, mostly by comparing their
// printed text. An item gets its content from SQL text or, when that text is empty, from its kind,
// base table, symbol lists and text entries, and both routes end in a compiled view whose root is
// printed or inspected. Opening an item adds a reference and releasing it drops one, so an open
// that succeeds needs its release before the test ends. A few tests go below this and call the
// part compiler or the symbol list functions directly.
class QueryCompile : public SqlCatalogue {
 protected:
  // A stored-form query (no SQL text) of the kind over the table.
  CatalogueItem* form_query(const char* name, int32_t kind, const char* table) {
    // The empty text selects the stored form; kind and table are then set directly on the item. A
    // null table becomes -1, which compiles to ErQuTabs, while a name that is given must exist in
    // the catalogue because the look-up result is dereferenced unchecked.
    CatalogueItem* item = stored_query(name, "");
    item->kind = kind;
    item->table = table ? cat_find_item_by_name(cat_, table)->number : -1;
    return item;
  }
  // The printed tree of an item, or "TOKEN: text".
  static std::string tree_of(CatalogueItem* item) {
    CompiledView* view = nullptr;
    if (Err e = cat_query_open(item, &view)) return outcome(e);
    // The text has to be built before the release, since the last release frees the view that the
    // root belongs to. A failed open returns earlier without a release, because it leaves no
    // reference behind.
    std::string text = query_tree_text(view->root, item->kind);
    Err e = cat_query_release(item, Err());
    // An error from the release replaces the tree text, so a comparison with an expected tree also
    // fails when only the release went wrong.
    return e ? outcome(e) : text;
  }
  // Makes the list on first use and stores it through the slot, so that later calls for the same
  // item append to the same list.
  static SymbolList* symbols(SymbolList** slot) {
    if (!*slot) *slot = new SymbolList;
    return *slot;
  }
};


TEST_F(QueryCompile, ABaseTableIsOnePartOverItsOwnView) {
  CatalogueItem* customers = cat_find_item_by_name(cat_, "Customers");
  TableDesc* own = cat_find_table(cat_, customers->number);
  QueryPart* root = nullptr;
  TableDesc* view = nullptr;
  ASSERT_FALSE(query_compile(customers, &root, &view));
  // These are pointer comparisons: the part borrows the table's own description as its field list
  // and makes no copy. That is why freeing the tree must not free the fields, which the checks
  // after the free confirm.
  EXPECT_EQ(view, own);
  EXPECT_EQ(root->fields, own);
  EXPECT_EQ(root->item, customers);
  // Freeing the tree leaves the table's view as it was.
  ASSERT_FALSE(query_part_free_root(&root, Err()));
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(cat_find_table(cat_, customers->number), own);
  EXPECT_STREQ(field_name(own->fields), "Id");
}

TEST_F(QueryCompile, OpeningCountsReferencesAndRefusesAQueryThatReadsItself) {
  CatalogueItem* north = stored_query("North", "Select Name From Customers Where Region = 'North'");
  CompiledView* first = nullptr;
  CompiledView* second = nullptr;
  ASSERT_FALSE(cat_query_open(north, &first));
  ASSERT_FALSE(cat_query_open(north, &second));
  EXPECT_EQ(first, second);  // compiled once
  // Two opens share one view but count separately, so the first release below must leave the view
  // in place and the second must remove it.
  EXPECT_EQ(cat_item_ref_count(north), 2);
  EXPECT_EQ(first->view->item, first->root);  // the view's owner link is the root
  ASSERT_FALSE(cat_query_release(north, Err()));
  EXPECT_NE(north->compiled, nullptr);
  ASSERT_FALSE(cat_query_release(north, Err()));
  EXPECT_EQ(north->compiled, nullptr);  // the last release frees the view

  // Directly, and through another query.
  CatalogueItem* loop = stored_query("Loop", "Select * From Loop");
  EXPECT_EQ(tree_of(loop), "ErQuLp: Query 'Loop' is not allowed to refer to itself");
  EXPECT_EQ(cat_item_ref_count(loop), 0);
  // A is stored before B exists, which works because names are looked up when a query is compiled,
  // not when it is stored. The error names A, the query that was opened, although the circle
  // closes inside B.
  CatalogueItem* a = stored_query("A", "Select * From B");
  stored_query("B", "Select * From A");
  EXPECT_EQ(tree_of(a), "ErQuLp: Query 'A' is not allowed to refer to itself");
  // A failed compilation must undo its own reference and leave no half-built view, or the item
  // would look open from then on.
  EXPECT_EQ(cat_item_ref_count(a), 0);
  EXPECT_EQ(a->compiled, nullptr);
}

TEST_F(QueryCompile, StoredQueriesAreReadAsTables) {
  CatalogueItem* north = stored_query("North", "Select Id, Name From Customers Where Region = 'North'");
  EXPECT_EQ(tree("Select Name From North Where Id > 2"),
            "kind 0 select\n"
            "0\troot\tselect\tjoin=0\tflags=0x00000000\titem=temporary\tfields=Name:text=North.Name"
            "\twhere='North.Id' > 2\n"
            "1\tleft\tquery\tjoin=0\tflags=0x00000000\titem=North\tfields=view\n");
  // The query reading it holds it open while it is compiled.
  EXPECT_EQ(cat_item_ref_count(north), 0);
  // A query with parameters is read through a part that declares them again.
  stored_query("Bigger", "Parameters Least Real Select * From Orders Where Amount > Least");
  const std::string failed = with_query("Select Id From Bigger", kModeUser, [](CatalogueItem*, QueryPart* root) {
    // The part above carries the name and the parameters of the stored query, and the stored query
    // itself is the item of the part to its left.
    QueryPart* above = root->left;
    EXPECT_STREQ(part_name(above), "Bigger");
    EXPECT_TRUE(above->left->item);
    EXPECT_STREQ(field_name(above->parameters->fields), "Least");
    EXPECT_EQ(above->parameters->fields->type, kTypeReal);
    // The parameter is also offered as an extra field whose source is the declaration, so both
    // lead to the same FieldDesc.
    EXPECT_EQ(above->extra_fields->fields->source, above->parameters->fields);
    // The one reference is held by the compiled tree that reads Bigger, and it is seen here
    // because the check runs while that tree is still open.
    EXPECT_EQ(cat_item_ref_count(above->left->item), 1);
    return Err();
  });
  EXPECT_EQ(failed, "");
}

TEST_F(QueryCompile, TheSelectPartOfAnInsertHasATemporaryItemThatGoesWithIt) {
  // Items are counted before and after the query, so a temporary item left in the catalogue's list
  // shows up as a difference.
  int before = 0;
  for (CatalogueItem* i = cat_->items; i; i = i->next) ++before;
  const std::string failed =
      with_query("Insert Into Customers (Id) Select Id From Lines", kModeUser, [&](CatalogueItem*, QueryPart* root) {
        CatalogueItem* own = root->right->item;
        EXPECT_TRUE(cat_is_temporary_number(own->number));
        // The temporary item and the SELECT part refer to each other: the part holds the item, and
        // the item's compiled view has the part as its root.
        EXPECT_EQ(own->compiled->root, root->right);
        // Each column takes its SELECT item converted to the column's type.
        EXPECT_NE(root->fields->fields->code, nullptr);
        return Err();
      });
  EXPECT_EQ(failed, "");
  int after = 0;
  for (CatalogueItem* i = cat_->items; i; i = i->next) ++after;
  EXPECT_EQ(after, before);
}

TEST_F(QueryCompile, AnEmptySqlTextMeansTheStoredForm) {
  CatalogueItem* item = form_query("Plain", kItemKindSelect, "Customers");
  // This adds an SQL entry of length 0. With no symbols on the item either, the result lists all
  // three fields of Customers.
  ASSERT_FALSE(cat_stream_add_text(item, 0, kTextEntrySql, nullptr, kTextValueSql, "", 0));
  EXPECT_EQ(tree_of(item),
            "kind 0 select\n"
            "0\troot\tselect\tjoin=0\tflags=0x00002000\titem=Plain\tfields=Id:integer=Customers.Id, "
            "Name:text=Customers.Name, Region:text=Customers.Region\n"
            "1\tleft\ttable\tjoin=0\tflags=0x00000000\titem=Customers\tfields=view\n");
}

TEST_F(QueryCompile, TheStoredFormHasItsFieldsConditionsAndOrder) {
  CatalogueItem* item = form_query("Form", kItemKindSelect, "Customers");
  // The three nodes cover three cases: a name with a field prints as Who:text=Customers.Name, a
  // bare expression becomes an unnamed calculated field, and a node in the other list, the select
  // list, becomes the sort order.
  ASSERT_FALSE(symlist_add(symbols(cat_item_symlist(item)), "Who", "Name", nullptr, 0, 0, nullptr, nullptr, -1, 0));
  ASSERT_FALSE(symlist_add(symbols(cat_item_symlist(item)), nullptr, nullptr, "'Id' * 10", 0, 0, nullptr, nullptr, -1, 0));
  ASSERT_FALSE(symlist_add(symbols(cat_item_select_list(item)), nullptr, "Region", nullptr, 0, kSymDescending,
                           nullptr, nullptr, -1, 0));
  // Region is the third field of Customers, after Id and Name, hence two steps along the chain.
  const FieldDesc* region = cat_find_table(cat_, cat_find_item_by_name(cat_, "Customers")->number)->fields->next->next;
  // A text stored under a field's id is a search value for that field, so North becomes a LikeIn
  // condition. The next entry, with id 0 and an empty name, is a whole condition by itself. The
  // last argument is the length of the text: 5 for North, 8 for 'Id' > 3.
  ASSERT_FALSE(cat_stream_add_text(item, 0, region->id, "Region", 0xFFF, "North", 5));
  ASSERT_FALSE(cat_stream_add_text(item, 0, 0, "", 0xFFF, "'Id' > 3", 8));
  EXPECT_EQ(tree_of(item),
            "kind 0 select\n"
            "0\troot\tselect\tjoin=0\tflags=0x00000020\titem=Form\tfields=Who:text=Customers.Name, "
            "(unnamed):integer{'Customers.Id' * 10}\twhere='Customers.Region' LikeIn \"North\" And 'Customers.Id' > 3"
            "\torder=Region:text=Customers.Region key desc\n"
            "1\tleft\ttable\tjoin=0\tflags=0x00000000\titem=Customers\tfields=view\n");
}

// A search that And or Or joined to the one before (the search window's
// buttons) is grouped: each group holds together and joins the groups
// before it, left to right.
TEST_F(QueryCompile, GroupedSearchesJoinTheirGroupsByTheirOperators) {
  const FieldDesc* region = cat_find_table(cat_, cat_find_item_by_name(cat_, "Customers")->number)->fields->next->next;
  CatalogueItem* north = form_query("North", kItemKindSelect, "Customers");
  ASSERT_FALSE(cat_stream_add_text(north, 0, region->id, "Region", 0xFFF, "North", 5));
  CatalogueItem* wider = form_query("Wider", kItemKindSelect, "Customers");
  ASSERT_FALSE(cat_stream_add_text(wider, 0, 0, "", 0xFFF, "'Id' > 3", 8));
  // The search of the second item goes in front of the first item's own, so North's Region test is
  // printed before Id > 3.
  ASSERT_FALSE(cat_search_combine(wider, north, kSearchOr, false));
  ASSERT_TRUE(cat_search_is_grouped(wider));
  const std::string or_tree = tree_of(wider);
  EXPECT_NE(or_tree.find("where='Customers.Region' LikeIn \"North\" Or 'Customers.Id' > 3\n"), std::string::npos)
      << or_tree;
  CatalogueItem* narrower = form_query("Narrower", kItemKindSelect, "Customers");
  ASSERT_FALSE(cat_stream_add_text(narrower, 0, 0, "", 0xFFF, "'Id' < 9", 8));
  ASSERT_FALSE(cat_search_combine(narrower, wider, kSearchAnd, false));
  // The Or group holds together: the And splits off as a condition of its
  // own, (Region Or Id > 3) And Id < 9.
  const std::string and_tree = tree_of(narrower);
  // The printed condition has no brackets, so this text alone cannot show how Or and And are
  // grouped. The count of condition blocks below settles it.
  EXPECT_NE(and_tree.find("where='Customers.Region' LikeIn \"North\" Or 'Customers.Id' > 3 And 'Customers.Id' < 9\n"),
            std::string::npos)
      << and_tree;
  CompiledView* view = nullptr;
  // The item is opened again because tree_of has already released it, and the blocks may be walked
  // only while this reference is held.
  ASSERT_FALSE(cat_query_open(narrower, &view));
  int blocks = 0;
  for (const CodeBlock* b = view->root->condition; b; b = b->next) ++blocks;
  EXPECT_EQ(blocks, 2);
  ASSERT_FALSE(cat_query_release(narrower, Err()));
}

TEST_F(QueryCompile, TheStoredFormRefusesWhatOnlySqlCanSay) {
  EXPECT_EQ(tree_of(form_query("NoTable", kItemKindSelect, nullptr)), "ErQuTabs: No base tables in list");
  // Each of these kinds is given a valid table, so the refusal comes from the kind and not from a
  // missing table.
  for (int32_t kind : {kItemKindAppend, kItemKindMakeTable, kItemKindNotTable})
    EXPECT_EQ(tree_of(form_query("Action", kind, "Orders")),
              "ErQuSQL: This query type can only be implemented by using SQL");
  CatalogueItem* update = form_query("Update", kItemKindUpdate, "Orders");
  EXPECT_EQ(tree_of(update), "NoUpdates: No updates specified in this query");
  // Updates go in stream 1, where the name is the column and the text its new value; the
  // conditions in these tests go in stream 0. The same item failed just before and now compiles,
  // so a failure does not stick to it.
  ASSERT_FALSE(cat_stream_add_text(update, 1, 0, "Quantity", 0xFFF, "'Quantity' + 1", 14));
  EXPECT_EQ(tree_of(update),
            "kind 4 update\n"
            "0\troot\tupdate\tjoin=0\tflags=0x00000000\titem=Update\tfields=Quantity:integer=Orders.Quantity\n"
            "1\tleft\ttable\tjoin=0\tflags=0x00000000\titem=Orders\tfields=view\n");
  CatalogueItem* stray = form_query("Stray", kItemKindSelect, "Orders");
  // Id 0 with a name that is not empty is looked up by that name, unlike the empty name that marks
  // a whole condition.
  ASSERT_FALSE(cat_stream_add_text(stray, 0, 0, "Nothing", 0xFFF, "1", 1));
  EXPECT_EQ(tree_of(stray), "ErField: Field 'Nothing' not found");
  // Without this, the entry for the unknown field would still be there at the next compilation,
  // and its error could hide the syntax error wanted below.
  ASSERT_FALSE(cat_stream_drop_text(stray, 0));
  ASSERT_FALSE(cat_stream_add_text(stray, 0, 0, "Quantity", 0xFFF, "> 1 )", 5));
  EXPECT_EQ(tree_of(stray), "ErExpr5: Syntax error: ')' is not part of the expression");
}

TEST_F(QueryCompile, AggregateColumnsAreNumberedOverTheWholeList) {
  // Two aggregate columns (a word array that is not just its own reference
  // word) become "__AggrTop1" and "__AggrTop2", never two of number 1.
  CatalogueItem* item = form_query("Totals", kItemKindSelect, "Orders");
  const uint32_t words[] = {0x10005};
  SymbolList* list = symbols(cat_item_symlist(item));
  ASSERT_FALSE(symlist_add(list, nullptr, nullptr, "Sum('Amount')", 71, 0, nullptr, words, -1, 1));
  // The plain field stands between the two aggregates on purpose: they must still be numbered 1
  // and 2 and end up side by side, with Quantity after them.
  ASSERT_FALSE(symlist_add(list, nullptr, "Quantity", nullptr, 0, 0, nullptr, nullptr, -1, 0));
  ASSERT_FALSE(symlist_add(list, nullptr, nullptr, "Max('Amount')", 72, 0, nullptr, words, -1, 1));
  QueryPart* part = nullptr;
  ASSERT_FALSE(query_part_new(&part));
  ASSERT_FALSE(query_part_new_list(part, &part->fields));
  ASSERT_FALSE(symlist_select_list(list, item, part, part->fields));
  std::string names;
  for (const FieldDesc* f = part->fields->fields; f; f = f->next) {
    // A star marks a field that carries the aggregate column flag, so one string checks names,
    // order and flags together.
    names += std::string(field_name(f) ? field_name(f) : "-") + (f->column_flags & kColumnAggregate ? "*" : "") + " ";
  }
  EXPECT_EQ(names, "__AggrTop1* __AggrTop2* Quantity ");
  // One group of two columns, each field with its own column's id and expression.
  const FieldDesc* first = part->fields->fields;
  // The ids 71 and 72 come from the symbols, so a mix-up of the two columns shows even where the
  // generated names are right.
  EXPECT_EQ(first->id, 71u);
  EXPECT_STREQ(first->expression.bytes(), "Sum('Amount')");
  EXPECT_EQ(first->next->id, 72u);
  EXPECT_STREQ(first->next->expression.bytes(), "Max('Amount')");
  ASSERT_FALSE(query_part_free(&part, Err()));
}

TEST_F(QueryCompile, SymbolsResolveIntoAFieldList) {
  const std::string failed = with_query("Select * From Customers", kModeUser, [](CatalogueItem*, QueryPart* root) {
    SymbolList list;
    QB_TRY(symlist_add(&list, nullptr, "Region", nullptr, 0, kSymDescending | kSymSelected, nullptr, nullptr, -1, 0));
    // This names the field of the first node again, in qualified form. It resolves to the same
    // field and adds nothing, so the list ends up with two fields from three nodes.
    QB_TRY(symlist_add(&list, "Region", "Customers.Region", nullptr, 0, 0, nullptr, nullptr, -1, 0));
    QB_TRY(symlist_add(&list, nullptr, nullptr, "'Id' + 1", 0, 0, nullptr, nullptr, -1, 0));
    TableDesc* out = nullptr;
    QB_TRY(fieldlist_new(&out));
    bool all = false;
    // The error is kept rather than returned at once, so that the field list and the symbols are
    // still freed at the end.
    Err e = symlist_to_field_list(&list, root, root->fields, out, &all);
    EXPECT_TRUE(all);
    // The same field is added once; a node with only a text is calculated.
    const FieldDesc* f = out->fields;
    EXPECT_STREQ(field_name(f), "Region");
    EXPECT_EQ(f->flags & (kFieldDescending | kFieldKey), kFieldDescending | kFieldKey);
    EXPECT_STREQ(f->next->expression.bytes(), "'Id' + 1");
    EXPECT_EQ(f->next->next, nullptr);
    // A name that resolves to nothing is reported through `all`, which turns false; the error that
    // finally leaves the lambda must still be empty.
    QB_TRY(symlist_add(&list, nullptr, "Nowhere", nullptr, 0, 0, nullptr, nullptr, -1, 0));
    if (!e) e = symlist_to_field_list(&list, root, root->fields, out, &all);
    EXPECT_FALSE(all);
    // Each free takes the error so far and returns one, which carries an earlier failure through
    // both clean-up steps.
    e = fieldlist_free(out, e);
    return symlist_free(&list, e);
  });
  EXPECT_EQ(failed, "");
}

}  // namespace QB_FILE_NS

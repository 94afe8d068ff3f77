// SQL text: written from compiled queries, converted between the two
// syntaxes, and turned back into the form entries of a query item.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/items/text_entries.h"
#include "language/compiler/code_block.h"
#include "sql/symbols/symbol_list.h"
#include "sql/sql_support.h"

namespace QB_FILE_NS {

using sqltest::outcome;
using sqltest::SqlCatalogue;

std::string converted(const std::string& text, int from, int to) {
  std::string out;
  const Err e = text_convert_syntax(text, &out, from, to);
  return e ? outcome(e) : out;
}

class SqlText : public SqlCatalogue {
 protected:
  // The text of the item's form entry about a field (stream 0: conditions,
  // stream 1: updates), "" when it has none.
  static std::string form_entry(const CatalogueItem* item, int stream, const char* label) {
    long offset = 0, length = 0;
    uint32_t kind = 0;
    for (TableDesc* t = item->catalogue->tables; t && !kind; t = t->catalogue_link)
      for (const FieldDesc* f = t->fields; f; f = f->next)
        if (label && std::string(label) == std::string(field_name(f))) kind = f->id;
    if (cat_item_text_entry(item, stream, kind, label, &offset, &length)) return "!";
    return std::string(item->streams[stream].data.bytes() + offset, static_cast<size_t>(length));
  }
};


TEST_F(SqlText, AQueryOverOneTableWithNoChosenFields) {
  // A stored query without SQL text is written from its stored form.
  CatalogueItem* item = stored_query("Everyone", "");
  item->table = cat_find_item_by_name(cat_, "Customers")->number;
  std::string text;
  ASSERT_FALSE(cat_query_get_sql(item, kModeStored, &text));
  EXPECT_EQ(text, "Select '*'\nFrom 'Customers'\n");
  ASSERT_FALSE(cat_query_get_sql(item, kModeUser, &text));
  EXPECT_EQ(text, "Select *\nFrom Customers\n");
}

TEST_F(SqlText, JoinsAreBracketedAndAJoinWithoutConditionIsAList) {
  std::string tables;
  const std::string failed = with_query(
      "Select * From Orders Left Join Customers On Orders.Customer = Customers.Id", kModeUser,
      [&](CatalogueItem*, QueryPart* root) {
        QB_TRY(sql_text_tables(root->left, root->fields, kModeUser, &tables));
        tables += "\n";
        QB_TRY(sql_text_tables(root->left, root->fields, kModeStored, &tables));
        tables += "\n";
        // Without its condition the join is no join: its type goes too.
        QB_TRY(code_list_free(&root->left->condition, Err()));
        QB_TRY(sql_text_tables(root->left, root->fields, kModeUser, &tables));
        EXPECT_EQ(root->left->join_type, kJoinNone);
        EXPECT_EQ(root->left->join_type_written, kJoinNone);
        return Err();
      });
  EXPECT_EQ(failed, "");
  EXPECT_EQ(tables,
            "( Orders Left Join Customers On Orders.Customer = Customers.Id )\n"
            "( 'Orders' Left Join 'Customers' On 'Orders.Customer' = 'Customers.Id' )\n"
            "Orders, Customers");
}

TEST_F(SqlText, StatementsAreWrittenPieceByPiece) {
  EXPECT_EQ(written("Select Distinct Name, Id * 2 As Twice From Customers As C Where Region = 'North' Order By Name Desc",
                    kModeUser, kModeStored),
            "Select Distinct 'Name', 'Id' * 2 As 'Twice'\n"
            "From 'Customers' As 'C'\n"
            "Where 'C.Region' = \"North\"\n"
            "Order By 'Name' Desc\n");
  EXPECT_EQ(written("Update Orders Set Quantity = Quantity + 1, Amount = 0 Where Amount < 5", kModeUser, kModeUser),
            "Update Orders\n"
            "Set Quantity = Orders.Quantity + 1, Amount = 0\n"
            "Where Orders.Amount < 5\n");
  EXPECT_EQ(written("Delete From Orders Where Quantity = 0", kModeUser, kModeUser),
            "Delete \nFrom Orders\nWhere Orders.Quantity = 0\n");
  // Grouping, and the parameters a query declares, are written too.
  EXPECT_EQ(written("Parameters Low Real Select Region, Count(*) From Customers Where Id > Low Group By Region "
                    "Having Count(*) > 1",
                    kModeUser, kModeUser),
            "Parameters Low Real\n"
            "Select Region, Count(*)\n"
            "From Customers\n"
            "Where Customers.Id > Low\n"
            "Group By Region\n"
            "Having Count(*) > 1\n");
  // An ordering by an aggregate the list shows is written as typed, and
  // one by its As name by the name; a DISTINCT grouping keeps both.
  EXPECT_EQ(written("Select Distinct Region, Count(*), Sum(Id) As Total From Customers Group By Region "
                    "Order By Count(*) Desc, Total, Region",
                    kModeUser, kModeUser),
            "Select Distinct Region, Count(*), Sum( Id ) As Total\n"
            "From Customers\n"
            "Group By Region\n"
            "Order By Count(*) Desc, Total, Region\n");
  // Statements that change the design are not written.
  for (const char* sql : {"Insert Into Customers (Id) Select Id From Lines", "Create Table T (A Integer)",
                          "Drop Table Lines"})
    EXPECT_EQ(written(sql, kModeUser, kModeStored), "") << sql;
}

TEST_F(SqlText, SyntaxConversionSwapsTheQuotingOfNamesAndTexts) {
  EXPECT_EQ(converted("Name = 'Smith'", kModeUser, kModeStored), "'Name' = \"Smith\"");
  EXPECT_EQ(converted("'Name' = \"Smith\"", kModeStored, kModeUser), " Name  = \"Smith\"");
  // Equal modes leave the text as it is, even one that would not lex.
  EXPECT_EQ(converted("Name = 'Smith", kModeUser, kModeUser), "Name = 'Smith");
  // Constants, operators, keywords, comments and blanks pass unchanged.
  EXPECT_EQ(converted("Select  Count(*) // all\nFrom T Where Hours >= 12.5 And Born < 1/2/2000", kModeUser, kModeStored),
            "Select  Count(*) // all\nFrom 'T' Where 'Hours' >= 12.5 And 'Born' < 1/2/2000");
  EXPECT_EQ(converted("Name = 'Smith", kModeUser, kModeStored), "ErQ1: Mismatched quotes");
}

TEST_F(SqlText, TextsWithBothQuotesKeepTheirMeaningBothWays) {
  // A text with a doubled single quote and double quotes, in mode 3, is
  // written for double quotes in mode 2, and reads back the same.
  const std::string user = "Select Name From Customers Where Name = 'O''Neil \"Jr\"' Or Name = \"a\\\\b\"";
  const std::string stored = converted(user, kModeUser, kModeStored);
  EXPECT_EQ(stored,
            "Select 'Name' From 'Customers' Where 'Name' = \"O'Neil \\\"Jr\\\"\" Or 'Name' = \"a\\\\b\"");
  const std::string back = converted(stored, kModeStored, kModeUser);
  EXPECT_EQ(tree(back, kModeUser), tree(user, kModeUser));
  EXPECT_EQ(tree(stored, kModeStored), tree(user, kModeUser));
  // Field names with a quote or "#" in them are escaped for the stored
  // syntax, where "#" would stand for a context word.
  EXPECT_EQ(converted("'It''s' + 1", kModeUser, kModeStored), "\"It's\" + 1");
  // A name of several words keeps the tab between them as an escape.
  EXPECT_EQ(converted("Place\tof birth > 1", kModeUser, kModeStored), "'Place\\tof birth' > 1");
  EXPECT_EQ(converted("'Place\\tof birth' > 1", kModeStored, kModeUser), " Place\tof birth  > 1");
  std::string name;
  sql_text_quote_name(&name, "Rock'n#Roll", kModeStored);
  EXPECT_EQ(name, "'Rock\\'n\\#Roll'");
}

TEST_F(SqlText, ConditionsBecomeFormEntries) {
  table("Tasks", {{"Title", kTypeText}, {"Done", kTypeBoolean}, {"Hours", kTypeInteger}});
  const std::string failed = with_query(
      "Select * From Tasks Where Title = 'Write' And Hours > 2 And Done = True And Hours + 1 < 9 And Title Like 'W'",
      kModeUser, [&](CatalogueItem* item, QueryPart* root) {
        QB_TRY(query_conditions_to_form(item, root));
        // Text's own comparison is Like: "=" is written out; Integer's own
        // is "=": any other operator is written out.
        EXPECT_EQ(form_entry(item, 0, "Title"), "= \"Write\"");
        EXPECT_EQ(form_entry(item, 0, "Hours"), "> 2");
        EXPECT_EQ(form_entry(item, 0, "Done"), "yes");
        // A second condition on a field, and one that is not a plain
        // comparison of a field, make the free condition.
        long offset = 0, length = 0;
        QB_TRY(cat_item_text_entry(item, 0, 0, "", &offset, &length));
        EXPECT_EQ(std::string(item->streams[0].data.bytes() + offset, static_cast<size_t>(length)),
                  "'Tasks.Hours' + 1 < 9 And 'Tasks.Title' Like \"W\"");
        // The item keeps its SQL text, and its symbols describe the select list.
        EXPECT_TRUE(cat_item_has_sql_text(item));
        EXPECT_STREQ(symbol_text((*cat_item_symlist(item))->head->source), "*");
        return Err();
      });
  EXPECT_EQ(failed, "");
}

TEST_F(SqlText, FormEntriesCompileAsTheConditionsTheyCameFrom) {
  // Written into the form and compiled from it again, without the SQL text,
  // the conditions and assignments mean what they meant.
  for (const char* sql : {"Select Name From Customers Where Name = 'Bob' And Id > 3 And Id + Id < 100",
                          "Update Customers Set Name = Name + '!', Region = 'East' Where Region <> 'West'"}) {
    CatalogueItem* item = stored_query("Form", sql);
    item->table = cat_find_item_by_name(cat_, "Customers")->number;
    // What a compiled query does: its condition and its assignments, listed.
    const auto meaning = [&](std::string* text) {
      CompiledView* view = nullptr;
      QB_TRY(cat_query_open(item, &view));
      Err e = sql_text_condition(view->root->condition, view->view, kModeStored, text);
      for (const FieldDesc* f = view->view->fields; f && !e; f = f->next) {
        if (!f->code) continue;
        *text += std::string("; ") + field_name(f) + " := ";
        e = sql_text_condition(f->code, view->view, kModeStored, text);
      }
      if (!e) e = query_conditions_to_form(item, view->root);
      return cat_query_release(item, e);
    };
    std::string from_sql, from_form;
    ASSERT_FALSE(meaning(&from_sql)) << sql;
    ASSERT_FALSE(cat_stream_remove_sql(item));
    ASSERT_FALSE(cat_item_has_sql_text(item));
    ASSERT_FALSE(meaning(&from_form)) << sql;
    EXPECT_EQ(from_form, from_sql) << sql;
    ASSERT_FALSE(cat_query_discard(item, Err()));
  }
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A place in the text converted to the stored syntax is told as the place
// of the same word in the text typed: every word, and the text's end.
TEST(SqlTextOffsets, APlaceInTheStoredTextIsTheSameWordInTheTypedText) {
  const std::string typed = "Select Name, 'a b' From People\nWhere Town = 'York'";
  std::string stored;
  SyntaxOffsets offsets;
  size_t fault = 99;
  ASSERT_FALSE(text_convert_syntax_mapped(typed, &stored, kModeUser, kModeStored, &offsets, &fault));
  for (const char* word : {"Select", "Name", "'a b'", "From", "People", "Where", "Town", "'York'"}) {
    const size_t in_typed = typed.find(word);
    // The word as the stored text writes it: names in single quotes, texts
    // in double quotes.
    std::string written = word;
    if (written[0] == '\'') written = "\"" + written.substr(1, written.size() - 2) + "\"";
    else if (written == "Name" || written == "People" || written == "Town") written = "'" + written + "'";
    const size_t in_stored = stored.find(written);
    ASSERT_NE(in_stored, std::string::npos) << written << " in " << stored;
    EXPECT_EQ(text_source_offset(offsets, in_stored), in_typed) << word;
    EXPECT_EQ(text_source_offset(offsets, in_stored + 1), in_typed) << word << ", inside it";
  }
  EXPECT_EQ(text_source_offset(offsets, stored.size()), typed.size()) << "the end";
  // A text the lexer cannot read stops where it failed.
  EXPECT_TRUE(text_convert_syntax_mapped("Select Name From People Where Town = 'York", &stored, kModeUser,
                                         kModeStored, &offsets, &fault));
  EXPECT_EQ(fault, std::string("Select Name From People Where Town = ").size());
}

}  // namespace QB_FILE_NS

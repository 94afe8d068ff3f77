// The SQL statement compiler: statements of every kind compile into the
// expected trees, and bad statements are refused with the system's own
// messages.
#include <gtest/gtest.h>

#include <string>

#include "sql/sql_support.h"

namespace QB_FILE_NS {

using sqltest::SqlCatalogue;

// The printed tree with its tabs as blanks, for readable expectations.
std::string readable(std::string text) {
  // The parameter is a copy, so the caller's string keeps its tabs. Each tab becomes one blank and
  // nothing else moves: line ends, field order and length stay as printed, which lets the
  // expectations below be plain literals with "\n" and no "\t".
  for (char& c : text)
    if (c == '\t') c = ' ';
  return text;
}

// Gives these tests their own suite name over the shared fixture. The tables they use come from
// there: the expected trees show Customers with Id, Name and Region, and Orders with Id, Customer,
// Quantity, Amount and Placed. A change to those fields changes the expansion of * and so the
// expected text of several rows.
class SqlStatements : public SqlCatalogue {};

// One row: a statement and the tree it must print. The first line of a tree gives the statement's
// kind; after it comes one line for each part, starting with its depth and its side of the parent.
// A right child is printed before the left one. In the row joining Lines, Orders and Customers,
// the last join written is outermost at depth 1, Customers is its right child at depth 2, and the
// earlier join is its left child, with Orders and Lines at depth 3.
struct TreeCase {
  // Written in the user syntax, where single quotes enclose a text. The round trip test relies on
  // this, since it passes kModeUser as the source syntax for each row.
  const char* sql;
  // Compared character by character, including the final line end. Conditions print names in
  // single quotes and texts in double quotes, whatever the statement used. In the grouped row
  // Where stays with the group part, below the grouping, while Having moves to the root and tests
  // '__Aggr_2'; the two Count(*) get a column each. The join number tells the type: 77 inner, 80
  // left, 81 right, 82 outer.
  const char* tree;
};

// Statements of every kind and what they compile into.
const TreeCase kTrees[] = {
    {"Select Name, Region From Customers Where Region = 'North'",
     "kind 0 select\n"
     "0 root select join=0 flags=0x00000000 item=temporary fields=Name:text=Customers.Name, Region:text=Customers.Region where='Customers.Region' = \"North\"\n"
     "1 left table join=0 flags=0x00000000 item=Customers fields=view\n"},
    {"Select * From Customers",
     "kind 0 select\n"
     "0 root select join=0 flags=0x00002000 item=temporary fields=Id:integer=Customers.Id, Name:text=Customers.Name, Region:text=Customers.Region\n"
     "1 left table join=0 flags=0x00000000 item=Customers fields=view\n"},
    {"Select Name, Amount * 2 As Twice From Orders Inner Join Customers On Orders.Customer = Customers.Id",
     "kind 0 select\n"
     "0 root select join=0 flags=0x00000000 item=temporary fields=Name:text=Customers.Name, Twice:real{'Orders.Amount' * 2}\n"
     "1 left join join=77 flags=0x00000000 item=- fields= where='Orders.Customer' = 'Customers.Id'\n"
     "2 right table join=0 flags=0x00000000 item=Customers fields=view\n"
     "2 left table join=0 flags=0x00000000 item=Orders fields=view\n"},
    {"Select Product From Lines Left Join Orders On Lines.Ord = Orders.Id Right Join Customers On Orders.Customer = Customers.Id",
     "kind 0 select\n"
     "0 root select join=0 flags=0x00000000 item=temporary fields=Product:text=Lines.Product\n"
     "1 left join join=81 flags=0x00000000 item=- fields= where='Orders.Customer' = 'Customers.Id'\n"
     "2 right table join=0 flags=0x00000000 item=Customers fields=view\n"
     "2 left join join=80 flags=0x00000000 item=- fields= where='Lines.Ord' = 'Orders.Id'\n"
     "3 right table join=0 flags=0x00000000 item=Orders fields=view\n"
     "3 left table join=0 flags=0x00000000 item=Lines fields=view\n"},
    {"Select Name From Customers, Orders, Lines",
     "kind 0 select\n"
     "0 root select join=0 flags=0x00000000 item=temporary fields=Name:text=Customers.Name\n"
     "1 left product join=0 flags=0x00000000 item=- fields=\n"
     "2 right table join=0 flags=0x00000000 item=Lines fields=view\n"
     "2 left product join=0 flags=0x00000000 item=- fields=\n"
     "3 right table join=0 flags=0x00000000 item=Orders fields=view\n"
     "3 left table join=0 flags=0x00000000 item=Customers fields=view\n"},
    {"Select C.Name From Customers As C Order By C.Name Desc",
     "kind 0 select\n"
     "0 root select join=0 flags=0x00000000 item=temporary fields=Name:text=C.Name order=Name:text=C.Name key desc\n"
     "1 left alias join=0 flags=0x00002000 item=- name=C fields=Id:integer=Customers.Id, Name:text=Customers.Name, Region:text=Customers.Region\n"
     "2 left table join=0 flags=0x00000000 item=Customers fields=view\n"},
    {"Select Distinct Region From Customers",
     "kind 0 select\n"
     "0 root select join=0 flags=0x00000002 item=temporary fields=Region:text=Customers.Region\n"
     "1 left select join=0 flags=0x00000000 item=- fields=Region:text=Customers.Region\n"
     "2 left table join=0 flags=0x00000000 item=Customers fields=view\n"},
    {"Select Subview Name From Customers Inner Join Orders On Customers.Id = Orders.Customer",
     "kind 1 subview\n"
     "0 root subview join=0 flags=0x02000000 item=temporary fields=Name:text=Customers.Name\n"
     "1 left join join=77 flags=0x00000000 item=- fields= where='Customers.Id' = 'Orders.Customer'\n"
     "2 right table join=0 flags=0x00000000 item=Orders fields=view\n"
     "2 left table join=0 flags=0x00000000 item=Customers fields=view\n"},
    {"Select Subview Name From Customers",
     "kind 1 subview\n"
     "0 root subview join=0 flags=0x00000000 item=temporary fields=Name:text=Customers.Name\n"
     "1 left table join=0 flags=0x00000000 item=Customers fields=view\n"},
    {"Select Region, Count(*) As Total From Customers Where Id > 1 Group By Region Having Count(*) > 1",
     "kind 0 select\n"
     "0 root select join=0 flags=0x00000110 item=temporary fields=Region:text=Region, Total:integer=__Aggr_1 where='__Aggr_2' > 1\n"
     "1 left group join=0 flags=0x00000008 item=- fields=Region:text=Customers.Region/group key, __Aggr_1:integer/count, __Aggr_2:integer/count where='Customers.Id' > 1\n"
     "2 left table join=0 flags=0x00000000 item=Customers fields=view\n"},
    {"Update Orders Set Quantity = Quantity + 1 Where Amount < 5",
     "kind 4 update\n"
     "0 root update join=0 flags=0x00000000 item=temporary fields=Quantity:integer=Orders.Quantity where='Orders.Amount' < 5\n"
     "1 left table join=0 flags=0x00000000 item=Orders fields=view\n"},
    {"Delete From Orders Where Quantity = 0",
     "kind 5 delete\n"
     "0 root delete join=0 flags=0x00002000 item=temporary fields=Id:integer=Orders.Id, Customer:integer=Orders.Customer, Quantity:integer=Orders.Quantity, Amount:real=Orders.Amount, Placed:date/time=Orders.Placed where='Orders.Quantity' = 0\n"
     "1 left table join=0 flags=0x00000000 item=Orders fields=view\n"},
    {"Insert Into Customers (Id, Name) Select Id, Product From Lines",
     "kind 2 insert\n"
     "0 root insert join=0 flags=0x00000001 item=temporary fields=Id:integer=Customers.Id, Name:text=Customers.Name\n"
     "1 right select join=0 flags=0x00000000 item=temporary fields=Id:integer=Lines.Id, Product:text=Lines.Product\n"
     "2 left table join=0 flags=0x00000000 item=Lines fields=view\n"
     "1 left table join=0 flags=0x00000000 item=Customers fields=view\n"},
    {"Create Table Stock (Code Integer Not Null, Label Text, Primary Key (Code))",
     "kind 3 create\n"
     "0 root create join=0 flags=0x00000000 item=temporary name=Stock fields=Code:integer key required, Label:text\n"},
    {"Create Table Kinds (T Text, B Boolean, I Integer, R Real, G Graphic, F File, D Date, V Interval)",
     "kind 3 create\n"
     "0 root create join=0 flags=0x00000000 item=temporary name=Kinds fields=T:text, B:boolean, I:integer, R:real, G:graphic, F:file, D:date/time, V:time interval\n"},
    {"Create Table Sums (A Integer, B Formula (A * (2 + A)), C Formula, D Formula Text)",
     "kind 3 create\n"
     "0 root create join=0 flags=0x00000000 item=temporary name=Sums fields=A:integer, B:integer{'A' * ( 2 + 'A' )}, C:formula, D Formula:text\n"},
    {"Drop Table Lines",
     "kind 6 drop\n"
     "0 root drop join=0 flags=0x00000000 item=temporary name=Lines fields=\n"},
    {"Parameters Low Real, Who Select Name From Orders Inner Join Customers On Orders.Customer = Customers.Id Where Amount > Low And Name = Who",
     "kind 0 select\n"
     "0 root select join=0 flags=0x00000000 item=temporary fields=Name:text=Customers.Name where='Orders.Amount' > 'Low' And 'Customers.Name' = 'Who' params=Low:real, Who:text\n"
     "1 left join join=77 flags=0x00000000 item=- fields= where='Orders.Customer' = 'Customers.Id'\n"
     "2 right table join=0 flags=0x00000000 item=Customers fields=view\n"
     "2 left table join=0 flags=0x00000000 item=Orders fields=view\n"},
    {"Customers",
     "kind 0 select\n"
     "0 root select join=0 flags=0x00002000 item=temporary fields=Id:integer=Customers.Id, Name:text=Customers.Name, Region:text=Customers.Region\n"
     "1 left table join=0 flags=0x00000000 item=Customers fields=view\n"},
    {"Select Distinct Region, Sum(Amount) As Total From Orders Inner Join Customers On Orders.Customer = Customers.Id Group By Region Order By Total Desc",
     "kind 0 select\n"
     "0 root select join=0 flags=0x00000192 item=temporary fields=Region:text=Region, Total:real=Total order=Total:real=Total key desc\n"
     "1 left select join=0 flags=0x00000000 item=- fields=Region:text=Region, Total:real=__Aggr_1\n"
     "2 left group join=0 flags=0x00000008 item=- fields=Region:text=Customers.Region/group key, __Aggr_1:real{'Orders.Amount'}/sum, __Aggr_2:integer/count\n"
     "3 left join join=77 flags=0x00000000 item=- fields= where='Orders.Customer' = 'Customers.Id'\n"
     "4 right table join=0 flags=0x00000000 item=Customers fields=view\n"
     "4 left table join=0 flags=0x00000000 item=Orders fields=view\n"},
    {"Select Name, Orders.* From Customers Right Join Orders On Customers.Id = Orders.Customer Order By Name Asc, Placed Desc",
     "kind 0 select\n"
     "0 root select join=0 flags=0x00000000 item=temporary fields=Name:text=Customers.Name, Id:integer=Orders.Id, Customer:integer=Orders.Customer, Quantity:integer=Orders.Quantity, Amount:real=Orders.Amount, Placed:date/time=Orders.Placed order=Name:text=Customers.Name key, Placed:date/time=Orders.Placed key desc\n"
     "1 left join join=81 flags=0x00000000 item=- fields= where='Customers.Id' = 'Orders.Customer'\n"
     "2 right table join=0 flags=0x00000000 item=Orders fields=view\n"
     "2 left table join=0 flags=0x00000000 item=Customers fields=view\n"},
    {"Select DistinctRow Name From Customers Where Name = 'O''Neil \"Jr\"' Or Name < \"B\"",
     "kind 0 select\n"
     "0 root select join=0 flags=0x00000004 item=temporary fields=Name:text=Customers.Name where='Customers.Name' = \"O'Neil \\\"Jr\\\"\" Or 'Customers.Name' < \"B\"\n"
     "1 left table join=0 flags=0x00000000 item=Customers fields=view\n"},
    {"Select Name From (Customers Inner Join Orders On Customers.Id = Orders.Customer) Outer Join Lines On Lines.Ord = Orders.Id",
     "kind 0 select\n"
     "0 root select join=0 flags=0x00000000 item=temporary fields=Name:text=Customers.Name\n"
     "1 left join join=82 flags=0x00000000 item=- fields= where='Lines.Ord' = 'Orders.Id'\n"
     "2 right table join=0 flags=0x00000000 item=Lines fields=view\n"
     "2 left join join=77 flags=0x00000000 item=- fields= where='Customers.Id' = 'Orders.Customer'\n"
     "3 right table join=0 flags=0x00000000 item=Orders fields=view\n"
     "3 left table join=0 flags=0x00000000 item=Customers fields=view\n"},
};


// A refused statement needs no special handling here: tree() then gives the message in place of a
// tree, so the comparison fails and shows why.
TEST_F(SqlStatements, CompileIntoTheirTrees) {
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
  // statement tells which row it was.
  for (const TreeCase& c : kTrees) EXPECT_EQ(readable(tree(c.sql)), c.tree) << c.sql;
}

// Checks the writer against the compiler without fixing the written text: compile, write back,
// compile again, and compare the two trees. The exact wording may therefore change as long as its
// meaning does not.
TEST_F(SqlStatements, WrittenBackInEitherSyntaxTheyCompileToTheSameTree) {
  for (const TreeCase& c : kTrees) {
    // Kept with its tabs, unlike in the test above. Both sides of the comparison come from tree(),
    // so there is no need to make them readable, and a difference in the separators would count
    // too.
    const std::string original = tree(c.sql);
    // Varies the syntax written; the source is in the user syntax both times.
    for (int mode : {kModeStored, kModeUser}) {
      // The second argument is the syntax c.sql is in, the third the one to write.
      const std::string text = written(c.sql, kModeUser, mode);
      if (text.empty()) continue;  // INSERT, CREATE and DROP are not written
      // The text has to be compiled in the mode it was written in. The syntaxes quote differently:
      // 'Region' is a name in the stored syntax but a text in the user syntax, so with the wrong
      // mode the same characters would mean something else.
      EXPECT_EQ(tree(text, mode), original) << c.sql << "\nwritten in mode " << mode << ":\n" << text;
    }
  }
}

// Compares the token alone, the part of a message before the colon, so the wording can change
// without touching this table. The full wording of a few messages is checked in
// MessagesNameWhatWasWrong.
TEST_F(SqlStatements, BadStatementsAreRefusedWithTheirTokens) {
  // Needed before the loop by the row that inserts into Empty (*): the table must exist and yet
  // have no fields for the * to stand for, which is what ErSQLInsert3 is expected for.
  table("Empty", {});
  const struct {
    // Each text has one thing wrong and otherwise keeps to names the fixture knows, so that an
    // earlier check does not refuse it with another token.
    const char* sql;
    // Small differences decide the token. After "Select Name As", a 5 gives ErSQLCreate8, the type
    // word Integer gives ErSQLCreate9, and a comma, where the name is absent, gives ErSQL10. When
    // adding a row, keep such neighbours apart.
    const char* token;
    // Rows that give two values get the user syntax from this default. The row with 'Customers'
    // 'Region' names kModeStored because single quotes make names there; in the user syntax they
    // would be two texts.
    int mode = kModeUser;
  } cases[] = {
      {"Select * From Customers; Select * From Orders", "ErActMul"},
      {"Select * From 'Customers' 'Region'", "ErExpr5", kModeStored},
      {"Select * From Customers Having Id > 1", "ErExpr5"},
      {"Create Table T (A Integer", "ErExpr12"},
      {"Create Table T A Integer", "ErExpr21"},
      {"Select Region, Count(*) From Customers Group Region", "ErSQL2"},
      {"Select Name From Customers Order Name", "ErSQL2"},
      {"Select Name", "ErSQL3"},
      {"Parameters P; Select * From Customers", "ErSQL5"},
      {"Select * From 5", "ErSQL5"},
      {"Select * From Nowhere", "ErSQL6"},
      {"Select * From Orders Left Outer Join Customers On Orders.Customer = Customers.Id", "ErSQL7"},
      {"Select * From Orders Inner Customers On Orders.Customer = Customers.Id", "ErSQL7"},
      {"Select * From Orders Join Customers Where Amount > 1", "ErSQL8"},
      {"Select * From (Orders Join Customers On Orders.Customer = Customers.Id", "ErSQL9"},
      {"Select Name As 5 From Customers", "ErSQLCreate8"},
      {"Select Count(*) As N From Customers", "ErSQLCreate8"},
      {"Select Name As Integer From Customers", "ErSQLCreate9"},
      {"Select Name As , Region From Customers", "ErSQL10"},
      {"Select Name From Customers Limit 3", "ErSQLAlias"},
      {"Select Name From Customers As C Limit 3", "ErSQLAlias"},
      {"Select C.Name From Customers C Top 3", "ErSQLAlias"},
      {"Update Orders Where Quantity = 1", "ErSQL11"},
      {"Select Subview Sum(Amount) From Orders", "ErSQL14"},
      {"Select Name From Customers Group By Name", "ErAggr"},
      {"Select * As Everything From Customers", "ErAst"},
      {"Select Customers.* As Everything From Customers", "ErAst"},
      {"Select Count(*) From Customers Group By Id + 1", "ErFrmGrp"},
      {"Update Orders Set 5 = 1", "ErUpd2"},
      {"Update Orders Set Quantity + 1", "ErUpd3"},
      {"Select Nobody From Customers", "ErField"},
      {"Select * From Customers Where Nobody = 1", "ErField"},
      {"Create Table T (A Integer, Primary Key (B))", "ErField"},
      {"Insert Customers (Id) Select Id From Lines", "ErSQLInsert1"},
      {"Insert Into Customers Select Id From Lines", "ErSQLInsert2"},
      {"Insert Into Empty (*) Select Id From Lines", "ErSQLInsert3"},
      {"Insert Into Customers (Id Select Id From Lines", "ErSQLInsert4"},
      {"Insert Into Customers (Id) Values (1)", "ErSQLInsert5"},
      {"Insert Into Customers (Id, Name) Select Id From Lines", "ErSQLInsert6"},
      {"Insert Into Customers (Id) Select Id, Product From Lines", "ErSQLInsert6"},
      {"Create Stock (A Integer)", "ErSQLCreate1"},
      {"Create Table (A Integer)", "ErSQLCreate2"},
      {"Create Table T (A Integer, Primary (A))", "ErSQLCreate3"},
      {"Create Table T (A Integer, Primary Key ())", "ErSQLCreate4"},
      {"Create Table T (A, B Integer)", "ErSQLCreate5"},
      {"Create Table T (A Variant)", "ErSQLCreate5"},
      {"Create Table T (A Database)", "ErSQLCreate5"},
      {"Create Table T (A FieldType)", "ErSQLCreate5"},
      {"Create Table T (A Formula (B + 1", "ErExpr12"},
      {"Create Table T (A Formula ())", "ErExpr15"},
      {"Create Table T (A Integer Not B)", "ErSQLCreate6"},
      {"Create Table T (A Integer, )", "ErSQLCreate7"},
      {"Drop Lines", "ErSQLDrop1"},
      {"Drop Table", "ErSQLDrop2"},
      {"Delete Orders", "ErSQLDelete1"},
      {"Select Sum(Max(Amount)) From Orders", "ErNestedAgg"},
      {"Select Count(Nowhere.*) From Orders", "ErTb1"},
      {"Select Id From Customers, Orders", "ErAmbig"},
      {"Select Nowhere.* From Orders", "ErNoFld"},
  };
  // The row's mode is passed along with its text, as the quotes cannot be read correctly without
  // it.
  for (const auto& c : cases) EXPECT_EQ(token_of(c.sql, c.mode), c.token) << c.sql;
}

// Pins the limit from both sides. Brackets around a table share kMaxCompileNesting with
// expressions, and the limit itself is still allowed.
TEST_F(SqlStatements, BracketsNestAsDeepAsExpressionsMay) {
  // Builds a statement that is valid apart from its depth: as many closing brackets as opening
  // ones around a table that exists. A refusal can then only come from the nesting.
  const auto nested = [](int depth) {
    // The count comes first in this string constructor. A depth of 2 gives "Select * From
    // ((Customers))".
    return "Select * From " + std::string(depth, '(') + "Customers" + std::string(depth, ')');
  };
  // An empty token means that the statement compiled.
  EXPECT_EQ(token_of(nested(kMaxCompileNesting)), "");
  // One pair more than the limit is the first depth refused.
  EXPECT_EQ(token_of(nested(kMaxCompileNesting + 1)), "ErExpr26");
  // Far beyond the limit the answer must be the same token. The depth has to be checked on the way
  // down: a reader that calls itself for each bracket and counts afterwards could run out of stack
  // first.
  EXPECT_EQ(token_of(nested(100000)), "ErExpr26");
}

// "Full", "Cross" and "Natural" are no words of this dialect: written
// before a join they would be read as an alias and the join run as an
// inner one, so they are refused; an alias asked for with As, or one that
// no join follows, is kept.
TEST_F(SqlStatements, JoinWordsOfOtherDialectsAreNotTakenAsAliases) {
  // Starts with a blank so that it can follow "Join" directly. The rows that call Orders by
  // another name write their own condition, since it has to use that name, as in O.Customer.
  const std::string on = " Customers On Orders.Customer = Customers.Id";
  const struct {
    // A std::string, not a pointer as in the other tables: several rows are joined with the tail
    // above, and a pointer into such a temporary would dangle once the array is built.
    std::string sql;
    // Empty where the statement must compile. Those rows mark the border of the rule: Outer by
    // itself is a join word here, "As Full" asks for the alias, "Orders Full Where" has no join
    // after it, and Fuller merely begins like Full.
    const char* token;
  } cases[] = {
      {"Select * From Orders Full Join" + on, "ErSQL8"},
      {"Select * From Orders full join" + on, "ErSQL8"},
      {"Select * From Orders Full Outer Join" + on, "ErSQL8"},
      {"Select * From Orders Full Left Join" + on, "ErSQL8"},
      {"Select * From Orders O Full Join Customers On O.Customer = Customers.Id", "ErSQL8"},
      {"Select * From Orders As O Full Join Customers On O.Customer = Customers.Id", "ErSQL8"},
      {"Select * From Orders Cross Join" + on, "ErSQL8"},
      {"Select * From Orders Natural Join" + on, "ErSQL8"},
      {"Select * From Customers, Orders Full Join Lines On Orders.Id = Lines.Ord", "ErSQL8"},
      {"Select * From Orders Outer Join" + on, ""},
      {"Select * From Orders As Full Join Customers On Full.Customer = Customers.Id", ""},
      {"Select Full.Amount From Orders Full Where Full.Amount > 5", ""},
      {"Select * From Orders Fuller Join Customers On Fuller.Customer = Customers.Id", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(token_of(c.sql), c.token) << c.sql;
  // Compares the whole message, to show that the user is told about the JOIN clause and not about
  // an unknown name.
  EXPECT_EQ(tree("Select * From Orders Full Join" + on), "ErSQL8: Syntax error in JOIN clause");
}

// For a refused statement tree() returns the token, a colon and the text. These cases check that
// the details filled into the text come from the right place in the statement.
TEST_F(SqlStatements, MessagesNameWhatWasWrong) {
  EXPECT_EQ(tree("Select * From Nowhere"), "ErSQL6: Table/Query 'Nowhere' not found");
  // Stored syntax, so both quoted words are names. The first is taken as the table, and the
  // message must name the second, which is left over.
  EXPECT_EQ(tree("Select * From 'Customers' 'Region'", kModeStored),
            "ErExpr5: Syntax error: 'Region' is not part of the expression");
  // What was found is told by its sort: Quantity appears as <field>, followed by the + that stands
  // where = was expected.
  EXPECT_EQ(tree("Update Orders Set Quantity + 1"),
            "ErUpd3: Syntax error: expected <field> = <expression> but found <field> +");
  // A is followed by a comma instead of a type, so the message names A and not B, whose type is
  // given.
  EXPECT_EQ(tree("Create Table T (A, B Integer)"), "ErSQLCreate5: Expecting a fieldtype after the field A");
  EXPECT_EQ(tree("Delete Orders"), "ErSQLDelete1: Missing 'From' keyword after 'Delete'");
}

// An empty token means the text compiled as one statement.
TEST_F(SqlStatements, OneStatementPerQuery) {
  // A closing ";" is allowed; anything after it is a second statement.
  EXPECT_EQ(token_of("Select * From Customers;"), "");
  // The closing ";" is accepted after a statement that is not a Select as well.
  EXPECT_EQ(token_of("Delete From Orders;"), "");
  // The first statement compiles by itself, as the line above shows, so the refusal is due to what
  // follows the ";".
  EXPECT_EQ(token_of("Delete From Orders; Delete From Lines"), "ErActMul");
  // The same in the stored syntax.
  EXPECT_EQ(token_of("Select 'Name' From 'Customers';", kModeStored), "");
}

// Looks at the catalogue item that holds the query, where the tests above look at the tree of
// parts.
TEST_F(SqlStatements, TheItemKeepsTheStatementsKindAndFlags) {
  const struct {
    const char* sql;
    // The same number that a printed tree shows after "kind", from 0 for select to 6 for drop.
    int32_t kind;
    // Not the flags printed for the parts: DISTINCT appears as 0x00000002 on the root part but as
    // bit 7 on the item. "Select All" is the same as giving no word and sets none of the three.
    uint32_t flags;  // item flag bits 4 (aggregate), 7 (DISTINCT), 8 (DISTINCTROW)
  } cases[] = {
      {"Select Name From Customers", 0, 0},
      {"Select Distinct Name From Customers", 0, kItemSqlBit7},
      {"Select DistinctRow Name From Customers", 0, kItemSqlBit8},
      {"Select All Name From Customers", 0, 0},
      {"Select Count(*) From Customers", 0, kItemSqlAggregateFlag},
      {"Select Subview Name From Customers Inner Join Orders On Customers.Id = Orders.Customer", 1, 0},
      {"Insert Into Customers (Id) Select Id From Lines", 2, 0},
      {"Create Table T (A Integer)", 3, 0},
      {"Update Orders Set Quantity = 0", 4, 0},
      {"Delete From Orders", 5, 0},
      {"Drop Table Lines", 6, 0},
  };
  for (const auto& c : cases) {
    // The callback runs with the compiled query, and with_query returns the failure as text, or ""
    // when there was none.
    std::string failed = with_query(c.sql, kModeUser, [&](CatalogueItem* item, QueryPart*) {
      EXPECT_EQ(item->kind, c.kind) << c.sql;
      // The mask limits the comparison to the three bits, so other flags may be set on the item
      // without failing a row. An expected 0 means that none of the three is set.
      EXPECT_EQ(item->flags & (kItemSqlAggregateFlag | kItemSqlBit7 | kItemSqlBit8), c.flags) << c.sql;
      // A default Err means no error, so a text in failed comes from elsewhere than this callback.
      return Err();
    });
    // Catches a statement that does not compile, for which the expectations inside the callback
    // would not be reached.
    EXPECT_EQ(failed, "") << c.sql;
  }
}

// Uses one compiled tree for two runs with different targets. The marking changes the tree in
// place, so the second half depends on undoing what the first left behind.
TEST_F(SqlStatements, TheSubviewRuleTellsEachJoinWhichSideDrives) {
  // A subview is shown from one table (flag bit 27, set by whoever shows
  // it); each join on the way to it is told which side drives.
  const std::string failed = with_query(
      "Select Subview Name From (Customers Inner Join Orders On Customers.Id = Orders.Customer) "
      "Left Join Lines On Lines.Ord = Orders.Id",
      kModeUser, [&](CatalogueItem*, QueryPart* root) {
        // The join written last is the outermost, with Lines on its right and the bracketed join
        // on its left.
        QueryPart* outer = root->left;             // (...) Left Join Lines
        QueryPart* inner = outer->left;            // Customers Inner Join Orders
        // The test plays the part of whoever shows the subview. Orders is the right child of the
        // inner join, so the right side should drive it.
        inner->right->flags |= kPartSubviewTarget;  // shown from Orders
        // Starts at the root and leaves its results in join_type and flags of the joins, which the
        // next lines read.
        EXPECT_FALSE(subview_mark_master_path(root));
        // The type compiled from the statement was inner; the run has replaced it.
        EXPECT_EQ(inner->join_type, kJoinRightDrives);
        // The flag is on the join, not on the table: it tells that the way from the root to the
        // target passes through it.
        EXPECT_TRUE(inner->flags & kPartOnMasterPath);
        // The outer join is on the way to Orders too, but a left join already says which side
        // drives.
        EXPECT_EQ(outer->join_type, kJoinLeft);  // a left join keeps its type
        // Shown from the left table of an inner join: the left drives.
        inner->right->flags &= ~kPartSubviewTarget;
        // The first run overwrote the type with kJoinRightDrives. It has to be an inner join
        // again, and the target flag taken off Orders, or the second run would not start from a
        // plain inner join with a single target.
        inner->join_type = kJoinInner;
        // Customers, the left child, is now the target.
        inner->left->flags |= kPartSubviewTarget;
        EXPECT_FALSE(subview_mark_master_path(root));
        // The mirror image of the first run: the same join, driven from the other side because the
        // target moved.
        EXPECT_EQ(inner->join_type, kJoinLeftDrives);
        return Err();
      });
  // Also fails when the statement itself is refused, in which case the checks above would not have
  // run.
  EXPECT_EQ(failed, "");
}

}  // namespace QB_FILE_NS

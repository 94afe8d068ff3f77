// Scripts that reach the data: Database, QueryDef, RecordSet and Field
// objects run by the interpreter against the shop database.  A script says
// what it finds by adding lines to the table Log, which the test reads.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../sql/plan_fixture.h"
#include "catalogue/items/catalogue_item.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/tables/table_list.h"
#include "fields/field_lookup.h"
#include "host/services/profile.h"
#include "language/vm/interpreter.h"
#include "language/compiler/script_compile.h"
#include "language/scripts/seek_keys.h"
#include "language/vm/vm_entries.h"
#include "storage/records/field_values.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "transfer/import_table.h"

namespace QB_FILE_NS {

using Lines = std::vector<std::string>;

// The Sub that scripts report through, and the opening lines.
constexpr const char* kSay =
    "Sub Say(out As Recordset, t As Text, v As Variant)\n"
    "  out.AddNew\n"
    "  out.Field(\"Line\").SetValue(t)\n"
    "  out.Field(\"Value\").SetValue(v)\n"
    "  out.Update\n"
    "EndSub\n";

// A test compiles a script body, runs it on a newly made shop database and compares two results:
// the outcome text from run and the lines from log. run wraps the body in a section that opens the
// database as db and the table Log as out, and each call of Say adds one record to Log. log reads
// those records and then empties the table, so it is called after run and shows what was added
// since the last log. Tests of exports also read the files written to the test's folder.
class ScriptDatabase : public ::testing::Test {
 protected:
  ScriptDatabase() : dir_("script_database") {}
  void SetUp() override {
    h_ = shop::make_shop(dir_.path("shop.qb1"));
    ASSERT_NE(h_, nullptr);
    // Value is a text field, so whatever Say is given arrives as text: a Boolean as "Yes" or "No",
    // a date as "1st Feb 2001". log takes Value as the field after Line, so the two must stay in
    // this order.
    shop::make_table(h_, "Log", {{"Line", kTypeText}, {"Value", kTypeText}}, false);
    ASSERT_FALSE(catalogue_write_query_row(h_->catalogue, 0));
    ASSERT_FALSE(dbfile_flush(h_, Err()));
  }
  void TearDown() override {
    Err e = dbfile_close(h_, Err());
    EXPECT_FALSE(e) << shop::outcome(e);
  }

  // Runs the body as the ClickLeft section of a script with `db` the shop
  // and `log` its Log table; "" or the error's text.
  std::string run(const std::string& body) {
    // The opening lines declare db and out for every body. The Sub is added last, because the body
    // has to stay inside the ClickLeft section.
    const std::string text = "On ClickLeft\n"
                             "  Dim db As Database\n"
                             "  Dim out As Recordset\n"
                             "  db = OpenDatabase(\"shop/qb1\")\n"
                             "  out = db.QueryDef(\"Log\").OpenRecordSet\n" +
                             body + std::string(kSay);
    Script script;
    ScriptSource source;
    source.text = text;
    source.name = "Test";
    source.database = h_->catalogue;
    Err e = script_compile(&script, source);
    if (e) return "compile: " + shop::outcome(e);
    ScriptContext context;
    context.database = h_->catalogue;
    // This has to be the event that the section above answers to, or the body would not run and
    // the log would stay empty.
    context.events = 1024;
    int handled = 0;
    e = vm_run_event(script.sections, &context, nullptr, &handled);
    // The error of the run goes through script_free and comes back from it, so the script is freed
    // on success and on failure and the test still sees why the run failed.
    e = script_free(&script, e);
    if (e.is_error()) return e.text();
    return e ? "status " + std::to_string(e.status_code()) : "";
  }

  // The lines the scripts logged, in order; the log is emptied.
  Lines log() {
    // Lines written before a run time error are kept, so a test can check both the error and how
    // far the script got.
    Lines lines;
    TableDesc* t = table("Log");
    RecordCursor* c = nullptr;
    EXPECT_FALSE(cursor_open_on_table(t, nullptr, kLockNone, kCursorKindTable, &c));
    FieldDesc* line = t->fields;
    while (line && std::string(field_name(line)) != "Line") line = line->next;
    FieldDesc* value = line ? line->next : nullptr;
    // The position is both request and answer: a move goes in, and the place reached, or
    // kPositionNone after the last record, comes out. It is therefore set to kMoveNext again at
    // the end of each round.
    int32_t position = kMoveFirst, count = 0;
    for (;;) {
      EXPECT_FALSE(cursor_locate(c, &position, &count, nullptr));
      if (position == kPositionNone) break;
      TypedValue a, b;
      EXPECT_FALSE(field_get_value(line, cursor_record_buffer(c), &a));
      EXPECT_FALSE(field_get_value(value, cursor_record_buffer(c), &b));
      std::string text = a.text.length > 0 ? std::string(a.text.bytes(), static_cast<size_t>(a.text.length)) : "";
      // A null Value adds neither text nor space. Say(out, "unset", Null) is read back as "unset",
      // and a count of 4 as "count 4".
      if (b.text.length > 0) text += " " + std::string(b.text.bytes(), static_cast<size_t>(b.text.length));
      lines.push_back(text);
      position = kMoveNext;
    }
    EXPECT_FALSE(cursor_close(c, Err()));
    // Emptying the table lets the next run in the same test start from no lines. The cursor above
    // is closed first, and this call opens one of its own.
    EXPECT_FALSE(cursor_delete_all_records_of(t));
    return lines;
  }

  // The name leads to the catalogue item and the item's number to the table; a name that is not in
  // the catalogue gives null.
  TableDesc* table(const char* name) {
    const CatalogueItem* item = cat_find_item_by_name(h_->catalogue, name);
    return item ? cat_find_table(h_->catalogue, item->number) : nullptr;
  }

  static Err cursor_delete_all_records_of(TableDesc* t) {
    RecordCursor* c = nullptr;
    QB_TRY(cursor_open_on_table(t, nullptr, kLockNone, kCursorKindTable, &c));
    // The deletion is an argument, so it runs before the close. Its error is handed to
    // cursor_close, which means the cursor is closed even when the deletion fails.
    return cursor_close(c, cursor_delete_all_records(c));
  }

  TestDir dir_;
  DatabaseHandle* h_ = nullptr;
};


// RecordPos counts from 0, so the last of the four customers is at 3. Moving past the end answers
// No and leaves the position at -1, with no current record; MoveTo(9) also answers No. Neither
// spoils the record set, since MoveFirst still answers Yes afterwards.
TEST_F(ScriptDatabase, ARecordSetOverATableIsWalkedByEveryMove) {
  ASSERT_EQ(run("  Dim r As Recordset\n"
                "  Dim b As Boolean\n"
                "  r = db.QueryDef(\"Customers\").OpenRecordSet\n"
                "  Say(out, \"count\", r.RecordCount)\n"
                "  b = r.MoveFirst\n"
                "  Say(out, r.Field(\"Name\").GetValue, r.RecordPos)\n"
                "  b = r.MoveNext\n"
                "  Say(out, r.Field(\"Name\").GetValue, r.RecordPos)\n"
                "  b = r.MoveLast\n"
                "  Say(out, r.Field(\"Name\").GetValue, r.RecordPos)\n"
                "  b = r.MovePrev\n"
                "  Say(out, r.Field(\"Name\").GetValue, r.RecordPos)\n"
                "  b = r.MoveTo(1)\n"
                "  Say(out, r.Field(\"Name\").GetValue, r.RecordPos)\n"
                "  b = r.MoveLast\n"
                "  Say(out, \"next\", r.MoveNext)\n"
                "  Say(out, \"at\", r.RecordPos)\n"
                "  Say(out, \"to 9\", r.MoveTo(9))\n"
                "  Say(out, \"first\", r.MoveFirst)\n"),
            "");
  EXPECT_EQ(log(), (Lines{"count 4", "Smith 0", "Jones 1", "Brown 3", "Smart 2", "Jones 1", "next No", "at -1",
                          "to 9 No", "first Yes"}));
}

// A record set over a stored query, and over a query that reads it, gives
// the query's rows.
TEST_F(ScriptDatabase, ARecordSetOverAQueryGivesItsRows) {
  // "Big orders" shows the orders with an Amount above 5, which are 10 and 11. "Big ids" is made
  // by the script itself and reads that query, so it has the same two rows, and its last one,
  // order 11, is at position 1.
  ASSERT_EQ(run("  Dim r As Recordset\n"
                "  Dim q As QueryDef\n"
                "  Dim b As Boolean\n"
                "  r = db.QueryDef(\"Big orders\").OpenRecordSet\n"
                "  Say(out, \"count\", r.RecordCount)\n"
                "  b = r.MoveFirst\n"
                "  Say(out, r.Field(\"Id\").GetValue, r.Field(\"Amount\").GetValue)\n"
                "  b = r.MoveNext\n"
                "  Say(out, r.Field(\"Id\").GetValue, r.Field(\"Amount\").GetValue)\n"
                "  q = db.CreateQueryDef(\"Big ids\", \"Select 'Id' From 'Big orders'\")\n"
                "  r = q.OpenRecordSet\n"
                "  Say(out, \"over it\", r.RecordCount)\n"
                "  b = r.MoveLast\n"
                "  Say(out, r.Field(\"Id\").GetValue, r.RecordPos)\n"),
            "");
  EXPECT_EQ(log(), (Lines{"count 2", "10 7.5", "11 12.25", "over it 2", "11 1"}));
}

// An action query that acts through a stored query: Execute changes the
// records of the rows that query shows (orders 10 and 11, Amount above 5),
// and no other.
TEST_F(ScriptDatabase, AnActionThroughAQueryChangesOnlyItsRows) {
  // The Update names the query and not the table, so its condition has to carry over. Order 10
  // goes from 3 to 103 and order 11 from 1 to 101, while order 12 keeps its 8. The loop reads the
  // table Orders itself, where a change to a wrong record would show.
  ASSERT_EQ(run("  Dim q As QueryDef\n"
                "  q = db.CreateQueryDef(\"Raise big\", \"Update 'Big orders' Set 'Quantity' = 'Quantity' + 100\")\n"
                "  q.Execute\n"
                "  Dim r As Recordset\n"
                "  Dim b As Boolean\n"
                "  r = db.QueryDef(\"Orders\").OpenRecordSet\n"
                "  b = r.MoveFirst\n"
                "  While b\n"
                "    Say(out, r.Field(\"Id\").GetValue, r.Field(\"Quantity\").GetValue)\n"
                "    b = r.MoveNext\n"
                "  EndWhile\n"),
            "");
  EXPECT_EQ(log(), (Lines{"10 103", "11 101", "12 8"}));
}

TEST_F(ScriptDatabase, FieldsOfARecordSet) {
  // Orders has five fields, so the loop logs each of them once. Its last round also asks for the
  // field after Placed, but that result is not used here; the next run shows what it is.
  ASSERT_EQ(run("  Dim r As Recordset\n"
                "  Dim f As Field\n"
                "  Dim b As Boolean\n"
                "  Dim i As Integer\n"
                "  r = db.QueryDef(\"Orders\").OpenRecordSet\n"
                "  b = r.MoveFirst\n"
                "  f = r.FirstField\n"
                "  For i = 1 To 5\n"
                "    Say(out, f.GetName, f.GetValue)\n"
                "    f = r.NextField(f)\n"
                "  Next\n"

                "  Say(out, \"real\", r.Field(\"Amount\").GetType = FieldType_Real)\n"
                "  Say(out, \"updatable\", r.Field(\"Amount\").DataUpdatable)\n"),
            "");
  // The values come out in the order of the table's fields, each turned into text by the
  // assignment to Value.
  EXPECT_EQ(log(), (Lines{"Id 10", "Customer 1", "Quantity 3", "Amount 7.5", "Placed 1st Feb 2001", "real Yes",
                          "updatable Yes"}));
  // No field follows the last: a null Field.
  EXPECT_EQ(run("  Dim r As Recordset\n"
                "  Dim f As Field\n"
                "  r = db.QueryDef(\"Orders\").OpenRecordSet\n"
                "  f = r.NextField(r.Field(\"Placed\"))\n"
                "  Say(out, f.GetName, Null)\n"),
            "Run time error:Called a method on a NULL object");
  // An unknown name fails in Field itself, with an error naming the record set's query and the
  // field, and not later as a call on a null object.
  EXPECT_EQ(run("  Dim r As Recordset\n"
                "  r = db.QueryDef(\"Orders\").OpenRecordSet\n"
                "  Say(out, r.Field(\"Colour\").GetName, Null)\n"),
            "Run time error:'Orders' does not contain the field 'Colour'");
}

TEST_F(ScriptDatabase, SeekFindsByTheLeadingKeyValues) {
  // People is keyed by Name and its ID: one value finds the first Ann.
  ASSERT_EQ(run("  Dim r As Recordset\n"
                "  r = db.QueryDef(\"People\").OpenRecordSet\n"
                "  Say(out, \"Ann\", r.Seek(\"Ann\"))\n"
                "  Say(out, r.Field(\"Name\").GetValue, r.Field(\"Years\").GetValue)\n"
                "  Say(out, \"Bo\", r.Seek(\"Bo\"))\n"
                "  Say(out, r.Field(\"Name\").GetValue, r.Field(\"Years\").GetValue)\n"
                "  Say(out, \"Cy 4\", r.Seek(\"Cy\", 4))\n"
                "  Say(out, \"Zoe\", r.Seek(\"Zoe\"))\n"
                "  Say(out, \"at\", r.RecordPos)\n"),
            "");
  EXPECT_EQ(log(), (Lines{"Ann Yes", "Ann 31", "Bo No", "Bob 45", "Cy 4 Yes", "Zoe No", "at -1"}));
  // The key has two fields, Name and the ID, so a third value has nothing to be compared with and
  // the call is refused. This text comes without the "Run time error:" in front that other
  // failures have.
  EXPECT_EQ(run("  Dim r As Recordset\n"
                "  Dim b As Boolean\n"
                "  r = db.QueryDef(\"People\").OpenRecordSet\n"
                "  b = r.Seek(\"Ann\", 1, 2)\n"),
            "Too many arguments were passed into the Seek function for the recordset on the query 'People'");
}

TEST_F(ScriptDatabase, RecordsAreAddedChangedAndDeleted) {
  // The edits follow one pattern: SetValue changes the current or new record, Update stores it and
  // Cancel drops it. Each outcome shows in the final walk: Green is added, Smith moves to West,
  // Jones is gone and the name "Never" does not appear.
  ASSERT_EQ(run("  Dim r As Recordset\n"
                "  Dim b As Boolean\n"
                "  r = db.QueryDef(\"Customers\").OpenRecordSet\n"
                "  r.AddNew\n"
                "  r.Field(\"Id\").SetValue(5)\n"
                "  r.Field(\"Name\").SetValue(\"Green\")\n"
                "  r.Update\n"
                "  b = r.MoveFirst\n"
                "  r.Field(\"Region\").SetValue(\"West\")\n"
                "  r.Update\n"
                "  b = r.MoveTo(1)\n"
                "  r.Delete\n"
                "  b = r.MoveTo(2)\n"
                "  r.Field(\"Name\").SetValue(\"Never\")\n"
                "  r.Cancel\n"
                "  b = r.MoveFirst\n"
                "  While b\n"
                "    Say(out, r.Field(\"Name\").GetValue, r.Field(\"Region\").GetValue)\n"
                "    b = r.MoveNext\n"
                "  EndWhile\n"),
            "");
  // Green was given no Region, so its line has no second part.
  EXPECT_EQ(log(), (Lines{"Smith West", "Smart North", "Brown East", "Green"}));
  // Without a current record the edits are refused.
  EXPECT_EQ(run("  Dim r As Recordset\n"
                "  Dim b As Boolean\n"
                "  r = db.QueryDef(\"Customers\").OpenRecordSet\n"
                "  b = r.MoveLast\n"
                "  b = r.MoveNext\n"
                "  r.Field(\"Name\").SetValue(\"x\")\n"),
            "Run time error:Cannot access the field value as the recordset 'Customers' has no current record");
}

TEST_F(ScriptDatabase, QueryDefsAreMadeReadAndDeleted) {
  // The first query is made without the last argument, and its text is returned as it was written.
  // With True the text may use bare names, and GetSQL then gives them in quotes, with the value
  // 'North' turned into "North". The loop at the end walks exactly the 11 queries and tables that
  // are left, so the q after it is null and the script is expected to end in an error.
  EXPECT_EQ(run("  Dim q As QueryDef\n"
                "  q = db.CreateQueryDef(\"Cheap\", \"Select * From 'Orders' Where 'Amount' < 10\")\n"
                "  Say(out, q.GetName, q.GetType = QueryType_Select)\n"
                "  Say(out, q.GetSQL, Null)\n"
                "  q = db.CreateQueryDef(\"North\", \"Select Name From Customers Where Region = 'North'\", True)\n"
                "  Say(out, q.GetSQL, Null)\n"
                "  q.SetSQL(\"Select Name From Customers\", True)\n"
                "  q.SetName(\"Names\")\n"
                "  Say(out, db.QueryDef(\"Names\").GetSQL, Null)\n"
                "  Say(out, \"table\", db.QueryDef(\"Orders\").GetType = QueryType_Table)\n"
                "  db.DeleteQueryDef(\"Cheap\")\n"
                "  db.DeleteQueryDef(\"Nothing here\")\n"
                "  db.DeleteQueryDef(\"Customers\")\n"
                "  Dim i As Integer\n"
                "  q = db.FirstQueryDef\n"
                "  For i = 1 To 11\n"
                "    Say(out, q.GetName, Null)\n"
                "    q = db.NextQueryDef(q)\n"
                "  Next\n"
                "  Say(out, q.GetName, Null)\n"),
            "Run time error:Called a method on a NULL object")
      << "no query follows the last";
  // Tables are listed among the queries, in order of name. Customers is still there although the
  // script asked to delete it: DeleteQueryDef leaves a table alone without an error, as it does
  // with a name that does not exist.
  EXPECT_EQ(log(), (Lines{"Cheap Yes", "Select * From 'Orders' Where 'Amount' < 10",
                          "Select 'Name' From 'Customers' Where 'Region' = \"North\"",
                          "Select 'Name' From 'Customers'", "table Yes", "Big orders", "Customers",
                          "Customers by name", "Lines", "Lines by order", "Log", "Names", "Orders",
                          "Orders by amount", "Orders by customer", "People"}));
  // The queries are in the database file.
  const ToolRun r = run_tool(std::string(QB_QBTOOL) + " catalogue " + dir_.path("shop.qb1"));
  EXPECT_NE(r.out.find("Names"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Cheap"), std::string::npos) << r.out;
  // The error names the database by its full path, which differs for each test folder, so the
  // expected text is put together here.
  EXPECT_EQ(run("  Dim q As QueryDef\n"
                "  q = db.QueryDef(\"Nowhere\")\n"),
            "Run time error:'" + dir_.path("shop.qb1") + "' does not contain the query 'Nowhere'");
}

TEST_F(ScriptDatabase, ParametersAreNullUntilSet) {
  // Names of parameters are matched without regard to case: Lo is set as "lo" and read as "LO".
  // The text "2" is given to an Integer parameter, and adding 1 to it yields 3.
  ASSERT_EQ(run("  Dim q As QueryDef\n"
                "  q = db.CreateQueryDef(\"Over\", \"Parameters Lo Integer Select * From Orders Where Quantity > Lo\", "
                "True)\n"
                "  Say(out, \"unset\", q.GetParameter(\"Lo\"))\n"
                "  q.SetParameter(\"lo\", \"2\")\n"
                "  Say(out, \"lo\", q.GetParameter(\"LO\") + 1)\n"),
            "");
  // A parameter that was not set reads as null, so "unset" stands alone.
  EXPECT_EQ(log(), (Lines{"unset", "lo 3"}));
  // The query was stored by the run before, so it is found by name here. A name that it does not
  // declare is an error and does not make a new parameter.
  EXPECT_EQ(run("  Dim q As QueryDef\n"
                "  q = db.QueryDef(\"Over\")\n"
                "  q.SetParameter(\"Hi\", 1)\n"),
            "The query Over does not have a parameter field called Hi");
  // A record set opens over the values set.
  EXPECT_EQ(run("  Dim q As QueryDef\n"
                "  Dim r As Recordset\n"
                "  q = db.QueryDef(\"Over\")\n"
                "  q.SetParameter(\"Lo\", 2)\n"
                "  r = q.OpenRecordSet\n"),
            "");
}

TEST_F(ScriptDatabase, TheEdgesOfTheObjects) {
  // The cases share one database, so a query made by one, such as "Wipe", is still there for those
  // after it. Names used in new cases must therefore not clash with these.
  const struct {
    const char* body;
    const char* outcome;
  } cases[] = {
      {"  Dim q As QueryDef\n  Say(out, q.GetName, Null)\n", "Run time error:Called a method on a NULL object"},
      {"  Dim r As Recordset\n  Dim o As Recordset\n  Dim b As Boolean\n"
       "  r = db.QueryDef(\"Orders\").OpenRecordSet\n  b = r.Place(o)\n",
       "Run time error:Called a method on a NULL object"},
      {"  Say(out, db.QueryDef(\"Orders\").GetSQL, Null)\n",
       "You cannot edit the definition of the table Orders in a script"},
      {"  db.QueryDef(\"Orders\").SetSQL(\"Select * From Lines\")\n",
       "You cannot edit the definition of the table Orders in a script"},
      {"  db.Close\n", "<db>.Close not yet implemented"},
      {"  out.Close\n", "Recordset_Close is not implemented yet"},
      {"  db.QueryDef(\"Big orders\").Cancel\n", "<QueryDef>.Cancel not yet implemented"},
      {"  db.QueryDef(\"Big orders\").Execute\n", "Can't execute a select query"},
      {"  Dim q As QueryDef\n  Dim r As Recordset\n"
       "  q = db.CreateQueryDef(\"Wipe\", \"Delete From Lines Where Price > 100\", True)\n  r = q.OpenRecordSet\n",
       "Can't open an action query"},
      {"  Dim r As Recordset\n  r = CurrentRecSet\n",
       "A function was called in an invalid context (eg. CurrentRecSet called from a field's formula)"},
      {"  db.QueryDef(\"Orders\").ExportCSV(\"o/csv\")\n", ""},
  };
  // The body is printed with a failure, because the cases have no names of their own.
  for (const auto& c : cases) EXPECT_EQ(run(c.body), c.outcome) << c.body;
  // A record set placed onto another's record.
  ASSERT_EQ(run("  Dim a As Recordset\n  Dim b As Recordset\n  Dim x As Boolean\n"
                "  a = db.QueryDef(\"Customers\").OpenRecordSet\n"
                "  b = db.QueryDef(\"Customers\").OpenRecordSet\n"
                "  x = a.MoveLast\n"
                "  Say(out, \"placed\", b.Place(a))\n"
                "  Say(out, b.Field(\"Name\").GetValue, b.IsUptoDate)\n"),
            "");
  // These are the only lines, which also shows that none of the cases above got as far as writing
  // to the log.
  EXPECT_EQ(log(), (Lines{"placed Yes", "Brown Yes"}));
}

TEST_F(ScriptDatabase, KeepIndexIsAProperty) {
  // The property is read before and after it is set, so the second answer comes from the
  // assignment and not from a default. "Orders by amount" has it on from the start.
  ASSERT_EQ(run("  Dim q As QueryDef\n"
                "  q = db.QueryDef(\"Big orders\")\n"
                "  Say(out, \"kept\", q.KeepIndex)\n"
                "  q.KeepIndex = True\n"
                "  Say(out, \"kept\", q.KeepIndex)\n"
                "  Say(out, \"sorted\", db.QueryDef(\"Orders by amount\").KeepIndex)\n"),
            "");
  EXPECT_EQ(log(), (Lines{"kept No", "kept Yes", "sorted Yes"}));
}

TEST_F(ScriptDatabase, ExportDBWritesTheQueryOrLeavesTheOldFile) {
  ASSERT_EQ(run("  db.QueryDef(\"Customers\").ExportDB(\"export/qb1\")\n"), "");
  // The export is a database file of its own, in which the rows are stored under the name
  // TheQuery. Reading it with the tool checks the file without using the objects that wrote it.
  const ToolRun r = run_tool(std::string(QB_QBTOOL) + " records " + dir_.path("export.qb1") + " TheQuery");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Smith"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Brown"), std::string::npos) << r.out;
  // The file goes in through standard input, so the output depends only on its bytes and can be
  // compared as a whole.
  const std::string before = run_tool("md5sum < " + dir_.path("export.qb1")).out;
  // A query's rows replace the file's.
  EXPECT_EQ(run("  db.QueryDef(\"Big orders\").ExportDB(\"export/qb1\")\n"), "");
  EXPECT_NE(run_tool("md5sum < " + dir_.path("export.qb1")).out, before);
  const ToolRun big = run_tool(std::string(QB_QBTOOL) + " records " + dir_.path("export.qb1") + " TheQuery");
  EXPECT_EQ(big.status, 0);
  EXPECT_NE(big.out.find("12.25"), std::string::npos) << big.out;
  // Finding 12.25 shows that the new rows are there, and the absence of Smith shows that they
  // replaced the old ones and were not added to them.
  EXPECT_EQ(big.out.find("Smith"), std::string::npos) << big.out;
  // No file with the ending "-export" may stay behind after a finished export; ls fails when there
  // is none.
  EXPECT_NE(run_tool("ls " + dir_.path("export.qb1-export") + " 2>/dev/null").status, 0);
  // An export that fails part of the way leaves the file that was there.
  const std::string kept = run_tool("md5sum < " + dir_.path("export.qb1")).out;
  EXPECT_NE(run("  q = db.CreateQueryDef(\"Regions\", \"Select Distinct Region From Customers\")\n"
                "  q.ExportDB(\"export/qb1\")\n"),
            "")
      << "a query whose rows cannot be read yet";
  EXPECT_EQ(run_tool("md5sum < " + dir_.path("export.qb1")).out, kept);
}

// Binary mode keeps each \r\n as it is in the file. A file that cannot be opened gives an empty
// string, which then fails the comparison with the expected bytes.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void put_file(const std::string& path, const std::string& bytes) {
  // The stream is a temporary, so it is closed at the end of this statement and the bytes are in
  // the file before the caller goes on.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A profile of the test's own with the choice "headings" on.
struct HeadingsProfile {
  // The file is written before the path is set, so the profile never points to a file that is not
  // there yet.
  explicit HeadingsProfile(const std::string& path) {
    put_file(path, "[Choices]\nheadings=on\n");
    profile_set_path(path);
  }
  // A failed ASSERT returns from the test early, but the destructor still runs, so the choice does
  // not carry over to later tests. The object needs a name in the test, since a temporary would
  // end at once.
  ~HeadingsProfile() { profile_set_path(""); }
};

// The text exports write through the export service the program installs
// at start-up; each file reads back as the table's records.
TEST_F(ScriptDatabase, TextExportsWriteCsvTabTextAndGraphData) {
  HeadingsProfile profile(dir_.path("profile.ini"));
  ASSERT_EQ(run("  db.QueryDef(\"Customers\").ExportCSV(\"export/csv\")\n"
                "  db.QueryDef(\"Customers\").ExportTAB(\"export/txt\")\n"
                "  db.QueryDef(\"Customers\").ExportGR(\"export/dat\")\n"),
            "");
  // CSV quotes the texts but not the numbers, and tab text quotes nothing. The graph data is the
  // CSV with two lines in front, one with the name of the database and one giving the row of the
  // column labels. Every line ends in \r\n, the last one too.
  const struct {
    const char* file;
    std::string bytes;
  } cases[] = {
      {"export.csv", "Id,Name,Region\r\n1,\"Smith\",\"North\"\r\n2,\"Jones\",\"South\"\r\n3,\"Smart\",\"North\"\r\n4,\"Brown\",\"East\"\r\n"},
      {"export.txt", "Id\tName\tRegion\r\n1\tSmith\tNorth\r\n2\tJones\tSouth\r\n3\tSmart\tNorth\r\n4\tBrown\tEast\r\n"},
      {"export.dat", "##DataSet \"shop\"\r\n##ColumnLabelsRow 1\r\nId,Name,Region\r\n"
                     "1,\"Smith\",\"North\"\r\n2,\"Jones\",\"South\"\r\n3,\"Smart\",\"North\"\r\n4,\"Brown\",\"East\"\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(file_bytes(dir_.path(c.file)), c.bytes);
  }
  // A failed export leaves the file that was there as it was.
  put_file(dir_.path("export.csv"), "old");
  EXPECT_NE(run("  q = db.CreateQueryDef(\"Regions\", \"Select Distinct Region From Customers\")\n"
                "  q.ExportCSV(\"export/csv\")\n"),
            "")
      << "a query whose rows cannot be read yet";
  EXPECT_EQ(file_bytes(dir_.path("export.csv")), "old");
}

// Values holding every byte the text formats treat specially go out
// through a script's export and come back the same through the reader of
// each format.
TEST_F(ScriptDatabase, ExportedValuesReadBackEqual) {
  HeadingsProfile profile(dir_.path("profile.ini"));
  TableDesc* log_table = table("Log");
  ASSERT_NE(log_table, nullptr);
  const std::vector<std::pair<std::string, std::string>> values = {
      {"cr\rlf\ncrlf\r\nend", "tab\there"}, {"back\\slash \\n", "say \"hi\", \"\""},
      {"a,b,,c", "caf\xE9"},                 {" lead and trail ", "#not a comment"}};
  // The records are added directly and not by a script, so the values with line ends, quotes and
  // backslashes do not have to be written as texts in the script language.
  for (const auto& v : values) ASSERT_FALSE(shop::add_record(log_table, {v.first.c_str(), v.second.c_str()}));
  ASSERT_EQ(run("  db.QueryDef(\"Log\").ExportCSV(\"back/csv\")\n"
                "  db.QueryDef(\"Log\").ExportTAB(\"back/txt\")\n"
                "  db.QueryDef(\"Log\").ExportGR(\"back/dat\")\n"),
            "");
  // Only the first element spells out its type; the rest of the list is deduced from it.
  for (const auto& [leaf, type] : {std::pair<const char*, int32_t>{"back.csv", kFileCsv}, {"back.txt", kFileText},
                                   {"back.dat", kFileGraphData}}) {
    SCOPED_TRACE(leaf);
    DatabaseHandle* h = nullptr;
    ASSERT_FALSE(dbfile_open_ex(&h, dir_.path(leaf).c_str(), kKindAny, type, true, true));
    TableDesc* t = cat_next_real_table(h->catalogue, nullptr);
    // The fields are found by the names in the first line of each file, which is why the headings
    // have to be on for this test.
    FieldDesc* line = t ? fieldlist_find_named(t, "Line") : nullptr;
    FieldDesc* value = t ? fieldlist_find_named(t, "Value") : nullptr;
    ASSERT_TRUE(line && value);
    std::vector<std::pair<std::string, std::string>> read;
    RecordCursor* c = nullptr;
    ASSERT_FALSE(cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &c));
    int32_t position = kMoveFirst, count = 0, record = 0;
    // The loop also ends when a move fails. The records not read are then missing from the list,
    // and the comparison below reports it.
    while (!cursor_locate(c, &position, &count, &record) && position != kPositionNone) {
      TypedValue a, b;
      ASSERT_FALSE(field_get_value(line, cursor_record_buffer(c), &a));
      ASSERT_FALSE(field_get_value(value, cursor_record_buffer(c), &b));
      read.emplace_back(std::string(a.text.bytes(), a.text.length), std::string(b.text.bytes(), b.text.length));
      position = kMoveNext;
    }
    EXPECT_FALSE(cursor_close(c, Err()));
    EXPECT_FALSE(dbfile_close(h, Err()));
    // A copy is taken for each format, so the change for tab text does not affect the other two.
    auto expected = values;
    // Tab text is never quoted: spaces at either end of a value go.
    if (type == kFileText) expected[3].first = "lead and trail";
    EXPECT_EQ(read, expected);
  }
}

TEST(SeekKeys, TextsByLengthToTheEndOfTheBlock) {
  std::string block;
  // The lengths are 3, 0, 200 and 1. The empty text must keep its place among the keys, and the
  // last key has to end exactly at the end of the block.
  const std::vector<std::string> keys = {"Ann", "", std::string(200, 'x'), "Z"};
  seek_keys_write(keys, &block);
  std::vector<std::string> read;
  ASSERT_FALSE(seek_keys_read(reinterpret_cast<const uint8_t*>(block.data()), block.size(), &read));
  EXPECT_EQ(read, keys);
  // A length past the end of the block is refused, nothing read beyond.
  const struct {
    // The lengths are passed along because some of these blocks hold zero bytes, where a plain C
    // string would end. The literals are split after the escape, since a, b and c are hex digits
    // and would be read as part of it. The first block announces 5 bytes, but only 3 follow.
    std::string bytes;
  } bad[] = {{std::string("\x05" "abc", 4)}, {std::string("\x80\x00\x01", 3)},
             {std::string("\x80\x00\x00\x10" "abc", 7)}, {std::string("\xff\xff\xff\xff", 4)}};
  for (const auto& b : bad) {
    Err e = seek_keys_read(reinterpret_cast<const uint8_t*>(b.bytes.data()), b.bytes.size(), &read);
    EXPECT_STREQ(e.token(), "ErSeekKeys");
    // read still holds the four keys of the successful call when the loop starts, so the reader
    // itself has to empty the list when it refuses a block.
    EXPECT_TRUE(read.empty());
  }
}

}  // namespace QB_FILE_NS

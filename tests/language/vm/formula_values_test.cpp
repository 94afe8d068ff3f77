// Formula fields and checks in records: a formula is worked out on first
// read and kept until a field it reads changes; a database whose table
// has a formula and a check stores, refuses, reopens and prints its
// records with the formula worked out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../storage/cursor_support.h"
#include "../storage/handle_support.h"
#include "catalogue/items/catalogue_item.h"
#include "language/scripts/language_services.h"
#include "run_support.h"
#include "storage/system/catalogue_rows.h"
#include "storage/tables/key_fields.h"
#include "storage/records/field_values.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

using runtest::RunFixture;

namespace QB_FILE_NS {

class FormulaValues : public RunFixture {
 protected:
  std::string read(const char* name, int stored_only = 0) {
    FieldDesc* f = field(name);
    TypedValue v;
    Err e = field_get_value_ex(f, record_, stored_only, &v);
    return e ? runtest::error_text(e) : runtest::describe(field_value_type(f), v);
  }
};


TEST_F(FormulaValues, AFormulaIsWorkedOutOnceUntilWhatItReadsChanges) {
  FieldDesc* total = add("Total", kTypeFormula, "'Age' * 'Price'");
  remake_record();
  set_integer("Age", 4);
  set_real("Price", 2.5);
  recbuf_mark_all_loaded(record_);
  EXPECT_EQ(read("Total"), "R:10");
  EXPECT_TRUE(recbuf_is_current(total, record_));
  // Kept: a change that nobody announced is not seen.
  set_integer("Age", 6);
  EXPECT_EQ(read("Total"), "R:10");
  // Announced, it is worked out again.
  recbuf_invalidate_dependants(field("Age"), record_);
  EXPECT_FALSE(recbuf_is_current(total, record_));
  EXPECT_EQ(read("Total"), "R:15");
  // A formula that reads a formula follows it.
  add("Twice", kTypeFormula, "'Total' * 2");
  remake_record();
  set_integer("Age", 1);
  set_real("Price", 3);
  recbuf_mark_all_loaded(record_);
  EXPECT_EQ(read("Twice"), "R:6");
}

// A null result is kept like any other: read again without a change it is
// not worked out again; an announced change makes the next read work it out.
TEST_F(FormulaValues, ANullResultIsKeptUntilWhatItReadsChanges) {
  FieldDesc* twice = add("Twice", kTypeFormula, "'Age' * 2");
  remake_record();
  set_null("Age");
  recbuf_mark_all_loaded(record_);
  const std::string none = read("Twice");
  EXPECT_EQ(none.substr(0, 4), "null") << none;
  EXPECT_TRUE(recbuf_is_current(twice, record_)) << "a null result counts as worked out";
  set_integer("Age", 3);
  EXPECT_EQ(read("Twice"), none) << "unannounced, the change is not seen";
  recbuf_invalidate_dependants(field("Age"), record_);
  EXPECT_FALSE(recbuf_is_current(twice, record_));
  const std::string six = read("Twice");
  EXPECT_NE(six.find('6'), std::string::npos) << six;
  set_integer("Age", 5);
  EXPECT_EQ(read("Twice"), six);
  set_null("Age");
  recbuf_invalidate_dependants(field("Age"), record_);
  EXPECT_EQ(read("Twice"), none);
}

TEST_F(FormulaValues, TextFormulasKeepTheirOwnBytes) {
  add("Label", kTypeFormula, "'Name' + \"-\" + 'Town'");
  remake_record();
  set_text("Name", "Ann");
  set_text("Town", "Ely");
  recbuf_mark_all_loaded(record_);
  EXPECT_EQ(read("Label"), "T:Ann-Ely");
  // Worked out again into the block it had: nothing of the last value shows.
  set_text("Town", "Bath");
  recbuf_invalidate_dependants(field("Town"), record_);
  EXPECT_EQ(read("Label"), "T:Ann-Bath");
  set_null("Town");
  recbuf_invalidate_dependants(field("Town"), record_);
  EXPECT_EQ(read("Label"), "T:Ann-");
}

// A formula that joins texts on the way to a number keeps its block's
// workspace from one record to the next; every record's result is still
// its own, also when a formula of texts is read between them and when
// the texts grow past what the last record used.
TEST_F(FormulaValues, FormulasThatBuildTextsGiveEachRecordItsOwnResult) {
  add("Width", kTypeFormula, "Len('Name' + \"-\" + 'Town') + Instr('Name' + 'Town', \"y\", 1)");
  add("Label", kTypeFormula, "Left$('Name' + \"/\" + 'Town', 6)");
  remake_record();
  struct Case {
    const char* name;
    const char* town;
    const char* width;
    const char* label;
  };
  const std::string long_town(3000, 'x');
  const Case cases[] = {
      {"Ann", "Ely", "I:13", "T:Ann/El"},
      {"Bo", "Bath", "I:7", "T:Bo/Bat"},
      {"Cyd", long_town.c_str(), "I:3006", "T:Cyd/xx"},
      {"Dai", "Rye", "I:12", "T:Dai/Ry"},
      {"Ed", "Usk", "I:6", "T:Ed/Usk"},
  };
  for (const Case& c : cases) {
    set_text("Name", c.name);
    set_text("Town", c.town);
    recbuf_invalidate_dependants(field("Name"), record_);
    recbuf_invalidate_dependants(field("Town"), record_);
    recbuf_mark_all_loaded(record_);
    EXPECT_EQ(read("Width"), c.width) << c.name;
    EXPECT_EQ(read("Label"), c.label) << c.name;
    EXPECT_EQ(read("Width"), c.width) << c.name << " (read again)";
  }
}

TEST_F(FormulaValues, ErrorsNameTheFieldAndNullsStandForWhatCannotBe) {
  add("Ratio", kTypeFormula, "'Age' Div ('Age' - 3)");
  remake_record();
  set_integer("Age", 3);
  recbuf_mark_all_loaded(record_);
  EXPECT_EQ(read("Ratio"), "Error in field 'Ratio': Run time error:Division by Zero");
  // A data field reads its slots: the edit before the stored value, unless
  // the stored value is asked for.
  TypedValue v;
  v.word = 9;
  ASSERT_FALSE(recbuf_store_value(field("Age"), record_, &v));
  EXPECT_EQ(read("Age"), "I:9");
  EXPECT_EQ(read("Age", 1), "I:3");
  // No record: every field reads as its null.
  TypedValue none;
  ASSERT_FALSE(field_get_value(field("Price"), nullptr, &none));
  EXPECT_EQ(runtest::describe(kTypeReal, none), "null R");
}


using Rows = std::vector<std::string>;

// A database with the table Orders: Integer key Id, Price and Qty, the
// formula Total = 'Price' * 'Qty', and the check 'Qty' > 0.
class OrdersDatabase : public ::testing::Test {
 protected:
  OrdersDatabase() : dir_("formula_values"), path_(dir_.path("orders.qb1")) { language_install_services(); }
  ~OrdersDatabase() override { EXPECT_EQ(blockfile_list(), nullptr) << "a test left a file open"; }

  DatabaseHandle* create() {
    DatabaseHandle* h = open_handle(path_, kKindDatabase);
    if (!h) return nullptr;
    int32_t number = -1;
    EXPECT_FALSE(cat_new_table(h->catalogue, "Orders", &number));
    TableDesc* t = cat_find_table(h->catalogue, number);
    const uint32_t editable = kFieldStored | kFieldEditable;
    cursortest::MemCatalogue::add(t, kTypeInteger, "Id", kFieldKey | kFieldUnique | editable);
    cursortest::MemCatalogue::add(t, kTypeInteger, "Price", editable);
    FieldDesc* qty = cursortest::MemCatalogue::add(t, kTypeInteger, "Qty", editable);
    EXPECT_FALSE(flex_set_string(&qty->check, "'Qty' > 0"));
    FieldDesc* total = cursortest::MemCatalogue::add(t, kTypeFormula, "Total", 0);
    total->result_type = kTypeFormula;
    EXPECT_FALSE(flex_set_string(&total->expression, "'Price' * 'Qty'"));
    table_set_unique_key(t, true);
    EXPECT_FALSE(table_reorder_fields(t));
    EXPECT_FALSE(catalogue_write_fields(h->catalogue, t, true, true));
    EXPECT_FALSE(catalogue_write_query_row(h->catalogue, 0));
    return h;
  }
  static TableDesc* orders(DatabaseHandle* h) {
    const CatalogueItem* item = cat_find_item_by_name(h->catalogue, "Orders");
    return item ? cat_find_table(h->catalogue, item->number) : nullptr;
  }
  static FieldDesc* named(TableDesc* t, const char* name) {
    for (FieldDesc* f = t->fields; f; f = f->next)
      if (std::strcmp(field_name(f), name) == 0) return f;
    return nullptr;
  }
  // Every record, its fields' values as field_get_value gives them.
  static Rows list(RecordCursor* c) {
    Rows rows;
    int32_t position = kMoveFirst, count = 0;
    for (;;) {
      Err e = cursor_locate(c, &position, &count, nullptr);
      EXPECT_FALSE(e) << e.text();
      if (e || position == kPositionNone) break;
      std::string row;
      for (FieldDesc* f = field_first(cursor_table(c)); f; f = field_next(f)) {
        TypedValue v;
        Err read = field_get_value(f, cursor_record_buffer(c), &v);
        row += (row.empty() ? "" : "|") + (read ? runtest::error_text(read) : runtest::describe(field_value_type(f), v));
      }
      rows.push_back(row);
      position = kMoveNext;
    }
    return rows;
  }
  ToolRun qbtool(const std::string& args) { return run_tool(std::string(QB_QBTOOL) + " " + args + " 2>&1"); }

  TestDir dir_;
  std::string path_;
};


TEST_F(OrdersDatabase, FormulasAreWorkedOutAndChecksRefuseBadRecords) {
  DatabaseHandle* h = create();
  ASSERT_NE(h, nullptr);
  TableDesc* t = orders(h);
  ASSERT_NE(t, nullptr);
  {
    cursortest::Cursor c(t);
    ASSERT_FALSE(cursortest::add_record(c, {"1", "3", "4"}));
    ASSERT_FALSE(cursortest::add_record(c, {"2", "10", "1"}));
    // Qty 0 fails its check; a null Qty (Maybe) passes.
    Err e = cursortest::add_record(c, {"3", "5", "0"});
    EXPECT_STREQ(e.text(), "The value in field 'Qty' is not allowed");
    ASSERT_FALSE(cursor_change_state(c, kStateCancel));
    ASSERT_FALSE(cursortest::add_record(c, {"3", "5", nullptr}));
    EXPECT_EQ(list(c), (Rows{"I:1|I:3|I:4|I:12", "I:2|I:10|I:1|I:10", "I:3|I:5|null I|null I"}));
  }
  save_and_close(h);

  const ToolRun r = qbtool("records " + path_ + " Orders");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Id\tPrice\tQty\tTotal\n1\t3\t4\t12\n2\t10\t1\t10\n3\t5\t\t\n");
  const ToolRun e = qbtool("eval " + path_ + " Orders \"'Total' + 1\"");
  EXPECT_EQ(e.out, "13\n11\n\n");
  // Without a table the expression is worked out once; errors exit 1.
  EXPECT_EQ(qbtool("eval \"7 Div -2 + Len(\\\"Stra\xc3\x9f\\\")\"").out, "2\n");
  const ToolRun bad = qbtool("eval \"1 Div 0\"");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "Run time error:Division by Zero\n");

  h = open_handle(path_);
  ASSERT_NE(h, nullptr);
  t = orders(h);
  {
    cursortest::Cursor c(t);
    int32_t position = kMoveFirst, count = 0;
    ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
    FieldDesc* total = named(t, "Total");
    TypedValue v;
    ASSERT_FALSE(field_get_value(total, cursor_record_buffer(c), &v));
    EXPECT_EQ(v.word, 12);
    // Changing Qty works Total out again, before the record is stored too.
    ASSERT_FALSE(cursortest::set_field(c, named(t, "Qty"), "7"));
    ASSERT_FALSE(field_get_value(total, cursor_record_buffer(c), &v));
    EXPECT_EQ(v.word, 21);
    ASSERT_FALSE(cursor_change_state(c, kStateReading));
    EXPECT_EQ(list(c).front(), "I:1|I:3|I:7|I:21");
    // A formula that fails at run time names its field.
    ASSERT_FALSE(flex_set_string(&total->expression, "'Price' Div ('Qty' - 1)"));
    total->result_cache = 0;
    ASSERT_FALSE(code_list_free(&total->code, Err()));
    EXPECT_EQ(list(c)[1], "I:2|I:10|I:1|Error in field 'Total': Run time error:Division by Zero");
  }
  close_handle(h);
}

TEST_F(FormulaValues, ChainsOfConditionsHoldOnlyWhenEachIsYes) {
  set_integer("Age", 30);
  set_text("Name", "Ann");
  recbuf_mark_all_loaded(record_);
  auto compile = [&](const char* text, CodeBlock** block) {
    FormulaCompile r;
    r.table = table_;
    r.text = text;
    r.block = block;
    ASSERT_FALSE(expr_compile_formula(r)) << text;
  };
  CodeBlock *first = nullptr, *second = nullptr, *third = nullptr;
  compile("'Age' > 18", &first);
  compile("'Name' Like \"A*\"", &second);
  first->next = second;
  int all = -1;
  ASSERT_FALSE(expr_evaluate_as_type(first, record_, 0, &all));
  EXPECT_EQ(all, 1);
  // Maybe ends the walk as No does.
  compile("'Town' = \"x\"", &third);
  second->next = third;
  ASSERT_FALSE(expr_evaluate_as_type(first, record_, 0, &all));
  EXPECT_EQ(all, 0);
  // A condition that is no Boolean is an error.
  CodeBlock* number = nullptr;
  compile("'Age' + 1", &number);
  second->next = number;
  number->next = third;
  EXPECT_STREQ(expr_evaluate_as_type(first, record_, 0, &all).text(),
               "Type mismatch (expression evaluates to integer, but should be boolean)");
  EXPECT_FALSE(code_list_free(&first, Err()));
}

}  // namespace QB_FILE_NS

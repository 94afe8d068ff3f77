// Related tables stay consistent as records are written: in a small shop, each
// order refers to a customer (deletes and key changes cascade), each line
// to an order (deletes cascade) and each note to a customer (refused while
// it refers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_numbers.h"
#include "fields/value_text.h"
#include "recordsets/actions/action_query.h"
#include "recordsets/relations/relation_upkeep.h"
#include "recordsets/cursors/view_edit.h"
#include "sql/plan_fixture.h"
#include "sql/compiler/query_part.h"
#include "storage/records/field_values.h"
#include "storage/cursors/record_cursor.h"
#include "shop_views.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

// As the shop's text of a value, with "-" for null so that an empty text
// and no value read differently in a row.
std::string text_of(FieldDesc* f, RecordBuffer* b) {
  TypedValue v;
  EXPECT_FALSE(field_get_value_ex(f, b, 0, &v));
  return value_is_null(field_value_type(f), v) ? "-" : shop_views::text_of(f, b);
}

// Puts a display text into a field of the cursor's record as an edit.
Err put_text(RecordCursor* c, FieldDesc* f, const char* text) {
  QB_TRY(cursor_set_mode(c, f, kStateEditing));
  TypedValue v;
  FlexAnchor source;
  Err e;
  if (text) {
    e = flex_strdup(text, &source);
    if (!e) e = field_parse_text(f, &v, kContentText, &source, 0, static_cast<int32_t>(std::strlen(text)));
  } else {
    value_set_null(field_value_type(f), &v);
  }
  if (!e) e = recbuf_store_copy(f, cursor_record_buffer(c), &v);
  flex_free(&source).ignore();
  if (!e) e = cursor_set_mode(c, f, kStateFieldChanged);
  return e;
}

class Relations : public ::testing::Test {
 protected:
  Relations() : dir_("relations") {}
  void SetUp() override {
    Err e = dbfile_open_ex(&h_, dir_.path("shop.qb1").c_str(), kKindDatabase, kTypeUnknown, false, true);
    ASSERT_FALSE(e) << shop::outcome(e);
    TableDesc* customers = shop::make_table(h_, "Customers", {{"Id", kTypeInteger, true}, {"Name", kTypeText}}, true);
    TableDesc* orders = shop::make_table(h_, "Orders", {{"Id", kTypeInteger, true}, {"Customer", kTypeInteger}}, true);
    TableDesc* lines = shop::make_table(h_, "Lines", {{"Id", kTypeInteger, true}, {"Ord", kTypeInteger}}, true);
    notes_ = shop::make_table(h_, "Notes", {{"Id", kTypeInteger, true}, {"Customer", kTypeInteger}}, true);
    // Staff refer to their boss in the same table (a relation of a table
    // to itself, made by the tests that want it).
    staff_ = shop::make_table(h_, "Staff", {{"Id", kTypeInteger, true}, {"Boss", kTypeInteger}}, true);
    ASSERT_FALSE(catalogue_write_query_row(h_->catalogue, 0));
    for (const auto& r :
         std::vector<std::vector<const char*>>{{"1", "Smith"}, {"2", "Jones"}, {"3", "Smart"}, {"4", "Brown"}})
      ASSERT_FALSE(shop::add_record(customers, r));
    for (const auto& r : std::vector<std::vector<const char*>>{{"10", "1"}, {"11", "2"}, {"12", "1"}})
      ASSERT_FALSE(shop::add_record(orders, r));
    for (const auto& r : std::vector<std::vector<const char*>>{{"100", "10"}, {"101", "11"}, {"102", "11"}})
      ASSERT_FALSE(shop::add_record(lines, r));
    ASSERT_FALSE(shop::add_record(notes_, {"1", "1"}));
    // 1 is the head and their own boss; 2 and 3 work for 1, 4 for 2.
    for (const auto& r : std::vector<std::vector<const char*>>{{"1", "1"}, {"2", "1"}, {"3", "1"}, {"4", "2"}})
      ASSERT_FALSE(shop::add_record(staff_, r));
    e = h_->catalogue->handle->write_catalogue_rows(h_->catalogue);
    if (!e) e = dbfile_flush(h_, Err());
    ASSERT_FALSE(e) << shop::outcome(e);
    relation("Orders of customers", "Select * From Orders Inner Join Customers On Orders.Customer = Customers.Id",
             kDeletes | kChanges);
    relation("Lines of orders", "Select * From Lines Inner Join Orders On Lines.Ord = Orders.Id", kDeletes);
    relation("Notes of customers", "Select * From Notes Inner Join Customers On Notes.Customer = Customers.Id", 0);
  }
  void TearDown() override {
    for (CatalogueItem* item : relations_) EXPECT_FALSE(cat_query_release(item, Err()));
    Err e = dbfile_close(h_, Err());
    EXPECT_FALSE(e) << shop::outcome(e);
    // The file is whole after every refusal and cascade.
    const ToolRun r = run_tool(std::string("'") + QB_QBTOOL + "' check '" + dir_.path("shop.qb1") + "' 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
  }

  static constexpr uint32_t kDeletes = 1u << 22, kChanges = 1u << 23;
  // A relation made by hand, held open as the catalogue would.
  void relation(const char* name, const char* sql, uint32_t flags) {
    CatalogueItem* item = nullptr;
    shop_views::make_relation(h_->catalogue, 0x40000 + static_cast<int32_t>(relations_.size()), name, sql, flags,
                              &item);
    if (item) relations_.push_back(item);
  }
  TableDesc* table(const char* name) {
    for (TableDesc* t = cat_next_real_table(h_->catalogue, nullptr); t; t = cat_next_real_table(h_->catalogue, t))
      if (tabledesc_item_name(t) && std::string(tabledesc_item_name(t)) == name) return t;
    ADD_FAILURE() << "no table " << name;
    return nullptr;
  }
  // Every record, its fields' texts joined by spaces, records by "|".
  std::string dump(const char* name) {
    RecordCursor* c = nullptr;
    EXPECT_FALSE(cursor_open_on_table(table(name), nullptr, kLockNone, kCursorKindTable, &c));
    std::string out;
    for (int32_t request = kMoveFirst;; request = kMoveNext) {
      int32_t position = request;
      EXPECT_FALSE(cursor_locate(c, &position, nullptr, nullptr));
      if (position < 0) break;
      if (!out.empty()) out += "|";
      int n = 0;
      for (FieldDesc* f = cursor_table(c)->fields; f && n < 2; f = f->next, ++n)
        out += (n ? " " : "") + text_of(f, cursor_record_buffer(c));
    }
    EXPECT_FALSE(cursor_close(c, Err()));
    return out;
  }
  // Runs `work` on a cursor standing on the record whose first field shows
  // `id`; gives the outcome.
  template <class Work>
  std::string on_record(const char* name, const char* id, Work work) {
    RecordCursor* c = nullptr;
    Err e = cursor_open_on_table(table(name), nullptr, kLockNone, kCursorKindTable, &c);
    bool found = false;
    for (int32_t request = kMoveFirst; !e && !found; request = kMoveNext) {
      int32_t position = request;
      e = cursor_locate(c, &position, nullptr, nullptr);
      if (e || position < 0) break;
      found = text_of(cursor_table(c)->fields, cursor_record_buffer(c)) == id;
    }
    EXPECT_TRUE(found) << name << " " << id;
    if (!e && found) e = work(c);
    if (e) cursor_change_state(c, kStateCancel).ignore();
    return shop::outcome(cursor_close(c, e));
  }
  std::string remove(const char* name, const char* id) {
    return on_record(name, id, [](RecordCursor* c) { return cursor_delete(c, 0); });
  }
  std::string change(const char* name, const char* id, int field, const char* text) {
    return on_record(name, id, [&](RecordCursor* c) {
      FieldDesc* f = cursor_table(c)->fields;
      for (int k = 0; k < field; ++k) f = f->next;
      QB_TRY(put_text(c, f, text));
      return cursor_change_state(c, kStateReading);
    });
  }
  // Runs an action statement as qbtool sql does.
  std::string statement(const char* sql) { return shop_views::run_statement(h_->catalogue, sql); }
  void parts_of_orders(bool descending);
  std::string add(TableDesc* t, const std::vector<const char*>& texts) {
    return shop::outcome(shop::add_record(t, texts));
  }

  TestDir dir_;
  DatabaseHandle* h_ = nullptr;
  TableDesc* notes_ = nullptr;
  TableDesc* staff_ = nullptr;
  std::vector<CatalogueItem*> relations_;
};

const char* const kRefused2 =
    "ErIntegrity2: This record cannot be deleted or changed because a related record exists in table ";
const char* const kRefused3 =
    "ErIntegrity3: This record cannot be added or changed because a related record is required in table ";

TEST_F(Relations, ADeletedCustomerTakesItsOrdersAndTheirLinesWithIt) {
  EXPECT_EQ(remove("Customers", "2"), "");
  EXPECT_EQ(dump("Customers"), "1 Smith|3 Smart|4 Brown");
  EXPECT_EQ(dump("Orders"), "10 1|12 1");
  EXPECT_EQ(dump("Lines"), "100 10");
  // A customer nothing refers to goes alone.
  EXPECT_EQ(remove("Customers", "4"), "");
  EXPECT_EQ(dump("Orders"), "10 1|12 1");
}

TEST_F(Relations, ARefusalBelowACascadeDeletesNothing) {
  // Customer 1 has orders (which would go) and a note (which refuses).
  EXPECT_EQ(remove("Customers", "1"), std::string(kRefused2) + "'Notes'");
  EXPECT_EQ(dump("Customers"), "1 Smith|2 Jones|3 Smart|4 Brown");
  EXPECT_EQ(dump("Orders"), "10 1|11 2|12 1");
  EXPECT_EQ(dump("Lines"), "100 10|101 11|102 11");
  // Without the note the delete cascades.
  EXPECT_EQ(remove("Notes", "1"), "");
  EXPECT_EQ(remove("Customers", "1"), "");
  EXPECT_EQ(dump("Orders"), "11 2");
  EXPECT_EQ(dump("Lines"), "101 11|102 11");
}

TEST_F(Relations, AChangedPrimaryKeyCascadesOrIsRefused) {
  EXPECT_EQ(change("Customers", "2", 0, "20"), "");
  EXPECT_EQ(dump("Orders"), "10 1|11 20|12 1");
  // Lines do not follow a changed order key: refused while lines refer.
  EXPECT_EQ(change("Orders", "11", 0, "15"), std::string(kRefused2) + "'Lines'");
  EXPECT_EQ(dump("Orders"), "10 1|11 20|12 1");
  // Customer 1 has a note, which does not follow either.
  EXPECT_EQ(change("Customers", "1", 0, "5"), std::string(kRefused2) + "'Notes'");
  EXPECT_EQ(dump("Customers"), "1 Smith|3 Smart|4 Brown|20 Jones");
  // A field that is not in the link changes freely.
  EXPECT_EQ(change("Customers", "1", 1, "Smyth"), "");
  EXPECT_EQ(dump("Customers"), "1 Smyth|3 Smart|4 Brown|20 Jones");
}

// Orders refer to customers by a field that does not lead their key: a
// key change finds them in one walk and moves every one of them.
TEST_F(Relations, AKeyChangeReachesEveryRecordThatRefersToIt) {
  EXPECT_EQ(statement("Update Notes Set Customer = 3"), "");
  EXPECT_EQ(statement("Update Customers Set Id = Id * 10 Where Id <> 3"), "");
  EXPECT_EQ(dump("Customers"), "3 Smart|10 Smith|20 Jones|40 Brown");
  EXPECT_EQ(dump("Orders"), "10 10|11 20|12 10");
  EXPECT_EQ(dump("Lines"), "100 10|101 11|102 11");
  // Record by record through a cursor, then a refused change, then one
  // that goes: what a refused change's check found serves nothing after.
  EXPECT_EQ(change("Customers", "10", 0, "1"), "");
  EXPECT_EQ(change("Customers", "3", 0, "5"), std::string(kRefused2) + "'Notes'");
  EXPECT_EQ(change("Customers", "20", 0, "2"), "");
  EXPECT_EQ(dump("Orders"), "10 1|11 2|12 1");
}

// A statement changing many keys reads each related table whose link
// does not lead its key once, whether the relation cascades (Orders) or
// refuses (Notes), and the cascades follow every record as before.
TEST_F(Relations, AKeyChangingStatementReadsEachRelatedTableOnce) {
  EXPECT_EQ(statement("Update Notes Set Customer = 3"), "");
  uint64_t before = rel_tables_read_whole();
  EXPECT_EQ(statement("Update Customers Set Id = Id * 10 Where Id <> 3"), "");
  EXPECT_EQ(rel_tables_read_whole() - before, 2u);
  EXPECT_EQ(dump("Customers"), "3 Smart|10 Smith|20 Jones|40 Brown");
  EXPECT_EQ(dump("Orders"), "10 10|11 20|12 10");
  // Moved back down, from the low end: the records found under the new
  // values the first statement gave them.
  before = rel_tables_read_whole();
  EXPECT_EQ(statement("Update Customers Set Id = Id - 9 Where Id > 3"), "");
  EXPECT_EQ(rel_tables_read_whole() - before, 2u);
  EXPECT_EQ(dump("Customers"), "1 Smith|3 Smart|11 Jones|31 Brown");
  EXPECT_EQ(dump("Orders"), "10 1|11 11|12 1");
  // Customer 3 has a note: refused whole, nothing moved.
  EXPECT_EQ(statement("Update Customers Set Id = Id + 100"), std::string(kRefused2) + "'Notes'");
  EXPECT_EQ(dump("Customers"), "1 Smith|3 Smart|11 Jones|31 Brown");
  EXPECT_EQ(dump("Orders"), "10 1|11 11|12 1");
  EXPECT_EQ(dump("Lines"), "100 10|101 11|102 11");
}

TEST_F(Relations, ARelatedRecordNeedsItsPrimaryRecord) {
  EXPECT_EQ(add(notes_, {"2", "9"}), std::string(kRefused3) + "'Customers'");
  EXPECT_EQ(add(notes_, {"3", nullptr}), "");
  EXPECT_EQ(add(notes_, {"4", "3"}), "");
  EXPECT_EQ(dump("Notes"), "1 1|3 -|4 3");
  EXPECT_EQ(change("Notes", "4", 1, "9"), std::string(kRefused3) + "'Customers'");
  EXPECT_EQ(change("Notes", "4", 1, "2"), "");
  EXPECT_EQ(change("Notes", "4", 1, nullptr), "");
  EXPECT_EQ(dump("Notes"), "1 1|3 -|4 -");
  EXPECT_EQ(add(table("Lines"), {"103", "99"}), std::string(kRefused3) + "'Orders'");
  EXPECT_EQ(dump("Lines"), "100 10|101 11|102 11");
  // A bulk load (as imports store) is held to the same rule, record by record.
  RecordCursor* c = nullptr;
  ASSERT_FALSE(cursor_open_on_table(notes_, nullptr, kLockNone, kCursorKindTable, &c));
  Err e = cursor_change_state(c, kStateNewBlank);
  std::vector<std::string> outcomes;
  for (const char* customer : {"2", "8", "3"}) {
    const std::string id = std::string("6") + customer;
    TypedValue v;
    v.word = std::stoi(id);
    if (!e) e = recbuf_store_copy(notes_->fields, cursor_record_buffer(c), &v);
    v.word = std::stoi(customer);
    if (!e) e = recbuf_store_copy(notes_->fields->next, cursor_record_buffer(c), &v);
    if (!e) outcomes.push_back(shop::outcome(cursor_store_bulk(c, 0)));
  }
  if (!e) e = cursor_change_state(c, kStateReading);
  EXPECT_FALSE(cursor_close(c, e));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"", std::string(kRefused3) + "'Customers'", ""}));
  EXPECT_EQ(dump("Notes"), "1 1|3 -|4 -|62 2|63 3");
}

TEST_F(Relations, DeletingThroughAViewCascadesToo) {
  CatalogueItem* item = nullptr;
  ASSERT_FALSE(cat_create_temp_item(h_->catalogue, nullptr, &item));
  ASSERT_FALSE(cat_query_set_sql(item, kModeUser, "Select * From Customers Where Name = 'Jones'"));
  CompiledView* view = nullptr;
  ASSERT_FALSE(cat_query_open(item, &view));
  RecordCursor* c = nullptr;
  Err e = cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, &c);
  ASSERT_FALSE(e) << shop::outcome(e);
  int32_t position = kMoveFirst;
  e = cursor_locate(c, &position, nullptr, nullptr);
  if (!e) e = cursor_delete(c, 0);
  EXPECT_FALSE(e) << shop::outcome(e);
  EXPECT_FALSE(cursor_close(c, Err()));
  EXPECT_FALSE(cat_query_release(item, Err()));
  EXPECT_EQ(dump("Customers"), "1 Smith|3 Smart|4 Brown");
  EXPECT_EQ(dump("Orders"), "10 1|12 1");
}

// A Delete/MoveNext loop through rows a cursor sorted for itself, over a
// table whose deletes cascade: every row is visited once, in the sorted
// order, and the cascades reach the related records.
TEST_F(Relations, ADeleteLoopThroughSortedRowsVisitsEachRowAndCascades) {
  CatalogueItem* item = nullptr;
  ASSERT_FALSE(cat_create_temp_item(h_->catalogue, nullptr, &item));
  ASSERT_FALSE(cat_query_set_sql(item, kModeUser, "Select Id, Customer From Orders Order By Customer Desc, Id"));
  CompiledView* view = nullptr;
  ASSERT_FALSE(cat_query_open(item, &view));
  RecordCursor* c = nullptr;
  Err e = cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, &c);
  ASSERT_FALSE(e) << shop::outcome(e);
  std::vector<std::string> visited;
  for (int32_t request = kMoveFirst;; request = kMoveNext) {
    int32_t position = request;
    e = cursor_locate(c, &position, nullptr, nullptr);
    if (e || position < 0) break;
    std::string row;
    for (FieldDesc* f = view->view->fields; f; f = f->next) row += (row.empty() ? "" : " ") + text_of(f, cursor_record_buffer(c));
    visited.push_back(row);
    e = cursor_delete(c, 0);
    if (e) break;
  }
  EXPECT_FALSE(e) << shop::outcome(e);
  EXPECT_FALSE(cursor_close(c, Err()));
  EXPECT_FALSE(cat_query_release(item, Err()));
  EXPECT_EQ(visited, (std::vector<std::string>{"11 2", "10 1", "12 1"}));
  EXPECT_EQ(dump("Orders"), "");
  EXPECT_EQ(dump("Lines"), "");
}

TEST_F(Relations, StatementsCascadeAndKeySwapsOfReferredRecordsAreRefused) {
  EXPECT_EQ(statement("Update Customers Set Id = Id + 10 Where Id = 2"), "");
  EXPECT_EQ(dump("Orders"), "10 1|11 12|12 1");
  // Swapped keys would need their references swapped too: refused whole.
  EXPECT_EQ(statement("Update Customers Set Id = 16 - Id Where Id >= 4"), std::string(kRefused2) + "'Orders'");
  EXPECT_EQ(dump("Customers"), "1 Smith|3 Smart|4 Brown|12 Jones");
  // Records nothing refers to swap.
  EXPECT_EQ(statement("Update Customers Set Id = 7 - Id Where Id >= 3 And Id <= 4"), "");
  EXPECT_EQ(dump("Customers"), "1 Smith|3 Brown|4 Smart|12 Jones");
  EXPECT_EQ(statement("Delete From Customers Where Id = 12"), "");
  EXPECT_EQ(dump("Orders"), "10 1|12 1");
  EXPECT_EQ(dump("Lines"), "100 10");
  // A statement refused part-way changes nothing: customer 1 has a note,
  // the others would have gone.
  EXPECT_EQ(statement("Delete From Customers"), std::string(kRefused2) + "'Notes'");
  EXPECT_EQ(dump("Customers"), "1 Smith|3 Brown|4 Smart");
  EXPECT_EQ(dump("Orders"), "10 1|12 1");
  EXPECT_EQ(statement("Update Notes Set Customer = 3"), "");
  // Order 10 could go to customer 3, order 12 not to 5: neither moves.
  EXPECT_EQ(statement("Update Orders Set Customer = Id - 7"), std::string(kRefused3) + "'Customers'");
  EXPECT_EQ(dump("Orders"), "10 1|12 1");
  // Customer 3 exists for the first note, 5 not for the second.
  EXPECT_EQ(statement("Insert Into Notes (Id, Customer) Select Id + 50, Id + 2 From Customers"),
            std::string(kRefused3) + "'Customers'");
  EXPECT_EQ(dump("Notes"), "1 3");
  // A table a relation joins is not dropped.
  EXPECT_EQ(statement("Drop Table Lines"), "ErDelTable: Cannot delete table 'Lines' as it is being used");
  EXPECT_EQ(dump("Lines"), "100 10");
}

// A seeded run of deletes, key changes and additions on all five tables:
// after each, whether it was refused (by a relation or a key already
// held) or not, no related record lacks its
// primary record (the full check of every relation passes), and a refused
// write changed nothing.
TEST_F(Relations, ARandomRunLeavesNoOrphans) {
  // Staff refer to staff: deletes and key changes cascade within the table.
  relation("Bosses of staff", "Select * From Staff Inner Join Staff As Boss On Staff.Boss = Boss.Id",
           kDeletes | kChanges);
  std::mt19937 random(119);
  const char* const tables[] = {"Customers", "Orders", "Lines", "Notes", "Staff"};
  auto everything = [&] {
    std::string all;
    for (const char* t : tables) all += dump(t) + "\n";
    return all;
  };
  int refused = 0, done = 0;
  for (int round = 0; round < 160; ++round) {
    const char* t = tables[random() % 5];
    const std::string before = everything();
    // A record of the table, by its first field.
    const std::string records = dump(t);
    std::vector<std::string> ids;
    for (size_t at = 0; at < records.size();) {
      const size_t bar = records.find('|', at);
      const std::string record = records.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
      if (!record.empty()) ids.push_back(record.substr(0, record.find(' ')));
      if (bar == std::string::npos) break;
      at = bar + 1;
    }
    std::string value = std::to_string(random() % 14);
    if (std::string(t) == "Staff") {
      // A boss that is there, or the new record itself, as often as not.
      const int pick = static_cast<int>(random() % 3);
      if (pick == 0 && !ids.empty()) value = ids[random() % ids.size()];
      if (pick == 1) value = std::to_string(200 + round);
    }
    std::string outcome;
    const int op = static_cast<int>(random() % 3);
    if (op == 0 && !ids.empty()) {
      outcome = remove(t, ids[random() % ids.size()].c_str());
    } else if (op == 1 && !ids.empty()) {
      outcome = change(t, ids[random() % ids.size()].c_str(), static_cast<int>(random() % 2), value.c_str());
    } else {
      const std::string id = std::to_string(200 + round);
      outcome = add(table(t), {id.c_str(), value.c_str()});
    }
    if (outcome.empty()) {
      ++done;
    } else {
      ++refused;
      EXPECT_TRUE(outcome.rfind("ErIntegrity", 0) == 0 || outcome.rfind("ErDupKey", 0) == 0) << outcome;
      EXPECT_EQ(everything(), before) << "round " << round << ": " << outcome;
    }
    for (CatalogueItem* item : relations_) {
      CompiledView* view = nullptr;
      ASSERT_FALSE(cat_query_open(item, &view));
      RecordCursor* c = nullptr;
      Err e = cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, &c);
      if (c) e = cursor_close(c, e);
      EXPECT_EQ(shop::outcome(e), "") << "round " << round;
      EXPECT_FALSE(cat_query_release(item, Err()));
    }
  }
  EXPECT_GT(refused, 10);
  EXPECT_GT(done, 10);
}

TEST_F(Relations, ARelationOfATableToItselfIsKept) {
  relation("Bosses of staff", "Select * From Staff Inner Join Staff As Boss On Staff.Boss = Boss.Id", 0);
  // A boss must exist; a record may be its own boss, and a null asks for none.
  EXPECT_EQ(add(staff_, {"5", "9"}), std::string(kRefused3) + "'Staff'");
  EXPECT_EQ(add(staff_, {"6", "6"}), "");
  EXPECT_EQ(add(staff_, {"7", nullptr}), "");
  EXPECT_EQ(change("Staff", "4", 1, "9"), std::string(kRefused3) + "'Staff'");
  EXPECT_EQ(change("Staff", "4", 1, "3"), "");
  // Taking a record's key and boss to the same new value keeps it its own boss.
  EXPECT_EQ(on_record("Staff", "6", [](RecordCursor* c) {
              QB_TRY(put_text(c, cursor_table(c)->fields, "8"));
              QB_TRY(put_text(c, cursor_table(c)->fields->next, "8"));
              return cursor_change_state(c, kStateReading);
            }),
            "");
  EXPECT_EQ(dump("Staff"), "1 1|2 1|3 1|4 3|7 -|8 8");
  // A boss with staff is kept, but one whose only report is itself goes.
  EXPECT_EQ(remove("Staff", "1"), std::string(kRefused2) + "'Staff'");
  EXPECT_EQ(change("Staff", "3", 0, "30"), std::string(kRefused2) + "'Staff'");
  EXPECT_EQ(remove("Staff", "8"), "");
  EXPECT_EQ(change("Staff", "2", 0, "20"), "");
  EXPECT_EQ(dump("Staff"), "1 1|3 1|4 3|7 -|20 1");
}

// The full check of a relation reads its view: for a table related to
// itself an orphan is found as for two tables.
TEST_F(Relations, AFullCheckOfARelationOfATableToItselfFindsOrphans) {
  auto full_check = [&] {
    CompiledView* view = nullptr;
    Err e = cat_query_open(relations_.back(), &view);
    RecordCursor* c = nullptr;
    if (!e) e = cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, &c);
    if (c) e = cursor_close(c, e);
    return shop::outcome(cat_query_release(relations_.back(), e));
  };
  // Kept: the check passes.
  relation("Bosses of staff", "Select * From Staff Inner Join Staff As Boss On Staff.Boss = Boss.Id", 0);
  EXPECT_EQ(full_check(), "");
  // An orphan written before the relation was made.
  EXPECT_EQ(change("Staff", "4", 1, "42"), std::string(kRefused3) + "'Staff'");
  relations_.back()->flags |= kItemHidden;
  EXPECT_EQ(add(staff_, {"9", "42"}), "");
  relations_.back()->flags &= ~kItemHidden;
  const std::string orphan = full_check();
  EXPECT_EQ(orphan.rfind("ErIntegrity1", 0), 0u) << orphan;
  EXPECT_NE(orphan.find("'Staff'"), std::string::npos) << orphan;
  // Other queries may read a table twice as well.
  CatalogueItem* item = nullptr;
  ASSERT_FALSE(cat_create_temp_item(h_->catalogue, nullptr, &item));
  ASSERT_FALSE(cat_query_set_sql(item, kModeUser, "Select * From Staff Inner Join Staff As Boss On Staff.Boss = Boss.Id"));
  CompiledView* view = nullptr;
  ASSERT_FALSE(cat_query_open(item, &view));
  RecordCursor* c = nullptr;
  Err e = cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, &c);
  if (c) e = cursor_close(c, e);
  EXPECT_EQ(shop::outcome(cat_query_release(item, e)), "");
}

// A DELETE statement takes its chosen records as one: a record that only
// chosen records refer to goes, whatever order their keys come in.
TEST_F(Relations, ADeleteStatementTakesRecordsThatReferToEachOther) {
  relation("Bosses of staff", "Select * From Staff Inner Join Staff As Boss On Staff.Boss = Boss.Id", 0);
  ASSERT_EQ(add(staff_, {"9", "1"}), "");
  ASSERT_EQ(change("Staff", "4", 1, "9"), "");
  ASSERT_EQ(add(staff_, {"5", "9"}), "");
  // 2 and 3 work for 1; 9 works for 1, and 4 and 5 for 9.
  EXPECT_EQ(statement("Delete From Staff Where Id = 9"), std::string(kRefused2) + "'Staff'");
  EXPECT_EQ(statement("Delete From Staff Where Id >= 4 And Id <= 9"), "");
  EXPECT_EQ(dump("Staff"), "1 1|2 1|3 1");
  // One that is not chosen still refuses the statement whole.
  EXPECT_EQ(statement("Delete From Staff Where Id >= 1 And Id <= 2"), std::string(kRefused2) + "'Staff'");
  EXPECT_EQ(dump("Staff"), "1 1|2 1|3 1");
  EXPECT_EQ(statement("Delete From Staff"), "");
  EXPECT_EQ(dump("Staff"), "");
}

// Fields of different types cannot be kept related (the relation does not
// compile): a delete that would need it says why and changes nothing.
TEST_F(Relations, ARelationBetweenFieldsOfDifferentTypesRefusesClearly) {
  CatalogueItem* item = nullptr;
  ASSERT_FALSE(cat_item_create(&item, h_->catalogue, nullptr, -1, -1, nullptr));
  ASSERT_FALSE(cat_item_set_name(item, "Staff by name"));
  item->number = 0x40020;
  cat_item_link(h_->catalogue, item);
  ASSERT_FALSE(cat_query_set_sql(item, kModeUser, "Select * From Staff Inner Join Customers On Staff.Boss = Customers.Name"));
  const std::string customers = dump("Customers"), staff = dump("Staff");
  const std::string outcome = remove("Customers", "4");
  EXPECT_EQ(outcome.rfind("ErExpr8", 0), 0u) << outcome;
  EXPECT_EQ(dump("Customers"), customers);
  EXPECT_EQ(dump("Staff"), staff);
}

// An Integer field related to a Real one: the join compiles (the values
// compare as Reals) but links no records by value, so the relation is
// refused in the join's own words wherever it would be kept, and the
// records stay as they were (before, the customer went and left its
// payment without one, and a payment to nobody was stored).
TEST_F(Relations, ARelationBetweenAnIntegerAndARealFieldIsRefusedNotKeptInNameOnly) {
  TableDesc* payments =
      shop::make_table(h_, "Payments", {{"Id", kTypeInteger, true}, {"Customer", kTypeReal}}, true);
  ASSERT_FALSE(catalogue_write_query_row(h_->catalogue, 0));
  ASSERT_EQ(add(payments, {"1", "4"}), "");
  CatalogueItem* item = nullptr;
  ASSERT_FALSE(cat_item_create(&item, h_->catalogue, nullptr, -1, -1, nullptr));
  ASSERT_FALSE(cat_item_set_name(item, "Payments of customers"));
  item->number = 0x40021;
  cat_item_link(h_->catalogue, item);
  ASSERT_FALSE(cat_query_set_sql(
      item, kModeUser, "Select * From Payments Inner Join Customers On Payments.Customer = Customers.Id"));
  const std::string customers = dump("Customers");
  const std::string why = "ErExpr9: Type mismatch between join fields 'Customer' and 'Id'";
  EXPECT_EQ(remove("Customers", "4"), why);
  EXPECT_EQ(add(payments, {"2", "99"}), why);
  EXPECT_EQ(dump("Customers"), customers);
  EXPECT_EQ(dump("Payments"), "1 4");
}

TEST_F(Relations, ARelationOfATableToItselfCascades) {
  relation("Bosses of staff", "Select * From Staff Inner Join Staff As Boss On Staff.Boss = Boss.Id",
           kDeletes | kChanges);
  // A new key reaches the records that refer to it, the record itself too.
  EXPECT_EQ(change("Staff", "1", 0, "10"), "");
  EXPECT_EQ(dump("Staff"), "2 10|3 10|4 2|10 10");
  EXPECT_EQ(change("Staff", "2", 0, "5"), "");
  EXPECT_EQ(dump("Staff"), "3 10|4 5|5 10|10 10");
  // A delete takes every level below it, and stops at the record itself.
  EXPECT_EQ(remove("Staff", "5"), "");
  EXPECT_EQ(dump("Staff"), "3 10|10 10");
  EXPECT_EQ(add(staff_, {"4", "3"}), "");
  EXPECT_EQ(remove("Staff", "10"), "");
  EXPECT_EQ(dump("Staff"), "");
}

// A delete is checked through every level it would reach before anything
// goes, however deep: a chain of staff each the boss of the next, with a
// badge held by the last one that does not let it go.
TEST_F(Relations, ADeepCascadeIsCheckedWholeBeforeAnythingGoes) {
  TableDesc* badges = shop::make_table(h_, "Badges", {{"Id", kTypeInteger, true}, {"Holder", kTypeInteger}}, true);
  ASSERT_FALSE(catalogue_write_query_row(h_->catalogue, 0));
  relation("Bosses of staff", "Select * From Staff Inner Join Staff As Boss On Staff.Boss = Boss.Id", kDeletes);
  relation("Badges of staff", "Select * From Badges Inner Join Staff On Badges.Holder = Staff.Id", 0);
  for (int id = 10; id < 130; ++id) {
    const std::string text = std::to_string(id), boss = std::to_string(id == 10 ? 2 : id - 1);
    ASSERT_EQ(add(staff_, {text.c_str(), boss.c_str()}), "");
  }
  ASSERT_EQ(add(badges, {"5", "129"}), "");
  const std::string all = dump("Staff");
  EXPECT_EQ(remove("Staff", "2"), std::string(kRefused2) + "'Badges'");
  EXPECT_EQ(dump("Staff"), all);
  EXPECT_EQ(remove("Badges", "5"), "");
  EXPECT_EQ(remove("Staff", "2"), "");
  EXPECT_EQ(dump("Staff"), "1 1|3 1");
}

// Parts of an order are keyed by the order first: the records a primary
// record reaches are a key range, sought rather than looked for one by one.
// The range is found whichever way the order field sorts.
void Relations::parts_of_orders(bool descending) {
  TableDesc* parts = shop::make_table(h_, "Parts", {{"Ord", kTypeInteger, true}, {"No", kTypeInteger, true}}, true);
  if (descending) {
    parts->fields->flags |= kFieldDescending;
    ASSERT_FALSE(catalogue_write_fields(h_->catalogue, parts, true, true));
  }
  ASSERT_FALSE(catalogue_write_query_row(h_->catalogue, 0));
  for (const auto& r : std::vector<std::vector<const char*>>{
           {"10", "1"}, {"10", "2"}, {"11", "1"}, {"11", "2"}, {"11", "3"}, {"12", "1"}, {nullptr, "5"}})
    ASSERT_FALSE(shop::add_record(parts, r));
  relation("Parts of orders", "Select * From Parts Inner Join Orders On Parts.Ord = Orders.Id", kDeletes | kChanges);
  // The records as a set, whatever their order.
  auto parts_now = [&] {
    std::vector<std::string> records;
    const std::string all = dump("Parts");
    for (size_t at = 0; at <= all.size();) {
      const size_t bar = std::min(all.find('|', at), all.size());
      records.push_back(all.substr(at, bar - at));
      at = bar + 1;
    }
    std::sort(records.begin(), records.end());
    std::string out;
    for (const std::string& r : records) out += (out.empty() ? "" : "|") + r;
    return out;
  };
  EXPECT_EQ(add(parts, {"13", "1"}), std::string(kRefused3) + "'Orders'");
  EXPECT_EQ(change("Orders", "12", 0, "15"), "");
  EXPECT_EQ(add(parts, {"12", "1"}), std::string(kRefused3) + "'Orders'");
  EXPECT_EQ(add(parts, {"15", "4"}), "");
  EXPECT_EQ(parts_now(), "- 5|10 1|10 2|11 1|11 2|11 3|15 1|15 4");
  EXPECT_EQ(remove("Orders", "11"), "");
  EXPECT_EQ(parts_now(), "- 5|10 1|10 2|15 1|15 4");
  EXPECT_EQ(dump("Lines"), "100 10");
  EXPECT_EQ(remove("Orders", "10"), "");
  EXPECT_EQ(parts_now(), "- 5|15 1|15 4");
  EXPECT_EQ(change("Orders", "15", 0, "16"), "");
  EXPECT_EQ(parts_now(), "- 5|16 1|16 4");
  EXPECT_EQ(dump("Orders"), "16 1");
}

TEST_F(Relations, RelatedRecordsThatLeadTheirKeyAreFoundAsARange) { parts_of_orders(false); }
TEST_F(Relations, RelatedRecordsThatLeadTheirKeyDescendingAreFoundAsARange) { parts_of_orders(true); }

TEST_F(Relations, ARelationThatCannotBeCompiledStopsOnlyWritesToTheTablesItNames) {
  // A relation between Notes and Lines whose text names a field Notes does
  // not have: it cannot be compiled, so it cannot be kept.
  CatalogueItem* item = nullptr;
  ASSERT_FALSE(cat_item_create(&item, h_->catalogue, nullptr, -1, -1, nullptr));
  ASSERT_FALSE(cat_item_set_name(item, "Lines of notes"));
  item->number = 0x40010;
  cat_item_link(h_->catalogue, item);
  Err e = cat_query_set_sql(item, kModeUser, "Select * From Lines Inner Join Notes On Lines.Ord = Notes.Writer");
  ASSERT_FALSE(e) << shop::outcome(e);
  CompiledView* view = nullptr;
  e = cat_query_open(item, &view);
  ASSERT_TRUE(e);
  const std::string why = shop::outcome(e);

  // Tables it does not name are written as before, cascades included.
  EXPECT_EQ(add(table("Customers"), {"5", "White"}), "");
  EXPECT_EQ(change("Customers", "5", 1, "Whyte"), "");
  EXPECT_EQ(add(table("Orders"), {"13", "9"}), kRefused3 + std::string("'Customers'"));
  EXPECT_EQ(remove("Customers", "3"), "");
  EXPECT_EQ(dump("Customers"), "1 Smith|2 Jones|4 Brown|5 Whyte");

  // Writes to the tables it names are refused with its reason, and an
  // added record does not stay.
  EXPECT_EQ(add(notes_, {"2", "2"}), why);
  EXPECT_EQ(change("Notes", "1", 1, "2"), why);
  EXPECT_EQ(remove("Lines", "100"), why);
  EXPECT_EQ(dump("Notes"), "1 1");
  EXPECT_EQ(dump("Lines"), "100 10|101 11|102 11");
  // So is a cascade that would reach them.
  EXPECT_EQ(remove("Orders", "10"), why);
  EXPECT_EQ(dump("Orders"), "10 1|11 2|12 1");

  // Once it is put right, they are written again.
  e = cat_query_set_sql(item, kModeUser, "Select * From Lines Inner Join Notes On Lines.Ord = Notes.Id");
  ASSERT_FALSE(e) << shop::outcome(e);
  EXPECT_EQ(add(notes_, {"2", "2"}), "");
  EXPECT_EQ(dump("Notes"), "1 1|2 2");
}

}  // namespace

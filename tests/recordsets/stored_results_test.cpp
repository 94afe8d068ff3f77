// Stored results stay right: a seeded random run of inserts, changes and
// deletes through record cursors, and after every batch the rows of a
// sorted filter, a grouping with Min and Max and a two-table join, each
// kept compiled, equal a fresh recomputation by plain loops.  A run read
// with no change between is the same run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "recordsets/query_runs.h"
#include "sql/plan_fixture.h"
#include "sql/query_part.h"
#include "storage/field_values.h"
#include "storage/record_buffer.h"
#include "storage/record_cursor.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

using Row = std::vector<std::string>;

// Both sides of each comparison use one text form: a null is "-" and a real has six significant
// digits, so 40.5 gives "40.5". The wanted rows must be built with the same "%.6g" and "-" to
// compare equal. Whatever is not null, real or integer is read as text bytes, by length and not by
// a terminator.
std::string text_of(FieldDesc* f, RecordBuffer* b) {
  const FieldType type = field_value_type(f);
  TypedValue v;
  EXPECT_FALSE(field_get_value(f, b, &v));
  if (value_is_null(type, v)) return "-";
  char text[64];
  if (type == kTypeReal) std::snprintf(text, sizeof text, "%.6g", v.real);
  else if (type == kTypeInteger) std::snprintf(text, sizeof text, "%d", v.word);
  else return std::string(v.text.anchor_ref()->bytes() + v.text.offset, static_cast<size_t>(v.text.length));
  return text;
}

std::vector<Row> read_all(RecordCursor* c) {
  std::vector<Row> rows;
  // The request is copied into `position` for each move because cursor_locate writes its answer
  // there: a negative one means there is no further row. A failed move is reported and ends the
  // loop too, so the caller gets the rows read so far.
  for (int32_t request = kMoveFirst;; request = kMoveNext) {
    int32_t position = request;
    Err e = cursor_locate(c, &position, nullptr, nullptr);
    EXPECT_FALSE(e) << shop::outcome(e);
    if (e || position < 0) break;
    Row row;
    for (FieldDesc* f = cursor_table(c)->fields; f; f = f->next) row.push_back(text_of(f, cursor_record_buffer(c)));
    rows.push_back(row);
  }
  return rows;
}

class StoredResults : public ::testing::Test {
 protected:
  StoredResults() : dir_("stored") {}
  void SetUp() override {
    h_ = shop::make_shop(dir_.path("shop.qb1"));
    ASSERT_NE(h_, nullptr);
    orders_ = table("Orders");
    customers_ = table("Customers");
  }
  void TearDown() override {
    // The queries are items of this database's catalogue, so they are released while it is still
    // open.
    for (CatalogueItem* item : items_) EXPECT_FALSE(cat_query_release(item, Err()));
    Err e = dbfile_close(h_, Err());
    EXPECT_FALSE(e) << shop::outcome(e);
  }
  TableDesc* table(const char* name) {
    for (TableDesc* t = cat_next_real_table(h_->catalogue, nullptr); t; t = cat_next_real_table(h_->catalogue, t))
      if (std::string(tabledesc_item_name(t)) == name) return t;
    return nullptr;
  }
  // Compiles a statement as a temporary query and returns its view, each step running only if
  // those before it succeeded. The item goes into items_ and stays open until TearDown, so the
  // view, and the runs stored under it, last for the whole test. Tests assert that the view is not
  // null before they use it.
  CompiledView* compile(const std::string& sql) {
    CatalogueItem* item = nullptr;
    CompiledView* view = nullptr;
    Err e = cat_create_temp_item(h_->catalogue, nullptr, &item);
    if (!e) e = cat_query_set_sql(item, kModeUser, sql);
    if (!e) e = cat_query_open(item, &view);
    EXPECT_FALSE(e) << shop::outcome(e);
    if (!e) items_.push_back(item);
    return view;
  }
  // Reads the rows through a main view cursor, the way that leaves a run stored with the query.
  // `run`, if given, receives the newest run, or null if there is none, as a bare pointer that
  // does not keep the run alive.
  std::vector<Row> rows(CompiledView* view, const QueryRun** run = nullptr) {
    RecordCursor* c = nullptr;
    Err e = cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, &c);
    EXPECT_FALSE(e) << shop::outcome(e);
    std::vector<Row> out;
    if (c) out = read_all(c);
    if (run) *run = view->root->runs && !view->root->runs->runs.empty() ? view->root->runs->runs.back().get() : nullptr;
    if (c) EXPECT_FALSE(cursor_close(c, Err()));
    return out;
  }
  // The newest run of the query.
  static std::shared_ptr<QueryRun> latest(CompiledView* view) {
    // Shared ownership, unlike the bare pointer from rows(): while a caller holds the result, that
    // run's address cannot be reused, so comparing pointers tells whether the run was replaced.
    return view->root->runs && !view->root->runs->runs.empty() ? view->root->runs->runs.back() : nullptr;
  }
  // Reads the table itself, with no query between, so the recomputation in the test does not lean
  // on the stored results it checks.
  std::vector<Row> table_rows(TableDesc* t) {
    RecordCursor* c = nullptr;
    EXPECT_FALSE(cursor_open_on_table(t, nullptr, kLockNone, kCursorKindTable, &c));
    std::vector<Row> out = read_all(c);
    EXPECT_FALSE(cursor_close(c, Err()));
    return out;
  }

  // One random change of Orders: a new record, a changed Amount or
  // Customer, or a deletion.
  void change(std::mt19937& random, int* next_id) {
    const int what = static_cast<int>(random() % 3);
    // With fewer than five records the change is an insertion whatever was drawn, so the table
    // never runs empty and the modulo by the record count below never divides by zero.
    if (what == 0 || tabledesc_record_count(orders_) < 5) {
      // Ids count up and so never repeat among the added records. Customer is 0 to 5 and Amount is
      // 0.5 to 99.5, on both sides of the filter's limit of 40.
      const std::string id = std::to_string((*next_id)++), customer = std::to_string(random() % 6),
                        amount = std::to_string(random() % 100) + ".5";
      ASSERT_FALSE(shop::add_record(orders_, {id.c_str(), customer.c_str(), "1", amount.c_str(), nullptr}));
      return;
    }
    RecordCursor* c = nullptr;
    ASSERT_FALSE(cursor_open_on_table(orders_, nullptr, kLockNone, kCursorKindTable, &c));
    // Here the position is a row number, 0 to count - 1, and not one of the kMove requests.
    int32_t position = static_cast<int32_t>(random() % static_cast<uint32_t>(tabledesc_record_count(orders_)));
    Err e = cursor_locate(c, &position, nullptr, nullptr);
    if (!e && what == 1) {
      // Amount (field 4) or Customer (field 2).
      FieldDesc* f = random() % 2 ? orders_->fields->next->next->next : orders_->fields->next;
      TypedValue v;
      // The field's type tells which of the two was drawn. Changed amounts end in .25 and added
      // ones in .5.
      if (field_value_type(f) == kTypeReal) v.real = static_cast<double>(random() % 100) + 0.25;
      else v.word = static_cast<int32_t>(random() % 6);
      // The order matters: the field enters editing before its new value goes into the record
      // buffer, is marked changed after, and the return to reading ends the edit while the cursor
      // is still open. A failure skips the steps that remain.
      e = cursor_set_mode(c, f, kStateEditing);
      if (!e) e = recbuf_store_copy(f, cursor_record_buffer(c), &v);
      if (!e) e = cursor_set_mode(c, f, kStateFieldChanged);
      if (!e) e = cursor_change_state(c, kStateReading);
    } else if (!e) {
      e = cursor_change_state(c, kStatePrepareDelete);
      if (!e) e = cursor_delete(c, kCursorByState | kCursorBracket);
      if (!e) e = cursor_change_state(c, kStateReading);
    }
    EXPECT_FALSE(e) << shop::outcome(e);
    ASSERT_FALSE(cursor_close(c, e));
  }

  // Finds the order with the Id through a table cursor and changes its
  // Amount (or deletes it when `amount` is negative).
  void write_order(int id, double amount) {
    RecordCursor* c = nullptr;
    ASSERT_FALSE(cursor_open_on_table(orders_, nullptr, kLockNone, kCursorKindTable, &c));
    Err e;
    // Walks the table from its first record, comparing the Id as text. An Id that is not found
    // ends the walk with nothing written and no failure reported.
    for (int32_t request = kMoveFirst;; request = kMoveNext) {
      int32_t position = request;
      e = cursor_locate(c, &position, nullptr, nullptr);
      if (e || position < 0) break;
      if (text_of(orders_->fields, cursor_record_buffer(c)) != std::to_string(id)) continue;
      // Zero counts as an amount to store; only a negative value asks for the delete.
      if (amount >= 0) {
        FieldDesc* f = orders_->fields->next->next->next;
        TypedValue v;
        v.real = amount;
        e = cursor_set_mode(c, f, kStateEditing);
        if (!e) e = recbuf_store_copy(f, cursor_record_buffer(c), &v);
        if (!e) e = cursor_set_mode(c, f, kStateFieldChanged);
        if (!e) e = cursor_change_state(c, kStateReading);
      } else {
        e = cursor_change_state(c, kStatePrepareDelete);
        if (!e) e = cursor_delete(c, kCursorByState | kCursorBracket);
        if (!e) e = cursor_change_state(c, kStateReading);
      }
      // Leaves after the one write, so the cursor does not move on from a record just changed or
      // deleted.
      break;
    }
    EXPECT_FALSE(e) << shop::outcome(e);
    ASSERT_FALSE(cursor_close(c, e));
  }

  TestDir dir_;
  DatabaseHandle* h_ = nullptr;
  TableDesc* orders_ = nullptr;
  TableDesc* customers_ = nullptr;
  std::vector<CatalogueItem*> items_;
};

TEST_F(StoredResults, EveryResultEqualsAFreshRecomputationAfterEveryBatch) {
  // The three queries are compiled once, before the first batch, so their stored runs live through
  // all the changes. Compiling inside the loop would start each batch with no run that could be
  // out of date.
  CompiledView* sorted = compile("Select Id, Amount From Orders Where Amount > 40 Order By Amount, Id");
  CompiledView* grouped = compile("Select Customer, Min(Amount), Max(Amount), Count(*) From Orders Group By Customer");
  CompiledView* joined = compile("Select Orders.Id, Name From Orders Inner Join Customers On Orders.Customer = Customers.Id");
  ASSERT_TRUE(sorted && grouped && joined);
  // A fixed seed, with plain remainders instead of the library's distributions, gives the same
  // numbers with every standard library, so a failing batch can be repeated.
  std::mt19937 random(1812);
  int next_id = 100;
  for (int batch = 0; batch < 40; ++batch) {
    const int changes = 1 + static_cast<int>(random() % 50);
    for (int i = 0; i < changes; ++i) change(random, &next_id);
    // A fatal assertion in change() returns only from change(), so the test has to look for it
    // here and stop.
    if (HasFatalFailure()) return;
    // Orders: Id, Customer, Quantity, Amount, Placed; Customers: Id, Name, Region.
    const std::vector<Row> orders = table_rows(orders_), customers = table_rows(customers_);
    std::vector<Row> want_sorted, want_joined;
    // For each customer, the amounts that are not null and the count of all its records. A
    // customer with amounts 12.5 and null has Min and Max 12.5 but Count(*) 2. Orders with a null
    // Customer form no group.
    std::map<int, std::pair<std::vector<double>, int>> groups;
    for (const Row& o : orders) {
      if (o[3] != "-" && std::stod(o[3]) > 40) want_sorted.push_back({o[0], o[3]});
      if (o[1] != "-") {
        auto& g = groups[std::stoi(o[1])];
        if (o[3] != "-") g.first.push_back(std::stod(o[3]));
        ++g.second;
      }
      for (const Row& c : customers)
        if (o[1] == c[0]) want_joined.push_back({o[0], c[1]});
    }
    // Compares as numbers, since as text an Id of "100" would come before "20". Equal amounts fall
    // back to the Id, as in the statement's Order By.
    std::stable_sort(want_sorted.begin(), want_sorted.end(), [](const Row& a, const Row& b) {
      return std::stod(a[1]) != std::stod(b[1]) ? std::stod(a[1]) < std::stod(b[1]) : std::stoi(a[0]) < std::stoi(b[0]);
    });
    std::vector<Row> want_grouped;
    for (const auto& [customer, g] : groups) {
      // Stays "-" when the group has no amount at all, which is how text_of shows a null Min or
      // Max.
      char low[32] = "-", high[32] = "-";
      if (!g.first.empty()) {
        std::snprintf(low, sizeof low, "%.6g", *std::min_element(g.first.begin(), g.first.end()));
        std::snprintf(high, sizeof high, "%.6g", *std::max_element(g.first.begin(), g.first.end()));
      }
      want_grouped.push_back({std::to_string(customer), low, high, std::to_string(g.second)});
    }
    // The join and the grouping have no Order By, so both sides are sorted as text before
    // comparing. The sorted filter is compared as it comes, because its order is part of what is
    // tested.
    std::vector<Row> got_joined = rows(joined), got_grouped = rows(grouped);
    std::sort(got_joined.begin(), got_joined.end());
    std::sort(want_joined.begin(), want_joined.end());
    std::sort(got_grouped.begin(), got_grouped.end());
    std::sort(want_grouped.begin(), want_grouped.end());
    ASSERT_EQ(rows(sorted), want_sorted) << "batch " << batch;
    ASSERT_EQ(got_grouped, want_grouped) << "batch " << batch;
    ASSERT_EQ(got_joined, want_joined) << "batch " << batch;
    // Read again with nothing changed: the same run.
    const QueryRun *first = nullptr, *again = nullptr;
    rows(sorted, &first);
    rows(sorted, &again);
    EXPECT_EQ(first, again);
  }
}

// A change or a delete of a record patches the stored rows of a filter
// over its table: the same run stays, its rows those a fresh run gives.
// An added record, a grouping and a join are filled anew.
TEST_F(StoredResults, AChangeOrDeleteIsPatchedIntoTheRunRowByRow) {
  for (int id = 20; id < 60; ++id) {
    // 37 and 100 share no factor, so the 40 amounts all differ: Id 20 gets 740 % 100 = 40, so
    // "40.5", and Id 59 gets "83.5".
    const std::string key = std::to_string(id), amount = std::to_string((id * 37) % 100) + ".5";
    ASSERT_FALSE(shop::add_record(orders_, {key.c_str(), "1", "1", amount.c_str(), nullptr}));
  }
  CompiledView* sorted = compile("Select Id, Amount From Orders Where Amount > 40 Order By Amount Desc, Id");
  CompiledView* plain = compile("Select Id, Amount From Orders Where Amount < 50");
  CompiledView* grouped = compile("Select Customer, Max(Amount) From Orders Group By Customer");
  ASSERT_TRUE(sorted && plain && grouped);
  // A fresh recomputation: the same statement compiled anew.
  const auto fresh = [&](const std::string& sql) { return rows(compile(sql)); };
  const std::string sorted_sql = "Select Id, Amount From Orders Where Amount > 40 Order By Amount Desc, Id";
  const std::string plain_sql = "Select Id, Amount From Orders Where Amount < 50";
  struct Write {
    int id;
    double amount;  // negative: a delete
    const char* what;
  };
  // The writes build on each other. Order 25 goes from 25.5 to 99.0, entering the sorted filter
  // and leaving the plain one. Order 31 goes from 47.5 to 45.0, inside both. When order 59 later
  // drops from 83.5 to 45.0 it ties with 31, which comes first by its lower Id.
  const Write writes[] = {
      {25, 99.0, "a change moving a row to the top"},     {31, 45.0, "a change within the filter"},
      {44, 1.0, "a change out of one filter, into the other"}, {44, 70.0, "a change back"},
      {27, -1, "a delete"},                                {10, 12.0, "a change of one of the first records"},
      {12, -1, "a delete of a row the filter left out"},  {59, 45.0, "a tie broken by the Id"},
  };
  for (const Write& w : writes) {
    // Held, so that a run let go cannot come back at the same address.
    rows(sorted);
    rows(plain);
    rows(grouped);
    // Taken after the reads above, so each query has a run that is current just before the write.
    const auto sorted_before = latest(sorted), plain_before = latest(plain), grouped_before = latest(grouped);
    write_order(w.id, w.amount);
    EXPECT_EQ(rows(sorted), fresh(sorted_sql)) << w.what;
    // Compared without sorting, though the statement has no Order By: a patched run must also keep
    // its rows in the order a fresh run gives.
    std::vector<Row> got = rows(plain), want = fresh(plain_sql);
    EXPECT_EQ(got, want) << w.what << " (in the table's key order)";
    EXPECT_EQ(latest(sorted), sorted_before) << w.what << ": the run is kept";
    EXPECT_EQ(latest(plain), plain_before) << w.what << ": the run is kept";
    rows(grouped);
    EXPECT_NE(latest(grouped), grouped_before) << w.what << ": a grouping is filled anew";
  }
  // An added record: a new run, right.
  rows(sorted);
  const auto before = latest(sorted);
  // 55.5 passes the filter, so the new record must show up in the sorted rows and not merely cause
  // a new run.
  ASSERT_FALSE(shop::add_record(orders_, {"70", "2", "1", "55.5", nullptr}));
  EXPECT_EQ(rows(sorted), fresh(sorted_sql));
  EXPECT_NE(latest(sorted), before);
}

}  // namespace

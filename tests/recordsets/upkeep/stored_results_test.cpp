// Stored results stay right: a seeded random run of inserts, changes and
// deletes through record cursors, and after every batch the rows of a
// sorted filter, a grouping with Min and Max and a two-table join, each
// kept compiled, equal a fresh recomputation, row for row.  Runs that can
// follow the writes row by row are the same runs afterwards; a run that
// cannot is dropped and filled anew, right.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bulk_fill.h"
#include "recordsets/cursors/query_cursor.h"
#include "recordsets/results/query_runs.h"
#include "recordsets/upkeep/result_upkeep.h"
#include "sql/plan_fixture.h"
#include "sql/compiler/query_part.h"
#include "sql/planner/view_build.h"
#include "storage/handles/database_handle.h"
#include "storage/records/field_values.h"
#include "storage/files/open_files.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

using Row = std::vector<std::string>;

std::string value_text(FieldType type, const TypedValue& v) {
  if (value_is_null(type, v)) return "-";
  char text[64];
  if (type == kTypeReal) std::snprintf(text, sizeof text, "%.6g", v.real);
  else if (type == kTypeInteger) std::snprintf(text, sizeof text, "%d", v.word);
  else return std::string(v.text.anchor_ref()->bytes() + v.text.offset, static_cast<size_t>(v.text.length));
  return text;
}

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
    for (CatalogueItem* item : items_) EXPECT_FALSE(cat_query_release(item, Err()));
    Err e = dbfile_close(h_, Err());
    EXPECT_FALSE(e) << shop::outcome(e);
  }
  TableDesc* table(const char* name) {
    for (TableDesc* t = cat_next_real_table(h_->catalogue, nullptr); t; t = cat_next_real_table(h_->catalogue, t))
      if (std::string(tabledesc_item_name(t)) == name) return t;
    return nullptr;
  }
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
  // The rows of the query's run: the stored result the upkeep keeps (a
  // cursor over a query that needs no sort or grouping steps its rows
  // live, and makes none).
  std::vector<Row> rows(CompiledView* view, const QueryRun** run = nullptr) {
    std::shared_ptr<QueryRun> read;
    Err e = query_build_view(view->root);
    if (!e) e = query_run_attach(view->root, nullptr, &read);
    EXPECT_FALSE(e) << shop::outcome(e);
    std::vector<Row> out;
    if (!read) return out;
    const auto source = query_run_source(read);
    size_t columns = 0;
    for (TableDesc* node = view->view; node; node = node->next)
      for (FieldDesc* f = node->fields; f; f = f->next) ++columns;
    for (int32_t r = 0;; ++r) {
      e = source->reach(r);
      if (!e && r < source->row_count()) e = source->read_row(r);
      EXPECT_FALSE(e) << shop::outcome(e);
      if (e || r >= source->row_count()) break;
      Row row;
      for (size_t k = 0; k < columns; ++k) {
        FieldType type = 0;
        const TypedValue* v = source->value(r, k, &type);
        row.push_back(v ? value_text(type, *v) : "-");
      }
      out.push_back(row);
    }
    if (run) *run = read.get();
    query_run_release(read.get());
    return out;
  }
  // The rows a cursor over the query reads.
  std::vector<Row> cursor_rows(CompiledView* view) {
    RecordCursor* c = nullptr;
    Err e = cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, &c);
    EXPECT_FALSE(e) << shop::outcome(e);
    std::vector<Row> out;
    if (c) out = read_all(c);
    if (c) { EXPECT_FALSE(cursor_close(c, Err())); }
    return out;
  }
  // The newest run of the query.
  static std::shared_ptr<QueryRun> latest(CompiledView* view) {
    return view->root->runs && !view->root->runs->runs.empty() ? view->root->runs->runs.back() : nullptr;
  }
  std::vector<Row> table_rows(TableDesc* t) {
    RecordCursor* c = nullptr;
    EXPECT_FALSE(cursor_open_on_table(t, nullptr, kLockNone, kCursorKindTable, &c));
    std::vector<Row> out = read_all(c);
    EXPECT_FALSE(cursor_close(c, Err()));
    return out;
  }

  // The field of the table at the position in its chain.
  static FieldDesc* field_at(TableDesc* t, int index) {
    FieldDesc* f = t->fields;
    for (int i = 0; f && i < index; ++i) f = f->next;
    return f;
  }

  // Stores a display text ("-": null) into the field of the cursor's record.
  static Err put_text(RecordCursor* c, FieldDesc* f, const std::string& text) {
    TypedValue v;
    FlexAnchor source;
    Err e = cursor_set_mode(c, f, kStateEditing);
    if (text == "-") value_set_null(field_value_type(f), &v);
    else if (!e) e = flex_strdup(text.c_str(), &source);
    if (!e && text != "-")
      e = field_parse_text(f, &v, kContentText, &source, 0, static_cast<int32_t>(text.size()));
    if (!e) e = recbuf_store_copy(f, cursor_record_buffer(c), &v);
    flex_free(&source).ignore();
    if (!e) e = cursor_set_mode(c, f, kStateFieldChanged);
    return e;
  }

  // Finds the record whose first field shows `key` (or the one at
  // position `at` when `key` is empty) and changes the fields given by
  // their place in the chain, or deletes it when none is given.
  Err write(TableDesc* t, const std::string& key, int32_t at, const std::vector<std::pair<int, std::string>>& values) {
    RecordCursor* c = nullptr;
    QB_TRY(cursor_open_on_table(t, nullptr, kLockNone, kCursorKindTable, &c));
    Err e;
    bool found = false;
    for (int32_t request = key.empty() ? at : kMoveFirst; !found; request = kMoveNext) {
      int32_t position = request;
      e = cursor_locate(c, &position, nullptr, nullptr);
      if (e || position < 0) break;
      found = key.empty() || text_of(t->fields, cursor_record_buffer(c)) == key;
    }
    if (!e && found && values.empty()) {
      e = cursor_change_state(c, kStatePrepareDelete);
      if (!e) e = cursor_delete(c, kCursorByState | kCursorBracket);
      if (!e) e = cursor_change_state(c, kStateReading);
    } else if (!e && found) {
      for (const auto& [index, text] : values)
        if (!e) e = put_text(c, field_at(t, index), text);
      if (!e) e = cursor_change_state(c, kStateReading);
    }
    return cursor_close(c, e);
  }

  // One random write: a new order, a changed Amount, Quantity or Customer
  // of one (sometimes to null), a deleted order; a customer renamed,
  // given another Id, added or deleted.
  void change(std::mt19937& random, int* next_id) {
    const auto pick = [&](uint32_t n) { return static_cast<int>(random() % n); };
    const int what = pick(12);
    const int32_t orders = tabledesc_record_count(orders_), customers = tabledesc_record_count(customers_);
    Err e;
    if (what < 4 || orders < 5) {
      const std::string id = std::to_string((*next_id)++), customer = std::to_string(pick(8)),
                        quantity = std::to_string(pick(9)), amount = std::to_string(pick(100)) + ".5";
      e = shop::add_record(orders_, {id.c_str(), customer.c_str(), quantity.c_str(), amount.c_str(), nullptr});
    } else if (what < 8) {
      // Customer (1), Quantity (2) or Amount (3).
      const int field = 1 + pick(3);
      std::string text = field == 3 ? std::to_string(pick(100)) + ".25" : std::to_string(pick(field == 1 ? 8 : 9));
      if (pick(10) == 0) text = "-";
      e = write(orders_, "", pick(static_cast<uint32_t>(orders)), {{field, text}});
    } else if (what < 10) {
      e = write(orders_, "", pick(static_cast<uint32_t>(orders)), {});
    } else if (what == 10 && customers > 0) {
      static const char* const names[] = {"Ames", "Bell", "Cole", "Dunn", "Eyre"};
      const int32_t at = pick(static_cast<uint32_t>(customers));
      // A new Id only when no customer has it.
      const std::string id = std::to_string(pick(8));
      bool taken = false;
      for (const Row& c : table_rows(customers_)) taken = taken || c[0] == id;
      if (pick(2) && !taken) e = write(customers_, "", at, {{0, id}});
      else e = write(customers_, "", at, {{1, names[pick(5)]}});
    } else if (customers < 6) {
      std::string id;
      for (int k = 0; k < 8 && id.empty(); ++k) {
        bool taken = false;
        for (const Row& c : table_rows(customers_)) taken = taken || c[0] == std::to_string(k);
        if (!taken) id = std::to_string(k);
      }
      if (!id.empty()) e = shop::add_record(customers_, {id.c_str(), "Ford", "West", nullptr});
    } else {
      e = write(customers_, "", pick(static_cast<uint32_t>(customers)), {});
    }
    EXPECT_FALSE(e) << shop::outcome(e);
  }

  // Finds the order with the Id through a table cursor and changes its
  // Amount (or deletes it when `amount` is negative).
  void write_order(int id, double amount) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", amount);
    Err e = amount >= 0 ? write(orders_, std::to_string(id), 0, {{3, text}}) : write(orders_, std::to_string(id), 0, {});
    EXPECT_FALSE(e) << shop::outcome(e);
  }

  // The rows a fresh compile of the statement gives.
  std::vector<Row> fresh(const std::string& sql) {
    CatalogueItem* item = nullptr;
    CompiledView* view = nullptr;
    Err e = cat_create_temp_item(h_->catalogue, nullptr, &item);
    if (!e) e = cat_query_set_sql(item, kModeUser, sql);
    if (!e) e = cat_query_open(item, &view);
    EXPECT_FALSE(e) << shop::outcome(e);
    if (e) return {};
    std::vector<Row> out = cursor_rows(view);
    EXPECT_FALSE(cat_query_release(item, Err()));
    return out;
  }

  TestDir dir_;
  DatabaseHandle* h_ = nullptr;
  TableDesc* orders_ = nullptr;
  TableDesc* customers_ = nullptr;
  std::vector<CatalogueItem*> items_;
};


std::string real_text(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// Orders: Id, Customer, Quantity, Amount, Placed; Customers: Id, Name, Region.
// The same rows worked out by plain loops over the tables.
struct Expected {
  std::vector<Row> sorted, grouped, joined;
};
Expected expected(const std::vector<Row>& orders, const std::vector<Row>& customers) {
  Expected want;
  struct Group {
    std::vector<double> amounts;
    int rows = 0;
    int quantity = 0;
  };
  std::map<int, Group> groups;
  for (const Row& o : orders) {
    if (o[3] != "-" && std::stod(o[3]) > 40) want.sorted.push_back({o[0], o[3]});
    if (o[1] != "-") {
      Group& g = groups[std::stoi(o[1])];
      if (o[3] != "-") g.amounts.push_back(std::stod(o[3]));
      if (o[2] != "-") g.quantity += std::stoi(o[2]);
      ++g.rows;
    }
    for (const Row& c : customers)
      if (o[1] != "-" && o[1] == c[0]) want.joined.push_back({o[0], c[1], o[3] == "-" ? "-" : real_text(2 * std::stod(o[3]))});
  }
  std::stable_sort(want.sorted.begin(), want.sorted.end(), [](const Row& a, const Row& b) {
    return std::stod(a[1]) != std::stod(b[1]) ? std::stod(a[1]) < std::stod(b[1]) : std::stoi(a[0]) < std::stoi(b[0]);
  });
  for (const auto& [customer, g] : groups) {
    std::string low = "-", high = "-", mean = "-";
    if (!g.amounts.empty()) {
      double sum = 0;
      for (double a : g.amounts) sum += a;
      low = real_text(*std::min_element(g.amounts.begin(), g.amounts.end()));
      high = real_text(*std::max_element(g.amounts.begin(), g.amounts.end()));
      mean = real_text(sum / static_cast<double>(g.amounts.size()));
    }
    want.grouped.push_back({std::to_string(customer), low, high, std::to_string(g.rows), std::to_string(g.quantity),
                            std::to_string(g.amounts.size()), mean});
  }
  return want;
}

std::vector<Row> sorted_rows(std::vector<Row> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST_F(StoredResults, ThousandsOfWritesLeaveEveryResultEqualToAFreshOne) {
  const std::string sorted_sql = "Select Id, Amount From Orders Where Amount > 40 Order By Amount, Id";
  const std::string grouped_sql =
      "Select Customer, Min(Amount), Max(Amount), Count(*), Sum(Quantity), Count(Amount), Average(Amount) From Orders "
      "Group By Customer";
  const std::string joined_sql =
      "Select Orders.Id, Name, Amount * 2 From Orders Inner Join Customers On Orders.Customer = Customers.Id";
  CompiledView* sorted = compile(sorted_sql);
  CompiledView* grouped = compile(grouped_sql);
  CompiledView* joined = compile(joined_sql);
  ASSERT_TRUE(sorted && grouped && joined);
  // Runs that follow every write row by row, and a grouping over a join
  // that follows until a Maximum loses its extreme.
  struct Followed {
    const char* what;
    std::string sql;
    bool always;
    bool keeps = false;  // a stored query keeping its rows in its own table
    CompiledView* view = nullptr;
    std::shared_ptr<QueryRun> before{};
    uint64_t patches_before = 0;
    int kept = 0;
    uint64_t patched = 0;
  };
  std::vector<Followed> followed = {
      {"a left join", "Select Orders.Id, Name, Amount From Orders Left Join Customers On Orders.Customer = Customers.Id",
       true},
      {"a full join",
       "Select Orders.Id, Customers.Id, Name From Orders Outer Join Customers On Orders.Customer = Customers.Id", true},
      {"a grouping over a join",
       "Select Name, Count(*), Sum(Quantity), Max(Amount), Average(Amount) From Orders Inner Join Customers On "
       "Orders.Customer = Customers.Id Group By Name",
       false},
      {"a distinct query", "Select Distinct Quantity, Customer From Orders Order By Quantity", true},
      {"a right join", "Select Name, Orders.Id From Customers Right Join Orders On Customers.Id = Orders.Customer",
       true},
      {"a distinct join",
       "Select Distinct Name, Quantity From Orders Inner Join Customers On Orders.Customer = Customers.Id Order By "
       "Name",
       true},
      {"a kept sorted filter", "Select Id, Customer, Amount From Orders Where Quantity > 2 Order By Amount Desc", true,
       true},
      {"two left joins",
       "Select Orders.Id, Name, Region From Orders Left Join Customers On Orders.Customer = Customers.Id Left Join "
       "Lines On Lines.Ord = Orders.Id Where Orders.Quantity > 1",
       true},
      {"a filter over groups",
       "Select Customer, Count(*), Sum(Quantity) From Orders Group By Customer Having Count(*) > 2", true},
      {"a table read twice",
       "Select O.Id, P.Id From Orders As O Inner Join Orders As P On O.Customer = P.Customer Where O.Quantity > 6",
       true},
  };
  for (Followed& f : followed) {
    if (f.keeps) {
      CatalogueItem* item = shop::stored_query(h_->catalogue, "Kept", f.sql, false);
      ASSERT_TRUE(item);
      item->flags |= kItemKeepsIndex;
      ASSERT_FALSE(cat_query_open(item, &f.view));
      items_.push_back(item);
    } else {
      f.view = compile(f.sql);
    }
    ASSERT_TRUE(f.view) << f.what;
    rows(f.view);
    if (f.keeps) { ASSERT_TRUE(latest(f.view)->kept && latest(f.view)->stored) << "rows in the query's own table"; }
  }
  // Thousands of commits: durability is not what is tested here.
  ASSERT_FALSE(blockfile_set_sync_setting(h_->file, SyncSetting::kFast));
  std::mt19937 random(1812);
  int next_id = 100, writes = 0, grouped_kept = 0, grouped_rebuilt = 0;
  rows(sorted);
  rows(grouped);
  rows(joined);
  for (int batch = 0; batch < 250; ++batch) {
    const auto sorted_before = latest(sorted), grouped_before = latest(grouped), joined_before = latest(joined);
    const ResultUpkeepCounts counts_before = result_upkeep_counts();
    for (Followed& f : followed) {
      f.before = latest(f.view);
      f.patches_before = result_upkeep_run_patches(*f.before);
    }
    const int changes = 1 + static_cast<int>(random() % 15);
    for (int i = 0; i < changes; ++i, ++writes) change(random, &next_id);
    if (HasFatalFailure() || HasFailure()) return;
    const Expected want = expected(table_rows(orders_), table_rows(customers_));
    // Row for row as a fresh run gives them, and as the loops work them out.
    const std::vector<Row> got_sorted = rows(sorted), got_grouped = rows(grouped), got_joined = rows(joined);
    ASSERT_EQ(got_sorted, fresh(sorted_sql)) << "batch " << batch;
    ASSERT_EQ(got_grouped, fresh(grouped_sql)) << "batch " << batch;
    ASSERT_EQ(got_joined, fresh(joined_sql)) << "batch " << batch;
    ASSERT_EQ(got_sorted, want.sorted) << "batch " << batch;
    ASSERT_EQ(sorted_rows(got_grouped), sorted_rows(want.grouped)) << "batch " << batch;
    ASSERT_EQ(sorted_rows(got_joined), sorted_rows(want.joined)) << "batch " << batch;
    // A filter and a join follow every write: the same runs.
    ASSERT_EQ(latest(sorted), sorted_before) << "batch " << batch;
    ASSERT_EQ(latest(joined), joined_before) << "batch " << batch;
    // A grouping follows until a Minimum or Maximum loses its extreme:
    // then the upkeep dropped it, and it was filled anew.
    for (Followed& f : followed) {
      ASSERT_EQ(rows(f.view), fresh(f.sql)) << f.what << ", batch " << batch;
      if (f.always) { ASSERT_EQ(latest(f.view), f.before) << f.what << ", batch " << batch; }
      if (latest(f.view) != f.before) continue;
      // Kept row by row: the upkeep counts each write the run followed.
      f.patched += result_upkeep_run_patches(*f.before) - f.patches_before;
      ++f.kept;
    }
    if (latest(grouped) == grouped_before) {
      ++grouped_kept;
    } else {
      ++grouped_rebuilt;
      ASSERT_GT(result_upkeep_counts().dropped, counts_before.dropped) << "batch " << batch;
    }
  }
  EXPECT_GT(writes, 1500);
  EXPECT_GT(grouped_kept, 25);
  EXPECT_GT(grouped_rebuilt, 10);
  for (const Followed& f : followed) {
    EXPECT_GT(f.kept, f.always ? 249 : 25) << f.what;
    // Most writes are of Orders, which each query reads.
    EXPECT_GT(f.patched, static_cast<uint64_t>(f.always ? writes / 2 : writes / 10)) << f.what;
    std::printf("%s: kept through %d batches, %llu writes followed\n", f.what, f.kept,
                static_cast<unsigned long long>(f.patched));
  }
  std::printf("%d writes; the grouping followed %d batches, was filled anew after %d\n", writes, grouped_kept,
              grouped_rebuilt);
}

// A change or a delete of a record, and an added record, are patched into
// the stored rows of a filter over its table: the same run stays, its rows
// those a fresh run gives.
TEST_F(StoredResults, AChangeDeleteOrAddIsPatchedIntoTheRunRowByRow) {
  for (int id = 20; id < 60; ++id) {
    const std::string key = std::to_string(id), amount = std::to_string((id * 37) % 100) + ".5";
    ASSERT_FALSE(shop::add_record(orders_, {key.c_str(), "1", "1", amount.c_str(), nullptr}));
  }
  const std::string sorted_sql = "Select Id, Amount From Orders Where Amount > 40 Order By Amount Desc, Id";
  const std::string plain_sql = "Select Id, Amount From Orders Where Amount < 50";
  CompiledView* sorted = compile(sorted_sql);
  CompiledView* plain = compile(plain_sql);
  ASSERT_TRUE(sorted && plain);
  struct Write {
    int id;
    double amount;  // negative: a delete
    const char* what;
  };
  const Write writes[] = {
      {25, 99.0, "a change moving a row to the top"},     {31, 45.0, "a change within the filter"},
      {44, 1.0, "a change out of one filter, into the other"}, {44, 70.0, "a change back"},
      {27, -1, "a delete"},                                {10, 12.0, "a change of one of the first records"},
      {12, -1, "a delete of a row the filter left out"},  {59, 45.0, "a tie broken by the Id"},
  };
  for (const Write& w : writes) {
    rows(sorted);
    rows(plain);
    const auto sorted_before = latest(sorted), plain_before = latest(plain);
    write_order(w.id, w.amount);
    EXPECT_EQ(rows(sorted), fresh(sorted_sql)) << w.what;
    EXPECT_EQ(rows(plain), fresh(plain_sql)) << w.what << " (in the table's key order)";
    EXPECT_EQ(latest(sorted), sorted_before) << w.what << ": the run is kept";
    EXPECT_EQ(latest(plain), plain_before) << w.what << ": the run is kept";
  }
  // Added records: one in the middle of the ordering, one left out.
  rows(sorted);
  rows(plain);
  const auto sorted_before = latest(sorted), plain_before = latest(plain);
  ASSERT_FALSE(shop::add_record(orders_, {"70", "2", "1", "55.5", nullptr}));
  ASSERT_FALSE(shop::add_record(orders_, {"15", "2", "1", "20.5", nullptr}));
  EXPECT_EQ(rows(sorted), fresh(sorted_sql));
  EXPECT_EQ(rows(plain), fresh(plain_sql));
  EXPECT_EQ(latest(sorted), sorted_before);
  EXPECT_EQ(latest(plain), plain_before);
}

// Rows many enough to go to a temporary result database follow writes the
// same way: the rows from the first that changed on are written anew into
// the file, and the same run stays.
TEST_F(StoredResults, RowsInATemporaryResultDatabaseFollowWrites) {
  ASSERT_FALSE(bulk_fill::fill(orders_, 1500, [](int k, std::vector<std::string>* v) {
    *v = {std::to_string(1000 + k), std::to_string(k % 7), std::to_string(k % 5), std::to_string((k * 37) % 100) + ".5"};
  }));
  const std::string sql = "Select Id, Customer, Amount From Orders Where Amount > 20 Order By Amount, Id";
  CompiledView* view = compile(sql);
  ASSERT_TRUE(view);
  // A budget small enough that these rows go to the file.
  query_runs_set_memory_budget(view->root, 32 << 10);
  rows(view);
  const auto run = latest(view);
  ASSERT_TRUE(run && run->stored && !run->kept) << "rows in a temporary result database";
  struct Step {
    const char* what;
    std::function<Err()> write;
  };
  const Step steps[] = {
      {"a change into the middle of the order", [&] { return write(orders_, "1003", 0, {{3, "50.75"}}); }},
      {"a change to the first place", [&] { return write(orders_, "1400", 0, {{3, "20.25"}}); }},
      {"a change out of the filter", [&] { return write(orders_, "1001", 0, {{3, "3"}}); }},
      {"a delete", [&] { return write(orders_, "1010", 0, {}); }},
      {"an add at the end of the order", [&] { return shop::add_record(orders_, {"3000", "2", "1", "99.75", nullptr}); }},
      {"an add left out", [&] { return shop::add_record(orders_, {"3001", "2", "1", "1", nullptr}); }},
      {"a change of a field not shown", [&] { return write(orders_, "1020", 0, {{2, "4"}}); }},
  };
  uint64_t followed = 0;
  for (const Step& step : steps) {
    const Err e = step.write();
    ASSERT_FALSE(e) << step.what << ": " << shop::outcome(e);
    EXPECT_EQ(rows(view), fresh(sql)) << step.what;
    EXPECT_EQ(latest(view), run) << step.what << ": the run is kept";
    EXPECT_EQ(result_upkeep_run_patches(*run), ++followed) << step.what;
  }
}

// A grouping: the only record of a group deleted takes the group's row
// with it, a new group's row comes in, summaries follow changes within a
// group; a deleted record that held a group's Maximum leaves the stored
// result stale, and the next reader gets a new run, right.
TEST_F(StoredResults, GroupsAreMadeAndDroppedAndALostMaximumDropsTheRun) {
  const std::string sql =
      "Select Customer, Max(Amount), Count(*), Sum(Quantity), Average(Amount) From Orders Group By Customer";
  CompiledView* grouped = compile(sql);
  ASSERT_TRUE(grouped);
  struct Step {
    const char* what;
    std::function<Err()> write;
    bool kept;
    size_t groups;
  };
  // Orders 10 (customer 1, 7.5), 11 (customer 2, 12.25), 12 (customer 1, 3).
  const Step steps[] = {
      {"the only record of a group deleted", [&] { return write(orders_, "11", 0, {}); }, true, 1},
      {"a record of a new group", [&] { return shop::add_record(orders_, {"13", "3", "2", "5", nullptr}); }, true, 2},
      {"a change below the Maximum", [&] { return write(orders_, "12", 0, {{3, "4"}}); }, true, 2},
      {"a change to a new Maximum", [&] { return write(orders_, "12", 0, {{3, "9"}}); }, true, 2},
      {"a change of another summary's field", [&] { return write(orders_, "12", 0, {{2, "6"}}); }, true, 2},
      {"a record moved to another group", [&] { return write(orders_, "10", 0, {{1, "3"}}); }, true, 2},
      {"the record holding a Maximum deleted", [&] { return write(orders_, "10", 0, {}); }, false, 2},
      {"a null group key: in no group", [&] { return write(orders_, "12", 0, {{1, "-"}}); }, true, 1},
  };
  for (const Step& step : steps) {
    rows(grouped);
    const auto before = latest(grouped);
    ASSERT_TRUE(before);
    const Err e = step.write();
    ASSERT_FALSE(e) << step.what << ": " << shop::outcome(e);
    const std::vector<Row> got = rows(grouped);
    EXPECT_EQ(got, fresh(sql)) << step.what;
    EXPECT_EQ(got.size(), step.groups) << step.what;
    EXPECT_EQ(latest(grouped) == before, step.kept) << step.what;
  }
}

// Summaries without groups are one row over every record, none included:
// the run keeps that row as the last record leaves (its Count 0, its
// Maximum null) and as a record comes back.
TEST_F(StoredResults, SummariesWithoutGroupsKeepTheirRowOverNoRecords) {
  const std::string sql = "Select Count(*), Max(Amount), Sum(Quantity) From Orders Where Customer = 2";
  CompiledView* summary = compile(sql);
  ASSERT_TRUE(summary);
  // Order 11 is customer 2's only order.
  const struct {
    const char* what;
    std::function<Err()> write;
    const char* count;
  } steps[] = {
      {"the last record leaves", [&] { return write(orders_, "11", 0, {}); }, "0"},
      {"a record of another customer", [&] { return shop::add_record(orders_, {"14", "1", "2", "5", nullptr}); }, "0"},
      {"a record comes back", [&] { return shop::add_record(orders_, {"13", "2", "2", "5", nullptr}); }, "1"},
      {"it leaves again", [&] { return write(orders_, "13", 0, {{1, "1"}}); }, "0"},
  };
  for (const auto& step : steps) {
    rows(summary);
    const Err e = step.write();
    ASSERT_FALSE(e) << step.what << ": " << shop::outcome(e);
    const std::vector<Row> got = rows(summary);
    EXPECT_EQ(got, fresh(sql)) << step.what;
    ASSERT_EQ(got.size(), 1u) << step.what;
    EXPECT_EQ(got[0][0], step.count) << step.what;
  }
}

// Three tables joined in a chain: a record of any of them reaches its rows
// through the links one table after another, each combination of related
// records in turn, and the same run follows.
TEST_F(StoredResults, AChainOfJoinsFollowsWritesOfEveryTable) {
  TableDesc* lines = shop::table_named(h_, "Lines");
  ASSERT_TRUE(lines);
  const std::vector<std::vector<const char*>> line_rows = {
      {"1", "10", "pen", "1.5"}, {"2", "10", "ink", "2.5"}, {"3", "11", "pad", "3"}, {"4", "13", "cap", "1"},
      {"5", "12", "nib", "0.5"}, {"6", "12", "rule", "2"}};
  for (const auto& r : line_rows) ASSERT_FALSE(shop::add_record(lines, r));
  const std::string sql =
      "Select Lines.Id, Product, Orders.Id, Name From Lines Inner Join Orders On Lines.Ord = Orders.Id "
      "Inner Join Customers On Orders.Customer = Customers.Id Where Price > 0.75";
  CompiledView* chain = compile(sql);
  ASSERT_TRUE(chain);
  struct Step {
    const char* what;
    std::function<Err()> write;
  };
  // Orders 10 and 12 are customer 1's, 11 customer 2's.
  const Step steps[] = {
      {"an order whose line was waiting", [&] { return shop::add_record(orders_, {"13", "4", "1", "2", nullptr}); }},
      {"a customer with two orders of two lines each renamed", [&] { return write(customers_, "1", 0, {{1, "Smyth"}}); }},
      {"a customer given another Id", [&] { return write(customers_, "2", 0, {{0, "7"}}); }},
      {"an order moved to that customer", [&] { return write(orders_, "10", 0, {{1, "7"}}); }},
      {"a line added", [&] { return shop::add_record(lines, {"7", "10", "cup", "4"}); }},
      {"a line out of the filter", [&] { return write(lines, "1", 0, {{3, "0.25"}}); }},
      {"a line to an order that is not there", [&] { return write(lines, "2", 0, {{1, "99"}}); }},
      {"an order deleted", [&] { return write(orders_, "12", 0, {}); }},
      {"a customer deleted", [&] { return write(customers_, "7", 0, {}); }},
  };
  for (const Step& step : steps) {
    rows(chain);
    const auto before = latest(chain);
    const Err e = step.write();
    ASSERT_FALSE(e) << step.what << ": " << shop::outcome(e);
    const std::vector<Row> got = rows(chain);
    EXPECT_EQ(got, fresh(sql)) << step.what;
    EXPECT_EQ(latest(chain), before) << step.what << ": the run is kept";
  }
}

// Dropping a stored query's result drops the results of the queries built
// on it; a bulk change of a table drops the results read from it and no
// others.
TEST_F(StoredResults, ADroppedResultDropsTheResultsBuiltOnIt) {
  CatalogueItem* totals = shop::stored_query(h_->catalogue, "Totals",
                                             "Select Customer, Max(Amount) From Orders Group By Customer", false);
  CompiledView* base = nullptr;
  ASSERT_FALSE(cat_query_open(totals, &base));
  items_.push_back(totals);
  CompiledView* built = compile("Select * From Totals");
  CompiledView* people = compile("Select Name, Years From People Where Years > 30");
  ASSERT_TRUE(base && built && people);
  rows(base);
  const std::vector<Row> built_rows = rows(built);
  rows(people);
  const auto base_run = latest(base), built_run = latest(built), people_run = latest(people);
  ASSERT_TRUE(query_run_is_current(*built_run));
  query_run_invalidate(h_->catalogue, base->root, base_run.get());
  EXPECT_FALSE(query_run_is_current(*base_run));
  EXPECT_FALSE(query_run_is_current(*built_run));
  EXPECT_TRUE(query_run_is_current(*people_run));
  EXPECT_EQ(rows(built), built_rows);
  EXPECT_NE(latest(built), built_run);
  // A bulk change of Orders.
  rows(base);
  rows(built);
  const auto base_again = latest(base), built_again = latest(built);
  ASSERT_FALSE(result_upkeep_notice(h_->catalogue, static_cast<uint32_t>(orders_->table_number), nullptr,
                                    kUpkeepBulkChange, 1));
  EXPECT_FALSE(query_run_is_current(*base_again));
  EXPECT_FALSE(query_run_is_current(*built_again));
  EXPECT_TRUE(query_run_is_current(*people_run));
  // Queries built on queries built on it: the drop is passed on at every
  // level, and the write that drops the first (a lost Maximum) drops them
  // all.
  CatalogueItem* top = shop::stored_query(h_->catalogue, "Top", "Select * From Totals Where Customer > 0", false);
  CompiledView* top_view = nullptr;
  ASSERT_FALSE(cat_query_open(top, &top_view));
  items_.push_back(top);
  CompiledView* over_top = compile("Select * From Top");
  ASSERT_TRUE(top_view && over_top);
  rows(base);
  rows(top_view);
  const std::vector<Row> over_rows = rows(over_top);
  const auto base_last = latest(base), top_run = latest(top_view), over_run = latest(over_top);
  ASSERT_TRUE(query_run_is_current(*over_run));
  ASSERT_FALSE(write(orders_, "10", 0, {}));  // customer 1's Maximum
  EXPECT_FALSE(query_run_is_current(*base_last));
  EXPECT_FALSE(query_run_is_current(*top_run));
  EXPECT_FALSE(query_run_is_current(*over_run));
  EXPECT_TRUE(query_run_is_current(*people_run));
  EXPECT_EQ(rows(over_top), fresh("Select * From Top"));
}

// The record store raises its notices around a write in this order: a
// change, kind 2 with filter 0 before it, then kind 1 filter 1, kind 3
// filter 0 and kind 1 filter 2; an add, kind 5 with filters 1, 0 and 2
// after it; a delete, kind 4 filter 0 before it, filters 1 and 2 after.
std::vector<std::pair<int, int>>* g_heard = nullptr;
Err hear(DatabaseCatalogue*, uint32_t, void*, int kind, int filter) {
  if (g_heard) g_heard->emplace_back(kind, filter);
  return Err();
}

// Puts the record sets' own notice back however the test ends.
struct Hearing {
  explicit Hearing(std::vector<std::pair<int, int>>* heard) {
    g_heard = heard;
    dbhandle_set_change_notice(hear);
  }
  ~Hearing() {
    g_heard = nullptr;
    recordsets_install_hooks();
  }
};

TEST_F(StoredResults, NoticesComeInTheStoresOrder) {
  std::vector<std::pair<int, int>> heard;
  const Hearing hearing(&heard);
  ASSERT_FALSE(write(orders_, "10", 0, {{3, "8"}}));
  const std::vector<std::pair<int, int>> change = {{2, 0}, {1, 1}, {3, 0}, {1, 2}};
  EXPECT_EQ(heard, change);
  heard.clear();
  ASSERT_FALSE(shop::add_record(orders_, {"13", "1", "1", "1", nullptr}));
  const std::vector<std::pair<int, int>> add = {{5, 1}, {5, 0}, {5, 2}};
  EXPECT_EQ(heard, add);
  heard.clear();
  ASSERT_FALSE(write(orders_, "13", 0, {}));
  const std::vector<std::pair<int, int>> removal = {{4, 0}, {4, 1}, {4, 2}};
  EXPECT_EQ(heard, removal);
}

}  // namespace

namespace QB_FILE_NS {

// Every shape of query the upkeep keeps, one case each: writes that add,
// change and delete records of the tables it reads, rows moving into and
// out of the result, each followed by the stored result equal to a fresh
// run of the same query.  A write the case marks as refilled (a Minimum
// or Maximum losing its extreme) drops the run and the next reader fills
// a new one, equal all the same; every other write keeps the same run.
TEST_F(StoredResults, EveryShapeFollowsAddsChangesAndDeletesAsAFreshRunGivesThem) {
  struct Step {
    const char* what;
    std::function<Err()> write;
    bool kept = true;
  };
  struct Case {
    const char* what;
    std::string sql;
    std::vector<Step> steps;
    int64_t budget = 0;                     // a memory budget small enough that the rows go to a file
    std::function<Err()> setup = nullptr;  // records added first
    bool reading = false;                   // a cursor reads the run all along
  };
  TableDesc* lines = shop::table_named(h_, "Lines");
  ASSERT_TRUE(lines);
  const auto add_order = [&](const char* id, const char* customer, const char* quantity, const char* amount) {
    return [=, this] { return shop::add_record(orders_, {id, customer, quantity, amount, nullptr}); };
  };
  // Tables named by their member: each case opens the shop anew.
  // Tables named, found when the write comes: each case opens the shop anew.
  const auto set = [&](const char* t, const char* key, int field, const char* text) {
    return [=, this] { return write(table(t), key, 0, {{field, text}}); };
  };
  const auto remove = [&](const char* t, const char* key) { return [=, this] { return write(table(t), key, 0, {}); }; };
  const auto many_orders = [&] {
    return bulk_fill::fill(orders_, 1500, [](int k, std::vector<std::string>* v) {
      *v = {std::to_string(1000 + k), std::to_string(k % 5), std::to_string(k % 7), std::to_string((k * 37) % 100) + ".5"};
    });
  };
  // Orders 10 (customer 1, quantity 3, 7.5), 11 (2, 1, 12.25), 12 (1, 8, 3);
  // customers 1 to 4.
  const std::vector<Case> cases = {
      {"a filter over the groups",
       "Select Customer, Count(*), Sum(Quantity), Max(Amount) From Orders Group By Customer Having Count(*) > 1",
       {{"a group left out comes in", add_order("13", "2", "2", "4")},
        {"a change within a group shown", set("Orders", "10", 2, "5")},
        {"a group shown goes out", remove("Orders", "13")},
        {"a new group left out", add_order("14", "4", "1", "1")},
        {"a record moved into a group left out, which comes in", set("Orders", "12", 1, "4")},
        {"a record moved so that its group goes out", set("Orders", "14", 1, "3")},
        {"the record holding a shown group's Maximum deleted", remove("Orders", "10"), true},
        {"a Maximum lost in a group with rows left", [&, this] {
           Err e = shop::add_record(orders_, {"15", "4", "1", "9", nullptr});
           if (!e) e = shop::add_record(orders_, {"16", "4", "1", "2", nullptr});
           return e ? e : write(orders_, "15", 0, {});
         }, false}}},
      {"a lost Minimum",
       "Select Customer, Min(Amount), Count(*) From Orders Group By Customer",
       {{"a new Minimum", add_order("13", "1", "1", "1")},
        {"a change above the Minimum", set("Orders", "10", 3, "8")},
        {"the Minimum raised: lost", set("Orders", "13", 3, "50"), false},
        {"the record holding the Minimum deleted: lost", remove("Orders", "12"), false},
        {"a group's only record deleted", remove("Orders", "11")}}},
      {"a sorted filter of many rows in a file",
       "Select Id, Customer, Amount From Orders Where Quantity > 1 Order By Amount Desc, Customer",
       {{"an add between rows", add_order("5000", "3", "4", "50.5")},
        {"an add at the front", add_order("5001", "3", "4", "500")},
        {"an add at the end", add_order("5002", "9", "4", "0.25")},
        {"a change moving a row", set("Orders", "1003", 3, "77.5")},
        {"a change out of the filter", set("Orders", "1004", 2, "1")},
        {"a change into the filter", set("Orders", "1007", 2, "6")},
        {"a delete", remove("Orders", "1010")},
        {"a delete of the first row", remove("Orders", "5001")}},
       32 << 10, many_orders},
      {"a join of many rows in a file",
       "Select Orders.Id, Name, Amount From Orders Inner Join Customers On Orders.Customer = Customers.Id Order By "
       "Name, Amount",
       {{"a customer renamed: its rows move", set("Customers", "1", 1, "Adams")},
        {"an order of a customer with none", add_order("5000", "4", "1", "3")},
        {"an order moved to another customer", set("Orders", "1001", 1, "2")},
        {"a customer deleted: its rows go", remove("Customers", "3")},
        {"a customer added: its orders come", [this] { return shop::add_record(customers_, {"0", "Zed", "West"}); }}},
       32 << 10, many_orders},
      {"a table read twice",
       "Select O.Id, P.Id, P.Amount From Orders As O Inner Join Orders As P On O.Customer = P.Customer Where "
       "P.Quantity > 1 Order By P.Amount",
       {{"an order pairing with itself and others", add_order("13", "1", "2", "4")},
        {"an order moved to another customer", set("Orders", "10", 1, "2")},
        {"a change read by one side only", set("Orders", "11", 2, "9")},
        {"a change out of one side's filter", set("Orders", "13", 2, "1")},
        {"a change of the shared link", set("Orders", "12", 1, "2")},
        {"a delete", remove("Orders", "11")},
        {"a delete of a record paired with itself", remove("Orders", "13")}}},
      {"a table read twice, grouped",
       "Select O.Customer, Count(*), Sum(P.Quantity) From Orders As O Inner Join Orders As P On O.Customer = "
       "P.Customer Group By O.Customer",
       {{"an add", add_order("13", "1", "2", "4")},
        {"a change of a summed field", set("Orders", "10", 2, "6")},
        {"a move to another group", set("Orders", "12", 1, "2")},
        {"a delete", remove("Orders", "13")}}},
      {"a table read twice, in a file",
       "Select O.Id, P.Id From Orders As O Inner Join Orders As P On O.Customer = P.Id Order By P.Id, O.Id",
       {{"an order whose customer number is an order's", add_order("5000", "1001", "1", "1")},
        {"an order that is another's customer", set("Orders", "1003", 1, "1003")},
        {"a delete of an order others point at", remove("Orders", "1001")}},
       32 << 10,
       [this] {
         // Each order's Customer the Id of another order.
         return bulk_fill::fill(orders_, 1500, [](int k, std::vector<std::string>* v) {
           *v = {std::to_string(1000 + k), std::to_string(1000 + (k * 7) % 1500), "1", "2.5"};
         });
       }},
      {"two left joins",
       "Select Orders.Id, Name, Lines.Id, Product From Orders Left Join Customers On Orders.Customer = Customers.Id "
       "Left Join Lines On Lines.Ord = Orders.Id Order By Orders.Id",
       {{"a line of an order that had none", [this] { return shop::add_record(table("Lines"), {"1", "10", "pen", "2"}); }},
        {"a second line", [this] { return shop::add_record(table("Lines"), {"2", "10", "ink", "1"}); }},
        {"a line moved to another order", set("Lines", "2", 1, "12")},
        {"an order of no customer", add_order("13", "9", "1", "1")},
        {"the customer it lacked", [this] { return shop::add_record(customers_, {"9", "Ives", "West"}); }},
        {"a customer deleted: its orders show none", remove("Customers", "1")},
        {"an order's only line deleted", remove("Lines", "2")},
        {"an order deleted with its line left", remove("Orders", "10")},
        {"an order given the left line's number", add_order("10", "2", "1", "5")}}},
      {"a left join through a left join",
       "Select Lines.Id, Orders.Id, Name From Lines Left Join Orders On Lines.Ord = Orders.Id Left Join Customers On "
       "Orders.Customer = Customers.Id Where Price > 1",
       {{"a line of an order", [this] { return shop::add_record(table("Lines"), {"1", "10", "pen", "2"}); }},
        {"a line of no order", [this] { return shop::add_record(table("Lines"), {"2", "99", "ink", "3"}); }},
        {"a line out of the filter", [this] { return shop::add_record(table("Lines"), {"3", "11", "cap", "0.5"}); }},
        {"the order it lacked", add_order("99", "2", "1", "1")},
        {"a customer renamed, two tables away", set("Customers", "2", 1, "Jonas")},
        {"the order's customer changed", set("Orders", "99", 1, "3")},
        {"a line into the filter", set("Lines", "3", 3, "4")},
        {"an order deleted", remove("Orders", "10")}}},
      {"a left join and an inner join",
       "Select Orders.Id, Lines.Id, Name From Orders Left Join Lines On Lines.Ord = Orders.Id Inner Join Customers "
       "On Orders.Customer = Customers.Id",
       {{"a line", [this] { return shop::add_record(table("Lines"), {"1", "11", "pen", "2"}); }},
        {"an order of no customer: no row", add_order("13", "9", "1", "1")},
        {"its customer comes", [this] { return shop::add_record(customers_, {"9", "Ives", "West"}); }},
        {"a customer deleted", remove("Customers", "2")}}},
      {"a full join among others (filled anew)",
       "Select Orders.Id, Name, Lines.Id From Orders Outer Join Customers On Orders.Customer = Customers.Id Left "
       "Join Lines On Lines.Ord = Orders.Id",
       {{"a line", [this] { return shop::add_record(table("Lines"), {"1", "11", "pen", "2"}); }, false},
        {"a customer deleted", remove("Customers", "2"), false}}},
      {"a table whose key repeats",
       "Select Name, Years, Town From People Where Years > 20 Order By Name",
       {{"one of two records of a name changed", [this] { return write(table("People"), "", 0, {{3, "Ripon"}}); }},
        {"the other out of the filter", [this] { return write(table("People"), "", 1, {{2, "4"}}); }},
        {"a third of the name", [this] { return shop::add_record(table("People"), {"Ann", "50", "Ely"}); }},
        {"one deleted", [this] { return write(table("People"), "", 1, {}); }}}},
      {"a sorted join a cursor is reading",
       "Select Orders.Id, Name, Amount From Orders Inner Join Customers On Orders.Customer = Customers.Id Order By "
       "Amount Desc",
       {{"an add", add_order("13", "3", "1", "20")},
        {"a change moving a row", set("Orders", "12", 3, "30")},
        {"a customer renamed", set("Customers", "1", 1, "Adams")},
        {"a delete", remove("Orders", "11")}},
       0, nullptr, true},
      {"a grouping a cursor is reading",
       "Select Customer, Count(*), Sum(Amount) From Orders Group By Customer Order By Customer",
       {{"an add", add_order("13", "3", "1", "20")},
        {"a move to another group", set("Orders", "12", 1, "3")},
        {"a delete", remove("Orders", "11")}},
       0, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case over the shop as it starts.
    TearDown();
    items_.clear();
    std::remove(dir_.path("shop.qb1").c_str());
    SetUp();
    lines = shop::table_named(h_, "Lines");
    if (c.setup) { ASSERT_FALSE(c.setup()); }
    CompiledView* view = compile(c.sql);
    ASSERT_TRUE(view);
    if (c.budget) query_runs_set_memory_budget(view->root, c.budget);
    ASSERT_EQ(rows(view), fresh(c.sql));
    if (c.budget) { ASSERT_TRUE(latest(view)->stored) << "rows in a file"; }
    // A cursor reading the run from before the first write to after the
    // last reads the rows as they were when it opened.
    RecordCursor* reader = nullptr;
    std::vector<Row> read_first;
    if (c.reading) {
      query_runs_set_cursors_read_runs(view->root, true);
      ASSERT_FALSE(cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, &reader));
      read_first = read_all(reader);
      ASSERT_EQ(latest(view)->readers, 1);
    }
    for (const Step& step : c.steps) {
      const auto before = latest(view);
      const Err e = step.write();
      ASSERT_FALSE(e) << step.what << ": " << shop::outcome(e);
      EXPECT_EQ(rows(view), fresh(c.sql)) << step.what;
      EXPECT_EQ(latest(view) == before, step.kept) << step.what << (step.kept ? ": refilled" : ": not dropped");
    }
    if (reader) {
      EXPECT_EQ(read_all(reader), read_first) << "the reader's rows as they were";
      EXPECT_FALSE(cursor_close(reader, Err()));
    }
    std::printf("%s: %zu writes, each equal to a fresh run\n", c.what, c.steps.size());
  }
}

}  // namespace QB_FILE_NS

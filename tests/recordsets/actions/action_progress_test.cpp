// Action statements run in the program: their progress, Escape, and kinds
// that are not actions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bulk_fill.h"
#include "recordsets/actions/action_query.h"
#include "sql/plan_fixture.h"
#include "sql/compiler/query_part.h"
#include "storage/remote/request_link.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

std::vector<int> g_percents;
int g_escape_at = -1;
std::function<void(int)> g_meanwhile;  // run at each progress report, when set
Err poll(int percent) {
  g_percents.push_back(percent);
  if (g_meanwhile) g_meanwhile(percent);
  return static_cast<int>(g_percents.size()) == g_escape_at ? err_make(27, "Escape") : Err();
}

class ActionProgress : public ::testing::Test {
 protected:
  ActionProgress() : dir_("action_progress") {}
  void SetUp() override {
    h_ = shop::make_shop(dir_.path("shop.qb1"));
    ASSERT_NE(h_, nullptr);
    g_percents.clear();
    g_escape_at = -1;
    g_meanwhile = nullptr;
    storage_set_request_link_hooks({nullptr, poll});
  }
  void TearDown() override {
    g_meanwhile = nullptr;
    storage_set_request_link_hooks({});
    Err e = dbfile_close(h_, Err());
    EXPECT_FALSE(e) << shop::outcome(e);
  }
  // Runs the statement as the kind given (its own when negative).
  std::string run(const std::string& sql, int kind = -1) {
    CatalogueItem* item = nullptr;
    CompiledView* view = nullptr;
    Err e = cat_create_temp_item(h_->catalogue, nullptr, &item);
    if (!e) e = cat_query_set_sql(item, kModeUser, sql);
    if (!e) e = cat_query_open(item, &view);
    if (e) return shop::outcome(cat_query_discard(item, e));
    if (kind >= 0) item->kind = kind;
    e = action_query_run(item, view->root);
    return shop::outcome(cat_query_release(item, e));
  }
  int count(const char* table) {
    for (TableDesc* t = cat_next_real_table(h_->catalogue, nullptr); t; t = cat_next_real_table(h_->catalogue, t))
      if (std::string(tabledesc_item_name(t)) == table) return tabledesc_record_count(t);
    return -1;
  }

  TestDir dir_;
  DatabaseHandle* h_ = nullptr;
};

TEST_F(ActionProgress, ProgressCountsTheChosenRecordsAndZeroChosenGivesNoDivision) {
  EXPECT_EQ(run("Update Orders Set Quantity = 0 Where Customer = 1"), "");
  EXPECT_EQ(g_percents, (std::vector<int>{0, 50, 100, 101}));
  g_percents.clear();
  EXPECT_EQ(run("Delete From Orders Where Customer = 99"), "");
  EXPECT_EQ(g_percents, (std::vector<int>{100, 101}));
}

// A statement is all or nothing: Escape part of the way takes back what
// it had done.
TEST_F(ActionProgress, EscapeDuringADeletionOrAnUpdateChangesNothing) {
  g_escape_at = 2;  // after the first of three deletions
  EXPECT_EQ(run("Delete From Orders"), "Escape: Escape");
  EXPECT_EQ(count("Orders"), 3);
  g_percents.clear();
  g_escape_at = 2;  // after the first of three changes
  EXPECT_EQ(run("Update Orders Set Quantity = 77"), "Escape: Escape");
  g_escape_at = -1;
  g_percents.clear();
  EXPECT_EQ(run("Delete From Orders Where Quantity = 77"), "");
  EXPECT_EQ(count("Orders"), 3);
}

// An INSERT adds its records as one: Escape after some were stored adds
// none of them.
TEST_F(ActionProgress, EscapeDuringAnInsertAddsNothing) {
  const char* const insert = "Insert Into Stock (Code) Select Id From Customers";
  EXPECT_EQ(run("Create Table Stock (Code Integer Not Null, Primary Key (Code))"), "");
  g_percents.clear();
  EXPECT_EQ(run(insert), "");
  EXPECT_EQ(count("Stock"), 4);
  const auto polls = static_cast<int>(g_percents.size());
  EXPECT_EQ(run("Delete From Stock"), "");
  EXPECT_EQ(count("Stock"), 0);
  g_percents.clear();
  g_escape_at = polls - 2;  // the last record's progress: three are stored
  EXPECT_EQ(run(insert), "Escape: Escape");
  EXPECT_EQ(g_percents.back(), 75);
  EXPECT_EQ(count("Stock"), 0);
}

// A record changed while the statement showed its progress, after it was
// found and before its lock was taken, gets its new value worked out from
// the record as changed, not as first read; one that no longer passes is
// left as it is.
TEST_F(ActionProgress, AnUpdateWorksFromARecordAsChangedWhileItsProgressWasShown) {
  struct Case {
    const char* change;  // made when the second chosen record (Id 12) is reported
    const char* gone;    // a statement that deletes exactly the records expected
    int left;
  };
  const Case cases[] = {
      {"Update Orders Set Quantity = 50 Where Id = 12",
       "Delete From Orders Where (Id = 10 And Quantity = 4) Or (Id = 12 And Quantity = 51)", 1},
      {"Update Orders Set Customer = 2 Where Id = 12",
       "Delete From Orders Where (Id = 10 And Quantity = 4) Or (Id = 12 And Quantity = 8)", 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.change);
    ASSERT_EQ(run("Delete From Orders"), "");
    // Ids 10 and 12 of customer 1 (quantities 3 and 8), 11 of customer 2.
    for (const char* values : {"Id + 9, 1, 3", "Id + 10, 2, 1", "Id + 11, 1, 8"})
      ASSERT_EQ(run(std::string("Insert Into Orders (Id, Customer, Quantity) Select ") + values +
                    " From Customers Where Id = 1"),
                "");
    ASSERT_EQ(count("Orders"), 3);
    bool changed = false;
    g_meanwhile = [&](int percent) {
      if (changed || percent != 50) return;
      changed = true;
      EXPECT_EQ(run(k.change), "");
    };
    EXPECT_EQ(run("Update Orders Set Quantity = Quantity + 1 Where Customer = 1"), "");
    g_meanwhile = nullptr;
    EXPECT_TRUE(changed);
    EXPECT_EQ(run(k.gone), "");
    EXPECT_EQ(count("Orders"), k.left);
  }
}

// A DELETE of runs of neighbours, whole leaves, the first and the last
// record, with a condition its scan judges from the stored images and with
// one it works out in full: exactly the records the condition passes go,
// the progress rises to 100 and 101, and Escape part of the way deletes
// none.
TEST_F(ActionProgress, ADeletionTakesOutExactlyTheChosenRecordsOrNoneOnEscape) {
  TableDesc* big = shop::make_table(h_, "Big", {{"Id", kTypeInteger, true}, {"Size", kTypeInteger}}, true);
  ASSERT_NE(big, nullptr);
  ASSERT_FALSE(catalogue_write_query_row(h_->catalogue, 0));
  constexpr int kRecords = 3000;
  // Sizes in runs: 0..99 then again, so "Size < 40" takes runs of 40
  // neighbours; Id 1 and Id 3000 are among the chosen of the second case.
  auto size_of = [](int id) { return (id - 1) % 100; };
  ASSERT_FALSE(bulk_fill::fill(big, kRecords, [&](int k, std::vector<std::string>* texts) {
    *texts = {std::to_string(k + 1), std::to_string(size_of(k + 1))};
  }));
  struct Case {
    const char* where;
    std::function<bool(int)> chosen;
  };
  const Case cases[] = {
      {"Size < 40", [&](int id) { return size_of(id) < 40; }},
      {"Id Mod 3 <> 2 Or Id = 3000", [](int id) { return id % 3 != 2 || id == 3000; }},
  };
  std::vector<bool> present(kRecords + 1, true);
  int left = kRecords;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.where);
    int chosen = 0;
    for (int id = 1; id <= kRecords; ++id) {
      if (!present[id] || !k.chosen(id)) continue;
      present[id] = false;
      ++chosen;
    }
    const std::string statement = std::string("Delete From Big Where ") + k.where;
    g_percents.clear();
    g_escape_at = 3;
    EXPECT_EQ(run(statement), "Escape: Escape");
    EXPECT_EQ(count("Big"), left);
    g_escape_at = -1;
    g_percents.clear();
    ASSERT_EQ(run(statement), "");
    left -= chosen;
    EXPECT_EQ(count("Big"), left);
    ASSERT_GE(g_percents.size(), 2u);
    EXPECT_EQ(g_percents[g_percents.size() - 2], 100);
    EXPECT_EQ(g_percents.back(), 101);
    for (size_t i = 1; i + 2 < g_percents.size(); ++i) ASSERT_GE(g_percents[i], g_percents[i - 1]) << i;
    // Nothing the condition passes is left, and nothing else went.
    EXPECT_EQ(run(statement), "");
    EXPECT_EQ(count("Big"), left);
  }
  // What is left is what neither chose: deleting it by its own description
  // empties the table.
  EXPECT_EQ(run("Delete From Big Where Size >= 40 And Id Mod 3 = 2 And Id < 3000"), "");
  EXPECT_EQ(count("Big"), 0);
}

TEST_F(ActionProgress, KindsThatAreNoActionsAreRefused) {
  EXPECT_EQ(run("Delete From Orders", 7), "ErAct: Action query type 7 not yet supported");
  EXPECT_EQ(count("Orders"), 3);
}

// Rows of another table stepped as they are stored come with no count
// known at the start (the statement divides by none): the progress is the
// share of the table read, rising to 100 and 101, Escape is polled for
// every row, and Escape adds none of them.
TEST_F(ActionProgress, AnInsertOfSteppedRowsShowsTheTableReadAndHearsEscape) {
  TableDesc* big = shop::make_table(h_, "Big", {{"Id", kTypeInteger, true}, {"Label", kTypeText}}, true);
  ASSERT_NE(big, nullptr);
  ASSERT_FALSE(catalogue_write_query_row(h_->catalogue, 0));
  constexpr int kRecords = 1200;
  ASSERT_FALSE(bulk_fill::fill(big, kRecords, [](int k, std::vector<std::string>* texts) {
    *texts = {std::to_string(k + 1), "x"};
  }));
  const char* const insert = "Insert Into Stock (Code) Select Id From Big Where Label = 'x'";
  ASSERT_EQ(run("Create Table Stock (Code Integer Not Null, Primary Key (Code))"), "");
  g_percents.clear();
  ASSERT_EQ(run(insert), "");
  EXPECT_EQ(count("Stock"), kRecords);
  ASSERT_GE(g_percents.size(), static_cast<size_t>(kRecords) + 2);
  EXPECT_EQ(g_percents[g_percents.size() - 2], 100);
  EXPECT_EQ(g_percents.back(), 101);
  for (size_t k = 1; k + 2 < g_percents.size(); ++k) ASSERT_GE(g_percents[k], g_percents[k - 1]) << k;
  EXPECT_EQ(g_percents.front(), 0);
  EXPECT_EQ(g_percents[g_percents.size() - 3], 99);
  ASSERT_EQ(run("Delete From Stock"), "");
  g_percents.clear();
  g_escape_at = kRecords / 2;
  EXPECT_EQ(run(insert), "Escape: Escape");
  EXPECT_EQ(count("Stock"), 0);
}

}  // namespace

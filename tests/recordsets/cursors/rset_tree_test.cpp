// The node tree over a planned view: its shape follows the join tree,
// each join kind's driving child, counts and estimates, position codes
// read in reverse, and the reverse bit handed down.
#include <gtest/gtest.h>

#include <string>

#include "recordsets/cursors/rset_tree.h"
#include "recordsets/results/query_runs.h"
#include "catalogue/tables/table_list.h"
#include "sql/plan_fixture.h"
#include "sql/compiler/query_part.h"
#include "sql/planner/view_build.h"
#include "storage/cursors/record_cursor.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

class RsetTree : public ::testing::Test {
 protected:
  RsetTree() : dir_("rset_tree") {}
  void SetUp() override {
    h_ = shop::make_shop(dir_.path("shop.qb1"));
    ASSERT_NE(h_, nullptr);
    // 40 more orders: 43 in all.
    TableDesc* orders = table("Orders");
    for (int id = 100; id < 140; ++id) {
      const std::string key = std::to_string(id), customer = std::to_string(1 + id % 4);
      ASSERT_FALSE(shop::add_record(orders, {key.c_str(), customer.c_str(), "2", "1.5", nullptr}));
    }
  }
  void TearDown() override {
    close();
    Err e = dbfile_close(h_, Err());
    EXPECT_FALSE(e) << shop::outcome(e);
  }
  TableDesc* table(const char* name) {
    TableDesc* t = shop::table_named(h_, name);
    if (!t) ADD_FAILURE() << "no table " << name;
    return t;
  }
  // The tree over the statement's planned view.
  const RsetNode* tree(const std::string& sql) {
    close();
    Err e = cat_create_temp_item(h_->catalogue, nullptr, &item_);
    if (!e) e = cat_query_set_sql(item_, kModeUser, sql);
    CompiledView* view = nullptr;
    if (!e) e = cat_query_open(item_, &view);
    // The plan a cursor reads: conditions placed, stored queries expanded.
    if (!e) e = query_build_view(view->root);
    // Runs shared by cursors, as a record window's are.
    if (!e) query_runs_set_cursors_read_runs(view->root, true);
    if (!e) e = rset_tree_build(view->root, &tree_);
    EXPECT_FALSE(e) << shop::outcome(e) << " " << sql;
    view_ = view;
    return tree_.get();
  }
  // Reads every row once, so that a materialised root keeps a complete run.
  void run_once() {
    RecordCursor* c = nullptr;
    ASSERT_FALSE(cursor_open_on_table(view_->view, nullptr, kLockNone, kCursorKindMainView, &c));
    int32_t position = kMoveLast;
    EXPECT_FALSE(cursor_locate(c, &position, nullptr, nullptr));
    EXPECT_FALSE(cursor_close(c, Err()));
  }
  void close() {
    tree_.reset();
    if (item_) { EXPECT_FALSE(cat_query_release(item_, Err())); }
    item_ = nullptr;
    view_ = nullptr;
  }
  // The first join below the root.
  static const RsetNode* join_of(const RsetNode* n) {
    while (n && !n->second) n = n->first.get();
    return n;
  }

  TestDir dir_;
  DatabaseHandle* h_ = nullptr;
  CatalogueItem* item_ = nullptr;
  CompiledView* view_ = nullptr;
  std::unique_ptr<RsetNode> tree_;
};

TEST_F(RsetTree, EachJoinKindDrivesFromItsOuterChild) {
  struct Case {
    const char* join;
    char kind;
    bool first_outer;
  };
  const Case cases[] = {{"Left", 'P', true}, {"Right", 'Q', false}, {"Outer", 'R', true}};
  for (const Case& c : cases) {
    const RsetNode* j = join_of(tree(std::string("Select Name, Orders.Id From Customers ") + c.join +
                                     " Join Orders On Customers.Id = Orders.Customer"));
    ASSERT_NE(j, nullptr) << c.join;
    EXPECT_EQ(j->kind, c.kind) << c.join;
    EXPECT_EQ(rset_outer_child(j) == j->first.get(), c.first_outer) << c.join;
    EXPECT_EQ(rset_inner_child(j) == j->first.get(), !c.first_outer) << c.join;
    EXPECT_FALSE(rset_is_chain(j));
    EXPECT_EQ(rset_chain_leaf(const_cast<RsetNode*>(j)), nullptr);
    EXPECT_EQ(rset_single_path_leaf(const_cast<RsetNode*>(j)), nullptr);
    // Either table's node is found, and the join is the nearest to both.
    RsetNode* customers = rset_find_table_node(const_cast<RsetNode*>(j), table("Customers"));
    RsetNode* orders = rset_find_table_node(const_cast<RsetNode*>(j), table("Orders"));
    ASSERT_NE(customers, nullptr);
    ASSERT_NE(orders, nullptr);
    EXPECT_EQ(rset_nearest_join(customers), j);
    EXPECT_EQ(rset_nearest_join(orders), j);
    EXPECT_EQ(rset_root(orders), tree_.get());
    EXPECT_TRUE(rset_contains(tree_.get(), orders));
    // A join counts as its larger side: 43 orders against 4 customers.
    EXPECT_EQ(rset_count(j), 43);
  }
  // An inner join steps as "O", whichever side the planner lets drive.
  const RsetNode* inner = join_of(tree("Select Name, Orders.Id From Customers Inner Join Orders On "
                                       "Customers.Id = Orders.Customer"));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->kind, 'O');
  EXPECT_EQ(rset_outer_child(inner) == inner->second.get(), inner->second_outer);
}

TEST_F(RsetTree, TheEstimateIsATenthPerFilterOfTheFirstTable) {
  const RsetNode* plain = tree("Select * From Orders");
  EXPECT_TRUE(rset_is_chain(plain));
  EXPECT_TRUE(rset_has_no_group(plain));
  RsetNode* leaf = rset_chain_leaf(const_cast<RsetNode*>(plain));
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->store, table("Orders"));
  EXPECT_EQ(rset_single_path_leaf(const_cast<RsetNode*>(plain)), leaf);
  EXPECT_EQ(rset_estimate(plain), 43);
  EXPECT_EQ(rset_count(plain), 43);
  // One filter with a condition on the way: a tenth.
  const RsetNode* filtered = tree("Select * From Orders Where Quantity > 2");
  EXPECT_EQ(rset_estimate(filtered), 4);
  EXPECT_EQ(rset_count(filtered), 43);
  // A join is estimated by its first input, unless a unique key of the
  // first is joined to the second's records (each of them then one row).
  const RsetNode* joined = tree("Select Name, Orders.Id From Customers Left Join Orders On "
                                "Customers.Id = Orders.Customer");
  const RsetNode* j = join_of(joined);
  ASSERT_NE(j, nullptr);
  const bool by_second = (j->part->flags & kPartLeftUnique) && (j->part->flags & kPartRightMarked);
  EXPECT_TRUE(by_second);
  EXPECT_EQ(rset_estimate(joined), 43);
  const RsetNode* by_quantity = tree("Select Name, Orders.Id From Orders Left Join Customers On "
                                     "Orders.Quantity = Customers.Id");
  j = join_of(by_quantity);
  ASSERT_NE(j, nullptr);
  EXPECT_FALSE(j->part->flags & kPartLeftUnique);
  EXPECT_EQ(j->first->store, table("Orders"));
  EXPECT_EQ(rset_estimate(by_quantity), 43);
  // A filter above the join on the way down: a tenth of that.
  EXPECT_EQ(rset_estimate(tree("Select Name, Orders.Id From Orders Left Join Customers On "
                               "Orders.Quantity = Customers.Id Where Customers.Region = 'North'")),
            4);
}

TEST_F(RsetTree, AGroupedRootIsMaterialisedAndCountsItsRunOnceFilled) {
  const RsetNode* grouped = tree("Select Customer, Count(*) From Orders Group By Customer");
  EXPECT_TRUE(grouped->materialised);
  EXPECT_FALSE(rset_has_no_group(grouped));
  EXPECT_EQ(grouped->run_count, -1);
  EXPECT_EQ(rset_estimate(grouped), 43);  // no run yet: the table below
  run_once();
  ASSERT_FALSE(rset_tree_build(view_->root, &tree_));
  EXPECT_EQ(tree_->run_count, 4);
  EXPECT_EQ(rset_estimate(tree_.get()), 4);
  EXPECT_EQ(rset_count(tree_.get()), 4);
  EXPECT_EQ(rset_single_path_leaf(tree_.get()), tree_.get());
  // A grouped or DISTINCT query read as a table is worked out whole too.
  shop::stored_query(h_->catalogue, "Spread", "Select Distinct Customer From Orders", false);
  const RsetNode* over = tree("Select Customer From Spread");
  bool found = false;
  for (const RsetNode* n = over; n; n = n->first.get())
    if (n != over && n->materialised) found = true;
  EXPECT_TRUE(found);
}

TEST(RsetPositions, ReversedCodesMapAsTheTableSays) {
  struct Case {
    int32_t code, count, reversed;
  };
  const Case cases[] = {{-5, 0, -5}, {-5, 3, -5}, {-5, -1, -2}, {-4, 1, -3}, {-3, 1, -4},
                        {-2, 1, -1}, {-1, 1, -2}, {0, 10, 10},  {3, 10, 7}};
  for (const Case& c : cases) {
    EXPECT_EQ(rset_map_position(c.code, true, c.count), c.reversed) << c.code << " " << c.count;
    EXPECT_EQ(rset_map_position(c.code, false, c.count), c.code);
  }
}

TEST_F(RsetTree, TheReverseBitGoesDownToBothInputsOfAJoin) {
  tree("Select Name, Orders.Id From Customers Left Join Orders On Customers.Id = Orders.Customer");
  RsetNode* j = const_cast<RsetNode*>(join_of(tree_.get()));
  ASSERT_NE(j, nullptr);
  tree_->step_flags |= 1;
  rset_propagate_order(tree_.get());
  const bool flips = j->part->flags & kPartReverse;
  EXPECT_EQ((j->first->step_flags & 1) != 0, (j->step_flags & 1) != flips);
  EXPECT_EQ(j->second->step_flags & 1, j->step_flags & 1);
  for (const RsetNode* n = tree_.get(); n != j; n = n->first.get()) EXPECT_TRUE(n->first->step_flags & 1);
  tree_->step_flags &= ~1u;
  rset_propagate_order(tree_.get());
  EXPECT_EQ(j->second->step_flags & 1, 0u);
}

}  // namespace QB_FILE_NS

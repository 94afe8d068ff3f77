// The search for a table's best access path: how candidates compare, and
// which of the catalogue's items are offered (the table's own orderings
// only, live, compiled, of this catalogue, not temporary), with equal
// candidates settled by the order of the live list.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "catalogue/tables/access_path.h"
#include "catalogue_fixture.h"

namespace QB_FILE_NS {

struct Case {
  AccessCandidate a, b;
  bool better;
};

constexpr uint32_t V = kCandidateValid;

TEST(AccessCandidates, WeightAndComparison) {
  EXPECT_EQ(access_candidate_weight({2, V | kCandidateRange | kCandidateOrder}), 4 * 2 + 2 + 1);
  EXPECT_EQ(access_candidate_weight({0, V | kCandidateOrder}), 1);
  const Case cases[] = {
      {{1, V}, {0, V | kCandidateOrder}, true},                        // more weight
      {{0, V | kCandidateOrder}, {1, V}, false},
      {{1, V}, {1, V}, false},                                          // a tie keeps the earlier
      {{0, V}, {1, V}, false},                                          // weight 0 never serves
      {{1, 0}, {0, 0}, false},                                          // not evaluated never serves
      {{0, V | kCandidateOrder}, {0, V}, true},                         // anything beats weight 0
      {{0, V | kCandidateOrder | kCandidateUnique}, {3, V}, true},      // unique beats heavier
      {{0, V | kCandidateOrder | kCandidateUniqueItem}, {3, V}, true},
      {{3, V}, {0, V | kCandidateOrder | kCandidateUnique}, false},
      {{2, V | kCandidateUnique}, {1, V | kCandidateUniqueItem}, true},  // both unique: weight
      {{1, V | kCandidateUnique}, {1, V | kCandidateUnique}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(access_candidate_better(c.a, c.b), c.better) << c.a.count << "/" << c.a.flags << " vs " << c.b.count
                                                             << "/" << c.b.flags;
}

// Fake evaluators: the state is the table item itself; each ordering's
// candidate comes from a table by name, the own order's from `own_score`.
std::map<std::string, AccessCandidate>* g_scores = nullptr;
AccessCandidate g_own;

Err fake_own(QueryState*, AccessCandidate* c, QueryPart** path) {
  *c = g_own;
  *path = nullptr;
  return Err();
}
Err fake_other(CatalogueItem* other, QueryState*, AccessCandidate* c) {
  *c = AccessCandidate();
  auto it = g_scores->find(other->item_name());
  if (it != g_scores->end()) *c = it->second;
  return Err();
}
CatalogueItem* fake_state_item(const QueryState* st) {
  return const_cast<CatalogueItem*>(reinterpret_cast<const CatalogueItem*>(st));
}

// Stands for a compiled tree: the fakes never look inside.
alignas(16) char g_tree[64];

class AccessPaths : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    saved_ = access_path_services();
    access_path_services().own = fake_own;
    access_path_services().other = fake_other;
    access_path_services().state_item = fake_state_item;
    g_scores = &scores_;
    g_own = AccessCandidate{0, V};
    table_ = add_item(0x20001, "Orders");
  }
  void TearDown() override {
    for (CatalogueItem* i = cat_->items; i; i = i->next) forget(i);
    for (CatalogueItem* i = cat_->removed; i; i = i->next) forget(i);
    access_path_services() = saved_;
    g_scores = nullptr;
    CatalogueTest::TearDown();
  }
  static void forget(CatalogueItem* i) {
    if (i->compiled) cat_item_set_ordered(i, nullptr);
    i->compiled = nullptr;
  }

  CatalogueItem* ordering(int32_t number, const char* name, AccessCandidate score, uint32_t flags = 0) {
    CatalogueItem* item = add_item(number, name, flags);
    item->compiled = reinterpret_cast<CompiledView*>(g_tree);
    cat_item_set_ordered(item, table_);
    scores_[name] = score;
    return item;
  }
  std::string best(AccessCandidate* c = nullptr) {
    AccessCandidate got;
    CatalogueItem* item = nullptr;
    QueryPart* own = nullptr;
    EXPECT_FALSE(cat_best_access_path(cat_, reinterpret_cast<QueryState*>(table_), &got, &item, &own));
    if (c) *c = got;
    return item ? item->item_name() : "own";
  }

  AccessPathServices saved_;
  std::map<std::string, AccessCandidate> scores_;
  CatalogueItem* table_ = nullptr;
};

TEST_F(AccessPaths, TheBestOfTheTablesOrderingsIsChosen) {
  EXPECT_EQ(best(), "own");
  ordering(0x10001, "by date", {1, V});
  ordering(0x10002, "by customer", {2, V});
  ordering(0x10003, "by amount", {0, V});
  AccessCandidate c;
  EXPECT_EQ(best(&c), "by customer");
  EXPECT_EQ(c.count, 2);
  // An item that keeps an index is unique, and beats a heavier one.
  ordering(0x10004, "index", {0, V | kCandidateOrder}, kItemKeepsIndex);
  EXPECT_EQ(best(&c), "index");
  EXPECT_TRUE(c.flags & kCandidateUniqueItem);
  // The own order wins a tie and is never beaten by an equal one.
  g_own = AccessCandidate{0, V | kCandidateOrder | kCandidateUnique};
  EXPECT_EQ(best(), "own");
}

TEST_F(AccessPaths, EqualCandidatesKeepTheOneTheLiveListHoldsFirst) {
  ordering(0x10001, "first linked", {1, V});
  ordering(0x10002, "last linked", {1, V});
  EXPECT_EQ(best(), "last linked");
  // Compiling again does not change the order of the live list.
  CatalogueItem* first = cat_find_item_by_number(cat_, 0x10001);
  ASSERT_NE(first, nullptr);
  cat_item_set_ordered(first, nullptr);
  cat_item_set_ordered(first, table_);
  EXPECT_EQ(best(), "last linked");
}

TEST_F(AccessPaths, OnlyLiveCompiledOrderingsOutsideTheTemporaryRangeAreOffered) {
  ordering(0x60001, "temporary", {5, V});
  ordering(0x10001, "hidden", {5, V}, kItemHidden);
  CatalogueItem* opening = ordering(0x10002, "opening", {5, V});
  opening->opening = 1;
  CatalogueItem* unlinked = ordering(0x10003, "unlinked", {5, V});
  cat_item_unlink(unlinked);
  CatalogueItem* uncompiled = ordering(0x10004, "uncompiled", {5, V});
  uncompiled->compiled = nullptr;
  ordering(0x10000001, "alias range", {1, V});
  EXPECT_EQ(best(), "alias range");
  opening->opening = 0;
  EXPECT_EQ(best(), "opening");
  // An ordering that stops being one is not offered.
  cat_item_set_ordered(opening, nullptr);
  EXPECT_EQ(best(), "alias range");
}

TEST_F(AccessPaths, FreeingEitherSideTakesTheOrderingOffTheList) {
  CatalogueItem* o = ordering(0x10001, "by date", {1, V});
  ASSERT_EQ(table_->orderings, o);
  cat_item_unlink(table_);
  cat_item_detach(table_);
  EXPECT_FALSE(cat_item_free(table_, Err()));
  table_ = nullptr;
  EXPECT_EQ(o->ordered_item, nullptr);
  EXPECT_EQ(o->next_ordering, nullptr);
}

}  // namespace

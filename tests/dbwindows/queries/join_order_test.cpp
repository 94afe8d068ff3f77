// Ordering a query's joins from its main table, and the walks over the
// joins of one table.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/queries/join_list.h"
#include "dbwindows/queries/join_order.h"
#include "fields/field_type.h"

namespace QB_FILE_NS {

class JoinOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = query_model_services();
    dbwin_install_join_list();
    ASSERT_FALSE(cat_derive(nullptr, &cat_));
    CatalogueItem* item = nullptr;
    ASSERT_FALSE(cat_item_new(&item));
    item->number = 0x10000;
    cat_item_link(cat_, item);
    ASSERT_FALSE(query_model_new(cat_, item, &model_));
    for (const char* name : {"A", "B", "C", "D", "E"}) {
      int32_t number = -1;
      ASSERT_FALSE(cat_new_table(cat_, name, &number));
      FieldDesc* f = nullptr;
      ASSERT_FALSE(fieldlist_append_new(cat_find_table(cat_, number), &f));
      ASSERT_FALSE(field_set_name(f, "X"));
      f->type = f->result_type = kTypeInteger;
      QueryTable* t = nullptr;
      ASSERT_FALSE(query_table_new(model_, cat_find_item_by_number(cat_, number), nullptr, -1, &t));
      t_.push_back(t);
    }
  }
  void TearDown() override {
    EXPECT_FALSE(query_free(&model_, Err()));
    EXPECT_FALSE(cat_release(cat_, Err()));
    query_model_services() = saved_;
  }
  void join(int a, int b, uint32_t flags = 0) { ASSERT_FALSE(join_add(model_, t_[a], 0, t_[b], 0, flags)); }
  // The list as "AB BC ..." (a generated join in brackets).
  std::string order() const {
    std::string s;
    for (const QueryJoin* j = model_->joins; j; j = j->next) {
      if (!s.empty()) s += " ";
      const std::string pair = std::string(query_table_title(j->a.table)) + query_table_title(j->b.table);
      s += (j->flags & kJoinGenerated) ? "[" + pair + "]" : pair;
    }
    return s;
  }

  QueryModelServices saved_;
  DatabaseCatalogue* cat_ = nullptr;
  QueryModel* model_ = nullptr;
  std::vector<QueryTable*> t_;
};

TEST_F(JoinOrder, JoinsFollowTheWalkFromTheMainTable) {
  join(2, 3);  // CD
  join(0, 1);  // AB
  join(1, 2);  // BC
  ASSERT_FALSE(join_order_build(model_, false, nullptr));
  EXPECT_TRUE(t_[0]->flags & kQTableMain);  // the first table became main
  EXPECT_EQ(order(), "AB BC CD [AE]");
  for (QueryTable* t : t_) EXPECT_FALSE(t->flags & kQTableVisited);
  // Built again, the generated join is made afresh, not doubled.
  ASSERT_FALSE(join_order_build(model_, false, nullptr));
  EXPECT_EQ(order(), "AB BC CD [AE]");
  ASSERT_FALSE(joins_drop_generated(model_));
  EXPECT_EQ(order(), "AB BC CD");
}

TEST_F(JoinOrder, AnotherMainTableAndOrienting) {
  join(0, 1);
  join(1, 2, kJoinKeepB);  // already keeps C's rows, not B's
  join(3, 4);
  t_[2]->flags |= kQTableMain;
  ASSERT_FALSE(join_order_build(model_, true, nullptr));
  EXPECT_EQ(order(), "BC AB [CD] DE");
  // Oriented away from the walk: each keeps the rows of the side it came from.
  const QueryJoin* bc = model_->joins;
  EXPECT_EQ(bc->flags & 3u, uint32_t(kJoinKeepB));  // C is side B and kept it already
  const QueryJoin* ab = bc->next;
  EXPECT_EQ(ab->flags & 3u, uint32_t(kJoinKeepB));  // walked from B (side B)
  const QueryJoin* de = ab->next->next;
  EXPECT_EQ(de->flags & 3u, uint32_t(kJoinKeepA));
}

TEST_F(JoinOrder, WalksOverOneTablesJoins) {
  join(0, 1);
  join(2, 0);
  join(3, 4);
  const QueryJoin* it = nullptr;
  const QueryJoinSide *mine = nullptr, *other = nullptr;
  std::string seen;
  while (join_next_for_table(model_, &it, t_[0], &mine, &other)) {
    EXPECT_EQ(mine->table, t_[0]);
    seen += query_table_title(other->table);
  }
  EXPECT_EQ(seen, "BC");
  it = nullptr;
  FieldDesc* field = nullptr;
  ASSERT_TRUE(join_find_by_numbers(model_, &it, t_[0]->item->number, t_[2]->item->number, &field));
  EXPECT_EQ(field, query_table_field(t_[2], 0));
  EXPECT_FALSE(join_find_by_numbers(model_, &it, t_[0]->item->number, t_[2]->item->number, &field));
  bool none_left = true;
  ASSERT_FALSE(query_remove_table_by_item(model_, t_[0]->item, &none_left));
  EXPECT_FALSE(none_left);
  EXPECT_EQ(order(), "DE");
}

}  // namespace

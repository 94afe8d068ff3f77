// A relation's query checks its constraint as its rows are worked out:
// every related record whose link fields are set has a primary record.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/items/catalogue_numbers.h"
#include "recordsets/cursors/query_cursor.h"
#include "sql/planner/plan_print.h"
#include "sql/planner/view_build.h"
#include "sql/plan_fixture.h"
#include "sql/compiler/query_part.h"
#include "storage/cursors/record_cursor.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

class Integrity : public ::testing::Test {
 protected:
  Integrity() : dir_("integrity") {}
  void SetUp() override {
    h_ = shop::make_shop(dir_.path("shop.qb1"));
    ASSERT_NE(h_, nullptr);
    // Notes of customers: no ordering of the catalogue reads their link.
    notes_ = shop::make_table(h_, "Notes", {{"Id", kTypeInteger, true}, {"Customer", kTypeInteger}}, true);
    ASSERT_FALSE(catalogue_write_query_row(h_->catalogue, 0));
    ASSERT_FALSE(shop::add_record(notes_, {"1", "1"}));
    ASSERT_FALSE(shop::add_record(notes_, {"2", "4"}));
    // A relation made by hand: numbered as a join constraint, the join as
    // its text, the relation bits on its join.
    ASSERT_FALSE(cat_item_create(&relation_, h_->catalogue, nullptr, -1, -1, nullptr));
    ASSERT_FALSE(cat_item_set_name(relation_, "Orders of customers"));
    relation_->number = 0x40000;
    cat_item_link(h_->catalogue, relation_);
    Err e = cat_query_set_sql(relation_, kModeUser,
                              "Select * From Notes Inner Join Customers On Notes.Customer = Customers.Id");
    ASSERT_FALSE(e) << shop::outcome(e);
    e = cat_query_open(relation_, &view_);
    ASSERT_FALSE(e) << shop::outcome(e);
    QueryPart* join = view_->root->left;
    while (join && !join->right) join = join->left;
    ASSERT_NE(join, nullptr);
    join->flags |= 1u << kPartRelationShift;
  }
  void TearDown() override {
    EXPECT_FALSE(cat_query_release(relation_, Err()));
    Err e = dbfile_close(h_, Err());
    EXPECT_FALSE(e) << shop::outcome(e);
  }
  // A relation item of its own, numbered `number`, whose join is `sql`,
  // opened (its view in *view); null after a failure.
  CatalogueItem* relation(const char* name, uint32_t number, const char* sql, CompiledView** view) {
    CatalogueItem* item = nullptr;
    EXPECT_FALSE(cat_item_create(&item, h_->catalogue, nullptr, -1, -1, nullptr));
    if (!item) return nullptr;
    EXPECT_FALSE(cat_item_set_name(item, name));
    item->number = number;
    cat_item_link(h_->catalogue, item);
    Err e = cat_query_set_sql(item, kModeUser, sql);
    if (!e) e = cat_query_open(item, view);
    EXPECT_FALSE(e) << shop::outcome(e);
    if (e) return nullptr;
    QueryPart* join = (*view)->root->left;
    while (join && !join->right) join = join->left;
    EXPECT_NE(join, nullptr);
    if (join) join->flags |= 1u << kPartRelationShift;
    return join ? item : nullptr;
  }
  // A full check: every row of the relation's query.
  std::string check() {
    RecordCursor* c = nullptr;
    Err e = cursor_open_on_table(view_->view, nullptr, kLockNone, kCursorKindMainView, &c);
    if (c) e = cursor_close(c, e);
    return shop::outcome(e);
  }

  TestDir dir_;
  DatabaseHandle* h_ = nullptr;
  CatalogueItem* relation_ = nullptr;
  CompiledView* view_ = nullptr;
  TableDesc* notes_ = nullptr;
};

TEST_F(Integrity, AnOrphanWithLinkValuesBreaksTheConstraintAndOneWithoutDoesNot) {
  EXPECT_EQ(check(), "");
  // A note of no customer: its link field is null, it asks for none.
  ASSERT_FALSE(shop::add_record(notes_, {"3", nullptr}));
  EXPECT_EQ(check(), "");
  // An orphan is refused as it is written...
  EXPECT_EQ(shop::outcome(shop::add_record(notes_, {"4", "9"})),
            "ErIntegrity3: This record cannot be added or changed because a related record is required in table "
            "'Customers'");
  EXPECT_EQ(check(), "");
  // ...so one from before the relation held is made with the relation out
  // of sight; the full check finds it.
  relation_->flags |= kItemHidden;
  ASSERT_FALSE(shop::add_record(notes_, {"4", "9"}));
  relation_->flags &= ~kItemHidden;
  EXPECT_EQ(check(),
            "ErIntegrity1: Quillbase cannot enforce the integrity constraint for the relationship between table "
            "'Customers' and table 'Notes'. There are records in the related table 'Notes' which have no matches in "
            "the primary table 'Customers'");
}

// A relation of a table with itself (notes answering notes): the full
// check reads the table twice and names it on both sides.
TEST_F(Integrity, ASelfRelationIsCheckedOverBothReadsOfItsTable) {
  CompiledView* view = nullptr;
  CatalogueItem* self = relation("Notes answering notes", 0x40001,
                                 "Select * From Notes Inner Join Notes As Answered On Notes.Customer = Answered.Id", &view);
  ASSERT_NE(self, nullptr);
  const auto full_check = [&] {
    RecordCursor* c = nullptr;
    Err opened = cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, &c);
    if (c) opened = cursor_close(c, opened);
    return shop::outcome(opened);
  };
  // Note 2 answers note 4: with note 4 there every note answers one that is.
  EXPECT_EQ(shop::outcome(shop::add_record(notes_, {"4", "1"})), "");
  EXPECT_EQ(full_check(), "");
  // A note answering none, made with the relation out of sight.
  self->flags |= kItemHidden;
  ASSERT_FALSE(shop::add_record(notes_, {"5", "3"}));
  self->flags &= ~kItemHidden;
  EXPECT_EQ(full_check(),
            "ErIntegrity1: Quillbase cannot enforce the integrity constraint for the relationship between table "
            "'Notes' and table 'Notes'. There are records in the related table 'Notes' which have no matches in "
            "the primary table 'Notes'");
  EXPECT_FALSE(cat_query_release(self, Err()));
}

// The full check steps the relation's join: a reader learns of the orphan
// as it reaches it.  With the primary table first (its key unique, so the
// related table drives), the related records that no row paired are
// looked at once every row is stepped; with the related table first, as
// each of its records finds no partner.
TEST_F(Integrity, ASteppedCheckFindsTheOrphanWhicheverSideComesFirst) {
  struct Case {
    const char* sql;
    const char* drives;
  };
  const Case cases[] = {
      {"Select * From Customers Inner Join Notes On Customers.Id = Notes.Customer", "right drives"},
      {"Select * From Notes Inner Join Customers On Notes.Customer = Customers.Id", "left drives"},
  };
  const std::string orphan =
      "ErIntegrity1: Quillbase cannot enforce the integrity constraint for the relationship between table "
      "'Customers' and table 'Notes'. There are records in the related table 'Notes' which have no matches in "
      "the primary table 'Customers'";
  // An orphan without a link value, and one with, made with the relations
  // out of sight.
  relation_->flags |= kItemHidden;
  ASSERT_FALSE(shop::add_record(notes_, {"3", nullptr}));
  relation_->flags &= ~kItemHidden;
  uint32_t number = 0x40001;
  for (const Case& c : cases) {
    CompiledView* view = nullptr;
    CatalogueItem* item = relation(("Check " + std::to_string(number)).c_str(), number, c.sql, &view);
    ++number;
    ASSERT_NE(item, nullptr);
    item->flags |= kItemHidden;
    ASSERT_FALSE(query_build_view(view->root));
    EXPECT_NE(query_plan_text(view->root, 0).find(c.drives), std::string::npos) << query_plan_text(view->root, 0);
    const auto full_check = [&] {
      RecordCursor* r = nullptr;
      Err opened = recordset_open_reader(view->view, nullptr, nullptr, &r);
      EXPECT_FALSE(opened) << shop::outcome(opened);
      if (!r) return std::string("no cursor");
      // Stepped: no row is known before the first move.
      EXPECT_EQ(r->count, 0) << c.sql;
      Err moved;
      for (int32_t request = kMoveFirst; !moved; request = kMoveNext) {
        int32_t position = request;
        moved = cursor_locate(r, &position, nullptr, nullptr);
        if (position < 0) break;
      }
      return shop::outcome(cursor_close(r, moved));
    };
    EXPECT_EQ(full_check(), "") << c.sql;
    relation_->flags |= kItemHidden;
    ASSERT_FALSE(shop::add_record(notes_, {"4", "9"}));
    relation_->flags &= ~kItemHidden;
    EXPECT_EQ(full_check(), orphan) << c.sql;
    // The orphan goes again for the next case.
    RecordCursor* notes = nullptr;
    ASSERT_FALSE(cursor_open_on_table(notes_, nullptr, kLockNone, kCursorKindTable, &notes));
    int32_t last = kMoveLast;
    ASSERT_FALSE(cursor_locate(notes, &last, nullptr, nullptr));
    EXPECT_FALSE(cursor_delete(notes, 0));
    ASSERT_FALSE(cursor_close(notes, Err()));
    EXPECT_FALSE(cat_query_release(item, Err()));
  }
}

}  // namespace

// The Add Table window over a real catalogue (without a database file) and
// a design window faked by the test: the filter reset for a second window,
// an empty list, selecting and adding rows, an aggregate query, and a
// picture (winshots/addtable.png in the build tree).
#include <gtest/gtest.h>

#include <QPainter>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_design.h"
#include "catalogue/queries/query_model.h"
#include "desktop/widgets/add_table.h"
#include "widget_support.h"

namespace QB_FILE_NS {

// Drives the single Add Table record through real clicks and checks what reaches the owner's
// query. SetUp makes a catalogue, an empty one, and two queries with an owner each; a test fills a
// catalogue, opens the window for an owner and clicks in it. Added rows show up in the query's
// table list, and a replaced commit hook counts the stores instead of doing them. The hook table
// is shared by the program, so it is saved in SetUp and put back in TearDown.
class AddTableTest : public testsupport::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    ASSERT_FALSE(cat_derive(nullptr, &catalogue_));
    ASSERT_FALSE(cat_derive(nullptr, &empty_));
    // The queries designed: each of an item of its own (outside the
    // catalogue's list, which the window shows), in use.
    for (auto [item, number] : {std::pair{&query_item_, 0x10005}, std::pair{&other_item_, 0x10006}}) {
      ASSERT_FALSE(cat_item_new(item));
      (*item)->number = number;
    }
    ASSERT_FALSE(query_model_new(catalogue_, query_item_, &query_));
    ASSERT_FALSE(query_model_new(catalogue_, other_item_, &other_query_));
    query_->active = other_query_->active = 1;
    first_ = {1001, catalogue_, query_};
    second_ = {1003, catalogue_, other_query_};
    // The copy must be taken before the hook below is replaced, or TearDown would put the test's
    // own hook back.
    saved_ = query_model_services();
    commits_ = 0;
    query_model_services().commit = [](QueryModel* m) {
      ++commits_;
      m->changed = m->edited = 0;  // stored, as the join list does
      return Err();
    };
  }
  // The queries go before the items and catalogues they were built on, and the window closes
  // before the catalogues whose rows it lists are released. The checks are EXPECTs, so one failing
  // step does not skip the rest.
  void TearDown() override {
    query_model_services() = saved_;
    EXPECT_FALSE(query_free(&query_, Err()));
    EXPECT_FALSE(query_free(&other_query_, Err()));
    EXPECT_FALSE(cat_item_free(query_item_, Err()));
    EXPECT_FALSE(cat_item_free(other_item_, Err()));
    EXPECT_FALSE(addtable_close(addtable_record()));
    EXPECT_FALSE(cat_release(catalogue_, Err()));
    EXPECT_FALSE(cat_release(empty_, Err()));
    WidgetTest::TearDown();
  }
  void add(DatabaseCatalogue* cat, int32_t number, const char* name) {
    CatalogueItem* item = nullptr;
    ASSERT_FALSE(cat_item_new(&item));
    item->number = number;
    ASSERT_FALSE(cat_item_set_name(item, name));
    cat_item_link(cat, item);
  }
  // Linked neither in name order nor in number order, so a list in name order proves that the
  // window sorted it: by number, Orders (2) would come before Lines (3). The item numbered 0x10000
  // is the one listed as a query.
  void fill() {
    add(catalogue_, 2, "Orders");
    add(catalogue_, 1, "Customers");
    add(catalogue_, 3, "Lines");
    add(catalogue_, 0x10000, "Big orders");
  }
  // The name is the text up to the first tab or return; without either, find_first_of gives npos
  // and the whole text is kept. A row with no icon text reads "(none)".
  std::string row(int32_t r) {
    const char* t = wimp_get_icon_text(addtable_record()->list.window, r);
    return t ? std::string(t).substr(0, std::string(t).find_first_of("\t\r")) : "(none)";
  }
  // A click on a row of the list.
  int click_row(int32_t r, int32_t buttons) {
    // Rows run downwards from y = 0, so the click lands in the middle of row r: with a pitch of
    // 40, row 2 is hit at -2 * 40 - 20 = -100. Buttons 1024 select the row, 4 is the double click
    // that adds it.
    const IconList& list = addtable_record()->list;
    const int32_t pitch = iconlist_pitch(&list);
    return process(click(list.window, r, 40, -r * pitch - pitch / 2, buttons));
  }

  // The item numbers of the query's tables, in order.
  std::vector<int32_t> sources() const {
    std::vector<int32_t> out;
    for (const QueryTable* t = query_->tables; t; t = t->next) out.push_back(t->item->number);
    return out;
  }

  DatabaseCatalogue* catalogue_ = nullptr;
  DatabaseCatalogue* empty_ = nullptr;
  CatalogueItem* query_item_ = nullptr;
  CatalogueItem* other_item_ = nullptr;
  QueryModel* query_ = nullptr;
  QueryModel* other_query_ = nullptr;
  AddTableOwner first_, second_;
  QueryModelServices saved_;
  // Static because the commit hook captures nothing; it outlives each fixture object, so SetUp
  // sets it to zero.
  static inline int commits_ = 0;
};

TEST_F(AddTableTest, ASecondDesignWindowTakesItOverWithTheFilterReset) {
  fill();
  ASSERT_FALSE(addtable_open(&first_));
  AddTableWindow* r = addtable_record();
  EXPECT_EQ(r->filter, 0x207u);
  EXPECT_EQ(r->filter2, 0u);
  ASSERT_EQ(addtable_rows(r), 3) << "tables only, in name order";
  EXPECT_EQ(row(0), "Customers");
  EXPECT_EQ(row(1), "Lines");
  EXPECT_EQ(row(2), "Orders");
  EXPECT_TRUE(wimp_icon_is_selected(r->window, 5));

  process(click(r->window, 7, 350, -460, 4));  // "Both"
  // "Both" adds bit 0x8 to the opening 0x207, and the query joins the three tables.
  EXPECT_EQ(r->filter, 0x20Fu);
  EXPECT_EQ(addtable_rows(r), 4);
  EXPECT_TRUE(wimp_icon_is_selected(r->window, 7));
  EXPECT_FALSE(wimp_icon_is_selected(r->window, 5));
  process(click(r->window, 6, 200, -460, 4));  // "Queries"
  EXPECT_EQ(addtable_rows(r), 1);
  EXPECT_EQ(row(0), "Big orders");

  // Kept now because the second open reuses the same record and overwrites its window handle.
  const WindowHandle first_window = r->window;
  ASSERT_FALSE(addtable_open(&second_));
  EXPECT_EQ(r->owner, &second_);
  EXPECT_EQ(r->filter, 0x207u) << "reset for the new window";
  EXPECT_EQ(addtable_rows(r), 3);
  EXPECT_EQ(window_lookup(first_window), nullptr) << "the first window went";

  // Closing for an owner that has lost the window succeeds and leaves it open.
  ASSERT_FALSE(addtable_close_for(&first_));
  EXPECT_NE(r->window, 0) << "not its window";
  ASSERT_FALSE(addtable_close_for(&second_));
  EXPECT_EQ(r->window, 0);
  EXPECT_EQ(r->owner, nullptr);
}

TEST_F(AddTableTest, WithoutTablesTheListIsEmptyAndAddDoesNothing) {
  // The catalogue is not quite empty: its one query is hidden by the opening tables-only filter,
  // so the list still has no rows.
  add(empty_, 0x10000, "Only a query");
  AddTableOwner owner{1001, empty_, query_};
  ASSERT_FALSE(addtable_open(&owner));
  AddTableWindow* r = addtable_record();
  EXPECT_EQ(addtable_rows(r), 0);
  // The click is claimed although there is nothing to add.
  EXPECT_EQ(process(click(r->window, 1, 380, -540, 4)), 1);
  EXPECT_TRUE(sources().empty());
  EXPECT_EQ(commits_, 0);
}

TEST_F(AddTableTest, AClickSelectsADoubleClickAdds) {
  fill();
  ASSERT_FALSE(addtable_open(&first_));
  AddTableWindow* r = addtable_record();
  click_row(1, 1024);
  EXPECT_EQ(r->selected, 1);
  EXPECT_TRUE(sources().empty()) << "a single click only selects";
  click_row(2, 1024);
  EXPECT_EQ(r->selected, 2);
  uint32_t item_flags = 0, icon_flags = 0;
  ASSERT_TRUE(iconlist_get_item(&r->list, 1, &item_flags, &icon_flags));
  EXPECT_EQ(icon_flags & wimp::kIconSelected, 0u) << "the old row is cleared";

  click_row(0, 4);
  EXPECT_EQ(sources(), std::vector<int32_t>{1}) << "Customers, the first row";
  EXPECT_EQ(commits_, 1);
  EXPECT_FALSE(query_->commit_pending);
  // Adding drops the selection, so a row has to be selected again before "Add" can be tried.
  EXPECT_EQ(r->selected, -1) << "the rows were refreshed";

  // "Add" adds the selected row.
  click_row(2, 1024);
  process(click(r->window, 1, 380, -540, 4));
  // Row 2 is Orders, whose item number also happens to be 2; it goes after the table already
  // there.
  EXPECT_EQ(sources(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(commits_, 2);
}

TEST_F(AddTableTest, AnAggregateQueryTakesNoSources) {
  fill();
  cat_item_set_flag13(query_->item, true);
  ASSERT_FALSE(addtable_open(&first_));
  AddTableWindow* r = addtable_record();
  click_row(0, 1024);
  // Called directly, not through a click, so that the error itself can be checked. A row is
  // selected first, so the refusal comes from the query's flag and not from a missing selection.
  Err e = addtable_add_selected(r);
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.token(), "ErSQL13");
  EXPECT_TRUE(sources().empty());
  EXPECT_EQ(commits_, 0);
}

// The list is a pane over the window's list box with a scroll bar of its
// own: list and bar lie inside the window, which cuts neither, however the
// template was scaled to the dialogue font.
TEST_F(AddTableTest, TheListAndItsScrollBarLieInsideTheWindow) {
  fill();
  ASSERT_FALSE(addtable_open(&first_));
  AddTableWindow* r = addtable_record();
  QApplication::processEvents();
  const PixelRect window = window_host(r->window)->client_rect();
  // The outer rectangle takes in the scroll bar, which the client rectangle would leave out.
  const PixelRect list = window_host(r->list.window)->outer_rect();
  // An empty rectangle could pass the edge checks below without showing anything.
  EXPECT_GT(list.right - list.left, 0);
  EXPECT_GE(list.left, window.left);
  EXPECT_LE(list.right, window.right) << "the list's scroll bar runs past the window's edge by "
                                      << list.right - window.right << " pixels";
  EXPECT_GE(list.top, window.top);
  EXPECT_LE(list.bottom, window.bottom);
}

TEST_F(AddTableTest, APicture) {
  fill();
  ASSERT_FALSE(addtable_open(&first_));
  AddTableWindow* r = addtable_record();
  click_row(1, 1024);
  QApplication::processEvents();
  const std::string path = shots() + "/addtable.png";
  QImage image = picture(r->window, path);
  ASSERT_FALSE(image.isNull());
  const PixelRect at = window_host(r->window)->client_rect();
  {
    // The list is a host window of its own, so it is pictured separately and painted in at the
    // offset between the two client areas. The block ends the painter before the image is saved.
    QPainter painter(&image);
    const QImage list = picture(r->list.window, path + ".list.png");
    const PixelRect l = window_host(r->list.window)->client_rect();
    painter.drawImage(QPoint(l.left - at.left, l.top - at.top), list);
  }
  std::remove((path + ".list.png").c_str());
  // Overwrites the first picture at this path, which lacked the list.
  image.save(QString::fromStdString(path));
  EXPECT_GE(image.width(), 228) << "the template's width, or more for labels in a wider font";
}

}  // namespace

// The Add Table window over a real catalogue (without a database file) and
// a design window faked by the test: the filter reset for a second window,
// an empty list, selecting and adding rows, an aggregate query, and a
// picture (winshots/addtable.png in the build tree).
#include <gtest/gtest.h>

#include <QPainter>

#include <cstdio>
#include <string>

#include "catalogue/catalogue_item.h"
#include "catalogue/database_catalogue.h"
#include "catalogue/query_design.h"
#include "desktop/widgets/add_table.h"
#include "widget_support.h"

namespace QB_FILE_NS {

class AddTableTest : public testsupport::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    ASSERT_FALSE(cat_derive(nullptr, &catalogue_));
    ASSERT_FALSE(cat_derive(nullptr, &empty_));
    first_ = {1001, catalogue_, &query_};
    second_ = {1003, catalogue_, &other_query_};
  }
  void TearDown() override {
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
  void fill() {
    add(catalogue_, 2, "Orders");
    add(catalogue_, 1, "Customers");
    add(catalogue_, 3, "Lines");
    add(catalogue_, 0x10000, "Big orders");
  }
  std::string row(int32_t r) {
    const char* t = wimp_get_icon_text(addtable_record()->list.window, r);
    return t ? std::string(t).substr(0, std::string(t).find_first_of("\t\r")) : "(none)";
  }
  // A click on a row of the list.
  int click_row(int32_t r, int32_t buttons) {
    const IconList& list = addtable_record()->list;
    const int32_t pitch = iconlist_pitch(&list);
    return process(click(list.window, r, 40, -r * pitch - pitch / 2, buttons));
  }

  DatabaseCatalogue* catalogue_ = nullptr;
  DatabaseCatalogue* empty_ = nullptr;
  QueryDefinition query_, other_query_;
  AddTableOwner first_, second_;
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
  EXPECT_EQ(r->filter, 0x20Fu);
  EXPECT_EQ(addtable_rows(r), 4);
  EXPECT_TRUE(wimp_icon_is_selected(r->window, 7));
  EXPECT_FALSE(wimp_icon_is_selected(r->window, 5));
  process(click(r->window, 6, 200, -460, 4));  // "Queries"
  EXPECT_EQ(addtable_rows(r), 1);
  EXPECT_EQ(row(0), "Big orders");

  const WindowHandle first_window = r->window;
  ASSERT_FALSE(addtable_open(&second_));
  EXPECT_EQ(r->owner, &second_);
  EXPECT_EQ(r->filter, 0x207u) << "reset for the new window";
  EXPECT_EQ(addtable_rows(r), 3);
  EXPECT_EQ(window_lookup(first_window), nullptr) << "the first window went";

  ASSERT_FALSE(addtable_close_for(&first_));
  EXPECT_NE(r->window, 0) << "not its window";
  ASSERT_FALSE(addtable_close_for(&second_));
  EXPECT_EQ(r->window, 0);
  EXPECT_EQ(r->owner, nullptr);
}

TEST_F(AddTableTest, WithoutTablesTheListIsEmptyAndAddDoesNothing) {
  add(empty_, 0x10000, "Only a query");
  AddTableOwner owner{1001, empty_, &query_};
  ASSERT_FALSE(addtable_open(&owner));
  AddTableWindow* r = addtable_record();
  EXPECT_EQ(addtable_rows(r), 0);
  EXPECT_EQ(process(click(r->window, 1, 380, -540, 4)), 1);
  EXPECT_TRUE(query_.sources.empty());
  EXPECT_EQ(query_.commits, 0);
}

TEST_F(AddTableTest, AClickSelectsADoubleClickAdds) {
  fill();
  ASSERT_FALSE(addtable_open(&first_));
  AddTableWindow* r = addtable_record();
  click_row(1, 1024);
  EXPECT_EQ(r->selected, 1);
  EXPECT_TRUE(query_.sources.empty()) << "a single click only selects";
  click_row(2, 1024);
  EXPECT_EQ(r->selected, 2);
  uint32_t item_flags = 0, icon_flags = 0;
  ASSERT_TRUE(iconlist_get_item(&r->list, 1, &item_flags, &icon_flags));
  EXPECT_EQ(icon_flags & wimp::kIconSelected, 0u) << "the old row is cleared";

  click_row(0, 4);
  ASSERT_EQ(query_.sources.size(), 1u);
  EXPECT_EQ(query_.sources[0], 1) << "Customers, the first row";
  EXPECT_EQ(query_.commits, 1);
  EXPECT_EQ(r->selected, -1) << "the rows were refreshed";

  // "Add" adds the selected row.
  click_row(2, 1024);
  process(click(r->window, 1, 380, -540, 4));
  ASSERT_EQ(query_.sources.size(), 2u);
  EXPECT_EQ(query_.sources[1], 2);
}

TEST_F(AddTableTest, AnAggregateQueryTakesNoSources) {
  fill();
  query_.aggregate = true;
  ASSERT_FALSE(addtable_open(&first_));
  AddTableWindow* r = addtable_record();
  click_row(0, 1024);
  Err e = addtable_add_selected(r);
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.token(), "ErSQL13");
  EXPECT_TRUE(query_.sources.empty());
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
    QPainter painter(&image);
    const QImage list = picture(r->list.window, path + ".list.png");
    const PixelRect l = window_host(r->list.window)->client_rect();
    painter.drawImage(QPoint(l.left - at.left, l.top - at.top), list);
  }
  std::remove((path + ".list.png").c_str());
  image.save(QString::fromStdString(path));
  EXPECT_EQ(image.width(), 228);
}

}  // namespace

// Layouts based on a stored query ("EdBaseQ"): the designed layout takes
// the query chosen from the Queries list, and its record window then steps
// through the query's records as a table's, edits reaching the tables
// behind the result where the query lets them and refused in its words
// where it does not.  The stock database gains a second table, Makers, and
// stored queries over both.  Pictures: layout_base_filter.png,
// layout_base_join.png.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/catalogue_item.h"
#include "catalogue/database_catalogue.h"
#include "catalogue/layout_entry.h"
#include "dbwindows/base_query.h"
#include "dbwindows/document_window.h"
#include "dbwindows/view_state.h"
#include "recordviews/field_editor.h"
#include "recordviews/search_run.h"
#include "sql/plan_fixture.h"
#include "storage/database_handle.h"
#include "design_menus_fixture.h"

namespace QB_FILE_NS {

// The stock database with a third Stock record and a Makers table, and the
// stored queries the tests base the layout on.
std::string make_two_tables(const char* leaf) {
  const std::string path = make_stock_database(leaf);
  DatabaseHandle* h = nullptr;
  EXPECT_FALSE(dbfile_open(&h, path.c_str(), kKindDatabase));
  if (!h) return path;
  TableDesc* stock = shop::table_named(h, "Stock");
  EXPECT_FALSE(shop::add_record(stock, {"Chair", "5", "40", "02.01.2024", "No", nullptr, "Green"}));
  TableDesc* makers = shop::make_table(h, "Makers", {{"Item", kTypeText}, {"Maker", kTypeText}}, false);
  for (const auto& row : std::vector<std::vector<const char*>>{{"Lamp", "Lumo"}, {"Desk", "Woodco"}, {"Chair", "Woodco"}})
    EXPECT_FALSE(shop::add_record(makers, row));
  EXPECT_FALSE(catalogue_write_query_row(h->catalogue, 0));
  shop::stored_query(h->catalogue, "In stock", "Select * From Stock Where Qty > 2 Order By Item", false);
  shop::stored_query(h->catalogue, "Made by",
                     "Select Stock.*, Makers.Maker From Stock, Makers Where Stock.Item = Makers.Item "
                     "Order By Stock.Item",
                     false);
  shop::stored_query(h->catalogue, "Per item", "Select Item, Sum(Qty) As Qty From Stock Group By Item", false);
  shop::stored_query(h->catalogue, "Clear stock", "Update Stock Set Qty = 0", false);
  Err e = h->catalogue->handle->write_catalogue_rows(h->catalogue);
  EXPECT_FALSE(e) << shop::outcome(e);
  EXPECT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));
  return path;
}

class BaseQuery : public DesignMenus {
 public:
  void SetUp() override {
    start_desktop();
    ASSERT_FALSE(menus_load("Menus", command_names));
    open(make_two_tables("base_query.qb1"));
    stock_ = view_current_table(w_->view);
  }
  // The index of a text in the list in place of `entry` (-1 when absent).
  static int32_t index_in(const char* entry, const std::string& text) {
    const std::vector<std::string> items = listed(entry);
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == text || items[i] == text + "*") return int32_t(i);
    return -1;
  }
  // The frames bound to a field of that name.
  int frames_of(const char* field) {
    int n = 0;
    for (LayoutObject* o = objlist_first_b(chain()); o; o = objlist_next_b(o))
      if (o->field && std::strcmp(field_name(o->field), field) == 0) ++n;
    return n;
  }
  int32_t number_of(const char* query) {
    const CatalogueItem* item = cat_find_item_by_name(w_->view->database, query);
    return item ? item->number : -1;
  }
  // Designing, "EdBaseQ" chooses the query from the list.
  Err base_on(const char* query) {
    design();
    pass();
    const int32_t index = index_in("EdBaseQ", query);
    EXPECT_GE(index, 0) << query << " in the queries' list";
    return choose("EdBaseQ", index);
  }
  // Back to browsing, on the first record.
  void browse() {
    ASSERT_FALSE(dbwin_switch_show(w_, 1));
    ASSERT_TRUE(dbwin_is_window(w_));
    ASSERT_FALSE(dbwin_refresh(w_, kMoveFirst));
  }
  // Types the text into the field's frame in place of its value, and moves
  // on with Tab: the error of committing it.
  Err retype(const char* field, const char* text) {
    EXPECT_TRUE(texted_set_caret(w_, frame_of(field)->frame, 0).ok());
    key(kKeyCtrlA).ignore();
    type(text);
    return key(kKeyTab);
  }
  // "Item=Qty" of every Stock record, read through the table's own layout.
  std::string stock_records() {
    design();
    pass();
    const int32_t index = index_in("EdBaseT", "Stock");
    EXPECT_GE(index, 0);
    EXPECT_FALSE(choose("EdBaseT", index));
    browse();
    return records();
  }

  int32_t stock_ = -1;
};

TEST_F(BaseQuery, AFilterQueryIsSteppedThroughAndItsEditsReachTheTable) {
  pass("LayoMenu");
  design();
  pass();
  EXPECT_EQ(listed("EdBaseQ"), (std::vector<std::string>{"Clear stock", "In stock", "Made by", "Per item"}));
  const int32_t filter = number_of("In stock");
  ASSERT_FALSE(base_on("In stock"));
  EXPECT_EQ(view_current_table(w_->view), filter);
  EXPECT_TRUE(view_current_layout(w_->view)->state & kLayoutChanged) << "the layout is to be saved";
  pass();
  EXPECT_EQ(listed("EdBaseQ")[1], "In stock*") << "the query shown is ticked";
  browse();
  EXPECT_TRUE(view_shows_base_query(w_->view));
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(records(), "Chair=5 Lamp=3");
  EXPECT_EQ(shown("Colour"), "Red") << "every field of the result has its frame";
  picture("layout_base_filter.png");

  // An edit goes to the Stock record behind the row.
  ASSERT_FALSE(dbwin_refresh(w_, kMoveFirst));
  const Err e = retype("Qty", "9");
  ASSERT_FALSE(e) << e.text();
  ASSERT_FALSE(dbwin_refresh(w_, kMoveNext));
  EXPECT_EQ(shown("Item"), "Lamp");
  EXPECT_TRUE(boxes_.empty()) << boxes_[0];
  EXPECT_EQ(records(), "Chair=9 Lamp=3");
  // The table itself has the change; the query's copy went with the base.
  EXPECT_EQ(stock_records(), "Lamp=3 Desk=1 Chair=9");
  EXPECT_EQ(view_current_table(w_->view), stock_);
  EXPECT_EQ(w_->view->base_query, nullptr);
}

TEST_F(BaseQuery, AJoinShowsARowPerPairAndEachFieldEditsItsTablesRecord) {
  ASSERT_FALSE(base_on("Made by"));
  browse();
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(records(), "Chair=5 Desk=1 Lamp=3");
  // The Makers table's field joins the layout from the "Add field" list.
  design();
  select("Colour");
  pass();
  const int32_t maker = index_in("Fields", "Maker");
  ASSERT_GE(maker, 0) << "the result's fields are the list";
  ASSERT_FALSE(choose("Fields", maker));
  EXPECT_EQ(frames_of("Maker"), 1);
  browse();
  EXPECT_EQ(shown("Maker"), "Woodco");
  ASSERT_FALSE(dbwin_refresh(w_, kMoveNext));
  ASSERT_EQ(shown("Item"), "Desk");
  picture("layout_base_join.png");
  Err e = retype("Qty", "4");
  ASSERT_FALSE(e) << e.text();
  EXPECT_TRUE(boxes_.empty()) << boxes_[0];
  // A field of the other table edits that table's record of the row.
  e = retype("Maker", "Oakly");
  ASSERT_FALSE(e) << e.text();
  EXPECT_TRUE(boxes_.empty()) << boxes_[0];
  EXPECT_EQ(records(), "Chair=5 Desk=4 Lamp=3");
  ASSERT_FALSE(dbwin_refresh(w_, kMoveFirst));
  EXPECT_EQ(shown("Maker"), "Woodco");
  ASSERT_FALSE(dbwin_refresh(w_, kMoveNext));
  EXPECT_EQ(shown("Maker"), "Oakly");
  EXPECT_EQ(stock_records(), "Lamp=3 Desk=4 Chair=5");
}

TEST_F(BaseQuery, AGroupedResultRefusesEditsInItsOwnWords) {
  ASSERT_FALSE(base_on("Per item"));
  EXPECT_EQ(frames_of("Price"), 0) << "a field the result lacks leaves its frame unbound";
  browse();
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(records(), "Chair=5 Desk=1 Lamp=3");
  ASSERT_FALSE(dbwin_refresh(w_, kMoveFirst));
  // A group stands for records, not one of them: typing is refused as it
  // starts.
  retype("Item", "Stool").ignore();
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_[0], "Unable to update this recordset");
  EXPECT_EQ(shown("Item"), "Chair") << "what was typed is not kept";
  key(kKeyEscape).ignore();
  EXPECT_EQ(stock_records(), "Lamp=3 Desk=1 Chair=5") << "nothing was written";
}

TEST_F(BaseQuery, AnActionQueryIsRefusedAndTheLayoutKeepsItsTable) {
  const Err e = base_on("Clear stock");
  EXPECT_STREQ(e.token(), "ErBaseAct");
  EXPECT_NE(std::string(e.text()).find("'Clear stock'"), std::string::npos) << e.text();
  EXPECT_EQ(view_current_table(w_->view), stock_);
  EXPECT_EQ(w_->view->base_query, nullptr);
  browse();
  EXPECT_EQ(records(), "Lamp=3 Desk=1 Chair=5") << "nothing ran";
}

TEST_F(BaseQuery, UnboundTheLayoutHasNoTableAndItsFramesKeepTheirNames) {
  ASSERT_FALSE(base_on("In stock"));
  ASSERT_FALSE(run("EdUnbound"));
  EXPECT_EQ(view_current_layout(w_->view)->table, -1);
  EXPECT_EQ(w_->view->base_query, nullptr) << "the query's copy went";
  EXPECT_EQ(frames_of("Qty"), 0);
  bool kept = false;
  for (LayoutObject* o = objlist_first_b(chain()); o; o = objlist_next_b(o)) kept = kept || o->field_name == "Qty";
  EXPECT_TRUE(kept) << "the frame keeps its field's name";
  // A table found again by those names.
  EXPECT_EQ(stock_records(), "Lamp=3 Desk=1 Chair=5");
  EXPECT_EQ(frames_of("Qty"), 1);
}

TEST_F(BaseQuery, TheBaseIsKeptWithTheLayoutAndAReopenedWindowShowsTheQuery) {
  ASSERT_FALSE(base_on("In stock"));
  const int32_t filter = view_current_table(w_->view);
  // The layout as the file keeps it (its table number is the query's).
  LayoutEntry* e = view_current_layout(w_->view);
  ASSERT_FALSE(w_->view->database->handle->store_layout(e));
  ASSERT_FALSE(catalogue_write_layout_directory(w_->view->database));
  ASSERT_FALSE(dbfile_flush(w_->view->handle, Err()));
  close_windows();
  start_desktop();
  open(path_);
  EXPECT_EQ(view_current_table(w_->view), filter);
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(records(), "Chair=5 Lamp=3");
}

}  // namespace QB_FILE_NS

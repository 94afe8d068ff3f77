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

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/queries/base_query.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_state.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/queries/search_run.h"
#include "storage/handles/database_handle.h"
#include "base_query_fixture.h"

namespace QB_FILE_NS {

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
  EXPECT_EQ(filled_count(), 2);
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
  EXPECT_EQ(filled_count(), 3);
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
  EXPECT_EQ(filled_count(), 3);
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
  EXPECT_EQ(filled_count(), 2);
  EXPECT_EQ(records(), "Chair=5 Lamp=3");
}

}  // namespace QB_FILE_NS

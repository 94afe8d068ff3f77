// Searching and sorting in a window whose layout is based on a stored
// query: the search and sort read the query's records (its filter, its
// join, its groups), never the table behind it, and the records found are
// shown, stepped, listed and reported as the query's own.  The stock
// database gains two more records so that a search narrows and a sort
// reorders every query.  Picture: layout_base_join_search.png.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/items/search_texts.h"
#include "dbwindows/queries/base_query.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_state.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/queries/query_runs.h"
#include "recordviews/queries/search_run.h"
#include "base_query_fixture.h"

namespace QB_FILE_NS {

class BaseQuerySearch : public BaseQuery {
 public:
  // Stock: Lamp 3, Desk 1, Chair 5, Stool 4, Shelf 7; every item has a
  // maker.
  std::string make_database() override {
    return make_two_tables("base_query_search.qb1",
                           {{"Stool", "4", "25", "03.01.2024", "No", nullptr, "Blue"},
                            {"Shelf", "7", "60", "04.01.2024", "No", nullptr, "White"}},
                           {{"Stool", "Woodco"}, {"Shelf", "Lumo"}});
  }
  // The layout based on the query, browsing its first record.
  void based_on(const char* query) {
    ASSERT_FALSE(base_on(query));
    browse();
  }
  // A pattern typed into the field's frame of the search view.
  void pattern(const char* field, const char* text) {
    ASSERT_TRUE(texted_set_caret(w_, frame_of(field)->frame, 0).ok());
    type(text);
    EXPECT_TRUE(key(kKeyTab).ok());
  }
  // Searches for the patterns {field, text, field, text...}.
  Err search(const std::vector<const char*>& patterns, uint32_t combine = 0) {
    EXPECT_FALSE(run("EdQuery"));
    EXPECT_EQ(w_->view_kind, 5);
    for (size_t i = 0; i + 1 < patterns.size(); i += 2) pattern(patterns[i], patterns[i + 1]);
    return dbview_run_search(w_, combine);
  }
  // Sorts by the fields, each clicked once (ascending) or, after a "-",
  // twice (descending).
  Err sort(const std::vector<const char*>& keys) {
    EXPECT_FALSE(run("EdSort"));
    EXPECT_EQ(w_->view_kind, 4);
    for (const char* k : keys) {
      const bool down = k[0] == '-';
      LayoutObject* o = frame_of(down ? k + 1 : k);
      EXPECT_FALSE(sort_view_click(w_, o));
      if (down) { EXPECT_FALSE(sort_view_click(w_, o)); }
    }
    return dbview_apply_sort(w_);
  }
  // No error box, and no "No base tables in list" anywhere.
  void no_complaint() {
    for (const std::string& b : boxes_) ADD_FAILURE() << b;
    boxes_.clear();
  }
};

struct BaseRunCase {
  const char* query;
  const char* run;       // "search", "sort" or "search+sort"
  const char* expected;  // "Item=Qty" of the records shown, in order
};

TEST_F(BaseQuerySearch, SearchesAndSortsReadTheQuerysRecords) {
  const BaseRunCase cases[] = {
      {"In stock", "search", "Chair=5 Shelf=7 Stool=4"},
      {"In stock", "sort", "Shelf=7 Chair=5 Stool=4 Lamp=3"},
      {"In stock", "search+sort", "Stool=4 Chair=5 Shelf=7"},
      {"Made by", "search", "Chair=5 Shelf=7 Stool=4"},
      {"Made by", "sort", "Shelf=7 Chair=5 Stool=4 Lamp=3 Desk=1"},
      {"Made by", "search+sort", "Stool=4 Chair=5 Shelf=7"},
      {"Per item", "search", "Chair=5 Shelf=7 Stool=4"},
      {"Per item", "sort", "Shelf=7 Chair=5 Stool=4 Lamp=3 Desk=1"},
      {"Per item", "search+sort", "Stool=4 Chair=5 Shelf=7"},
  };
  for (const BaseRunCase& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " " + c.run);
    close_windows();
    start_desktop();
    open(path_);
    based_on(c.query);
    const int32_t base = number_of(c.query);
    const std::string run(c.run);
    if (run != "sort") {
      // More than 3 of each: the filter's Lamp and the join's Desk go.
      const Err e = search({"Qty", ">3"});
      ASSERT_FALSE(e) << e.text();
    }
    if (run != "search") {
      // The second run sorts what the first found, ascending; alone, a
      // sort descending.
      const Err e = sort({run == "sort" ? "-Qty" : "Qty"});
      ASSERT_FALSE(e) << e.text();
    }
    no_complaint();
    EXPECT_EQ(w_->view_kind, 1);
    ASSERT_NE(view_active_query(w_->view), nullptr);
    EXPECT_EQ(view_active_query(w_->view)->table, base) << "the query is read, not its table";
    EXPECT_EQ(view_current_table(w_->view), base) << "the layout keeps its base";
    const int32_t expected_count = int32_t(std::count(c.expected, c.expected + std::strlen(c.expected), ' ')) + 1;
    EXPECT_EQ(filled_count(), expected_count);
    EXPECT_EQ(records(), c.expected);
    // The whole query again: the base's own records and order.
    ASSERT_FALSE(dbview_reset_query(w_));
    EXPECT_EQ(view_active_query(w_->view), nullptr);
    EXPECT_TRUE(view_shows_base_query(w_->view));
  }
}

TEST_F(BaseQuerySearch, AJoinIsSearchedByTheOtherTablesField) {
  ASSERT_FALSE(base_on("Made by"));
  design();
  select("Colour");
  pass();
  ASSERT_FALSE(choose("Fields", index_in("Fields", "Maker")));
  browse();
  const Err e = search({"Maker", "Lumo"});
  ASSERT_FALSE(e) << e.text();
  no_complaint();
  EXPECT_EQ(filled_count(), 2);
  EXPECT_EQ(records(), "Lamp=3 Shelf=7");
  ASSERT_FALSE(dbwin_refresh(w_, kMoveFirst));
  EXPECT_EQ(shown("Maker"), "Lumo");
  EXPECT_EQ(shown("Colour"), "Red");
  const QImage found = picture("layout_base_join_search.png");
  // The whole join, stepped to the same row: the layout's part of the
  // window is the same picture (only the record count beside it differs).
  ASSERT_FALSE(dbview_reset_query(w_));
  ASSERT_FALSE(dbwin_refresh(w_, kMoveFirst));
  while (shown("Item") != "Lamp" && dbwin_refresh(w_, kMoveNext).ok()) {
  }
  ASSERT_EQ(shown("Item"), "Lamp");
  const QImage whole = picture("layout_base_join_whole.png");
  ASSERT_EQ(found.size(), whole.size());
  // From the layout's left edge (past the tool pane); at most 0.5 % of
  // its pixels may differ (text antialiasing).
  int differing = 0, compared = 0;
  for (int y = 0; y < found.height(); ++y)
    for (int x = 140; x < found.width(); ++x, ++compared)
      if (found.pixel(x, y) != whole.pixel(x, y)) ++differing;
  EXPECT_LE(differing, compared / 200) << differing << " of " << compared;
  // The Maker's text is drawn in the picture of the search.
  int dark = 0;
  for (int y = 290; y < 320 && y < found.height(); ++y)
    for (int x = 300; x < 350 && x < found.width(); ++x)
      if (qGray(found.pixel(x, y)) < 100) ++dark;
  EXPECT_GT(dark, 20) << "the maker's name is drawn";
}

TEST_F(BaseQuerySearch, NothingFoundAsksAndEitherKeepsTheSearchOrShowsNone) {
  based_on("In stock");
  answer_ = 0;  // "NoCards": yes, another search
  Err e = search({"Qty", ">100"});
  EXPECT_TRUE(e.is_status()) << e.text();
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_NE(questions_[0].find("No matching records found"), std::string::npos) << questions_[0];
  EXPECT_EQ(w_->view_kind, 5) << "the search view stays";
  EXPECT_EQ(shown("Qty"), ">100") << "with its pattern";
  EXPECT_EQ(view_active_query(w_->view), nullptr);
  answer_ = 1;  // no: the empty result
  e = dbview_run_search(w_);
  EXPECT_FALSE(e) << e.text();
  EXPECT_EQ(questions_.size(), 2u);
  EXPECT_EQ(w_->view_kind, 1);
  EXPECT_EQ(filled_count(), 0);
  no_complaint();
}

TEST_F(BaseQuerySearch, ASearchCombinesWithTheActiveOne) {
  based_on("Per item");
  ASSERT_FALSE(search({"Qty", ">3"}));
  EXPECT_EQ(records(), "Chair=5 Shelf=7 Stool=4");
  // And: those of them whose item begins with S.
  Err e = search({"Item", "\"S*\""}, kSearchAnd);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(records(), "Shelf=7 Stool=4");
  // Or: those, or the desk.
  e = search({"Item", "Desk"}, kSearchOr);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(records(), "Desk=1 Shelf=7 Stool=4");
  no_complaint();
}

TEST_F(BaseQuerySearch, TheLastSearchOpensWithItsPatternsAndRunsOverTheQueryAgain) {
  based_on("Made by");
  ASSERT_FALSE(search({"Qty", "<5"}));
  EXPECT_EQ(records(), "Desk=1 Lamp=3 Stool=4");
  // "QuLast": the search found was not stored; it opens with its pattern.
  ASSERT_FALSE(run("QuLast"));
  EXPECT_EQ(w_->view_kind, 5);
  EXPECT_EQ(shown("Qty"), "<5");
  EXPECT_EQ(shown("Item"), "") << "a frame without a pattern stays empty";
  Err e = dbview_run_search(w_);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(records(), "Desk=1 Lamp=3 Stool=4");
  // Changed, it reads the whole query again, not what the last one found.
  ASSERT_FALSE(run("QuLast"));
  ASSERT_FALSE(retype("Qty", ">4"));
  e = dbview_run_search(w_);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(records(), "Chair=5 Shelf=7");
  EXPECT_EQ(view_active_query(w_->view)->table, number_of("Made by"));
  // A search refined by another opens empty, as a new one.
  ASSERT_FALSE(search({"Item", "Chair"}, kSearchAnd));
  EXPECT_EQ(records(), "Chair=5");
  ASSERT_FALSE(run("QuLast"));
  EXPECT_EQ(shown("Qty"), "");
  EXPECT_EQ(shown("Item"), "");
  no_complaint();
}

TEST_F(BaseQuerySearch, FoundRecordsOfAGroupingRefuseEditsAndAFiltersTakeThem) {
  based_on("Per item");
  ASSERT_FALSE(search({"Item", "Chair"}));
  EXPECT_EQ(records(), "Chair=5");
  // A group stands for records, not one of them.
  retype("Item", "Stool").ignore();
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_[0], "Unable to update this recordset");
  boxes_.clear();
  EXPECT_EQ(shown("Item"), "Chair") << "what was typed is not kept";
  key(kKeyEscape).ignore();
  EXPECT_EQ(records(), "Chair=5");

  based_on("In stock");
  ASSERT_FALSE(search({"Item", "Chair"}));
  ASSERT_FALSE(dbwin_refresh(w_, kMoveFirst));
  const Err e = retype("Qty", "8");
  ASSERT_FALSE(e) << e.text();
  no_complaint();
  EXPECT_EQ(records(), "Chair=8");
  EXPECT_EQ(stock_records(), "Lamp=3 Desk=1 Chair=8 Stool=4 Shelf=7");
}

TEST_F(BaseQuerySearch, AnUpdateRunOverTheQueryIsRefusedInItsWords) {
  for (const bool searched : {false, true}) {
    SCOPED_TRACE(searched ? "after a search" : "the whole query");
    close_windows();
    start_desktop();
    open(path_);
    based_on("In stock");
    if (searched) { ASSERT_FALSE(search({"Item", "Chair"})); }
    ASSERT_FALSE(run("EdUpdate"));
    ASSERT_EQ(w_->view_kind, 6);
    pattern("Qty", "0");
    const Err e = dbview_run_update(w_);
    EXPECT_STREQ(e.is_error() ? e.token() : "", "ErQuSQL") << e.text();
    ASSERT_FALSE(dbwin_switch_show(w_, 1));
    EXPECT_EQ(stock_records(), "Lamp=3 Desk=1 Chair=5 Stool=4 Shelf=7") << "nothing was changed";
  }
}

TEST_F(BaseQuerySearch, TheListAndReportShowTheRecordsFound) {
  based_on("Made by");
  ASSERT_FALSE(search({"Qty", "<5"}));
  for (const int32_t kind : {2, 3}) {
    SCOPED_TRACE(kind);
    ASSERT_FALSE(dbwin_switch_show(w_, kind));
    ASSERT_FALSE(dbwin_refresh(w_, kMoveFirst));
    EXPECT_EQ(filled_count(), 3);
    EXPECT_EQ(records(), "Desk=1 Lamp=3 Stool=4");
  }
  ASSERT_FALSE(dbwin_refresh(w_, kMoveFirst));
  picture("layout_base_join_report.png");
  no_complaint();
}

}  // namespace QB_FILE_NS

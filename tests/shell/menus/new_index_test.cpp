// "NewIndex" while designing: the sort view opens on a new query of its
// own, based on the window's active query; Apply stores it, named, as an
// ordering that keeps its rows in a table of the file.  The window then
// shows its records in that order; the kept rows are those a fresh run
// gives, after a reopen and after records are changed, added and deleted
// through the window; the file checks clean after every step.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_operations.h"
#include "design_menus_fixture.h"
#include "recordsets/cursor_row_text.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/queries/new_index.h"
#include "recordviews/queries/search_run.h"
#include "storage/cursors/cursor_states.h"
#include "storage/trees/db_tree_file.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "storage/trees/tree.h"
#include "storage/files/update_bracket.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

std::vector<char> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

class NewIndex : public DesignMenus {
 public:
  // The stock database (Lamp 3, Desk 1) with a third record, Chair 3.
  void SetUp() override {
    start_desktop();
    ASSERT_FALSE(menus_load("Menus", command_names));
    const std::string path = make_stock_database("new_index.qb1");
    ::chmod(path.c_str(), 0644);
    DatabaseHandle* h = nullptr;
    ASSERT_FALSE(dbfile_open(&h, path.c_str(), kKindAny));
    const CatalogueItem* stock = cat_find_item_by_name(h->catalogue, "Stock");
    TableDesc* t = stock ? cat_find_table(h->catalogue, stock->number) : nullptr;
    ASSERT_NE(t, nullptr);
    {
      cursortest::Cursor c(t);
      blockfile_begin_update();
      ASSERT_FALSE(cursor_change_state(c, kStateNewBlank));
      for (FieldDesc* f = field_first(t); f; f = field_next(f)) {
        const char* name = field_name(f);
        const char* text = !std::strcmp(name, "Item") ? "Chair" : !std::strcmp(name, "Qty") ? "3" : nullptr;
        if (text) {
          ASSERT_FALSE(cursortest::set_field(c, f, text));
        }
      }
      ASSERT_FALSE(cursor_change_state(c, kStateReading));
      ASSERT_FALSE(blockfile_end_update(Err()));
    }
    ASSERT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));
    open(path);
  }
  ToolRun qbtool(const std::string& args) { return run_tool(std::string(QB_QBTOOL) + " " + args + " 2>&1"); }
  void check_file() { EXPECT_EQ(qbtool("check " + path_).out, "ok\n"); }
  void reopen() {
    close_windows();
    check_file();
    start_desktop();
    open(path_);
  }

  // "NewIndex" from the designer, each field clicked as often as given
  // (once ascending, twice descending), the name typed into the toolbox.
  void begin(const std::vector<std::pair<const char*, int>>& clicks, const char* name) {
    design();
    const Err e = run("NewIndex");
    ASSERT_TRUE(e.ok()) << e.text();
    ASSERT_EQ(w_->view_kind, 4);
    for (const auto& [field, n] : clicks)
      for (int i = 0; i < n; ++i) ASSERT_TRUE(sort_view_click(w_, frame_of(field)).ok());
    if (name) {
      ASSERT_FALSE(window_set_icon_text(w_->panes[kPaneToolbox].pane, 1, name));
    }
  }
  Err apply() { return click_icon(3); }

  // What the stored ordering reads (its kept table), what a fresh run of
  // the same query gives, and whether its table is current (no write has
  // passed since it was filled).
  struct Kept {
    std::vector<std::string> kept, fresh;
    int32_t slot = -1;
    bool clean = false;
  };
  static std::vector<std::string> rows_of(CatalogueItem* item) {
    TableDesc* view = nullptr;
    Err e = cat_query_open_view(item, &view);
    EXPECT_FALSE(e) << e.text();
    if (e) return {};
    RecordCursor* c = nullptr;
    e = cursor_open_on_table(view, nullptr, kLockNone, kCursorKindMainView, &c);
    EXPECT_FALSE(e) << e.text();
    std::vector<std::string> rows;
    for (int32_t position = kMoveFirst; !e;) {
      int32_t count = 0;
      e = cursor_locate(c, &position, &count, nullptr);
      EXPECT_FALSE(e) << e.text();
      if (e || position == kPositionNone) break;
      rows.push_back(cursor_rows::record_text(c));
      position = kMoveNext;
    }
    if (c) { EXPECT_FALSE(cursor_close(c, Err())); }
    EXPECT_FALSE(cat_query_release(item, Err()));
    return rows;
  }
  Kept kept(const char* name) {
    Kept k;
    DatabaseCatalogue* c = w_->view->database;
    CatalogueItem* live = cat_find_item_by_name(c, name);
    EXPECT_NE(live, nullptr) << name;
    if (!live) return k;
    EXPECT_TRUE(cat_item_keeps_result(live));
    k.kept = rows_of(live);
    k.slot = live->index_slot;
    CatalogueItem* copy = nullptr;
    EXPECT_FALSE(cat_item_copy(&copy, live));
    // Not the catalogue's: it runs afresh, in memory.
    k.fresh = rows_of(copy);
    EXPECT_FALSE(cat_query_discard(copy, Err()));
    TreeFile* tree = nullptr;
    EXPECT_FALSE(tree_file_of(w_->view->handle->file, &tree));
    if (tree && k.slot >= 3) { EXPECT_FALSE(index_is_clean(tree, uint32_t(k.slot), &k.clean)); }
    return k;
  }
  // `settled`: no write has been followed since the rows were filled.  A
  // table whose rows followed writes stays marked as changing until the
  // file is opened again (its saved note is not rewritten), which then
  // fills it anew.
  void expect_kept_current(const char* name, size_t rows, bool settled = true) {
    const Kept k = kept(name);
    EXPECT_GE(k.slot, 3) << "a table of the file holds the rows";
    EXPECT_EQ(k.kept, k.fresh);
    EXPECT_EQ(k.kept.size(), rows);
    if (settled) { EXPECT_TRUE(k.clean); }
  }
  static int dark_pixels(const QImage& image) {
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) < 100) ++dark;
    return dark;
  }
};

struct IndexCase {
  const char* label;
  const char* search;  // a Qty pattern made the active query first, or null
  std::vector<std::pair<const char*, int>> clicks;
  const char* name;
  const char* shown;   // the window after Apply
};

TEST_F(NewIndex, ApplyStoresTheOrderingKeepsItsRowsAndShowsThem) {
  const IndexCase cases[] = {
      {"on the table, Z-A", nullptr, {{"Item", 2}}, "By item", "Lamp=3 Desk=1 Chair=3"},
      {"on the table, two keys", nullptr, {{"Qty", 2}, {"Item", 1}}, "By qty", "Chair=3 Lamp=3 Desk=1"},
      {"on a search", "3", {{"Item", 1}}, "Threes", "Chair=3 Lamp=3"},
  };
  size_t stored = 0;
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.search) {
      ASSERT_FALSE(run("EdQuery"));
      ASSERT_TRUE(texted_set_caret(w_, frame_of("Qty")->frame, 0).ok());
      type(c.search);
      ASSERT_TRUE(dbview_run_search(w_).ok());
      ASSERT_NE(view_active_query(w_->view), nullptr);
    }
    begin(c.clicks, c.name);
    const CatalogueItem* building = w_->current_item;
    ASSERT_NE(building, nullptr);
    EXPECT_EQ(building, w_->view->pending_index);
    EXPECT_TRUE(building->flags & kItemKeepsIndex);
    EXPECT_FALSE(cat_item_is_modified(building)) << "nothing edited yet";
    EXPECT_TRUE(!cat_item_name(building) || !*cat_item_name(building)) << "a new ordering has no name of its own";
    const Err e = apply();
    ASSERT_TRUE(e.ok()) << e.text();
    ++stored;
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(w_->view_kind, 1) << "the records in the browse view";
    EXPECT_EQ(w_->view->pending_index, nullptr);
    EXPECT_EQ(w_->view->sort_edits_key, 0);
    EXPECT_EQ(records(), c.shown);
    const CatalogueItem* item = cat_find_item_by_name(w_->view->database, c.name);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->flags & kItemKeepsIndex);
    EXPECT_FALSE(cat_item_is_modified(item));
    expect_kept_current(c.name, c.search ? 2 : 3);
    // Every record of the table again for the next case.
    ASSERT_TRUE(dbview_reset_query(w_).ok());
  }
  reopen();
  // The orderings stay, named, in the Queries list; each shows its order.
  pass("DataMenu");
  ASSERT_EQ(query_menus_count(), int32_t(stored));
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Kept k = kept(c.name);
    EXPECT_TRUE(k.clean) << "the rows kept from before";
    EXPECT_EQ(k.kept, k.fresh);
    int32_t index = -1;
    for (int32_t i = 0; i < query_menus_count(); ++i)
      if (cat_find_item_by_number(w_->view->database, query_menus_number(i)) ==
          cat_find_item_by_name(w_->view->database, c.name))
        index = i;
    ASSERT_GE(index, 0);
    // "Show query", the list's entry.
    pass("DataMenu");
    const Err e = choose("QueryView", index);
    ASSERT_TRUE(e.ok()) << e.text();
    EXPECT_EQ(records(), c.shown);
    EXPECT_STREQ(cat_item_name(view_active_query(w_->view)), c.name);
  }
  close_windows();
  check_file();
  const std::string catalogue = qbtool("catalogue " + path_).out;
  for (const IndexCase& c : cases) EXPECT_NE(catalogue.find(std::string("name ") + c.name), std::string::npos) << catalogue;
}

// Nothing to sort by asks "NullSrch": no keeps the sort view, yes shows
// every record in entry order and stores nothing.
TEST_F(NewIndex, ApplyWithNoKeyAsksWhetherToShowEveryRecord) {
  const std::vector<char> before = file_bytes(path_);
  begin({}, "Nothing");
  answer_ = 1;
  Err e = apply();
  EXPECT_EQ(e.status_code(), 1);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0],
            "You haven't typed anything in the search or sort window. Do you want to view all the records in entry "
            "order?");
  EXPECT_EQ(w_->view_kind, 4) << "the sort view stays";
  EXPECT_NE(w_->view->pending_index, nullptr);
  answer_ = 0;
  e = apply();
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(questions_.size(), 2u);
  EXPECT_NE(w_->view_kind, 4);
  EXPECT_EQ(w_->view->pending_index, nullptr);
  EXPECT_EQ(w_->current_item, nullptr);
  EXPECT_EQ(records(), "Lamp=3 Desk=1 Chair=3");
  EXPECT_EQ(cat_find_item_by_name(w_->view->database, "Nothing"), nullptr);
  close_windows();
  EXPECT_EQ(file_bytes(path_), before);
  check_file();
}

// An ordering is found again by its name: none given, or one another item
// bears, is refused and the keys stay to be applied once it is named.
TEST_F(NewIndex, AnOrderingMustBeNamedFirst) {
  begin({{"Item", 1}}, nullptr);
  Err e = apply();
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.text(), "You must give the query a name before you can save it");
  EXPECT_EQ(w_->view_kind, 4);
  EXPECT_EQ(shown("Item"), "1 A-Z");
  ASSERT_FALSE(window_set_icon_text(w_->panes[kPaneToolbox].pane, 1, "Stock"));
  e = apply();
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.text(), "A table or query with the name 'Stock' already exists");
  EXPECT_EQ(w_->view_kind, 4);
  ASSERT_FALSE(window_set_icon_text(w_->panes[kPaneToolbox].pane, 1, "A to Z"));
  e = apply();
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(records(), "Chair=3 Desk=1 Lamp=3");
  expect_kept_current("A to Z", 3);
  close_windows();
  check_file();
}

// Changes, additions and deletions through the record window: the kept
// rows read afterwards are a fresh run's, and the file checks clean.
TEST_F(NewIndex, TheKeptRowsFollowTheRecordsStored) {
  begin({{"Item", 1}}, "A to Z");
  ASSERT_TRUE(apply().ok());
  EXPECT_EQ(records(), "Chair=3 Desk=1 Lamp=3");
  // Chair becomes Stool.
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  ASSERT_TRUE(texted_set_caret(w_, frame_of("Item")->frame, 0).ok());
  key(kKeyCtrlA).ignore();
  type("Stool");
  ASSERT_TRUE(key(kKeyTab).ok());
  ASSERT_TRUE(dbwin_store_edited_record_default(w_).ok());
  expect_kept_current("A to Z", 3, false);
  // A new record, Apple.
  ASSERT_TRUE(dbwin_add_record(w_, 0).ok());
  ASSERT_TRUE(texted_set_caret(w_, frame_of("Item")->frame, 0).ok());
  type("Apple");
  ASSERT_TRUE(key(kKeyTab).ok());
  ASSERT_TRUE(dbwin_store_edited_record_default(w_).ok());
  expect_kept_current("A to Z", 4, false);
  // The first record in the order (Apple) deleted.
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  answers_ = {0};
  ASSERT_TRUE(run("DelRec").ok());
  expect_kept_current("A to Z", 3, false);
  const Kept k = kept("A to Z");
  ASSERT_EQ(k.kept.size(), 3u);
  // Each row: the surrogate, then Item.
  EXPECT_EQ(k.kept[0].substr(0, k.kept[0].find(" 1 ")), "2 Desk") << k.kept[0];
  EXPECT_EQ(k.kept[2].substr(0, k.kept[2].find(" 3 ")), "3 Stool") << k.kept[2];
  reopen();
  expect_kept_current("A to Z", 3);
  close_windows();
  check_file();
}

// A read-only file stores no query: the sort view and its keys stay.
TEST_F(NewIndex, AReadOnlyFileRefusesToStoreTheOrdering) {
  close_windows();
  ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
  const std::vector<char> before = file_bytes(path_);
  start_desktop();
  open(path_);
  ASSERT_TRUE(w_->view->read_only);
  begin({{"Qty", 1}}, "By qty");
  const Err e = apply();
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.text(), "Sorry, this file is read-only, so you can't alter the stored queries");
  EXPECT_EQ(w_->view_kind, 4);
  EXPECT_EQ(shown("Qty"), "1 1-9");
  EXPECT_EQ(cat_find_item_by_name(w_->view->database, "By qty"), nullptr);
  close_windows();
  ::chmod(path_.c_str(), 0644);
  EXPECT_EQ(file_bytes(path_), before);
  check_file();
}

// The menus: "NewIndex" is a plain entry while designing, hidden else;
// Cancel gives the new ordering up.
TEST_F(NewIndex, TheEntryBelongsToDesignAndCancelDropsTheOrdering) {
  design();
  pass("Queries");
  EXPECT_EQ(menu_kind(E("NewIndex")), kMenuPlain);
  EXPECT_EQ(state("NewIndex"), "-");
  begin({{"Item", 1}}, "Kept");
  EXPECT_NE(w_->view->pending_index, nullptr);
  ASSERT_TRUE(click_icon(2).ok());  // Cancel
  EXPECT_EQ(w_->view->pending_index, nullptr);
  EXPECT_EQ(w_->view->sort_edits_key, 0);
  EXPECT_EQ(w_->current_item, nullptr);
  // An ordinary sort from here sorts and stores nothing.
  ASSERT_FALSE(run("EdSort"));
  ASSERT_TRUE(sort_view_click(w_, frame_of("Item")).ok());
  ASSERT_TRUE(apply().ok());
  EXPECT_EQ(records(), "Chair=3 Desk=1 Lamp=3");
  EXPECT_EQ(cat_find_item_by_name(w_->view->database, "Kept"), nullptr);
  ASSERT_FALSE(dbwin_switch_show(w_, 1));
  pass("Queries");
  EXPECT_NE(menu_kind(E("NewIndex")), kMenuPlain);
}

// What the user sees: the sort view opened by "NewIndex" with its keys and
// the name typed, then the window showing the records in the new order.
TEST_F(NewIndex, PicturesOfTheSortViewAndTheOrderedRecords) {
  begin({{"Item", 2}}, "By item");
  const QImage sort_view = picture("new_index_sort_view.png");
  EXPECT_EQ(shown("Item"), "1 Z-A");
  EXPECT_STREQ(wimp_get_icon_text(w_->panes[kPaneToolbox].pane, 1), "By item");
  // The toolbox above it holds the name typed.
  const QImage toolbox = window_picture(w_->panes[kPaneToolbox].pane, "new_index_toolbox.png");
  EXPECT_GT(dark_pixels(toolbox), 100);
  ASSERT_TRUE(apply().ok());
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  const QImage applied = picture("new_index_applied.png");
  EXPECT_EQ(shown("Item"), "Lamp");
  // Both show text (the keys, the record's values); they differ in more
  // than a few pixels.
  EXPECT_GT(dark_pixels(sort_view), 1000);
  EXPECT_GT(dark_pixels(applied), 1000);
  int differ = 0;
  for (int y = 0; y < std::min(applied.height(), sort_view.height()); ++y)
    for (int x = 0; x < std::min(applied.width(), sort_view.width()); ++x) differ += sort_view.pixel(x, y) != applied.pixel(x, y) ? 1 : 0;
  EXPECT_GT(differ, 500);
}

}  // namespace QB_FILE_NS

// The sort view opened on a table's primary or clustering key ("QuPrim",
// "QuClust"): its Apply stores the keys shown as the table's key.  The
// records stay, in the new key order, on disc and in the window; records
// equal under a unique key refuse the change, and a disc that fails on the
// way leaves the file as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/tables/table_list.h"
#include "design_menus_fixture.h"
#include "platform/fault_fs.h"
#include "recordviews/queries/search_run.h"
#include "storage/cursors/cursor_states.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "storage/files/update_bracket.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

std::vector<char> bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

class TableKeyStore : public DesignMenus {
 public:
  // The stock database with a third record, "Chair", whose Qty (3) is
  // Lamp's.
  void SetUp() override {
    start_desktop();
    ASSERT_FALSE(menus_load("Menus", command_names));
    const std::string path = make_stock_database("table_key_store.qb1");
    DatabaseHandle* h = nullptr;
    ASSERT_FALSE(dbfile_open(&h, path.c_str(), kKindAny));
    TableDesc* t = stock(h);
    ASSERT_NE(t, nullptr);
    {
      cursortest::Cursor c(t);
      blockfile_begin_update();
      ASSERT_FALSE(cursor_change_state(c, kStateNewBlank));
      for (const auto& [field, text] : {std::pair{"Item", "Chair"}, {"Qty", "3"}, {"Price", "40"}, {"Sold", "Yes"}, {"Colour", "Green"}})
        ASSERT_FALSE(cursortest::set_field(c, field_of(t, field), text));
      ASSERT_FALSE(cursor_change_state(c, kStateReading));
      ASSERT_FALSE(blockfile_end_update(Err()));
    }
    ASSERT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));
    open(path);
  }
  static TableDesc* stock(DatabaseHandle* h) {
    const CatalogueItem* item = cat_find_item_by_name(h->catalogue, "Stock");
    return item ? cat_find_table(h->catalogue, item->number) : nullptr;
  }
  static FieldDesc* field_of(TableDesc* t, const char* name) {
    for (FieldDesc* f = field_first(t); f; f = field_next(f))
      if (field_name(f) && std::strcmp(field_name(f), name) == 0) return f;
    return nullptr;
  }
  ToolRun qbtool(const std::string& args) { return run_tool(std::string(QB_QBTOOL) + " " + args + " 2>/dev/null"); }
  std::string stored() { return qbtool("records " + path_ + " Stock").out; }
  // The key fields of the file's table, in order, "-" after a descending
  // one, "*" for the surrogate; "unique" when the key is.
  std::string key_on_disc() {
    DatabaseHandle* h = nullptr;
    EXPECT_FALSE(dbfile_open(&h, path_.c_str(), kKindAny));
    std::string out;
    if (TableDesc* t = h ? stock(h) : nullptr) {
      for (FieldDesc* f = field_first(t); f && (f->flags & kFieldKey); f = field_next(f))
        out += std::string(field_name(f)) + (f->flags & kFieldDescending ? "-" : "") +
               (f->flags & kFieldSurrogate ? "*" : "") + " ";
      out += t->key_unique ? "unique" : "not unique";
    }
    if (h) { EXPECT_FALSE(dbfile_close(h, Err())); }
    return out;
  }
  // The sort view on the key (`command`), each field clicked as often as
  // given (once ascending, twice descending), then its Apply.
  Err store(const char* command, const std::vector<std::pair<const char*, int>>& clicks) {
    design();
    Err e = run(command);
    if (e) return e;
    EXPECT_EQ(w_->view_kind, 4);
    for (const auto& [field, n] : clicks)
      for (int i = 0; i < n; ++i) EXPECT_TRUE(sort_view_click(w_, frame_of(field)).ok());
    return click_icon(3);
  }
  // Order of the records' items in a text.
  static std::vector<size_t> places(const std::string& text) {
    return {text.find("Lamp"), text.find("Desk"), text.find("Chair")};
  }
};

TEST_F(TableKeyStore, ThePrimaryKeyOrdersTheRecordsAndKeepsEveryValue) {
  EXPECT_EQ(qbtool("check " + path_).out, "ok\n");
  EXPECT_EQ(records(), "Lamp=3 Desk=1 Chair=3") << "entry order";
  const std::string before = stored();
  EXPECT_EQ(key_on_disc(), "ID* not unique");

  const Err e = store("QuPrim", {{"Item", 2}});
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_TRUE(boxes_.empty());
  EXPECT_NE(w_->view_kind, 4) << "the window shows the table again";
  EXPECT_EQ(w_->view->sort_edits_key, 0);
  EXPECT_EQ(records(), "Lamp=3 Desk=1 Chair=3") << "Z-A";
  close_windows();

  EXPECT_EQ(qbtool("check " + path_).out, "ok\n");
  EXPECT_EQ(key_on_disc(), "Item- unique");
  const std::string after = stored();
  // Every value stays; the surrogate numbers went with the old key.
  for (const char* value : {"Lamp", "Desk", "Chair", "2.5", "120", "40", "Red", "Blue", "Green", "Yes"})
    EXPECT_NE(after.find(value), std::string::npos) << value << "\n" << after;
  const std::vector<size_t> p = places(after);
  EXPECT_TRUE(p[0] < p[1] && p[1] < p[2]) << after;
  EXPECT_NE(before, after);

  // Ascending on the reopened file: Chair, Desk, Lamp.
  open(path_);
  ASSERT_TRUE(store("QuPrim", {{"Item", 1}}).ok());
  EXPECT_EQ(records(), "Chair=3 Desk=1 Lamp=3");
  close_windows();
  EXPECT_EQ(qbtool("check " + path_).out, "ok\n");
  EXPECT_EQ(key_on_disc(), "Item unique");
}

TEST_F(TableKeyStore, RecordsEqualUnderAUniqueKeyRefuseItAndNothingChanges) {
  const std::vector<char> old = bytes_of(path_);
  const Err e = store("QuPrim", {{"Qty", 1}});
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.text(), "Duplicate value in unique field: '3'");
  EXPECT_EQ(w_->view_kind, 4) << "the keys stay to be changed";
  EXPECT_EQ(shown("Qty"), "1 1-9");
  EXPECT_EQ(bytes_of(path_), old);
  // The window's table is as it was: the records show in entry order.
  ASSERT_TRUE(dbview_reset_query(w_).ok());
  EXPECT_EQ(records(), "Lamp=3 Desk=1 Chair=3");
  close_windows();
  EXPECT_EQ(bytes_of(path_), old);
  EXPECT_EQ(qbtool("check " + path_).out, "ok\n");
  EXPECT_EQ(key_on_disc(), "ID* not unique");
}

// A clustering key need not be unique: the surrogate follows it and keeps
// equal values apart; after a unique key it numbers the records anew.
TEST_F(TableKeyStore, AClusteringKeyKeepsEqualValuesApartByTheSurrogate) {
  ASSERT_TRUE(store("QuClust", {{"Qty", 2}}).ok());
  EXPECT_EQ(records(), "Lamp=3 Chair=3 Desk=1") << "9-1, then entry order";
  ASSERT_TRUE(store("QuPrim", {{"Colour", 1}}).ok());
  EXPECT_EQ(records(), "Desk=1 Chair=3 Lamp=3");
  ASSERT_TRUE(store("QuClust", {{"Sold", 1}, {"Price", 1}}).ok());
  // No (Lamp), then Yes (Chair, Desk) by Price.
  EXPECT_EQ(records(), "Lamp=3 Chair=3 Desk=1");
  close_windows();
  EXPECT_EQ(qbtool("check " + path_).out, "ok\n");
  EXPECT_EQ(key_on_disc(), "Sold Price ID* not unique");
  // The new surrogate numbers are those of a table that counts on.
  DatabaseHandle* h = nullptr;
  ASSERT_FALSE(dbfile_open(&h, path_.c_str(), kKindAny));
  {
    cursortest::Cursor c(stock(h));
    FieldDesc* id = field_of(stock(h), "ID");
    ASSERT_NE(id, nullptr);
    // The records in key order; the surrogate is the key's third field.
    std::vector<std::string> ids;
    for (const std::string& row : cursortest::list(c)) {
      size_t at = 0;
      for (int i = 0; i < 2; ++i) at = row.find('|', at) + 1;
      ids.push_back(row.substr(at, row.find('|', at) - at));
    }
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    EXPECT_NE(ids[0], ids[2]);
    for (const std::string& s : ids) EXPECT_GT(std::atoi(s.c_str()), 3) << s;
  }
  ASSERT_FALSE(dbfile_close(h, Err()));
}

TEST_F(TableKeyStore, NoKeyShownDropsThePrimaryKey) {
  ASSERT_TRUE(store("QuPrim", {{"Item", 1}}).ok());
  EXPECT_EQ(records(), "Chair=3 Desk=1 Lamp=3");
  ASSERT_TRUE(store("QuPrim", {}).ok());
  EXPECT_EQ(records(), "Chair=3 Desk=1 Lamp=3") << "kept in the order they had";
  close_windows();
  EXPECT_EQ(key_on_disc(), "ID* not unique");
  EXPECT_EQ(qbtool("check " + path_).out, "ok\n");
}

TEST_F(TableKeyStore, AFieldThatCannotBeAKeyIsRefused) {
  const std::vector<char> old = bytes_of(path_);
  const Err e = store("QuPrim", {{"Total", 1}});
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.text(), "Sorry, you can't sort on formula fields unless the type of the result is known");
  w_->view->read_only = 1;
  ASSERT_TRUE(click_icon(3).is_error());
  w_->view->read_only = 0;
  close_windows();
  EXPECT_EQ(bytes_of(path_), old);
}

// Writes, syncs and room that fail at each point of the change: the file
// stays as it was, and so do the window's records; once nothing fails the
// key is stored.
TEST_F(TableKeyStore, AFailingWriteAnywhereLeavesTheFileAsItWas) {
  // Applies the Colour key with `arm` setting the faults; true when it was
  // stored.
  const auto attempt = [&](const std::function<void(FaultFs&)>& arm) {
    const std::string shown_before = records();
    const std::vector<char> old = bytes_of(path_);
    design();
    EXPECT_TRUE(run("QuPrim").ok());
    EXPECT_TRUE(sort_view_click(w_, frame_of("Colour")).ok());
    FaultFs fault;
    FileSystem* previous = fs_install(&fault);
    arm(fault);
    const Err e = click_icon(3);
    fs_install(previous);
    if (e.ok()) return true;
    EXPECT_EQ(w_->view_kind, 4);
    EXPECT_TRUE(dbview_reset_query(w_).ok());
    EXPECT_EQ(records(), shown_before);
    close_windows();
    EXPECT_EQ(bytes_of(path_), old);
    EXPECT_EQ(qbtool("check " + path_).out, "ok\n");
    open(path_);
    return false;
  };
  int refused = 0;
  for (const FsOp op : {FsOp::kWrite, FsOp::kSync}) {
    for (int skip = 0; skip < 100; ++skip) {
      SCOPED_TRACE(std::to_string(int(op)) + " " + std::to_string(skip));
      if (attempt([&](FaultFs& f) { f.fail_nth(op, skip, EIO); })) break;
      ++refused;
    }
    EXPECT_EQ(records(), "Desk=1 Chair=3 Lamp=3");
    // Another key again for the next kind of fault.
    ASSERT_TRUE(store("QuClust", {{"Item", 1}}).ok());
    EXPECT_EQ(records(), "Chair=3 Desk=1 Lamp=3");
  }
  // The change's commit writes and syncs its journal; both were refused.
  EXPECT_GE(refused, 2);
  for (const uint64_t room : {0u, 512u, 4096u}) {
    SCOPED_TRACE(room);
    EXPECT_FALSE(attempt([&](FaultFs& f) { f.set_space_left(room); })) << "a full disc";
  }
  ASSERT_TRUE(attempt([](FaultFs&) {}));
  EXPECT_EQ(records(), "Desk=1 Chair=3 Lamp=3");
  close_windows();
  EXPECT_EQ(qbtool("check " + path_).out, "ok\n");
  EXPECT_EQ(key_on_disc(), "Colour unique");
}

}  // namespace QB_FILE_NS

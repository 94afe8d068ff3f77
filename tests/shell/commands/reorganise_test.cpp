// "Reorganise" of a database window's File menu: the window's file is
// compacted under the open window, which goes on showing and changing its
// records; a disc that fills on the way leaves the old file as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/tables/table_list.h"
#include "design_menus_fixture.h"
#include "platform/fault_fs.h"
#include "shell/commands/reorganise_command.h"
#include "storage/cursors/cursor_states.h"
#include "storage/files/file_compact.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "storage/files/update_bracket.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

// Builds a database file that is mostly deleted records, runs the command on it through an open
// window, and compares the file and the window before and after. The fixture makes and opens the
// file; each test then takes the file's bytes or the window's records as its yardstick. A
// successful run must shrink the file and leave the records alone, while a failed or declined one
// must leave the bytes identical. An outside tool reads the same path, so the result doesn't rest
// on the window's own view.
std::vector<char> bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

class Reorganise : public DesignMenus {
 public:
  // The stock database with 600 more records, of which all but each sixth
  // were deleted again: the file holds many blocks it no longer needs.
  void SetUp() override {
    // This override doesn't call the base SetUp, so it starts the desktop and loads the menus
    // itself; the records must be in the file before the window opens it.
    start_desktop();
    ASSERT_FALSE(menus_load("Menus", command_names));
    const std::string path = make_stock_database("reorganise.qb1");
    DatabaseHandle* h = nullptr;
    ASSERT_FALSE(dbfile_open(&h, path.c_str(), kKindAny));
    const CatalogueItem* item = cat_find_item_by_name(h->catalogue, "Stock");
    ASSERT_NE(item, nullptr);
    TableDesc* t = cat_find_table(h->catalogue, item->number);
    FieldDesc* name = nullptr;
    FieldDesc* qty = nullptr;
    for (FieldDesc* f = field_first(t); f; f = field_next(f)) {
      if (std::strcmp(field_name(f), "Item") == 0) name = f;
      if (std::strcmp(field_name(f), "Qty") == 0) qty = f;
    }
    ASSERT_TRUE(name && qty);
    {
      // The cursor lives in this inner block so that it is destroyed before the file is flushed
      // and closed below.
      cursortest::Cursor c(t);
      // One update bracket spans all the inserts and deletes, and is ended once after both loops.
      blockfile_begin_update();
      for (int i = 0; i < 600; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "Shelf %03d with a name long enough to fill leaves", i);
        ASSERT_FALSE(cursor_change_state(c, kStateNewBlank));
        ASSERT_FALSE(cursortest::set_field(c, name, text));
        ASSERT_FALSE(cursortest::set_field(c, qty, std::to_string(i).c_str()));
        ASSERT_FALSE(cursor_change_state(c, kStateReading));
      }
      // Runs from the highest position down, so a deletion doesn't shift the positions still to be
      // visited. Of the 600 positions 2 to 601, the 100 multiples of 6 are skipped and 500
      // deleted: 2 + 600 - 500 leaves 102 records.
      for (int32_t at = 601; at >= 2; --at) {
        if (at % 6 == 0) continue;
        int32_t position = at, count = 0;
        ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
        ASSERT_FALSE(cursor_delete(c, 0));
      }
      ASSERT_FALSE(blockfile_end_update(Err()));
    }
    ASSERT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));
    open(path);
  }
  ToolRun qbtool(const std::string& args) { return run_tool(std::string(QB_QBTOOL) + " " + args + " 2>/dev/null"); }
};

TEST_F(Reorganise, TheFileShrinksUnderTheOpenWindowWhichGoesOn) {
  ASSERT_EQ(count(), 102);
  const std::string shown_before = records();
  const size_t old_size = bytes_of(path_).size();
  ASSERT_TRUE(dbwin_refresh(w_, 10).ok());
  const std::string tenth = shown("Item");

  const Err e = run("Reorganise");
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_TRUE(boxes_.empty());
  EXPECT_LT(bytes_of(path_).size(), old_size);
  EXPECT_EQ(qbtool("check " + path_).out, "ok\n");
  // The window stands where it stood and reads on.
  ASSERT_TRUE(dbwin_refresh(w_, kMoveCurrent).ok());
  EXPECT_EQ(shown("Item"), tenth);
  EXPECT_EQ(records(), shown_before);
  // Records still change and stay.
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  answers_ = {0};
  ASSERT_TRUE(run("DelRec").ok());
  EXPECT_EQ(count(), 101);
  close_windows();
  EXPECT_EQ(qbtool("check " + path_).out, "ok\n");
  // The first record was Lamp; its absence at this path shows that the deletion reached the
  // compacted file.
  EXPECT_EQ(qbtool("records " + path_ + " Stock").out.find("Lamp"), std::string::npos);
}

TEST_F(Reorganise, AFullDiscLeavesTheOldFileAndTheWindowAsTheyWere) {
  const std::string shown_before = records();
  const std::vector<char> old = bytes_of(path_);
  FaultFs fault;
  FileSystem* previous = fs_install(&fault);
  fault.set_space_left(4096);
  const Err e = run("Reorganise");
  // Restored before any assertion: a failing ASSERT returns from the test, and the installed
  // pointer would outlive the local `fault`.
  fs_install(previous);
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.text(), "Disc full");
  EXPECT_EQ(bytes_of(path_), old);
  EXPECT_EQ(records(), shown_before);
  std::vector<std::string> names;
  ASSERT_FALSE(fs_posix()->list_dir(QB_TEST_TMP, &names));
  // No file whose name continues the database's with "~" may be left behind after the failure.
  for (const std::string& n : names) EXPECT_EQ(n.find("reorganise.qb1~"), std::string::npos) << n;
}

TEST_F(Reorganise, AReadOnlyFileOrALayoutWithoutTheRightToSaveIsLeftAlone) {
  const std::vector<char> old = bytes_of(path_);
  CompactReport report;
  w_->view->read_only = 1;
  // Declining is not an error: the call returns ok, and only `replaced` tells that nothing was
  // done.
  EXPECT_TRUE(window_reorganise(w_, &report).ok());
  EXPECT_FALSE(report.replaced);
  w_->view->read_only = 0;
  ASSERT_NE(w_->view->default_entry, nullptr);
  const uint32_t mask = w_->view->default_entry->mask;
  // Clears bit 8 alone (value 256) and keeps the other rights, so a refusal can only come from
  // that bit.
  w_->view->default_entry->mask = mask & ~(1u << 8);
  EXPECT_TRUE(window_reorganise(w_, &report).ok());
  EXPECT_FALSE(report.replaced);
  w_->view->default_entry->mask = mask;
  EXPECT_EQ(bytes_of(path_), old);
  // With both settings restored the same call does replace the file, so the refusals above came
  // from them. It runs after the byte comparison because it rewrites the file.
  EXPECT_TRUE(window_reorganise(w_, &report).ok());
  EXPECT_TRUE(report.replaced);
}

}  // namespace QB_FILE_NS

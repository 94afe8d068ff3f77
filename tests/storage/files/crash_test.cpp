// A database stops in the middle of its work: a scripted workload (make a
// table, insert, change, delete, add a table, close) runs through the
// fault-injecting file system, which stops it at every write call in turn:
// the process alone, the machine with it (what was not synced is lost), and
// with the last write torn.  Reopened, the file must pass `qbtool check`
// and hold exactly the records it held before the step that was cut, or
// exactly those after it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "cursor_support.h"
#include "handle_support.h"
#include "host/services/upcalls.h"
#include "platform/fault_fs.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursors/cursor_states.h"
#include "storage/tables/key_fields.h"
#include "storage/cursors/record_cursor.h"
#include "storage/files/update_bracket.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

using cursortest::add_record;
using cursortest::list;
using cursortest::set_field;
using State = std::map<std::string, std::vector<std::string>>;

constexpr int kPeople = 60;

std::string person(int i) {
  return "Person " + std::to_string(1000 + i * 7 % kPeople) + " of a name long enough to fill blocks";
}

TableDesc* table_named(DatabaseHandle* h, const char* name) {
  const CatalogueItem* item = cat_find_item_by_name(h->catalogue, name);
  return item ? cat_find_table(h->catalogue, item->number) : nullptr;
}

Err new_table(DatabaseHandle* h, const char* name, const std::vector<std::pair<FieldType, const char*>>& fields) {
  int32_t number = -1;
  QB_TRY(cat_new_table(h->catalogue, name, &number));
  TableDesc* t = cat_find_table(h->catalogue, number);
  bool key = true;
  for (const auto& [type, field] : fields) {
    cursortest::MemCatalogue::add(t, type, field, (key ? uint32_t(kFieldKey) : 0u) | kFieldStored | kFieldEditable);
    key = false;
  }
  QB_TRY(table_reorder_fields(t));
  QB_TRY(catalogue_write_fields(h->catalogue, t, true, true));
  return catalogue_write_query_row(h->catalogue, 0);
}

// Moves to record number `n` of the cursor's table.
Err go_to(RecordCursor* c, int32_t n) {
  int32_t position = n, count = 0;
  QB_TRY(cursor_locate(c, &position, &count, nullptr));
  return position == kPositionNone ? err_make(1, "ErBadRec") : Err();
}

// The workload's steps, each one update bracket but the last.
using Step = Err (*)(DatabaseHandle* h);

Err make_people(DatabaseHandle* h) {
  return new_table(h, "People", {{kTypeText, "Name"}, {kTypeInteger, "Age"}});
}

Err insert_people(DatabaseHandle* h) {
  cursortest::Cursor c(table_named(h, "People"));
  for (int i = 0; i < kPeople; ++i)
    QB_TRY(add_record(c, {person(i).c_str(), nullptr, std::to_string(20 + i).c_str()}));
  return Err();
}

Err change_people(DatabaseHandle* h) {
  TableDesc* t = table_named(h, "People");
  cursortest::Cursor c(t);
  for (int n = 0; n < kPeople; n += 6) {
    QB_TRY(go_to(c, n));
    QB_TRY(set_field(c, t->fields->next->next, std::to_string(100 + n).c_str()));
    QB_TRY(cursor_change_state(c, kStateReading));
  }
  return Err();
}

Err delete_people(DatabaseHandle* h) {
  cursortest::Cursor c(table_named(h, "People"));
  for (int n = 0; n < 12; ++n) {
    QB_TRY(go_to(c, n * 3));
    QB_TRY(cursor_change_state(c, kStatePrepareDelete));
    QB_TRY(cursor_delete(c, kCursorByState | kCursorBracket));
    QB_TRY(cursor_change_state(c, kStateReading));
  }
  return Err();
}

Err add_pets(DatabaseHandle* h) {
  QB_TRY(new_table(h, "Pets", {{kTypeInteger, "Tag"}, {kTypeText, "Kind"}}));
  cursortest::Cursor c(table_named(h, "Pets"));
  for (int i = 0; i < 8; ++i) QB_TRY(add_record(c, {std::to_string(i * 11).c_str(), nullptr, "cat"}));
  return Err();
}

constexpr Step kSteps[] = {make_people, insert_people, change_people, delete_people, add_pets};
constexpr int kStepCount = sizeof kSteps / sizeof kSteps[0];

// Opens the file and runs the workload: the step that failed (kStepCount
// for the close, 0 for the open, which changes no record), or -1 when all
// went well.
int run_workload(const std::string& path) {
  DatabaseHandle* h = nullptr;
  if (dbfile_open(&h, path.c_str(), kKindAny)) return 0;
  for (int k = 0; k < kStepCount; ++k) {
    blockfile_begin_update();
    Err e = kSteps[k](h);
    e = blockfile_end_update(e);
    if (e) {
      dbfile_close(h, e).ignore();
      return k;
    }
  }
  Err e = dbfile_close(h, dbfile_flush(h, Err()));
  return e ? kStepCount : -1;
}

// The records of every table the file's catalogue names.
State state_of(const std::string& path) {
  State s;
  DatabaseHandle* h = open_handle(path);
  if (!h) return s;
  for (const char* name : {"People", "Pets"}) {
    TableDesc* t = table_named(h, name);
    if (!t) continue;
    cursortest::Cursor c(t);
    s[name] = list(c);
  }
  close_handle(h);
  return s;
}

class CrashTest : public ::testing::Test {
 protected:
  CrashTest() : dir_("crash"), path_(dir_.path("work.qb1")) {
    old_box_ = set_error_box_hook([](const std::string&) {});
  }
  ~CrashTest() override {
    set_error_box_hook(old_box_);
    EXPECT_EQ(blockfile_update_depth(), 0u);
    EXPECT_EQ(blockfile_list(), nullptr) << "a test left a file open";
  }

  TestDir dir_;
  std::string path_;
  ErrorBoxHook old_box_;
};


TEST_F(CrashTest, EveryWriteCallCutLeavesACheckedFileAsBeforeOrAfterItsStep) {
  // A clean run: the state after each step, and the write calls made.
  // (The first open of a new file writes its catalogue tables.)
  make_empty_database(path_);
  std::vector<State> states{state_of(path_)};
  const HandleBytes empty = read_bytes(path_);
  FaultFs counting;
  FileSystem* old = fs_install(&counting);
  {
    DatabaseHandle* h = open_handle(path_);
    ASSERT_NE(h, nullptr);
    for (int k = 0; k < kStepCount; ++k) {
      blockfile_begin_update();
      Err e = kSteps[k](h);
      ASSERT_FALSE(blockfile_end_update(e)) << k;
      fs_install(old);
      // Read through another open of the same file: the handle is shared.
      states.push_back(state_of(path_));
      fs_install(&counting);
    }
    ASSERT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));
  }
  const int writes = counting.calls(FsOp::kWrite);
  fs_install(old);
  ASSERT_EQ(states.back().at("People").size(), static_cast<size_t>(kPeople - 12));
  ASSERT_EQ(states.back().at("Pets").size(), 8u);
  ASSERT_GT(writes, 12);

  std::vector<bool> steps_cut(kStepCount + 1, false);
  for (int n = 0; n < writes; ++n) {
    struct Variant {
      bool machine;
      size_t torn;
    };
    std::vector<Variant> variants{{false, 0}, {true, 0}};
    if (n % 4 == 0 || n == writes - 1) variants.push_back({false, 300});
    for (const Variant& v : variants) {
      SCOPED_TRACE("write " + std::to_string(n) + (v.machine ? " machine stops" : " process stops") +
                   (v.torn ? " torn" : ""));
      write_bytes(path_, empty);
      FaultFs fault;
      old = fs_install(&fault);
      fault.stop_at_write(n, v.torn);
      const int cut = run_workload(path_);
      ASSERT_TRUE(fault.stopped());
      ASSERT_GE(cut, 0);
      EXPECT_TRUE(fault.restart(v.machine));
      fs_install(old);

      const State now = state_of(path_);
      const State& before = states[static_cast<size_t>(std::min(cut, kStepCount))];
      const State& after = states[static_cast<size_t>(std::min(cut + 1, kStepCount))];
      EXPECT_TRUE(now == before || now == after) << "cut in step " << cut;
      steps_cut[static_cast<size_t>(cut)] = true;
      const ToolRun check = run_tool(std::string(QB_QBTOOL) + " check " + path_ + " 2>&1");
      EXPECT_EQ(check.out, "ok\n");
    }
  }
  for (int k = 1; k < kStepCount; ++k) EXPECT_TRUE(steps_cut[static_cast<size_t>(k)]) << "no cut in step " << k;
}

}  // namespace QB_FILE_NS

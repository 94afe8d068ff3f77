// The map window of a merge: the user rearranges the pairs of fields,
// ticks the options, saves the map as a named import and runs saved
// imports again from the window's "Imports" menu.  Pictures:
// winshots/merge_map.png and winshots/merge_map_saved.png.
#include <gtest/gtest.h>

#include "desktop/core/help_reply.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/pointer.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/message_box.h"
#include "desktop/widgets/widevent.h"
#include "fields/field_desc.h"
#include "platform/clock.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/tables/key_fields.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "support/test_dir.h"
#include "transfer/field_map.h"
#include "transfer/import_table.h"
#include "transfer/map_window.h"
#include "transfer/merge_files.h"
#include "transfer/record_merge.h"
#include "transfer/saved_imports.h"
#include "../transfer_support.h"
#include "name_qty_files.h"

namespace QB_FILE_NS {

constexpr int32_t kSelect = 4, kAdjust = 1, kDragSelect = 0x40;
constexpr int32_t kMerge = 2, kCancel = 3, kMatchKey = 4, kAddIfNotFound = 5, kImports = 6, kName = 7, kNew = 9,
                  kSave = 10, kDelete = 11;
int32_t row_icon(int row, int column) { return 16 + row * 2 + column; }

std::vector<SavedImport> saved(const std::string& path) {
  DatabaseHandle* h = nullptr;
  EXPECT_FALSE(dbfile_open_ex(&h, path.c_str(), -1, 0xC27, false, false));
  std::vector<SavedImport> out;
  EXPECT_FALSE(import_list(h->catalogue, &out, nullptr));
  EXPECT_FALSE(dbfile_close(h, Err()));
  return out;
}

Err event(int32_t reason, const std::vector<int32_t>& words) {
  WimpEvent e;
  e.word[0] = reason;
  for (size_t i = 0; i < words.size(); ++i) e.word[i + 1] = words[i];
  int claimed = 0;
  return wind_process_event(&e, &claimed);
}

Err click(int32_t icon, int32_t buttons = kSelect, int32_t x = 0, int32_t y = 0) {
  return event(wimp::kMouseClick, {x, y, buttons, map_window_handle(), icon});
}

// The screen point at the middle of a row icon.
void icon_centre(int32_t icon, int32_t* x, int32_t* y) {
  WindowState s;
  ASSERT_FALSE(wimp_get_window_state(map_window_handle(), &s));
  const uint8_t* b = window_definition(map_window_handle());
  ASSERT_NE(b, nullptr);
  const uint8_t* i = wimp::icon(b, icon);
  *x = (wimp::word(i, 0) + wimp::word(i, 8)) / 2 + s.visible[0] - s.scroll_x;
  *y = (wimp::word(i, 4) + wimp::word(i, 12)) / 2 + s.visible[3] - s.scroll_y;
}

// Drags the entry of `from` to the row of `to` (same column).
void drag(int32_t from, int32_t to) {
  int32_t x = 0, y = 0;
  icon_centre(from, &x, &y);
  ASSERT_FALSE(click(from, kSelect, x, y));
  ASSERT_FALSE(click(from, kDragSelect, x, y));
  icon_centre(to, &x, &y);
  ASSERT_FALSE(event(wimp::kUserDragBox, {x, y, x, y}));
}

std::vector<std::string> column(int c) {
  std::vector<std::string> out;
  for (const FieldMapSide& s : map_window_map()->column[c]) out.push_back(s.text);
  return out;
}

std::string title() { return wimp_window_title_text(map_window_handle()); }
bool shaded(int32_t icon) {
  uint8_t block[40];
  EXPECT_FALSE(wimp_get_icon_state(map_window_handle(), icon, block));
  return get_le32(block + wimp::kIconFlags) & wimp::kIconShaded;
}

void save_picture(const char* leaf) {
  HostWindow* host = window_host(map_window_handle());
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(host->save_image((std::string(QB_WINSHOTS) + "/" + leaf).c_str()));
}

// Answers the save question at idle times with one icon of "query_dcs".
class Answer {
 public:
  explicit Answer(int32_t icon) : icon_(icon) { EXPECT_FALSE(wind_idle_claim(&Answer::idle, this, clock_tick_ms())); }
  ~Answer() { wind_idle_release(&Answer::idle, this).ignore(); }
  int asked = 0;
  std::string text;

 private:
  static Err idle(void* handle, uint32_t* due) {
    auto* a = static_cast<Answer*>(handle);
    *due = clock_tick_ms();
    const WindowHandle w = dbox_window();
    if (!w) return Err();
    ++a->asked;
    a->text = wimp_get_icon_text(w, 4);
    int32_t data[5] = {0, 0, kSelect, w, a->icon_};
    return wimp_queue_event(wimp::kMouseClick, data, 0);
  }
  int32_t icon_;
};

class MapWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    ASSERT_FALSE(widevent_init(wind_register_event_handler, nullptr));
    Err loaded = template_find_block("query_dcs") ? Err() : template_store_load("Template3D");
    ASSERT_FALSE(loaded) << loaded.text();
    merge_set_map_window(map_window_open);
    FILE* f = std::fopen(csv_.c_str(), "wb");
    std::fputs("Count,Item\r\n3,a\r\n5,b\r\n", f);
    std::fclose(f);
    item_ = transfertest::make_target(db_);
  }
  void TearDown() override {
    map_window_close_all();
    merge_set_map_window(nullptr);
    dbox_close().ignore();
    wind_free_all();
    window_delete_all();
    wimp_queue_reset();
  }
  Err merge(uint32_t flags = 0) {
    return merge_files_ex(csv_.c_str(), nullptr, 3, kFileCsv, db_.c_str(), 0xC27, item_, flags);
  }

  TestDir dir_{"map_window"};
  std::string csv_ = dir_.path("rows.csv"), db_ = dir_.path("target.qb1");
  int32_t item_ = -1;
};

TEST_F(MapWindowTest, DraggingASourceRePairsAndMergeCopiesByTheNewPairs) {
  ASSERT_FALSE(merge());
  ASSERT_NE(map_window_handle(), 0) << "names that do not match need the user";
  EXPECT_EQ(transfertest::records(db_), std::vector<std::string>{}) << "nothing merged before Merge";
  // By position (no names match), and a row of room per full pair.
  EXPECT_EQ(column(0), (std::vector<std::string>{"1. Count", "2. Item", "", ""}));
  EXPECT_EQ(column(1), (std::vector<std::string>{"1. Name", "2. Qty", "", ""}));
  EXPECT_EQ(title(), "Import field mapping");
  EXPECT_TRUE(shaded(kNew));
  EXPECT_TRUE(shaded(kDelete));
  EXPECT_FALSE(shaded(kSave));
  EXPECT_TRUE(shaded(kAddIfNotFound)) << "while Match sort key is off";
  drag(row_icon(1, 0), row_icon(0, 0));
  EXPECT_EQ(column(0), (std::vector<std::string>{"2. Item", "1. Count", "", ""}));
  EXPECT_EQ(title(), "Import field mapping *");
  EXPECT_TRUE(wimp_icon_is_selected(map_window_handle(), row_icon(0, 0))) << "the moved entry stays selected";
  save_picture("merge_map.png");
  ASSERT_FALSE(click(kMerge));
  EXPECT_EQ(map_window_handle(), 0) << "the window ends with the merge";
  EXPECT_EQ(transfertest::records(db_), (std::vector<std::string>{"a 3", "b 5"}));
}

// A destination field that cannot take part (a Formula field) follows on
// a shaded row of its own, by name: it cannot be selected, entries moved
// pass it by, and it gives no pair.  Picture: winshots/merge_map_shaded.png.
TEST_F(MapWindowTest, FieldsThatCannotTakePartAreShadedRows) {
  {
    std::remove(db_.c_str());
    DatabaseHandle* h = nullptr;
    ASSERT_FALSE(dbfile_open(&h, db_.c_str(), kKindDatabase));
    ASSERT_FALSE(cat_new_table(h->catalogue, "T", &item_));
    TableDesc* t = cat_find_table(h->catalogue, item_);
    for (const auto& [name, type] :
         {std::pair<const char*, FieldType>{"Name", kTypeText}, {"Qty", kTypeInteger}, {"Total", kTypeFormula}}) {
      FieldDesc* f = nullptr;
      ASSERT_FALSE(fieldlist_append_new(t, &f));
      f->type = f->result_type = type;
      f->flags = kFieldStored | kFieldEditable | (1u << kFieldTerritoryShift);
      ASSERT_FALSE(field_set_name(f, name));
      if (type == kTypeFormula) { ASSERT_FALSE(flex_set_string(&f->expression, "'Qty' * 2")); }
    }
    table_set_unique_key(t, false);
    ASSERT_FALSE(table_reorder_fields(t));
    ASSERT_FALSE(catalogue_write_all(h->catalogue));
    item_ = tabledesc_number(t);
    ASSERT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));
  }
  ASSERT_FALSE(merge());
  ASSERT_NE(map_window_handle(), 0);
  EXPECT_EQ(column(0), (std::vector<std::string>{"1. Count", "2. Item", "", "", ""}));
  EXPECT_EQ(column(1), (std::vector<std::string>{"1. Name", "2. Qty", "", "", "Total"}));
  for (int c = 0; c < 2; ++c) {
    EXPECT_FALSE(shaded(row_icon(0, c)));
    EXPECT_FALSE(shaded(row_icon(3, c)));
    EXPECT_TRUE(shaded(row_icon(4, c))) << "the whole row";
  }
  ASSERT_FALSE(click(row_icon(4, 1), kSelect));
  EXPECT_FALSE(wimp_icon_is_selected(map_window_handle(), row_icon(4, 1)));
  // Qty dropped on the shaded row goes to the last row that takes part.
  drag(row_icon(1, 1), row_icon(4, 1));
  EXPECT_EQ(column(1), (std::vector<std::string>{"1. Name", "", "", "2. Qty", "Total"}));
  EXPECT_EQ(fieldmap_pairs(*map_window_map()).size(), 1u);
  save_picture("merge_map_shaded.png");
  ASSERT_FALSE(click(kCancel));
  EXPECT_EQ(map_window_handle(), 0);
}

TEST_F(MapWindowTest, CancelAndCloseDropTheMerge) {
  for (int way = 0; way < 2; ++way) {
    ASSERT_FALSE(merge());
    const WindowHandle w = map_window_handle();
    ASSERT_NE(w, 0);
    if (way == 0) ASSERT_FALSE(click(kCancel));
    else ASSERT_FALSE(event(wimp::kCloseWindow, {w}));
    EXPECT_EQ(map_window_handle(), 0);
  }
  EXPECT_EQ(transfertest::records(db_), std::vector<std::string>{});
  // Without windows the merge runs at once, by position: "a" is no Qty.
  EXPECT_STREQ(merge(kMergeNoWindows).token(), "ErAtRec");
  EXPECT_EQ(map_window_handle(), 0);
}

TEST_F(MapWindowTest, OptionsToggleAsTheButtonsSay) {
  ASSERT_FALSE(merge());
  const FieldMap& map = *map_window_map();
  EXPECT_EQ(map.options & (kMapMatchKey | kMapAddIfNotFound), kMapAddIfNotFound);
  struct Step {
    int32_t icon;
    uint32_t options;
    bool add_shaded;
  };
  const Step steps[] = {
      {kMatchKey, kMapMatchKey | kMapAddIfNotFound, false},
      {kAddIfNotFound, kMapMatchKey, false},
      {kMatchKey, kMapAddIfNotFound, true},  // turning it off turns Add on
      {kAddIfNotFound, kMapAddIfNotFound, true},  // shaded: nothing
  };
  for (const Step& s : steps) {
    ASSERT_FALSE(click(s.icon));
    EXPECT_EQ(map_window_map()->options & (kMapMatchKey | kMapAddIfNotFound), s.options) << s.icon;
    EXPECT_EQ(shaded(kAddIfNotFound), s.add_shaded) << s.icon;
    EXPECT_EQ(wimp_icon_is_selected(map_window_handle(), kMatchKey), (s.options & kMapMatchKey) != 0);
  }
  // Adjust toggles entries; a selection lives in one column.
  ASSERT_FALSE(click(row_icon(0, 1), kAdjust));
  ASSERT_FALSE(click(row_icon(1, 1), kAdjust));
  EXPECT_TRUE(map_window_map()->column[1][0].selected && map_window_map()->column[1][1].selected);
  ASSERT_FALSE(click(row_icon(1, 0)));
  EXPECT_FALSE(map_window_map()->column[1][0].selected);
  EXPECT_TRUE(map_window_map()->column[0][1].selected);
}

TEST_F(MapWindowTest, SaveDeleteAndRunAgainFromTheImportsMenu) {
  ASSERT_FALSE(merge());
  drag(row_icon(1, 0), row_icon(0, 0));
  // Save with a blank name is refused.
  EXPECT_STREQ(click(kSave).token(), "RmBlank");
  ASSERT_FALSE(window_set_icon_text(map_window_handle(), kName, "Stock"));
  ASSERT_FALSE(event(wimp::kNull, {}));
  ASSERT_FALSE(click(kSave));
  std::vector<SavedImport> list = saved(db_);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, kFirstImportId);
  EXPECT_EQ(list[0].name, "Stock");
  EXPECT_EQ(list[0].path, "\\rows.csv") << "relative to the database";
  EXPECT_EQ(title(), "Import 'Stock'");
  EXPECT_TRUE(shaded(kSave));
  EXPECT_FALSE(shaded(kDelete));
  EXPECT_STREQ(wimp_get_icon_text(map_window_handle(), kCancel), "Close");
  save_picture("merge_map_saved.png");
  // Delete forgets it; saving again gives the next free id.
  ASSERT_FALSE(click(kDelete));
  EXPECT_TRUE(saved(db_).empty());
  EXPECT_EQ(title(), "Import field mapping");
  ASSERT_FALSE(click(kSave));
  ASSERT_EQ(saved(db_).size(), 1u);
  ASSERT_FALSE(click(kCancel)) << "saved and unedited: no question";
  EXPECT_EQ(map_window_handle(), 0);

  // The saved import opens with its pairs and runs.
  const int32_t id = saved(db_)[0].id;
  ASSERT_FALSE(map_window_open_saved(db_.c_str(), id));
  ASSERT_NE(map_window_handle(), 0);
  EXPECT_EQ(title(), "Import 'Stock'");
  EXPECT_EQ(column(0)[0], "2. Item");
  // Its "Imports" menu lists it, ticked; choosing it opens it afresh.
  ASSERT_FALSE(click(kImports));
  const WindowHandle before = map_window_handle();
  ASSERT_EQ(wimp_menu_select_item(0), 1);
  EXPECT_NE(map_window_handle(), before);
  EXPECT_EQ(title(), "Import 'Stock'");
  ASSERT_FALSE(click(kMerge));
  EXPECT_EQ(transfertest::records(db_), (std::vector<std::string>{"a 3", "b 5"}));
  EXPECT_STREQ(map_window_open_saved(db_.c_str(), 999).token(), "ErImpMrg");
  EXPECT_EQ(map_window_handle(), 0);
}

TEST_F(MapWindowTest, CancellingAnEditedNamedMapAsksToSaveIt) {
  ASSERT_FALSE(merge());
  ASSERT_FALSE(window_set_icon_text(map_window_handle(), kName, "Fresh"));
  {
    Answer cancel(2);
    ASSERT_FALSE(click(kCancel));
    EXPECT_EQ(cancel.asked, 1);
    EXPECT_EQ(cancel.text, "Do you want to save your new import mapping as 'Fresh'?");
  }
  ASSERT_NE(map_window_handle(), 0) << "Cancel in the question keeps the window";
  {
    Answer save(1);
    ASSERT_FALSE(click(kCancel));
    EXPECT_EQ(save.asked, 1);
  }
  EXPECT_EQ(map_window_handle(), 0);
  ASSERT_EQ(saved(db_).size(), 1u);
  EXPECT_EQ(saved(db_)[0].name, "Fresh");
  EXPECT_EQ(transfertest::records(db_), std::vector<std::string>{});
}

// The pointer pressed on a row, moved away and released over another row:
// the desktop's own drag detection starts the drag and ends it.
TEST_F(MapWindowTest, APointerDragMovesTheEntry) {
  ASSERT_FALSE(merge());
  const WindowHandle w = map_window_handle();
  WindowState s;
  ASSERT_FALSE(wimp_get_window_state(w, &s));
  auto client = [&](int32_t icon, int32_t point[2]) {
    int32_t x = 0, y = 0;
    icon_centre(icon, &x, &y);
    point[0] = (x - s.visible[0]) / 2;
    point[1] = (s.visible[3] - y) / 2;
  };
  int32_t from[2], to[2];
  client(row_icon(1, 0), from);
  client(row_icon(0, 0), to);
  window_mouse_move(window_lookup(w), 0, from[0], from[1]);
  window_mouse_event(window_lookup(w), -1, 4, HostWindowReceiver::kKeyLeft, from);
  for (int i = 0; i < 4; ++i) {
    WimpEvent e;
    int claimed = 0;
    ASSERT_FALSE(wind_poll_once(0, &e, &claimed));
  }
  EXPECT_TRUE(map_window_map()->column[0][1].selected) << "the press selected the entry";
  window_mouse_move(window_lookup(w), HostWindowReceiver::kKeyLeft, to[0], to[1]);
  pointer_idle_poll();
  for (int i = 0; i < 4; ++i) {
    WimpEvent e;
    int claimed = 0;
    ASSERT_FALSE(wind_poll_once(0, &e, &claimed));
  }
  ASSERT_NE(pointer_drag_window(), nullptr) << "the drag began";
  window_mouse_move(window_lookup(w), HostWindowReceiver::kKeyLeft, to[0], to[1]);
  window_mouse_move(window_lookup(w), 0, to[0], to[1]);
  EXPECT_EQ(column(0), (std::vector<std::string>{"2. Item", "1. Count", "", ""}));
}

// A destination that keeps no saved imports gets "Map fields", its
// saved-import buttons shaded.  Picture: winshots/merge_map_plain.png.
// A keep-ids merge from an empty table of a local database has nothing to
// pair: it runs at once.  With a record in it, the ids that match nothing
// leave fields for the user to pair, and the window opens.
TEST_F(MapWindowTest, AnEmptyLocalSourceMergesKeepingIdsWithoutTheWindow) {
  const std::string source = dir_.path("source.qb1"), rows = dir_.path("one.csv");
  const int32_t table = transfertest::make_target(source);
  {
    DatabaseHandle* h = nullptr;
    ASSERT_FALSE(dbfile_open_ex(&h, source.c_str(), -1, 0xC27, false, false));
    uint32_t id = 300;  // ids the destination does not have
    for (FieldDesc* f = cat_find_table(h->catalogue, table)->fields; f; f = f->next) field_set_id(f, id++);
    ASSERT_FALSE(catalogue_write_all(h->catalogue));
    ASSERT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));
  }
  Err e = merge_files_ex(source.c_str(), nullptr, table, 0xC27, db_.c_str(), 0xC27, item_, kMergeKeepIds);
  EXPECT_FALSE(e) << e.text();
  EXPECT_EQ(map_window_handle(), 0) << "nothing to pair";
  EXPECT_TRUE(transfertest::records(db_).empty());

  FILE* f = std::fopen(rows.c_str(), "wb");
  std::fputs("Name,Qty\r\nx,1\r\n", f);
  std::fclose(f);
  ASSERT_FALSE(merge_files_ex(rows.c_str(), nullptr, 3, kFileCsv, source.c_str(), 0xC27, table, kMergeNoWindows));
  e = merge_files_ex(source.c_str(), nullptr, table, 0xC27, db_.c_str(), 0xC27, item_, kMergeKeepIds);
  EXPECT_FALSE(e) << e.text();
  EXPECT_NE(map_window_handle(), 0) << "a source with records asks for its pairs";
}

TEST_F(MapWindowTest, ADestinationWithoutSavedImportsShadesTheirButtons) {
  DatabaseHandle* h = nullptr;
  ASSERT_FALSE(dbfile_open_ex(&h, db_.c_str(), -1, 0xC27, false, false));
  MergeRequest request;
  request.source = cat_next_real_table(h->catalogue, nullptr);
  request.destination = cat_next_real_table(h->catalogue, nullptr);
  // Pairing a table with itself is refused before any window opens.
  EXPECT_STREQ(map_window_open(request).token(), "BadMrg3");
  EXPECT_EQ(map_window_handle(), 0);
  const std::string second = dir_.path("second.qb1");
  transfertest::make_target(second);
  DatabaseHandle* s = nullptr;
  ASSERT_FALSE(dbfile_open_ex(&s, second.c_str(), -1, 0xC27, false, false));
  request.source = cat_next_real_table(s->catalogue, nullptr);
  ASSERT_FALSE(map_window_open(request));
  ASSERT_NE(map_window_handle(), 0);
  EXPECT_EQ(title(), "Import field mapping");
  for (int32_t icon : {kImports, kNew, kSave, kDelete}) EXPECT_TRUE(shaded(icon)) << icon;
  EXPECT_EQ(column(0), (std::vector<std::string>{"1. Name", "2. Qty", "", ""})) << "paired by name";
  // The buttons are controls of their own: shaded, they are disabled.
  for (QWidget* widget : QApplication::allWidgets()) {
    if (widget->objectName() == "1110") {
      EXPECT_FALSE(widget->isEnabled());
    }
  }
  save_picture("merge_map_plain.png");
  map_window_close_all();
  EXPECT_FALSE(dbfile_close(s, Err()));
  EXPECT_FALSE(dbfile_close(h, Err()));
}

// Closes the map window while the save question is open, then answers
// the question with Save.
Err close_then_save(void* handle, uint32_t* due) {
  auto* step = static_cast<int*>(handle);
  *due = clock_tick_ms();
  const WindowHandle box = dbox_window();
  if (!box) return Err();
  if ((*step)++ == 0) {
    // Clicks in the map window wait for the answer; closing it does not.
    EXPECT_FALSE(click(kMerge));
    EXPECT_NE(map_window_handle(), 0);
    return event(wimp::kCloseWindow, {map_window_handle()});
  }
  int32_t data[5] = {0, 0, kSelect, box, 1};
  return wimp_queue_event(wimp::kMouseClick, data, 0);
}

TEST_F(MapWindowTest, ClosingTheWindowDuringTheSaveQuestionDropsTheMergeSafely) {
  ASSERT_FALSE(merge());
  ASSERT_FALSE(window_set_icon_text(map_window_handle(), kName, "Late"));
  int step = 0;
  ASSERT_FALSE(wind_idle_claim(close_then_save, &step, clock_tick_ms()));
  Err e = click(kCancel);
  wind_idle_release(close_then_save, &step).ignore();
  EXPECT_FALSE(e) << e.text();
  EXPECT_EQ(step, 2);
  EXPECT_EQ(map_window_handle(), 0);
  EXPECT_TRUE(saved(db_).empty()) << "the map went with its window";
  EXPECT_EQ(transfertest::records(db_), std::vector<std::string>{});
}

// The model alone: moving selected entries keeps the others in order.
TEST(FieldMapMove, SelectedEntriesLandOnTheRowInTheirOrder) {
  struct Case {
    std::vector<int> selected;
    size_t row;
    std::string expected;
  };
  const Case cases[] = {
      {{3}, 0, "DABCE"}, {{0}, 4, "BCDEA"}, {{1, 3}, 0, "BDACE"}, {{0, 1}, 3, "CDEAB"}, {{2}, 2, "ABCDE"}, {{}, 1, "ABCDE"},
  };
  for (const Case& c : cases) {
    FieldMap map;
    std::vector<FieldDesc> fields(5);
    for (int i = 0; i < 5; ++i) {
      map.column[0].push_back({&fields[size_t(i)], std::string(1, char('A' + i)), false});
      map.column[1].push_back({});
    }
    for (int s : c.selected) map.column[0][size_t(s)].selected = true;
    const bool moved = fieldmap_move_selected(&map, 0, c.row);
    std::string now;
    for (const FieldMapSide& s : map.column[0]) now += s.text;
    EXPECT_EQ(now, c.expected) << c.row;
    EXPECT_EQ(moved, now != "ABCDE");
    EXPECT_EQ((map.options & kMapEdited) != 0, moved);
  }
}

// When the map window is needed: by name always; by id only while a
// destination lacks its source and a source (not a Formula) its
// destination.
TEST(MergePairing, TheWindowIsNeededByNameAlwaysAndByIdOnlyForLeftovers) {
  FieldDesc a, b, c, formula;
  a.type = b.type = c.type = kTypeText;
  formula.type = kTypeFormula;
  struct Case {
    uint32_t flags;
    std::vector<MergePair> pairs;
    bool needed;
  };
  const Case cases[] = {
      {0, {{&a, &b}}, true},
      {0, {}, true},
      {kMergeKeepIds, {{&a, &b}}, false},
      {kMergeKeepIds, {{&a, &b}, {nullptr, &c}}, false},
      {kMergeKeepIds, {{&a, nullptr}}, false},
      {kMergeKeepIds, {{&a, nullptr}, {nullptr, &c}}, true},
      {kMergeKeepIds, {{&formula, nullptr}, {nullptr, &c}}, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(merge_pairing_needs_user(cases[i].pairs, cases[i].flags), cases[i].needed) << i;
}

// Help over the window goes to the help reply with the token "hmap" and
// the icon under the pointer, a pair row's cells as their column's; the
// reply sends nothing back.  Help over another window is not the map's.
std::vector<std::pair<std::string, int32_t>> g_helped;

TEST_F(MapWindowTest, HelpRequestsReachTheHelpReplyWithTheirIcon) {
  ASSERT_FALSE(merge());
  const WindowHandle w = map_window_handle();
  ASSERT_NE(w, 0);
  g_helped.clear();
  const HelpReplyWatcher old = help_reply_watch([](WindowHandle window, const char* token, int32_t icon) {
    EXPECT_EQ(window, map_window_handle());
    g_helped.emplace_back(token, icon);
  });
  wimp_queue_reset();
  const struct {
    WindowHandle window;
    int32_t icon;
    int claimed;
  } cases[] = {{w, kMerge, 1}, {w, kName, 1}, {w, row_icon(0, 0), 1}, {w, row_icon(1, 1), 1}, {w, -1, 1}, {w + 1000, 3, 0}};
  for (const auto& c : cases) {
    WimpEvent e;
    e.word[0] = wimp::kUserMessageRecorded;
    int32_t* m = e.data();
    m[0] = 40;
    m[4] = wimp::kActionHelpRequest;
    m[8] = c.window;
    m[9] = c.icon;
    int claimed = 0;
    EXPECT_FALSE(wind_process_event(&e, &claimed));
    EXPECT_EQ(claimed, c.claimed) << c.icon;
  }
  help_reply_watch(old);
  EXPECT_EQ(g_helped, (std::vector<std::pair<std::string, int32_t>>{
                          {"hmap", kMerge}, {"hmap", kName}, {"hmap", 14}, {"hmap", 15}, {"hmap", -1}}));
  WimpEvent sent;
  EXPECT_FALSE(wimp_take_event(&sent)) << "no reply is sent";
  EXPECT_EQ(map_window_handle(), w);
}

}  // namespace QB_FILE_NS

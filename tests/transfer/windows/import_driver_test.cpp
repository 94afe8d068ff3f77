// The import driver as a user meets it: the chooser that asks for a file's
// format, the Key sub-file menu, and the window an import opens.  The
// user's clicks are played by an idle procedure while the chooser runs.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_kinds.h"
#include "fields/field_desc.h"
#include "host/services/upcalls.h"
#include "layouts/model/layout_object.h"
#include "desktop/core/dialog_registry.h"
#include "desktop/core/dynamic_menu.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/scrap.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/widevent.h"
#include "platform/clock.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "render/graphics/palette.h"
#include "storage/handles/database_handle.h"
#include "support/test_dir.h"
#include "transfer/import_database.h"
#include "transfer/import_driver.h"
#include "transfer/import_table.h"

namespace QB_FILE_NS {

constexpr int32_t kSelect = 4, kAdjust = 1;

std::string fixture(const std::string& leaf) { return std::string(QB_TEST_FIXTURES) + "/foreign/" + leaf; }

void copy_file(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
}

// A click on an icon of a window, as the window manager reports it.
void queue_click(WindowHandle w, int32_t icon, int32_t buttons) {
  int32_t data[5] = {0, 0, buttons, w, icon};
  ASSERT_FALSE(wimp_queue_event(wimp::kMouseClick, data, 0));
}

Err dispatch_click(WindowHandle w, int32_t icon, int32_t buttons) {
  WimpEvent e;
  e.word[0] = wimp::kMouseClick;
  e.word[3] = buttons;
  e.word[4] = w;
  e.word[5] = icon;
  int claimed = 0;
  return wind_process_event(&e, &claimed);
}

// Plays the user's part once the chooser is open: each step runs at one
// idle time, in order.
class User {
 public:
  explicit User(std::vector<std::function<void(WindowHandle)>> steps) : steps_(std::move(steps)) {
    EXPECT_FALSE(wind_idle_claim(&User::idle, this, clock_tick_ms()));
  }
  ~User() { wind_idle_release(&User::idle, this).ignore(); }
  size_t done() const { return next_; }

 private:
  static Err idle(void* handle, uint32_t* due) {
    auto* u = static_cast<User*>(handle);
    *due = clock_tick_ms();
    const WindowHandle chooser = import_driver().chooser;
    if (chooser && u->next_ < u->steps_.size()) u->steps_[u->next_++](chooser);
    return Err();
  }
  std::vector<std::function<void(WindowHandle)>> steps_;
  size_t next_ = 0;
};

// The file type the window's database was read as, and its record count.
int32_t type_of(const DocumentWindow* w) { return w->view->handle->link.file_type(); }
int count_of(const DocumentWindow* w) { return std::atoi(w->record_count); }

void save_picture(WindowHandle w, const char* leaf) {
  HostWindow* host = window_host(w);
  ASSERT_NE(host, nullptr);
  const std::string path = std::string(QB_WINSHOTS) + "/" + leaf;
  EXPECT_TRUE(host->save_image(path.c_str())) << path;
}

// Another menu opened and its first item chosen, as the user would.
void choose_from_another_menu() {
  DynamicMenu* other = nullptr;
  ASSERT_FALSE(menu_new(&other));
  for (int build = 0; build < 2; ++build) {
    ASSERT_FALSE(menu_begin(other, "Other", build));
    ASSERT_FALSE(menu_add_item(other, "First", 0, 0, build));
  }
  ASSERT_FALSE(wimp_create_menu(menu_block_word(other), 0, 0));
  wimp_menu_select_item(0);
  EXPECT_FALSE(menu_delete(other, Err()));
}

class ImportDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    ASSERT_FALSE(widevent_init(wind_register_event_handler, nullptr));
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_FALSE(loaded) << loaded.text();
    dbwin_cascade_reset();
  }
  void TearDown() override {
    import_driver_reset();
    while (dbwin_first()) EXPECT_FALSE(dbwin_close(dbwin_first(), Err()));
    menu_open_reset();
    wind_free_all();
    window_delete_all();
    wimp_queue_reset();
  }
  // The one window an import opened, or null.
  DocumentWindow* opened() { return window_count() == 1 ? dbwin_first() : nullptr; }
  static int window_count() {
    int n = 0;
    for (const DocumentWindow* w = dbwin_first(); w; w = w->next) ++n;
    return n;
  }

  TestDir dir_{"import_driver"};
};

void window_picture(DocumentWindow* w, const char* leaf);

TEST_F(ImportDriverTest, UnknownTypeAsksAndContinueWithNoneChosenKeepsTheChooser) {
  const std::string path = dir_.path("mystery");
  copy_file(fixture("dataking.dat"), path);
  {
    User user({[](WindowHandle c) {
      // Nothing chosen yet, Continue not shaded: a picture for people.
      for (int icon = 3; icon <= 12; ++icon) EXPECT_FALSE(wimp_icon_is_selected(c, icon)) << icon;
      save_picture(c, "import_chooser.png");
      queue_click(c, 13, kSelect);
    }});
    EXPECT_STREQ(import_file(0, 0x123, path.c_str()).token(), "BadImp");
    EXPECT_EQ(user.done(), 1u);
  }
  const WindowHandle chooser = import_driver().chooser;
  ASSERT_NE(chooser, 0) << "the chooser stays open after BadImp";
  EXPECT_EQ(opened(), nullptr);
  // The user now picks DataKing and clicks Continue with Select.
  ASSERT_FALSE(wimp_set_icon_selected(chooser, 3, true));
  ASSERT_FALSE(dispatch_click(chooser, 13, kSelect));
  EXPECT_EQ(import_driver().chooser, 0);
  EXPECT_EQ(import_driver().remembered_type, kFileDataKing);
  DocumentWindow* v = opened();
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(wimp_window_title_text(v->handle), "mystery at 100%");
  EXPECT_EQ(type_of(v), kFileDataKing);
  // The fixture's records less record 0, which DataKing files never show.
  EXPECT_EQ(count_of(v), 2);
  // The records show in one captioned frame per field, not on a blank page.
  const LayoutObject* first_value = nullptr;
  for (WindowRecord* r = v->view->first_chain; r && !first_value; r = r->next)
    for (LayoutObject* o = r->objects; o && !first_value; o = o->next)
      if (o->field && o->frame) first_value = o;
  ASSERT_NE(first_value, nullptr) << "a foreign file opens with a frame per field";
  EXPECT_EQ(first_value->frame->text, "Ann") << "record 1 is the file's second";
  // Drawn as the user sees it: the first record's frames, panes and all.
  window_picture(v, "import_dataking_window.png");
}

TEST_F(ImportDriverTest, ChooserRemembersTheTypeAndAdjustKeepsItOpen) {
  const std::string path = dir_.path("cards");
  copy_file(fixture("datacard.dat"), path);
  User user({[](WindowHandle c) {
               ASSERT_FALSE(wimp_set_icon_selected(c, 4, true));  // DataCard
               queue_click(c, 13, kAdjust);
             },
             [](WindowHandle c) {
               // Imported, still open, Continue shaded until the next import.
               uint8_t icon[32];
               ASSERT_FALSE(wimp_get_icon_state(c, 13, icon));
               EXPECT_TRUE(get_le32(icon + 16) & wimp::kIconShaded);
               queue_click(c, 14, kSelect);  // Cancel
             }});
  EXPECT_FALSE(import_file(0, 0x456, path.c_str()));
  EXPECT_EQ(user.done(), 2u);
  EXPECT_EQ(import_driver().chooser, 0);
  ASSERT_NE(opened(), nullptr);
  EXPECT_EQ(type_of(opened()), kFileDataCard);

  // The next file of an unknown type opens the chooser with DataCard chosen.
  User again({[](WindowHandle c) {
    EXPECT_TRUE(wimp_icon_is_selected(c, 4));
    EXPECT_FALSE(wimp_icon_is_selected(c, 3));
    queue_click(c, 14, kSelect);
  }});
  EXPECT_FALSE(import_file(0, 0x456, path.c_str()));
  EXPECT_EQ(again.done(), 1u);
  EXPECT_EQ(window_count(), 1) << "Cancel imports nothing";
}

TEST_F(ImportDriverTest, TypesThatSayWhatTheyAreNeverAsk) {
  const std::string csv = dir_.path("people.csv");
  std::ofstream(csv, std::ios::binary) << "Name,Age\r\nAnn,41\r\nBob,7\r\n";
  User never({[](WindowHandle) { ADD_FAILURE() << "the chooser opened"; }});
  EXPECT_FALSE(import_file(0, kFileCsv, csv.c_str()));
  ASSERT_NE(opened(), nullptr);
  EXPECT_EQ(count_of(opened()), 2);
  // Plain text is read as the format the file dialogue's filter chose.
  import_driver().text_import_type = kFileCsv;
  EXPECT_FALSE(import_file(0, kFileText, csv.c_str()));
  ASSERT_EQ(window_count(), 2);
  EXPECT_EQ(type_of(dbwin_first()), kFileCsv);
  EXPECT_EQ(never.done(), 0u);
}

// The text a window's frame of the field shows ("?" when there is none).
std::string shown(const DocumentWindow* w, const char* field) {
  for (WindowRecord* r = w->view->first_chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if (o->field && o->frame && std::strcmp(field_name(o->field), field) == 0) return o->frame->text;
  return "?";
}

// The window as the user sees it, panes and all, drawn into a picture.
void window_picture(DocumentWindow* w, const char* leaf) {
  const int32_t asked[4] = {100, 100, 1300, 900};
  ASSERT_FALSE(dbwin_open_with_panes(w, asked, false));
  for (int i = 0; i < 100; ++i) {
    WimpEvent e;
    if (wimp_poll(0, &e) == 0) break;
    int claimed = 0;
    ASSERT_FALSE(wind_process_event(&e, &claimed));
  }
  QApplication::processEvents();
  save_picture(w->handle, leaf);
}

TEST_F(ImportDriverTest, ATextFileOpensShowingItsFieldsInFrames) {
  const std::string csv = dir_.path("people.csv");
  std::ofstream(csv, std::ios::binary) << "Name,Age,Town\r\nAnn,41,Leeds\r\nBob,7,York\r\n";
  ASSERT_FALSE(import_file(0, kFileCsv, csv.c_str()));
  DocumentWindow* w = opened();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->view_kind, 1) << "one record at a time";
  EXPECT_EQ(shown(w, "Name"), "Ann");
  EXPECT_EQ(shown(w, "Age"), "41");
  EXPECT_EQ(shown(w, "Town"), "Leeds");
  EXPECT_EQ(w->view->file_name[0], '\0') << "saving asks for a name: the text file is never overwritten";
  EXPECT_STREQ(w->view->leaf_name, "people.csv");
  window_picture(w, "import_csv_window.png");
  // The layout lives in memory: the text file is not written to.
  std::ifstream in(csv, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "Name,Age,Town\r\nAnn,41,Leeds\r\nBob,7,York\r\n");
}

// The frames of the window's layout, in drawing order: "T:text" for a
// frame showing a text, "F:field" for one bound to a field.
std::vector<std::string> frames_of(const DocumentWindow* w) {
  std::vector<std::string> out;
  for (WindowRecord* r = w->view->first_chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      out.push_back(o->field ? "F:" + std::string(field_name(o->field)) : "T:" + std::string(o->frame->text));
  return out;
}

TEST_F(ImportDriverTest, AJnDbFileOpensShowingItsOwnForm) {
  ASSERT_FALSE(import_file(0, kFileJnDb, fixture("jndb-form.dat").c_str()));
  DocumentWindow* w = opened();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(count_of(w), 2);
  // The title row, each value frame with its label, and the label alone.
  EXPECT_EQ(frames_of(w), (std::vector<std::string>{"T:Club", "F:Name", "T:Name", "F:Age", "T:Age", "F:Score",
                                                    "T:Score", "T:Notes:"}));
  EXPECT_EQ(shown(w, "Name"), "Ann");
  EXPECT_EQ(shown(w, "Age"), "30");
  EXPECT_EQ(shown(w, "Score"), "2.5");
  for (WindowRecord* r = w->view->first_chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next) {
      if (!o->field || std::strcmp(field_name(o->field), "Age") != 0) continue;
      // Where the form puts it, centred, in desktop colour 2 on colour 7,
      // with its label as its caption.
      EXPECT_EQ(o->box[0], (100 - 8) * 400);
      EXPECT_EQ(o->box[3], -100 * 400);
      EXPECT_EQ(o->box[2] - o->box[0], 4 * 6400);
      EXPECT_EQ(o->frame->style.align, 1);
      EXPECT_EQ(o->frame->style.text_colour, desktop_palette()[2]);
      EXPECT_EQ(o->frame->style.paper_colour, desktop_palette()[7]);
      ASSERT_NE(o->partner, nullptr);
      EXPECT_EQ(o->partner->frame->text, "Age");
      EXPECT_EQ(o->partner->partner, o);
      EXPECT_EQ(o->partner->frame->style.align, 2) << "a caption ends at its frame";
    }
  // Every label shows its whole text on one line: none is narrower than
  // its text in our font, which is wider than the form's characters.
  for (WindowRecord* r = w->view->first_chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next) {
      if (o->field) continue;
      SCOPED_TRACE(o->frame->text);
      const LayoutFrame* f = o->frame;
      ASSERT_FALSE(f->lines.empty());
      EXPECT_EQ(f->line_total, 1);
      EXPECT_LE(f->lines[0].width, f->inner[2] - f->inner[0]);
    }
  window_picture(w, "import_jndb_window.png");
}

TEST_F(ImportDriverTest, AJnDbFileImportedIntoANewDatabaseKeepsItsFormAndSortOrder) {
  const std::string db = dir_.path("club.qb1");
  ImportCounts counts;
  Err e = import_into_new_database(fixture("jndb-form.dat").c_str(), kFileJnDb, db.c_str(), &counts);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(counts.records, 2);
  DocumentWindow* w = nullptr;
  ASSERT_FALSE(dbwin_open_file(-1, db.c_str(), nullptr, true, &w));
  ASSERT_FALSE(dbwin_refresh(w, kMoveFirst));
  EXPECT_EQ(frames_of(w), (std::vector<std::string>{"T:Club", "F:Name", "T:Name", "F:Age", "T:Age", "F:Score",
                                                    "T:Score", "T:Notes:"}));
  // The stored table keeps the file's keys: Age descending first.
  EXPECT_EQ(shown(w, "Name"), "Robertsons41");
  EXPECT_EQ(shown(w, "Age"), "41");
  ASSERT_FALSE(dbwin_refresh(w, kMoveNext));
  EXPECT_EQ(shown(w, "Name"), "Ann");
  EXPECT_EQ(shown(w, "Score"), "2.5");
  for (WindowRecord* r = w->view->first_chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next) {
      if (!o->field || std::strcmp(field_name(o->field), "Age") != 0) continue;
      EXPECT_EQ(o->box[0], (100 - 8) * 400);
      EXPECT_EQ(o->box[2] - o->box[0], 4 * 6400);
      EXPECT_EQ(o->frame->style.text_colour, desktop_palette()[2]);
      EXPECT_NE(o->field->flags & kFieldKey, 0u);
    }
  window_picture(w, "import_jndb_database.png");
}

TEST_F(ImportDriverTest, CharactersLatin1LacksAreCountedOnceTheWindowOpens) {
  const std::string csv = dir_.path("prices.csv");
  std::ofstream(csv, std::ios::binary) << "Item,Price\r\nTea,\xE2\x82\xAC" "3\r\nCaf\xC3\xA9,\xE2\x82\xAC" "2\r\n";
  EXPECT_STREQ(import_file(0, kFileCsv, csv.c_str()).text(), "2 characters that Latin-1 cannot hold were read as '?', changing 2 values; the first is at line 2, "
               "column 2");
  ASSERT_NE(opened(), nullptr);
  EXPECT_EQ(count_of(opened()), 2);
}

TEST_F(ImportDriverTest, MissingFileAndBrokenFile) {
  EXPECT_STREQ(import_file(0, -1, dir_.path("gone").c_str()).text(),
               ("File '" + dir_.path("gone") + "' not found").c_str());
  const std::string bad = dir_.path("bad");
  copy_file(fixture("dataking-bad.dat"), bad);
  Err e = import_file(0, kFileDataKing, bad.c_str());
  EXPECT_TRUE(std::strstr(e.text(), "Invalid DataKing file")) << e.text();
  EXPECT_EQ(opened(), nullptr);
  // PinPoint files pass the chooser by but no driver reads them.
  const std::string pinpoint = dir_.path("survey.ppf");
  std::ofstream(pinpoint, std::ios::binary) << "not read";
  EXPECT_STREQ(import_file(0, 0xC6D, pinpoint.c_str()).token(), "ErBadType");
  EXPECT_EQ(opened(), nullptr);
}

TEST_F(ImportDriverTest, KeyFileWithOneSubfileNeedsNoMenu) {
  const std::string path = dir_.path("one.key");
  copy_file(fixture("key.dat"), path);
  User user({[](WindowHandle c) {
    ASSERT_FALSE(wimp_set_icon_selected(c, 6, true));  // Key
    queue_click(c, 13, kSelect);
  }});
  EXPECT_FALSE(import_file(0, 0x789, path.c_str()));
  ASSERT_NE(opened(), nullptr);
  EXPECT_EQ(type_of(opened()), kFileKey);
  EXPECT_EQ(import_driver().chosen_subfile, -1) << "the next Key file asks again";
}

TEST_F(ImportDriverTest, KeyFileWithTwoSubfilesAsksByMenu) {
  const std::string path = dir_.path("two.key");
  copy_file(fixture("key-two.dat"), path);
  import_driver().remembered_type = kFileKey;
  import_driver().text_import_type = kFileKey;  // chosen in the file dialogue
  EXPECT_FALSE(import_file(0, kFileText, path.c_str()));
  EXPECT_EQ(opened(), nullptr) << "the menu finishes the import";
  EXPECT_TRUE(import_driver().subfile_handler);
  ASSERT_EQ(wimp_menu_select_item(1), 1);
  ASSERT_NE(opened(), nullptr);
  EXPECT_EQ(type_of(opened()), kFileKey);
  EXPECT_FALSE(import_driver().subfile_handler);
  EXPECT_EQ(import_driver().chosen_subfile, -1);
}

TEST_F(ImportDriverTest, AChoiceFromAnotherMenuClosesTheSubfileMenu) {
  const std::string path = dir_.path("two.key");
  copy_file(fixture("key-two.dat"), path);
  import_driver().text_import_type = kFileKey;
  EXPECT_FALSE(import_file(0, kFileText, path.c_str()));
  ASSERT_TRUE(import_driver().subfile_handler);
  choose_from_another_menu();
  EXPECT_EQ(opened(), nullptr) << "the other menu's choice imports nothing";
  EXPECT_FALSE(import_driver().subfile_handler);
}

// Key data given by another program arrives in the scrap file, which the
// transfer deletes once the import returns, before the user picks a
// sub-file: the data is kept until the choice is made or given up.
TEST_F(ImportDriverTest, KeyDataInTheScrapFileWaitsForTheSubfileChoice) {
  const std::string before = scrap_file_path();
  scrap_use_folder(dir_.root().c_str());
  const std::string scrap = scrap_file_path(), held = scrap + "-subfile";
  auto exists = [](const std::string& p) { return std::ifstream(p).good(); };
  import_driver().text_import_type = kFileKey;
  for (const bool choose : {true, false}) {
    copy_file(fixture("key-two.dat"), scrap);
    EXPECT_FALSE(import_file(0, kFileText, scrap.c_str()));
    ASSERT_TRUE(import_driver().subfile_handler);
    std::remove(scrap.c_str());  // the end of the transfer
    EXPECT_TRUE(exists(held));
    if (choose) {
      ASSERT_EQ(wimp_menu_select_item(1), 1);
      ASSERT_NE(opened(), nullptr);
      EXPECT_EQ(type_of(opened()), kFileKey);
      EXPECT_GT(count_of(opened()), 0);
    } else {
      // Another menu's choice gives the sub-file menu up.
      choose_from_another_menu();
      EXPECT_FALSE(import_driver().subfile_handler);
    }
    EXPECT_FALSE(exists(held)) << "kept only until the choice";
    EXPECT_TRUE(import_driver().held_copy.empty());
  }
  // A file of the user's own is read where it is.
  const std::string own = dir_.path("two.key");
  copy_file(fixture("key-two.dat"), own);
  EXPECT_FALSE(import_file(0, kFileText, own.c_str()));
  EXPECT_TRUE(import_driver().held_copy.empty());
  EXPECT_EQ(import_driver().path, own);
  EXPECT_FALSE(exists(held));
  if (!before.empty()) scrap_use_folder(before.substr(0, before.rfind('/')).c_str());
}

TEST_F(ImportDriverTest, IntoAWindowTheRecordsAreMergedIntoItsTable) {
  const std::string csv = dir_.path("more.csv"), db = dir_.path("shop.qb1");
  std::ofstream(csv, std::ios::binary) << "Name,Age\r\nCy,3\r\n";
  ASSERT_FALSE(import_into_new_database(csv.c_str(), kFileCsv, db.c_str(), nullptr));
  DocumentWindow* window = nullptr;
  ASSERT_FALSE(dbwin_open_file_ex(-1, db.c_str(), 0xC27, nullptr, 1, 1, &window));
  Err e = import_file(window->handle, kFileCsv, csv.c_str());
  EXPECT_FALSE(e) << e.text();
  EXPECT_EQ(window_count(), 1) << "no new window";
  EXPECT_EQ(count_of(window), 2) << "the record is added to the window's table";
}

// Characters Latin-1 lacks in a file merged into a window's table are told
// in a box before any record is stored; a file without them shows none.
TEST_F(ImportDriverTest, IntoAWindowCharactersLatin1LacksAreToldBeforeTheMerge) {
  const std::string db = dir_.path("shop.qb1"), first = dir_.path("first.csv");
  std::ofstream(first, std::ios::binary) << "Name,Age\r\nCy,3\r\n";
  ASSERT_FALSE(import_into_new_database(first.c_str(), kFileCsv, db.c_str(), nullptr));
  DocumentWindow* window = nullptr;
  ASSERT_FALSE(dbwin_open_file_ex(-1, db.c_str(), 0xC27, nullptr, 1, 1, &window));
  const struct {
    const char* leaf;
    const char* bytes;
    const char* box;  // "" none
    int count;        // the window's records after the merge
  } cases[] = {
      {"plain.csv", "Name,Age\r\nZo\xC3\xAB,4\r\n", "", 2},
      {"euro.csv", "Name,Age\r\nD\xE2\x82\xAC,5\r\nEd,6\r\n\xE2\x80\x9C" "F\xE2\x80\x9D,7\r\n",
       "3 characters that Latin-1 cannot hold were read as '?', changing 2 values; the first is at line 2, column 1", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leaf);
    const std::string csv = dir_.path(c.leaf);
    std::ofstream(csv, std::ios::binary) << c.bytes;
    const int before = count_of(window);
    std::vector<std::string> shown;
    std::vector<int> counts_then;
    const ErrorBoxHook old = set_error_box_hook([&](const std::string& text) {
      shown.push_back(text);
      counts_then.push_back(count_of(window));
    });
    Err e = import_file(window->handle, kFileCsv, csv.c_str());
    set_error_box_hook(old);
    EXPECT_FALSE(e) << e.text();
    EXPECT_EQ(shown, *c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
    EXPECT_EQ(counts_then, *c.box ? std::vector<int>{before} : std::vector<int>{}) << "told before the merge";
    EXPECT_EQ(count_of(window), c.count);
  }
}

// A new database not yet saved has no file name, but its handle keeps its
// file: the records go into the table it shows.  A foreign file shown in a
// window is read-only and takes none.
TEST_F(ImportDriverTest, IntoAWindowWithoutAFileNameOrOnAForeignFile) {
  const std::string csv = dir_.path("more.csv"), db = dir_.path("shop.qb1");
  std::ofstream(csv, std::ios::binary) << "Name,Age\r\nCy,3\r\nDi,4\r\n";
  ASSERT_FALSE(import_into_new_database(csv.c_str(), kFileCsv, db.c_str(), nullptr));
  // Opened as a template would be: the window keeps no file name.
  DocumentWindow* window = nullptr;
  ASSERT_FALSE(dbwin_open_file_ex(1, db.c_str(), 0xC27, nullptr, 1, 1, &window));
  window->view->file_name[0] = '\0';
  ASSERT_EQ(count_of(window), 2);
  Err e = import_file(window->handle, kFileCsv, csv.c_str());
  EXPECT_FALSE(e) << e.text();
  EXPECT_EQ(window_count(), 1) << "no new window";
  EXPECT_EQ(count_of(window), 4) << "the records are added to the window's table";
  ASSERT_FALSE(dbwin_close(window, Err()));

  DocumentWindow* foreign = nullptr;
  ASSERT_FALSE(import_file(0, kFileCsv, csv.c_str()));
  foreign = opened();
  ASSERT_NE(foreign, nullptr);
  ASSERT_EQ(count_of(foreign), 2);
  e = import_file(foreign->handle, kFileCsv, csv.c_str());
  EXPECT_STREQ(e.token(), "BadMrg2") << e.text();
  EXPECT_EQ(count_of(foreign), 2);
  std::ifstream in(csv, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "Name,Age\r\nCy,3\r\nDi,4\r\n") << "the foreign file is unchanged";
}

}  // namespace

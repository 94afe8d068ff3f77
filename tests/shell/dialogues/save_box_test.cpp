// The save boxes and keys of an open database window: the data's save on a
// named window writes at once, the scale keys set the window's zoom, menus
// open by number, the number-format window writes the selected fields.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "fields/field_desc.h"
#include "host/services/upcalls.h"
#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_modes.h"
#include "layouts/designer/designer_move.h"
#include "layouts/designer/designer_select.h"
#include "layouts/designer/layout_grid.h"
#include "net/server/event_log.h"
#include "layouts/model/layout_object.h"
#include "shell/dialogues/number_format.h"
#include "shell/dialogues/number_format_window.h"
#include "desktop/core/menus.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "platform/modal_run.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "shell/menus/appmenu.h"
#include "shell/menus/command_names.h"
#include "shell/menus/menu_driver.h"
#include "shell/menus/menu_buffers.h"
#include "shell/menus/menu_keys.h"
#include "shell/menus/menu_numbers.h"
#include "shell/documents/quillbase_doc.h"
#include "shell/dialogues/save_box.h"
#include "shell/dialogues/save_box_fields.h"
#include "shell/menus/menu_popup.h"
#include "desktop/core/dynamic_menu.h"
#include <QApplication>
#include "shell/dialogues/save_types.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

class MenuPassSaveBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    if (!template_named("SaveBox2")) {
      ASSERT_TRUE(templates_load_all(1).ok());
    }
    const std::string csv = dir_.path("people.csv");
    std::ofstream(csv) << "Name,Town\nAnn,Leeds\nBob,York\n";
    path_ = dir_.path("People.qb1");
    const ToolRun made = run_tool(std::string(QB_QBTOOL) + " import " + csv + " " + path_ + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
    ASSERT_TRUE(quillbase_doc_open(path_.c_str(), -1).ok());
    w_ = dbwin_first();
    ASSERT_NE(w_, nullptr);
  }
  void TearDown() override {
    // No menu may stay waiting to open in a later test.
    menu_open_reset();
    set_modal_script(nullptr);
    for (int guard = 0; dbwin_first() && guard < 16; ++guard) {
      if (QuillbaseDoc* doc = quillbase_doc_of(dbwin_first())) quillbase_doc_close(doc, false).ignore();
      else dbwin_close(dbwin_first(), Err()).ignore();
    }
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    window_delete_all();
  }
  TestDir dir_{"save_boxes"};
  std::string path_;
  DocumentWindow* w_ = nullptr;
};

TEST_F(MenuPassSaveBoxes, SavingTheDataOfANamedWindowAsksNothing) {
  static int dialogues;
  dialogues = 0;
  set_modal_script([](ModalSession& session) {
    ++dialogues;
    session.cancel();
  });
  const Err e = appmenu_run_by_name(w_, "SaveData");
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(dialogues, 0);
  EXPECT_TRUE(std::filesystem::exists(path_));
}

TEST_F(MenuPassSaveBoxes, ScaleKeysSetTheZoom) {
  const struct {
    int32_t key, zoom;
  } steps[] = {{kKeyShiftF1, 10}, {kKeyShiftF9, 90}, {kKeyShiftF10, 100}, {kKeyShiftF11, 50}};
  for (const auto& s : steps) {
    int claimed = 0;
    ASSERT_TRUE(dbwin_menu_keys(w_, s.key, &claimed).ok());
    EXPECT_EQ(claimed, 1);
    EXPECT_EQ(w_->zoom, s.zoom);
  }
  EXPECT_STREQ(wimp_window_title_text(w_->handle), "People at 50%");
  int claimed = 0;
  ASSERT_TRUE(dbwin_menu_keys(w_, 'x', &claimed).ok());
  EXPECT_EQ(claimed, 0);
}

TEST(MenuPassNumbers, EntriesByNumber) {
  const struct {
    int32_t number;
    const char* name;
  } cases[] = {{0, "IconMenu"}, {2, "Goto"}, {7, "Fields"}, {8, "Layouts"}, {19, "Queries"}, {20, "Queries"},
               {27, "Effect"}, {28, "JnStats"}, {int32_t(kMenuDirectCommand) | 3, "Item2"},
               {23, nullptr}, {24, nullptr}, {29, nullptr}, {-1, nullptr}};
  for (const auto& c : cases)
    EXPECT_EQ(menu_number_entry(c.number), c.name ? command_name_find(c.name) : -1) << c.number;
}

TEST_F(MenuPassSaveBoxes, MenusOpenByNumberAtTheClick) {
  if (menu_entry_count() == 0) {
    ASSERT_TRUE(menus_load("Menus", command_names).ok());
  }
  set_modal_script([](ModalSession& session) { session.cancel(); });
  // A menu without content opens nothing; the flag byte is kept.
  const Err none = menu_open_numbered(w_, int32_t(kMenuDirectCommand) | 23, 10, 20);
  EXPECT_TRUE(none.is_status());
  EXPECT_EQ(menu_number_flags(), kMenuDirectCommand);
  const Err window_menu = menu_open_numbered(w_, 8, 300, 400);
  EXPECT_FALSE(window_menu.is_error()) << window_menu.text();
  const Err e = menu_open_numbered(w_, 2, 300, 400);
  EXPECT_FALSE(e.is_error()) << e.text();
  EXPECT_EQ(menu_number_flags(), 0u);
  const MenuDriverState& s = menu_driver_state();
  EXPECT_EQ(s.entry, command_name_find("Goto"));
  EXPECT_EQ(s.owner, w_);
  EXPECT_EQ(s.x, 236);
  EXPECT_EQ(s.y, 412);
  EXPECT_FALSE(s.icon_bar);
  EXPECT_STREQ(menu_buffer(MenuBuffer::kRecord), "1");  // opened on the current record
}

TEST_F(MenuPassSaveBoxes, TheNumberFormatWindowWritesTheSelectedFields) {
  ASSERT_TRUE(dbwin_switch_show(w_, 0).ok());
  ASSERT_TRUE(dbwin_is_window(w_));
  WindowRecord* chain = w_->view->first_chain;
  ASSERT_NE(chain, nullptr);
  ASSERT_TRUE(layout_set_selection(chain, 1, 1).ok());
  std::vector<FieldDesc*> fields;
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if (layout_object_is_selected(o) && o->field) fields.push_back(o->field);
  ASSERT_FALSE(fields.empty());

  SubmenuRecord record;
  const int32_t path[1] = {-1};
  auto click = [](int32_t buttons, int32_t icon) {
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[3] = buttons;
    e.word[5] = icon;
    int claimed = 0;
    EXPECT_TRUE(numfmt_event(&e, nullptr, &claimed).ok());
  };
  // Cancel: nothing changes.
  ASSERT_TRUE(numfmt_open(const_cast<char*>("FTreal"), path, w_, &record).ok());
  click(4, kNumFmtRedBrackets);
  click(1, kNumFmtCancel);
  for (FieldDesc* f : fields) EXPECT_EQ(field_base_field(f)->format.flags, 0u);
  // The names and towns stored are no numbers: OK asks before they go, and
  // No leaves the fields as they were.
  std::string question;
  int answer = 1;
  const QuestionBoxHook before = set_question_box_hook([&](const std::string& text, const std::vector<std::string>&) {
    question = text;
    return answer;
  });
  ASSERT_TRUE(numfmt_open(const_cast<char*>("FTreal"), path, w_, &record).ok());
  click(4, kNumFmtRedBrackets);
  click(1, kNumFmtOk);
  EXPECT_NE(question.find("lost: 4."), std::string::npos) << question;
  for (FieldDesc* f : fields) {
    EXPECT_EQ(field_base_field(f)->type, kTypeText);
    EXPECT_EQ(field_base_field(f)->format.flags, 0u);
  }
  // OK and Yes: every selected field becomes a Real in red brackets with 2
  // places.
  answer = 0;
  question.clear();
  ASSERT_TRUE(numfmt_open(const_cast<char*>("FTreal"), path, w_, &record).ok());
  click(4, kNumFmtRedBrackets);
  click(4, kNumFmtPlacesOption);
  click(1, kNumFmtOk);
  set_question_box_hook(before);
  EXPECT_NE(question.find("lost: 4."), std::string::npos) << question;
  EXPECT_EQ(numfmt_window(), 0);
  for (FieldDesc* f : fields) {
    const FieldDesc* b = field_base_field(f);
    EXPECT_EQ(b->type, kTypeReal);
    EXPECT_EQ(b->format.flags, kFormatFixedPlaces | kFormatBrackets | kFormatRed);
    EXPECT_EQ(b->format.places, 2);
  }
}

// The report (formatted as its layout places the records, not a column
// listing) and the server log save as text through the Save box.
TEST_F(MenuPassSaveBoxes, TheReportAndTheServerLogSaveAsText) {
  event_log_info("Served People.qb1");
  const struct {
    const char* entry;
    const char* proposed;
    const char* leaf;
    std::vector<std::string> texts;  // each contained in the file
    std::vector<std::string> absent;
  } cases[] = {
      {"SaveRprt", "Report.txt", "report.txt", {"Ann", "Leeds", "Bob", "York"}, {"----"}},
      {"SvrLogSv", "ServerLog.txt", "log.txt", {"Information: Served People.qb1"}, {}},
  };
  for (const auto& c : cases) {
    static std::string proposed, target;
    proposed.clear();
    target = dir_.path(c.leaf);
    set_modal_script([](ModalSession& session) {
      ASSERT_EQ(session.kind(), ModalKind::kFileDialogue);
      proposed = session.file_name();
      session.set_file_name(target);
      session.accept();
    });
    const Err e = appmenu_save_box(w_, c.entry, false);
    ASSERT_TRUE(e.ok()) << c.entry << ": " << e.text();
    EXPECT_NE(proposed.find(c.proposed), std::string::npos) << c.entry << ": " << proposed;
    std::ifstream in(target);
    std::string text;
    for (std::string line; std::getline(in, line);) text += line + "\n";
    for (const std::string& want : c.texts) EXPECT_NE(text.find(want), std::string::npos) << c.entry << ": " << want << "\n" << text;
    for (const std::string& not_there : c.absent)
      EXPECT_EQ(text.find(not_there), std::string::npos) << c.entry << ": " << not_there << "\n" << text;
  }
}

// The keys of the views: F5 to layout design and back, Ctrl-R snapping to
// frames and F10 the grid while designing, Ctrl-F4 a second window on the
// file, F7 only in record views.
int32_t g_grid[kGridWords];
int32_t* test_grid(WindowRecord*) { return g_grid; }

TEST_F(MenuPassSaveBoxes, TheViewKeys) {
  set_modal_script([](ModalSession& session) { session.cancel(); });
  int claimed = 0;
  ASSERT_TRUE(dbwin_menu_keys(w_, kKeyF5, &claimed).ok());
  EXPECT_EQ(claimed, 1);
  ASSERT_EQ(w_->view_kind, 0);
  // Ctrl-R: the layout's head record snaps to frames, then no more.
  const LayoutEntry* entry = view_current_layout(w_->view);
  ASSERT_NE(entry, nullptr);
  WindowRecord* head = layout_object_record(static_cast<WindowRecord*>(entry->chain ? entry->chain : w_->view->first_chain));
  ASSERT_NE(head, nullptr);
  const uint32_t snapping = head->flags & kWinSnapFrames;
  for (int i = 0; i < 2; ++i) {
    claimed = 0;
    ASSERT_TRUE(dbwin_menu_keys(w_, kKeyCtrlR, &claimed).ok());
    EXPECT_EQ(claimed, 1);
    EXPECT_EQ(head->flags & kWinSnapFrames, i == 0 ? (snapping ^ kWinSnapFrames) : snapping);
  }
  // Ctrl-F places background frames; "InsFrame" goes back to the pointer.
  EXPECT_FALSE(menu_key_placing_frames(dbwin_flags(head)));
  ASSERT_TRUE(dbwin_menu_keys(w_, kKeyCtrlF, &claimed).ok());
  EXPECT_TRUE(menu_key_placing_frames(dbwin_flags(head)));
  ASSERT_TRUE(appmenu_run_by_name(w_, "InsFrame").ok());
  EXPECT_FALSE(menu_key_placing_frames(dbwin_flags(head)));
  // F10: the grid shows, then hides.
  grid_init(g_grid, nullptr);
  layout_set_grid_lookup(test_grid);
  if (menu_entry_count() == 0) {
    ASSERT_TRUE(menus_load("Menus", command_names).ok());
  }
  for (int32_t shown : {1, 0}) {
    ASSERT_TRUE(dbwin_menu_keys(w_, kKeyF10, &claimed).ok());
    EXPECT_EQ(g_grid[kGridShow], shown);
    // "Grid" is ticked while it shows.
    int32_t entry = command_name_find("LayoMenu");
    ASSERT_TRUE(appmenu_update(&entry, w_).ok());
    int tick = -1, shade = -1;
    menu_getflags(command_name_find("Grid"), &tick, &shade);
    EXPECT_EQ(tick, shown);
  }
  layout_set_grid_lookup(nullptr);
  // F7 is no design key.
  claimed = 0;
  ASSERT_TRUE(dbwin_menu_keys(w_, kKeyF7, &claimed).ok());
  EXPECT_EQ(claimed, 0);
  // F5 again: back to the records.
  ASSERT_TRUE(dbwin_menu_keys(w_, kKeyF5, &claimed).ok());
  ASSERT_TRUE(dbwin_is_window(w_));
  EXPECT_NE(w_->view_kind, 0);
  // Ctrl-R and F10 mean nothing here.
  claimed = 0;
  ASSERT_TRUE(dbwin_menu_keys(w_, kKeyCtrlR, &claimed).ok());
  EXPECT_EQ(claimed, 0);
  // Ctrl-F4: another window on the same file.
  auto count = [] {
    int n = 0;
    for (DocumentWindow* d = dbwin_first(); d; d = d->next) ++n;
    return n;
  };
  const int before = count();
  ASSERT_TRUE(dbwin_menu_keys(w_, kKeyCtrlF4, &claimed).ok());
  EXPECT_EQ(claimed, 1);
  EXPECT_EQ(count(), before + 1);
}

// A help request over the open menu names the item under the pointer.
TEST_F(MenuPassSaveBoxes, HelpOverTheOpenMenuNamesItsItem) {
  if (menu_entry_count() == 0) {
    ASSERT_TRUE(menus_load("Menus", command_names).ok());
  }
  const int32_t first[2] = {0, -1};
  EXPECT_EQ(menu_help_request(first), "");  // no menu open
  ASSERT_FALSE(menu_open_numbered(w_, 2, 300, 400).is_error());
  EXPECT_EQ(menu_help_request(first), "hmGotoW");
  const int32_t none[1] = {-1};
  EXPECT_EQ(menu_help_request(none), "");
  EXPECT_EQ(menu_help_token("Fields", nullptr, "FldAdd"), "hmfmenu");
  EXPECT_EQ(menu_help_token("FDsave", "SaveCSV", "Name"), "hsaveM");
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// The CSV box is the program's own: Fields pops up the table's fields,
// ticked while exported; a choice drops a field from the file; Headings
// is kept; Save asks the file dialogue and a written file closes the box.
TEST_F(MenuPassSaveBoxes, TheCsvBoxChoosesTheFieldsAndTheHeadings) {
  const bool headings = save_box_headings();
  save_box_set_headings(true);
  ASSERT_TRUE(appmenu_save_box(w_, "SaveCSV", true).ok());
  const WindowHandle box = save_box_fields_window();
  ASSERT_NE(box, 0);
  EXPECT_STREQ(wimp_get_icon_text(box, kSaveBoxName), "CSV.txt");
  EXPECT_TRUE(wimp_icon_is_selected(box, kSaveBoxHeadings));
  auto event = [box](int32_t reason, int32_t buttons, int32_t icon, int32_t key = 0) {
    WimpEvent e;
    e.word[0] = reason;
    e.word[1] = 0;
    e.word[3] = buttons;
    e.word[4] = box;
    e.word[5] = icon;
    e.word[7] = key;
    int claimed = 0;
    EXPECT_TRUE(save_box_fields_event(&e, nullptr, &claimed).ok());
    return claimed;
  };
  // The fields, all ticked; choosing Name unticks it and the menu stays.
  EXPECT_EQ(event(wimp::kMouseClick, 2, kSaveBoxFields), 1);
  ASSERT_NE(save_box_fields_menu(), nullptr);
  const std::vector<FieldDesc*> fields = save_box_export_fields(w_);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_STREQ(field_name(fields[0]), "Name");
  EXPECT_TRUE(save_box_field_exported(fields[0]) && save_box_field_exported(fields[1]));
  ASSERT_TRUE(save_box_fields_choose(0).ok());
  EXPECT_FALSE(save_box_field_exported(fields[0]));
  EXPECT_TRUE(save_box_field_exported(fields[1]));
  ASSERT_NE(save_box_fields_menu(), nullptr);
  EXPECT_TRUE(menu_popup_image(menu_block_word(save_box_fields_menu()),
                               (std::string(QB_TEST_TMP) + "/shell_save_box_fields_menu.png").c_str()));
  ASSERT_TRUE(save_box_fields_choose(-1).ok());  // a click outside the items closes the menu
  EXPECT_EQ(save_box_fields_menu(), nullptr);
  // Headings off, kept for the next box.
  EXPECT_EQ(event(wimp::kMouseClick, 4, kSaveBoxHeadings), 1);
  EXPECT_FALSE(save_box_headings());
  EXPECT_FALSE(wimp_icon_is_selected(box, kSaveBoxHeadings));
  QApplication::processEvents();
  if (HostWindow* host = window_host(box)) {
    EXPECT_TRUE(host->save_image((std::string(QB_TEST_TMP) + "/shell_save_box_csv.png").c_str()));
  }
  // A cancelled dialogue leaves the box; a file written closes it.
  set_modal_script([](ModalSession& session) { session.cancel(); });
  EXPECT_EQ(event(wimp::kMouseClick, 4, kSaveBoxSave), 1);
  EXPECT_EQ(save_box_fields_window(), box);
  static std::string target;
  target = dir_.path("people.csv.out");
  set_modal_script([](ModalSession& session) {
    session.set_file_name(target);
    session.accept();
  });
  EXPECT_EQ(event(wimp::kKeyPressed, 0, kSaveBoxName, 13), 1);
  EXPECT_EQ(save_box_fields_window(), 0);
  std::ifstream in(target);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find('\r')));
  EXPECT_EQ(lines, (std::vector<std::string>{"\"Leeds\"", "\"York\""}));
  // The next box shows Headings as it was left; closing its owner closes it.
  ASSERT_TRUE(appmenu_save_box(w_, "SaveTSV", true).ok());
  EXPECT_FALSE(wimp_icon_is_selected(save_box_fields_window(), kSaveBoxHeadings));
  EXPECT_EQ(event(wimp::kCloseWindow, 0, 0), 1);
  EXPECT_EQ(save_box_fields_window(), 0);
  save_box_set_headings(headings);
}

}  // namespace QB_FILE_NS

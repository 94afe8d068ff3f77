// A graph page's frames through files (Import into frame, Export from
// frame, each behind its file dialogue), a graph without a window printed
// from its page, and the graph part's icon on the icon bar with its menu
// and program information.  Pictures: shell_graph_file_menu.png,
// shell_graph_iconbar_menu.png, shell_graph_proginfo.png,
// shell_graph_print_windowless-1.png, shell_graph_imported_frame.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dbwindows/views/layout_window_redraw.h"
#include "dbwindows/views/window_chain.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menu_changes.h"
#include "desktop/core/menus.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/message_box.h"
#include "graphs/graph_dialogues.h"
#include "graphs/graph_effects.h"
#include "graphs/graph_file.h"
#include "graphs/graph_frame_io.h"
#include "graphs/graph_frames.h"
#include "graphs/graph_iconbar.h"
#include "graphs/graph_layout.h"
#include "graphs/graph_list.h"
#include "graphs/graph_window.h"
#include "host/text/messages.h"
#include "host/services/profile.h"
#include "layouts/designer/designer_select.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "platform/clock.h"
#include "platform/host_window.h"
#include "platform/modal_run.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "shell/app/child_frames.h"
#include "shell/menus/command_names.h"
#include "shell/app/graph_frames.h"
#include "shell/menus/graph_menu_driver.h"
#include "shell/printing/graph_print.h"
#include "shell/printing/layout_print.h"
#include "shell/app/main_frame.h"
#include "shell/menus/menu_driver.h"
#include "shell/menus/menu_popup.h"
#include "shell/printing/page_size.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

// Answers the question box on the next idle turn by clicking an icon.
int32_t g_answer_icon = -1;
int g_questions = 0;
Err answer_when_idle(void*, uint32_t* due) {
  *due = clock_tick_ms() + 1000000;
  if (g_answer_icon >= 0 && dbox_window()) {
    ++g_questions;
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[3] = 4;
    e.word[4] = dbox_window();
    e.word[5] = g_answer_icon;
    g_answer_icon = -1;
    wimp_dispatch_event(&e);
  }
  return Err();
}

class GraphFrameFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    wimp_queue_reset();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    profile_set_path(dir_.path("profile.ini"));
    ASSERT_TRUE(graph_start().ok());
    if (!template_find_block("toolboxgr")) { ASSERT_FALSE(template_store_load("TemplGr3D")); }
    graph_window_reset_places();
    dbwin_install_hooks();
    dbwin_install_layout_pointer();
    frame_ = new MainFrame();
    ASSERT_TRUE(frame_->create());
    frame_->resize(1000, 700);
    frame_->show();
    shell_install_graph_frames();
    ASSERT_TRUE(menus_load("Menus", command_names).ok());
  }
  void TearDown() override {
    set_modal_script(nullptr);
    graph_dialogue_close();
    EXPECT_FALSE(graph_close_all());
    graph_frame_calls() = GraphFrameCalls();
    menus_free_all();
    wind_free_all();
    window_delete_all();
    wimp_queue_reset();
    delete frame_;
  }
  std::string shops(const char* leaf) {
    const std::string path = dir_.path(leaf);
    std::ofstream(path) << "##GraphType Bar\n##GraphStyle Flat KeyVertical YSum\n##XAxis \"Month\"\n"
                           "##YAxis \"Sales\"\n##DataTreatment Column\n"
                           "##ColumnLabels \"Month\",\"Sales\"\n##DataSet \"Shops\"\n"
                           "\"Jan\",10.5\n\"Feb\",7\n\"Mar\",12\n";
    return path;
  }
  static LayoutObject* item_frame(Graph* g, int item) {
    for (LayoutObject* o = g->layout->objects; o; o = o->next)
      if (o->style_number == kGraphStyleBase + item) return o;
    return nullptr;
  }
  static std::string flags(const char* name) {
    int tick = 0, shade = 0;
    menu_getflags(command_name_find(name), &tick, &shade);
    return std::string(tick ? "t" : "-") + (shade ? "s" : "-");
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  TestDir dir_{"graph_frame_files"};
  MainFrame* frame_ = nullptr;
};

// Files as a frame takes them: text converted, pictures as they are, any
// other type refused.
TEST_F(GraphFrameFiles, FilesBecomeFrameValuesByTheirType) {
  const struct {
    int32_t type;
    std::string file;
    int32_t value_type;  // -1: refused
    std::string value;
  } cases[] = {
      {0xFFF, "Sales \xC3\xA9t\xC3\xA9\r\nline 2\rline 3\n", 0xFFF, "Sales \xE9t\xE9\nline 2\nline 3\n"},
      {0xFFF, "caf\xE9", 0xFFF, "caf\xE9"},                         // not UTF-8: Latin-1
      {0xFFF, std::string("a\x01" "b\tc\0d", 7), 0xFFF, "a b c d"},  // no live codes
      {0xDFE, "1,2\r\n", 0xFFF, "1,2\n"},
      {0xAFF, "Draw....", 0xAFF, "Draw...."},
      {0x69C, "BM..", 0x69C, "BM.."},
      {0x1666D65, "\x01...", 0x1666D65, "\x01..."},
      {0xC27, "database", -1, ""},
      {0xFE4, "data", -1, ""},
  };
  for (const auto& c : cases) {
    int32_t type = 0;
    std::string value;
    const std::vector<uint8_t> file(c.file.begin(), c.file.end());
    const Err e = graph_frame_value_of(c.type, file, &type, &value);
    if (c.value_type < 0) {
      EXPECT_TRUE(e.is_error()) << std::hex << c.type;
      EXPECT_STREQ(e.token(), "GrFrType");
      continue;
    }
    ASSERT_FALSE(e) << std::hex << c.type;
    EXPECT_EQ(type, c.value_type);
    EXPECT_EQ(value, c.value) << std::hex << c.type;
  }
}

// Contents written by the filter chosen: text with CR LF in UTF-8, pictures
// as they are or as the three metafiles.
TEST_F(GraphFrameFiles, ContentsAreWrittenInTheFormOfTheFilterChosen) {
  std::vector<uint8_t> out;
  int32_t type = 0;
  ASSERT_FALSE(graph_frame_export_bytes(0xFFF, "Caf\xE9\r\nTwo\n", 1, &out, &type));
  EXPECT_EQ(std::string(out.begin(), out.end()), "Caf\xC3\xA9\r\nTwo\r\n");
  EXPECT_EQ(type, 0xFFF);
  ASSERT_FALSE(graph_frame_export_bytes(0xFFF, "as\nis", 2, &out, &type));
  EXPECT_EQ(std::string(out.begin(), out.end()), "as\nis");

  // A drawn chart: as it is, then Windows, placeable and enhanced metafiles.
  Graph* g = nullptr;
  ASSERT_FALSE(graph_open_file(shops("draw.gr1").c_str(), &g));
  ASSERT_FALSE(g->chart.empty());
  const std::string draw(g->chart.begin(), g->chart.end());
  ASSERT_FALSE(graph_frame_export_bytes(0xAFF, draw, 1, &out, &type));
  EXPECT_EQ(std::string(out.begin(), out.end()), draw);
  EXPECT_EQ(type, 0xAFF);
  const struct {
    int index;
    std::vector<uint8_t> start;
  } metafiles[] = {{2, {0x01, 0x00, 0x09, 0x00}}, {3, {0xD7, 0xCD, 0xC6, 0x9A}}, {4, {0x01, 0x00, 0x00, 0x00}}};
  for (const auto& m : metafiles) {
    ASSERT_FALSE(graph_frame_export_bytes(0xAFF, draw, m.index, &out, &type)) << m.index;
    ASSERT_GT(out.size(), 64u) << m.index;
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), m.start) << m.index;
    EXPECT_EQ(type, 0xFE4);
  }
  // An enhanced metafile back to a Windows one keeps drawing.
  std::vector<uint8_t> emf;
  ASSERT_FALSE(graph_frame_export_bytes(0xAFF, draw, 4, &emf, &type));
  ASSERT_FALSE(graph_frame_export_bytes(0x1666D65, std::string(emf.begin(), emf.end()), 2, &out, &type));
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), (std::vector<uint8_t>{0x01, 0x00, 0x09, 0x00}));
}

// File > Import into frame and Export from frame on the selected title,
// each through its file dialogue; shaded with nothing selected.
TEST_F(GraphFrameFiles, TheFileMenuImportsIntoAndExportsFromTheSelectedFrame) {
  Graph* g = nullptr;
  ASSERT_FALSE(graph_open_file(shops("menu.gr1").c_str(), &g));
  ASSERT_FALSE(graph_layout_select_all(g, false));
  graph_menu_update_all(*g);
  EXPECT_EQ(flags("ImportGR"), "-s");
  EXPECT_EQ(flags("ExportGR"), "-s");
  EXPECT_EQ(flags("GRBorder"), "-s");
  EXPECT_EQ(command_name_find("ImportGR") + 800, 993);
  EXPECT_EQ(command_name_find("ExportGR") + 800, 876);
  int runs = 0;
  set_modal_script([&runs](ModalSession&) { ++runs; });
  ASSERT_FALSE(graph_menu_choose(g, "ImportGR"));
  EXPECT_EQ(runs, 0) << "nothing selected: no dialogue";

  LayoutObject* title = item_frame(g, kTextTitle);
  ASSERT_NE(title, nullptr);
  ASSERT_FALSE(layout_object_set_flags(title, kObjSelected, kObjSelected));
  graph_menu_update_all(*g);
  EXPECT_EQ(flags("ImportGR"), "--");
  EXPECT_EQ(flags("ExportGR"), "--");
  EXPECT_EQ(flags("GRBorder"), "--");
  uint32_t block = 0;
  ASSERT_FALSE(menu_prepare(g, command_name_find("FileMenu"), &block));
  EXPECT_TRUE(menu_popup_image(block, (std::string(QB_TEST_TMP) + "/shell_graph_file_menu.png").c_str()));
  ASSERT_FALSE(menu_prepare(g, command_name_find("EffectMenu"), &block));
  EXPECT_TRUE(menu_popup_image(block, (std::string(QB_TEST_TMP) + "/shell_graph_effect_menu_border.png").c_str()));

  // Export: the title's text, written with CR LF.
  static std::string target, title_shown;
  target = dir_.path("title.txt");
  set_modal_script([](ModalSession& s) {
    ASSERT_EQ(s.kind(), ModalKind::kFileDialogue);
    title_shown = s.widget() ? s.widget()->windowTitle().toStdString() : "";
    s.set_file_name(target);
    s.accept();
  });
  ASSERT_FALSE(graph_menu_choose(g, "ExportGR"));
  EXPECT_EQ(read(target), "Shops");
  EXPECT_EQ(title_shown, "Export frame contents:");

  // Import: a two-line text file into the title; the page shows it.
  target = dir_.path("new title.txt");
  std::ofstream(target) << "Shop sales\r\n2026";
  set_modal_script([](ModalSession& s) {
    ASSERT_EQ(s.kind(), ModalKind::kFileDialogue);
    title_shown = s.widget() ? s.widget()->windowTitle().toStdString() : "";
    s.set_file_name(target);
    s.accept();
  });
  ASSERT_FALSE(graph_menu_choose(g, "ImportGR"));
  EXPECT_EQ(title_shown, "Import into frame:");
  EXPECT_EQ(title->frame->text, "Shop sales\n2026");
  EXPECT_EQ(title->frame->value_type, 0xFFF);
  EXPECT_FALSE(g->modified) << "the page is the graph's view, not its data";
  QApplication::processEvents();
  EXPECT_TRUE(window_host(g->window)->save_image(
      (std::string(QB_TEST_TMP) + "/shell_graph_imported_frame.png").c_str()));

  // Paths are Latin-1 inside: a name with an accent is found on disc.
  std::ofstream(dir_.path("caf\xC3\xA9.txt")) << "Caf\xC3\xA9s";
  std::string latin1 = dir_.path("caf\xC3\xA9.txt");
  latin1.replace(latin1.size() - 6, 2, "\xE9");
  const Err accented = graph_frame_import(g, latin1.c_str());
  ASSERT_FALSE(accented) << accented.text();
  EXPECT_EQ(title->frame->text, "Caf\xE9s");
  const std::string out = latin1.substr(0, latin1.size() - 4) + "-out.txt";
  ASSERT_FALSE(graph_frame_export(g, out.c_str(), 1));
  EXPECT_EQ(read(dir_.path("caf\xC3\xA9-out.txt")), "Caf\xC3\xA9s");
  target = dir_.path("new title.txt");
  ASSERT_FALSE(graph_frame_import(g, target.c_str()));

  // A file no frame shows changes nothing; cancelling does nothing.
  target = dir_.path("data.qb1");
  std::ofstream(target) << "not a picture";
  const Err refused = graph_frame_import(g, target.c_str());
  EXPECT_TRUE(refused.is_error());
  EXPECT_EQ(title->frame->text, "Shop sales\n2026");
  set_modal_script([](ModalSession& s) { s.cancel(); });
  ASSERT_FALSE(graph_menu_choose(g, "ImportGR"));
  EXPECT_EQ(title->frame->text, "Shop sales\n2026");

  // The chart's picture exports as a Draw file, or a placeable metafile.
  LayoutObject* chart = g->layout->objects;
  ASSERT_EQ(chart->style_number, kGraphPictureStyle);
  ASSERT_FALSE(graph_layout_select_all(g, false));
  ASSERT_FALSE(layout_object_set_flags(chart, kObjSelected, kObjSelected));
  target = dir_.path("chart.wmf");
  set_modal_script([](ModalSession& s) {
    s.select_filter(3);
    s.set_file_name(target);
    s.accept();
  });
  ASSERT_FALSE(graph_menu_choose(g, "ExportGR"));
  const std::string wmf = read(target);
  ASSERT_GT(wmf.size(), 22u);
  EXPECT_EQ(wmf.substr(0, 4), "\xD7\xCD\xC6\x9A");
}

// A graph without a window prints its page as a window would show it.
TEST_F(GraphFrameFiles, AGraphWithoutAWindowPrintsItsPage) {
  Graph* g = nullptr;
  ASSERT_FALSE(graph_new(&g, false));
  ASSERT_FALSE(graph_load_file(&g->record, shops("print.gr1").c_str()));
  ASSERT_EQ(g->layout, nullptr);
  const std::string pdf = std::string(QB_TEST_TMP) + "/shell_graph_print_windowless.pdf";
  const std::string stem = std::string(QB_TEST_TMP) + "/shell_graph_print_windowless";
  std::remove((stem + "-1.png").c_str());
  QPrinter* printer = app_printer();
  app_printer_defaults(1);
  printer_output_to_pdf(printer, pdf);
  ASSERT_FALSE(graph_print_page(g, printer));
  EXPECT_EQ(g->layout, nullptr) << "the page went with the printing";
  ASSERT_EQ(std::system(("pdftoppm -png -r 50 '" + pdf + "' '" + stem + "'").c_str()), 0);
  const QImage page(QString::fromStdString(stem + "-1.png"));
  ASSERT_FALSE(page.isNull());
  // Marks across the page: the bars, and the title above them.
  int marks = 0, top_marks = 0;
  for (int y = 0; y < page.height(); y += 2)
    for (int x = 0; x < page.width(); x += 2)
      if ((page.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
        ++marks;
        if (y < page.height() / 4) ++top_marks;
      }
  EXPECT_GT(marks, 200);
  EXPECT_GT(top_marks, 0);
  app_printer_defaults(0);
}

// The icon on the icon bar: Select a new graph, Menu its menu (Info, Quit),
// files dropped on it open as graphs unless their name is a reply word.
TEST_F(GraphFrameFiles, TheIconBarIconOpensGraphsAndItsMenu) {
  auto post = [](int32_t buttons, int32_t icon) {
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[3] = buttons;
    e.word[4] = -2;
    e.word[5] = icon;
    int claimed = 0;
    EXPECT_FALSE(graph_iconbar_handler(&e, nullptr, &claimed));
    return claimed;
  };
  EXPECT_EQ(post(4, 0), 0) << "the program's own icon is not the graphs'";
  EXPECT_EQ(graph_count(), 0);
  EXPECT_EQ(post(4, kGraphIconBarIcon), 1);
  EXPECT_EQ(graph_count(), 1);
  EXPECT_EQ(post(2, kGraphIconBarIcon), 1);
  EXPECT_EQ(menu_driver_state().entry, command_name_find("IconBar"));
  EXPECT_TRUE(menu_driver_state().icon_bar);
  uint32_t block = 0;
  ASSERT_FALSE(menu_prepare(nullptr, command_name_find("IconBar"), &block));
  EXPECT_TRUE(menu_popup_image(block, (std::string(QB_TEST_TMP) + "/shell_graph_iconbar_menu.png").c_str()));
  // The click came without a dispatch around it, so the menu still waits
  // for one to end; closed here, as the user would, it cannot open as a
  // pop-up in the middle of what follows.
  ASSERT_FALSE(wimp_create_menu(int32_t{-1}, 0, 0));

  // Info: the program information box with the version.
  ASSERT_FALSE(menu_selected(command_name_find("GRInfo"), nullptr));
  ASSERT_NE(graph_dialogue_window(), 0);
  EXPECT_STREQ(wimp_get_icon_text(graph_dialogue_window(), 3), msgs_lookup("version"));
  QApplication::processEvents();
  EXPECT_TRUE(window_host(graph_dialogue_window())
                  ->save_image((std::string(QB_TEST_TMP) + "/shell_graph_proginfo.png").c_str()));
  WimpEvent ok;
  ok.word[0] = wimp::kMouseClick;
  ok.word[3] = 4;
  ok.word[4] = graph_dialogue_window();
  ok.word[5] = 0;
  int claimed = 0;
  ASSERT_FALSE(wind_process_event(&ok, &claimed));
  EXPECT_EQ(graph_dialogue_window(), 0);

  // A file dropped on the icon: a graph; a reply word: none.
  auto drop = [](const std::string& name) {
    WimpEvent e;
    e.word[0] = wimp::kUserMessageRecorded;
    int32_t* m = e.data();
    m[0] = static_cast<int32_t>((44 + name.size() + 1 + 3) & ~size_t{3});
    m[1] = 77;  // another task
    m[2] = 5;
    m[4] = 3;   // DataLoad
    m[5] = -2;
    m[6] = kGraphIconBarIcon;
    m[9] = 64;
    m[10] = 0xC28;
    std::snprintf(reinterpret_cast<char*>(m + 11), 200, "%s", name.c_str());
    int claimed = 0;
    const Err r = graph_iconbar_handler(&e, nullptr, &claimed);
    EXPECT_FALSE(r) << r.text();
    return claimed;
  };
  EXPECT_EQ(drop(shops("dropped.gr1")), 1);
  EXPECT_EQ(graph_count(), 2);
  EXPECT_EQ(drop("-reply(1a,2b)"), 1);
  EXPECT_EQ(graph_count(), 2);
  // A graph file opened by double-click (DataOpen): a new graph; other
  // types are not the graph part's.
  auto open = [](const std::string& name, int32_t type) {
    WimpEvent e;
    e.word[0] = wimp::kUserMessageRecorded;
    int32_t* m = e.data();
    m[0] = static_cast<int32_t>((44 + name.size() + 1 + 3) & ~size_t{3});
    m[1] = 77;
    m[2] = 6;
    m[4] = 5;  // DataOpen
    m[10] = type;
    std::snprintf(reinterpret_cast<char*>(m + 11), 200, "%s", name.c_str());
    int claimed = 0;
    const Err r = graph_task_handler(&e, nullptr, &claimed);
    EXPECT_FALSE(r) << r.text();
    return claimed;
  };
  EXPECT_EQ(open(shops("opened.gr1"), 0xC28), 1);
  EXPECT_EQ(graph_count(), 3);
  EXPECT_EQ(open(shops("not_mine.csv"), 0xDFE), 0);
  EXPECT_EQ(graph_count(), 3);
  ASSERT_FALSE(graph_close(graph_at(2)));
  // A mode change refreshes the toolboxes and goes on to the others.
  WimpEvent mode;
  mode.word[0] = wimp::kUserMessage;
  mode.data()[4] = 0x400C1;
  int passed = 0;
  ASSERT_FALSE(graph_task_handler(&mode, nullptr, &passed));
  EXPECT_EQ(passed, 0);
  int shown = 0;
  for (const GraphToolboxIcon& icon : graph_at(0)->toolbox.icons) shown += icon.text[0] != '\0';
  EXPECT_GT(shown, 0);
  // Help on the icon is taken (and answered with nothing).
  WimpEvent help;
  help.word[0] = wimp::kUserMessage;
  help.data()[4] = 0x502;
  help.data()[8] = -2;
  help.data()[9] = kGraphIconBarIcon;
  claimed = 0;
  ASSERT_FALSE(graph_iconbar_handler(&help, nullptr, &claimed));
  EXPECT_EQ(claimed, 1);

  // Quit closes every graph; a modified one is asked about, and kept when
  // the answer is Cancel.
  Graph* kept = graph_at(0);
  ASSERT_FALSE(graph_set_modified(kept, nullptr, true));
  // Without its question box a modified graph stays, with the reason.
  if (!template_find_block("query_dcs")) {
    bool handled = false;
    const Err missing = graph_iconbar_select("GRQuit", &handled);
    EXPECT_STREQ(missing.token(), "ErrListTempl");
    EXPECT_EQ(graph_at(graph_count() - 1), kept) << "the newest, unmodified graph went first";
    ASSERT_FALSE(template_store_load("Template3D"));
  }
  g_answer_icon = 2;  // Cancel
  ASSERT_FALSE(wind_idle_claim(answer_when_idle, nullptr, clock_tick_ms()));
  bool handled = false;
  const Err quit = graph_iconbar_select("GRQuit", &handled);
  ASSERT_FALSE(quit) << quit.text();
  wind_idle_release(answer_when_idle, nullptr).ignore();
  EXPECT_EQ(g_questions, 1);
  EXPECT_TRUE(handled);
  EXPECT_EQ(graph_count(), 1);
  EXPECT_EQ(graph_at(0), kept);
  ASSERT_FALSE(graph_set_modified(kept, nullptr, false));
  ASSERT_FALSE(graph_iconbar_select("GRQuit", &handled));
  EXPECT_EQ(graph_count(), 0);
}

// The Text menu's font list: the map's families, each with its looks; a
// whole font sets it, a family alone keeps the selection's look.
TEST_F(GraphFrameFiles, TheFontListSetsTheSelectionsFont) {
  const std::vector<std::string> names = graph_font_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "Trinity"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Homerton.Bold"), names.end());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(graph_font_listed("Trinity.Medium"), "Trinity");
  EXPECT_EQ(graph_font_listed("Trinity.Medium.Italic"), "Trinity.Medium.Italic");

  Graph* g = nullptr;
  ASSERT_FALSE(graph_open_file(shops("fonts.gr1").c_str(), &g));
  LayoutObject* title = item_frame(g, kTextTitle);
  ASSERT_NE(title, nullptr);
  ASSERT_FALSE(graph_layout_select_all(g, false));
  ASSERT_FALSE(layout_object_set_flags(title, kObjSelected, kObjSelected));
  ASSERT_FALSE(graph_menu_open(g, "EffectMenu"));
  const uint32_t fonts = graph_font_menu_block();
  ASSERT_NE(fonts, 0u);
  EXPECT_TRUE(menu_popup_image(fonts, (std::string(QB_TEST_TMP) + "/shell_graph_font_menu.png").c_str()));
  uint32_t text_menu = 0;
  ASSERT_FALSE(menu_prepare(g, command_name_find("EffectMenu"), &text_menu));
  EXPECT_TRUE(menu_popup_image(text_menu, (std::string(QB_TEST_TMP) + "/shell_graph_text_menu_fonts.png").c_str()));
  // The families in order; find Homerton's and its Bold member.
  int homerton = -1, bold = -1;
  {
    std::vector<std::string> families;
    for (const std::string& n : names) {
      const std::string f = n.substr(0, n.find('.'));
      if (families.empty() || families.back() != f) families.push_back(f);
    }
    for (size_t i = 0; i < families.size(); ++i)
      if (families[i] == "Homerton") homerton = int(i);
    int member = 0;
    for (const std::string& n : names)
      if (n.rfind("Homerton", 0) == 0) {
        if (n == "Homerton.Bold") bold = member;
        ++member;
      }
  }
  ASSERT_GE(homerton, 0);
  ASSERT_GE(bold, 0);
  // "Font" is the sixth item of the Text menu (Key, Grid, Cut, Copy, Paste).
  const int32_t whole[] = {5, homerton, bold, -1};
  ASSERT_FALSE(menu_selected(-1, whole));
  EXPECT_EQ(g->record.text[kTextTitle].font, "Homerton.Bold");
  // Trinity alone keeps the bold look.
  int trinity = -1;
  {
    int i = -1;
    std::string last;
    for (const std::string& n : names) {
      const std::string f = n.substr(0, n.find('.'));
      if (f != last) ++i, last = f;
      if (f == "Trinity") trinity = i;
    }
  }
  ASSERT_FALSE(graph_menu_open(g, "EffectMenu"));
  const int32_t family[] = {5, trinity, -1};
  ASSERT_FALSE(menu_selected(-1, family));
  EXPECT_EQ(g->record.text[kTextTitle].font, "Trinity.Bold");
  EXPECT_TRUE(g->modified);
}

// While a graph's frame is active the bar's File menu offers the frame
// imports and exports, and its Text menu the frame style.
TEST_F(GraphFrameFiles, TheGraphBarOffersTheFrameCommands) {
  Graph* g = nullptr;
  ASSERT_FALSE(graph_open_file(shops("bar.gr1").c_str(), &g));
  auto* child = static_cast<ChildFrame*>(g->frame);
  frame_->mdi()->setActiveSubWindow(nullptr);
  frame_->mdi()->setActiveSubWindow(child);
  for (int i = 0; i < 50 && frame_->menu_resource_id() != 1190; ++i) QApplication::processEvents();
  ASSERT_EQ(frame_->menu_resource_id(), 1190);
  const struct {
    const char* title;
    std::vector<std::string> wanted;
    const char* picture;
  } menus[] = {{"&File", {"&Import into frame...", "&Export from frame..."}, "shell_graph_bar_file.png"},
               {"Te&xt", {"Frame st&yle..."}, "shell_graph_bar_text.png"}};
  for (const auto& m : menus) {
    QMenu* menu = nullptr;
    for (QAction* a : frame_->menuBar()->actions())
      if (a->text().toStdString() == m.title) menu = a->menu();
    ASSERT_NE(menu, nullptr) << m.title;
    Q_EMIT menu->aboutToShow();
    std::vector<std::string> texts;
    for (QAction* a : menu->actions()) texts.push_back(a->text().toStdString());
    for (const std::string& w : m.wanted)
      EXPECT_NE(std::find(texts.begin(), texts.end(), w), texts.end()) << m.title << ": " << w;
    menu->adjustSize();
    EXPECT_TRUE(menu->grab().save(QString::fromStdString(std::string(QB_TEST_TMP) + "/" + m.picture)));
  }

  // The bar's font list sets the selected title's font.
  LayoutObject* title = item_frame(g, kTextTitle);
  ASSERT_NE(title, nullptr);
  ASSERT_FALSE(layout_object_set_flags(title, kObjSelected, kObjSelected));
  graph_menu_update_all(*g);
  menu_changed();
  frame_->update_menu_bar(1);
  QMenu* text = nullptr;
  for (QAction* a : frame_->menuBar()->actions())
    if (a->text() == "Te&xt") text = a->menu();
  ASSERT_NE(text, nullptr);
  Q_EMIT text->aboutToShow();
  QMenu* fonts = nullptr;
  for (QAction* a : text->actions())
    if (a->text() == "&Font...") fonts = a->menu();
  ASSERT_NE(fonts, nullptr);
  Q_EMIT fonts->aboutToShow();
  QAction* bold = nullptr;
  for (QAction* a : fonts->actions())
    if (a->text().remove('&') == "Homerton" && a->menu())
      for (QAction* m : a->menu()->actions())
        if (m->text().remove('&') == "Bold") bold = m;
  ASSERT_NE(bold, nullptr);
  EXPECT_TRUE(bold->isEnabled());
  bold->trigger();
  QApplication::processEvents();
  EXPECT_EQ(g->record.text[kTextTitle].font, "Homerton.Bold");
}

}  // namespace QB_FILE_NS

// The graph toolbox: the style word's changes by icon, the drawing style's
// fix-ups, the icons' looks, and the pane beside a graph's window
// (winshots/graph_toolbox.png).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstring>
#include <string>

#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/render_hooks.h"
#include "desktop/core/menus.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "graphs/graph_axis_menu.h"
#include "graphs/graph_fields.h"
#include "graphs/graph_iconbar.h"
#include "graphs/graph_list.h"
#include "graphs/graph_toolbox.h"
#include "graphs/graph_window.h"
#include "host/base/bytes.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"

namespace QB_FILE_NS {

constexpr uint32_t kAll = 0x3FFFFF, kFlat = 0x40000;

TEST(GraphToolboxStyle, IconsStepTheirGroupsAndKeepTheOthers) {
  const struct {
    uint32_t style, allowed;
    int icon;
    uint32_t after;
    const char* what;
  } cases[] = {
      {0x2 | 0x80 | kFlat, kAll, 10, 0x2 | 0x400 | kFlat, "plain bar -> Y"},
      {0x2 | 0x400 | kFlat, kAll, 10, 0x2 | 0x80 | kFlat, "Y -> plain"},
      {0x2 | 0x100 | kFlat, kAll, 10, 0x2 | 0x200 | kFlat, "clustered -> stacked"},
      {0x2 | 0x200 | kFlat, kAll, 10, 0x2 | 0x800 | kFlat, "stacked -> Y clustered"},
      {0x2 | 0x800 | kFlat, kAll, 10, 0x2 | 0x1000 | kFlat, "Y clustered -> Y stacked"},
      {0x2 | 0x1000 | kFlat, kAll, 10, 0x2 | 0x100 | kFlat, "Y stacked -> clustered"},
      {0x1 | 0x10 | kFlat, kAll, 8, 0x1 | 0x20 | kFlat, "pie AllIn -> OneOut"},
      {0x1 | 0x40 | kFlat, kAll, 8, 0x1 | 0x10 | kFlat, "pie AllOut -> AllIn"},
      {0x4 | 0x2000 | kFlat, kAll, 9, 0x4 | 0x4000 | kFlat, "scatter -> regression"},
      {0x8 | 0x20000 | kFlat, kAll, 11, 0x8 | 0x8000 | kFlat, "line markers only -> line"},
      {0x1 | 0x10 | 0x80 | kFlat, kAll, 6, 0x2 | 0x10 | 0x80 | kFlat, "bar kind keeps pie's sub-type"},
      {0x1 | 0x10 | kFlat, kAll, 10, 0x2 | 0x10 | kFlat, "bar sub-type icon on a pie chooses bar"},
      {0x1 | 0x10 | 0x200000, kAll, 12, 0x1 | 0x10 | kFlat, "Outline -> 2D"},
      {0x1 | 0x10, kAll, 13, 0x1 | 0x10 | kFlat, "no shading -> 2D"},
      {0x1 | 0x10 | kFlat, kAll, 12, 0x1 | 0x10 | 0x80000, "2D -> 3D"},
      {0x4 | 0x2000 | kFlat, 0x4 | 0x6000 | 0x3C0000, 4, 0x4 | 0x2000 | kFlat, "pie not allowed: nothing"},
      {0x1 | kFlat, kAll, 8, kFlat, "pie with no sub-type: kind cleared"},
      {0x1 | 0x10 | kFlat, kAll, 17, 0x1 | 0x10 | kFlat, "reset leaves the style"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(toolbox_click_style(c.style, c.style & c.allowed, c.allowed, c.icon), c.after) << c.what;
  // Twice on a plain bar chart gives plain again.
  uint32_t s = 0x2 | 0x80 | kFlat;
  for (int i = 0; i < 2; ++i) s = toolbox_click_style(s, graph_drawing_style(kAll, s, s), kAll, 10);
  EXPECT_EQ(s, 0x2u | 0x80 | kFlat);
}

TEST(GraphToolboxStyle, TheDrawingStyleTakesTheLowestAllowedKindAndFixesBars) {
  const uint32_t only_scatter = 0x4 | 0x6000 | 0x3C0000;
  const struct {
    uint32_t allowed, style, previous, drawing;
    const char* what;
  } cases[] = {
      {only_scatter, 0x2000 | kFlat, 0, 0x4 | 0x2000 | kFlat, "no kind: scatter added"},
      {only_scatter, 0x1 | 0x10 | 0x2000 | kFlat, 0, 0x4 | 0x2000 | kFlat, "pie not allowed"},
      {0x3C0000, 0x1 | 0x10 | kFlat, 0, kFlat, "nothing allowed: no kind"},
      // Z chosen: plain bars not allowed.
      {0x2 | 0x1B00 | 0x3C0000, 0x2 | 0x80 | kFlat, 0, 0x2 | 0x100 | kFlat, "plain -> clustered"},
      {0x2 | 0x1B00 | 0x3C0000, 0x2 | 0x400 | kFlat, 0x400, 0x2 | 0x800 | kFlat, "Y -> Y clustered"},
      // No Z: only plain and Y bars.
      {0x2 | 0x480 | 0x3C0000, 0x2 | 0x100 | kFlat, 0, 0x2 | 0x80 | kFlat, "clustered -> plain"},
      {0x2 | 0x480 | 0x3C0000, 0x2 | 0x1000 | kFlat, 0x1000, 0x2 | 0x400 | kFlat, "Y stacked -> Y"},
      {0x2 | 0x480 | 0x3C0000, 0x2 | 0x400 | kFlat, 0, 0x2 | 0x400 | kFlat, "Y stays"},
  };
  for (const auto& c : cases) EXPECT_EQ(graph_drawing_style(c.allowed, c.style, c.previous), c.drawing) << c.what;
}

TEST(GraphToolboxStyle, SubTypesAreSetByKindAndIndex) {
  const struct {
    uint32_t style;
    int32_t kind, n;
    uint32_t after;
  } cases[] = {
      {kGraphDefaultStyle, 0, 1, (kGraphDefaultStyle & ~0x7Fu) | 0x21},
      {kGraphDefaultStyle, 1, -1, (kGraphDefaultStyle & ~0x1F8Fu) | 0x2},
      {kGraphDefaultStyle, 1, 4, (kGraphDefaultStyle & ~0x1F8Fu) | 0x2 | 0x800},
      {kGraphDefaultStyle, 2, 1, (kGraphDefaultStyle & ~0x600Fu) | 0x4 | 0x4000},
      {kGraphDefaultStyle, 2, 3, (kGraphDefaultStyle & ~0x3800Fu) | 0x8 | 0x10000},
  };
  for (const auto& c : cases) {
    uint32_t s = c.style;
    graph_style_set_subtype(&s, c.kind, c.n);
    EXPECT_EQ(s, c.after) << c.kind << " " << c.n;
  }
}

TEST(GraphToolboxLook, SpritesColoursAndShadingFollowTheDrawingStyle) {
  toolbox_init();
  ToolboxLook look;
  toolbox_look(0x1 | 0x20 | 0x80 | 0x2000 | 0x8000 | 0x100000, kAll, true, &look);
  EXPECT_STREQ(look.sprite[0], "spie27b;r2");
  EXPECT_STREQ(look.sprite[1], "sscat27a;r2");
  EXPECT_STREQ(look.sprite[2], "sbar27a;r2");
  EXPECT_STREQ(look.sprite[3], "sline27a;r2");
  EXPECT_STREQ(look.sprite[4], "sstyle27c;r2");
  EXPECT_STREQ(look.shading, "3D edged");
  EXPECT_EQ(look.kind_colour[0], 0xE7);  // pie: allowed and chosen
  EXPECT_EQ(look.kind_colour[2], 0x17);  // bar: allowed
  EXPECT_TRUE(look.draw_enabled);
  // Rectangular pixels take the half-height sprites; a kind not allowed is
  // grey and its sub-type icon shaded; no kind disables Draw.
  toolbox_look(0x1000 | 0x200000, 0x2 | 0x1B00 | 0x3C0000, false, &look);
  EXPECT_STREQ(look.sprite[2], "sbar12f;r2");
  EXPECT_STREQ(look.sprite[0], "spie12a;r2");
  EXPECT_STREQ(look.shading, "Outline");
  EXPECT_EQ(look.kind_colour[0], 0x12);
  EXPECT_TRUE(look.shaded[0]);
  EXPECT_FALSE(look.shaded[2]);
  EXPECT_FALSE(look.draw_enabled);
}

class GraphToolboxWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    ASSERT_TRUE(graph_start().ok());
    graph_window_reset_places();
  }
  void TearDown() override {
    EXPECT_FALSE(graph_close_all());
    wind_free_all();
    window_delete_all();
    wimp_queue_reset();
  }
  static void click(Graph* g, int32_t icon, int32_t buttons = 4) {
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[3] = buttons;
    e.word[4] = g->toolbox.window;
    e.word[5] = icon;
    int claimed = 0;
    EXPECT_FALSE(wind_process_event(&e, &claimed));
    EXPECT_EQ(claimed, 1);
  }
  static uint32_t flags(Graph* g, int32_t icon) {
    uint8_t block[wimp::kIconSize];
    EXPECT_FALSE(wimp_get_icon_state(g->toolbox.window, icon, block));
    return get_le32(block + wimp::kIconFlags);
  }
};

TEST_F(GraphToolboxWindow, ClicksChangeTheStyleMarkTheGraphAndSetTheIcons) {
  Graph* g = nullptr;
  const std::string path = std::string(QB_GRAPH_FIXTURES) + "/charts.gr1";
  ASSERT_FALSE(graph_open_file(path.c_str(), &g));
  ASSERT_NE(g->toolbox.window, 0);
  EXPECT_EQ(wimp::icon_count(g->toolbox.block.data()), kToolboxIcons);
  // The file's pie chart: pie chosen, Draw enabled.
  ASSERT_TRUE(g->record.drawing & kGraphPie) << std::hex << g->record.drawing;
  EXPECT_EQ(flags(g, 4) >> 24, 0xE7u);
  EXPECT_EQ(flags(g, 6) >> 24, 0x17u);
  EXPECT_STREQ(g->toolbox.valid[8], "Sspie27a;r2");
  EXPECT_STREQ(g->toolbox.texts[2], "X");
  EXPECT_STREQ(g->toolbox.texts[13], "2D");
  EXPECT_EQ(std::strstr(g->toolbox.valid[14], "pptr"), nullptr);
  EXPECT_FALSE(g->modified);

  click(g, 8);  // OneOut
  EXPECT_STREQ(g->toolbox.valid[8], "Sspie27b;r2");
  EXPECT_TRUE(g->modified);
  click(g, 6);  // bar
  EXPECT_EQ(flags(g, 6) >> 24, 0xE7u);
  EXPECT_EQ(flags(g, 4) >> 24, 0x17u);
  EXPECT_TRUE(g->record.drawing & kGraphBar);
  click(g, 13);  // 3D
  EXPECT_STREQ(g->toolbox.texts[13], "3D");
  // Adjust changes nothing; Draw draws.
  const uint32_t style = g->record.style;
  click(g, 6, 1);
  EXPECT_EQ(g->record.style, style);
  click(g, 0);
  EXPECT_FALSE(g->chart.empty());

  // The window opened through its handler shows the toolbox at its left.
  WindowState st;
  ASSERT_FALSE(wimp_get_window_state(g->window, &st));
  WimpEvent open;
  open.word[0] = wimp::kOpenWindow;
  const int32_t block[8] = {g->window, 40, 40, 40 + toolbox_width() + 1052 * g->zoom / 100, 40 + 620, 0, 0, -1};
  std::memcpy(open.data(), block, sizeof block);
  open.word[1] = g->window;
  int claimed = 0;
  ASSERT_FALSE(wind_process_event(&open, &claimed));
  QApplication::processEvents();
  HostWindow* host = window_host(g->window);
  ASSERT_NE(host, nullptr);
  const std::string shot = std::string(QB_WINSHOTS) + "/graph_toolbox.png";
  const std::string pane = std::string(QB_TEST_TMP) + "/graph_toolbox_pane.png";
  ASSERT_TRUE(host->save_image(shot.c_str()));
  HostWindow* pane_host = window_host(g->toolbox.window);
  ASSERT_NE(pane_host, nullptr);
  ASSERT_TRUE(pane_host->save_image(pane.c_str()));
  // The pane is a child widget over the window's left edge: put the two
  // pictures together as they show.
  QImage whole(QString::fromStdString(shot));
  const QImage tools(QString::fromStdString(pane));
  ASSERT_FALSE(whole.isNull());
  ASSERT_FALSE(tools.isNull());
  EXPECT_EQ(tools.width(), toolbox_width() / 2);
  {
    QPainter p(&whole);
    p.drawImage(0, 0, tools);
  }
  ASSERT_TRUE(whole.save(QString::fromStdString(shot)));
  // Reset clears the field choices: nothing is allowed, Draw looks off.
  click(g, 17);
  EXPECT_EQ(g->record.drawing & kGraphKindBits, 0u);
  EXPECT_EQ(flags(g, 0) >> 24, 0x12u);
}

// A screen whose pixels are twice as tall as they are wide (y eigen
// factor 2), over whatever screen the tests have.
int32_t (*g_square_modevar)(int32_t, int) = nullptr;
int32_t tall_pixels(int32_t mode, int n) {
  return n == 5 ? g_square_modevar(mode, 4) + 1 : g_square_modevar(mode, n);
}

void mode_changed() {
  WimpEvent e;
  e.word[0] = wimp::kUserMessage;
  int32_t* m = e.data();
  m[wimp::kMsgSize] = 20;
  m[wimp::kMsgAction] = 0x400C1;
  // To the graph part's task handler itself: an earlier test's clean-up
  // may have taken the registered one away (the part starts once a run).
  int claimed = 0;
  EXPECT_FALSE(graph_task_handler(&e, nullptr, &claimed));
  EXPECT_EQ(claimed, 0);  // left for the others too
}

TEST_F(GraphToolboxWindow, AfterAModeChangeToTallPixelsTheIconsTakeTheHalfHeightSprites) {
  Graph* g = nullptr;
  const std::string path = std::string(QB_GRAPH_FIXTURES) + "/charts.gr1";
  ASSERT_FALSE(graph_open_file(path.c_str(), &g));
  const RenderHooks square = render();
  ASSERT_EQ(square.bbc_modevar(-1, 4), square.bbc_modevar(-1, 5));
  EXPECT_STREQ(g->toolbox.valid[8], "Sspie27a;r2");
  g_square_modevar = square.bbc_modevar;
  RenderHooks tall = square;
  tall.bbc_modevar = tall_pixels;
  set_render_hooks(tall);
  mode_changed();
  EXPECT_STREQ(g->toolbox.valid[8], "Sspie12a;r2");
  // A new graph's toolbox on that screen starts with them too.
  Graph* fresh = nullptr;
  ASSERT_FALSE(graph_new(&fresh, true));
  for (int i = 0; i < kToolboxIcons; ++i) EXPECT_EQ(std::strstr(fresh->toolbox.valid[i], "27"), nullptr) << i;
  set_render_hooks(square);
  mode_changed();
  EXPECT_STREQ(g->toolbox.valid[8], "Sspie27a;r2");
}

TEST_F(GraphToolboxWindow, AToolboxTemplateWithoutEighteenIconsIsRefused) {
  uint8_t* stored = template_find_block("toolboxgr");
  ASSERT_NE(stored, nullptr);
  const uint32_t count = get_le32(stored + wimp::kIconCount);
  ASSERT_EQ(count, 18u);
  put_le32(stored + wimp::kIconCount, 17);
  Graph* g = nullptr;
  const Err e = graph_new(&g, true);
  put_le32(stored + wimp::kIconCount, count);
  ASSERT_TRUE(e.is_error());
  EXPECT_NE(std::string(e.text()).find("17"), std::string::npos) << e.text();
  EXPECT_EQ(g, nullptr);
  EXPECT_EQ(graph_count(), 0);
}

TEST_F(GraphToolboxWindow, FieldMenusFromTheToolboxChooseTheAxes) {
  Graph* g = nullptr;
  const std::string path = std::string(QB_GRAPH_FIXTURES) + "/charts.gr1";
  ASSERT_FALSE(graph_open_file(path.c_str(), &g));
  const int32_t sales = g->record.fields.size() >= 2 ? 2 : 1;
  ASSERT_TRUE(g->record.fields[sales - 1].in_y);
  EXPECT_STREQ(g->toolbox.texts[15], "Sales, Costs");
  // Select on the Y button opens the Y field menu; choosing Sales takes it
  // out of the Y set.
  click(g, 1);
  EXPECT_NE(wimp_current_menu(), 0u);
  int claimed = 0;
  wimp_menu_select_item(sales, &claimed);
  EXPECT_EQ(claimed, 1);
  EXPECT_FALSE(g->record.fields[sales - 1].in_y);
  EXPECT_STREQ(g->toolbox.texts[15], "Costs");
  EXPECT_TRUE(g->modified);
  // Menu on the X field's text opens the X menu; "<None>" clears X.
  click(g, 14, 2);
  wimp_menu_select_item(0, &claimed);
  EXPECT_EQ(g->record.x_field, 0);
  EXPECT_STREQ(g->toolbox.texts[14], "");
  // A selection after the graph has gone does nothing.
  click(g, 3);
  ASSERT_FALSE(graph_close(g));
  claimed = 0;
  wimp_menu_select_item(0, &claimed);
  EXPECT_EQ(graph_count(), 0);
}

}  // namespace

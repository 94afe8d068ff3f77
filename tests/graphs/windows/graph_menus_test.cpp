// The graph window's menu entries: ticks and shades by style words,
// style selections, the line spacing typed in, and selections acting on a
// graph in its window.
#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "host/base/bytes.h"
#include "graphs/graph_dialogues.h"
#include "graphs/graph_fields.h"
#include "graphs/graph_list.h"
#include "graphs/graph_menus.h"
#include "graphs/graph_toolbox.h"
#include "graphs/graph_window.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"

namespace QB_FILE_NS {

// An entry that graph_menu_mark does not know fails the test here, and the caller still gets a
// default mark to go on with.
GraphMenuMark mark_of(const GraphRecord& g, const char* entry) {
  GraphMenuMark m;
  EXPECT_TRUE(graph_menu_mark(g, entry, &m)) << entry;
  return m;
}

TEST(GraphMenuPass, TicksAndShadesFollowTheStyleWords) {
  GraphDefaults defaults;
  GraphRecord g(defaults);
  // A horizontal clustered bar chart, flat; pies not allowed.
  g.style = 0x2 | 0x10 | 0x800 | 0x40000;
  g.allowed = 0x2 | 0x4 | 0x8 | 0x1B00 | 0x6000 | 0x38000 | 0x3C0000;
  // Only bits that are both chosen and allowed are drawn: 0x10 is missing from allowed, so this
  // leaves 0x40802. Entries such as gtype_a, chosen but not allowed, are shaded and not ticked.
  g.drawing = g.style & g.allowed;
  const struct {
    const char* entry;
    bool tick, shade;
  } cases[] = {
      {"type_menu_a", false, true},  {"type_menu_b", true, false}, {"type_menu_c", false, false},
      {"style_menu_a", true, false}, {"style_menu_b", false, false},
      {"gtype_a", false, true},      // pie AllIn: in the style, but pies are not allowed
      {"gtype_d", false, true},      // horizontal plain: not allowed with Z
      {"gtype_e", true, false},      // horizontal clustered
      {"gtype_zh", true, false},     {"gtype_zv", false, false},
      {"gtype_g", false, false},     {"gtype_h", false, false},   // scatter allowed, not chosen
      {"gtype_k", false, false},
      {"GRGrid", false, false},      {"GRKey", true, false},
      {"Y_sum", true, false},        {"Y_average", false, false},
      {"PieNone", true, false},      {"DataBox", false, true},
      {"GroupBox", false, true},     {"Graphs", true, false},
  };
  for (const auto& c : cases) {
    const GraphMenuMark m = mark_of(g, c.entry);
    EXPECT_EQ(m.tick, c.tick) << c.entry;
    EXPECT_EQ(m.shade, c.shade) << c.entry;
  }
  GraphMenuMark m;
  EXPECT_FALSE(graph_menu_mark(g, "GRPrint", &m));
  // A sub-type of another kind than the style's is not ticked.
  g.style = 0x1 | 0x10 | 0x80 | 0x40000;
  g.allowed = 0x3FFFFF;
  g.drawing = g.style;
  EXPECT_TRUE(mark_of(g, "gtype_a").tick);
  EXPECT_FALSE(mark_of(g, "gtype_d").tick);
  g.style = g.drawing = 0x8 | 0x10000 | 0x40000;
  EXPECT_TRUE(mark_of(g, "gtype_j").tick);
  EXPECT_FALSE(mark_of(g, "gtype_i").tick);
  // Removing the single bit 0x4000 shades gtype_h alone and leaves its neighbour gtype_g
  // selectable.
  g.allowed = 0x3FFFFF & ~0x4000u;
  EXPECT_TRUE(mark_of(g, "gtype_h").shade);
  EXPECT_FALSE(mark_of(g, "gtype_g").shade);
}

// Each case runs one entry against a starting style and compares the whole word, so bits that
// should be untouched are checked too. With type_menu_d the kind goes from 0x1 to 0x8 while the
// sub-type 0x10 stays, whereas gtype_b replaces 0x10 by 0x20.
TEST(GraphMenuSelect, StyleEntriesSetTheirBits) {
  const struct {
    uint32_t style;
    const char* entry;
    uint32_t after;
  } cases[] = {
      {0x1 | 0x10 | 0x40000, "gtype_e", 0x2 | 0x10 | 0x800 | 0x40000},      // from a pie: horizontal clustered
      {kGraphDefaultStyle, "gtype_e", (kGraphDefaultStyle & ~0x1F8Du) | 0x2 | 0x100},  // plain remembered
      {0x2 | 0x100 | 0x40000, "gtype_zh", 0x2 | 0x800 | 0x40000},
      {0x2 | 0x1000 | 0x40000, "gtype_zv", 0x2 | 0x200 | 0x40000},
      {0x2 | 0x800 | 0x40000, "gtype_zh", 0x2 | 0x800 | 0x40000},           // already horizontal: kept
      {0x1 | 0x10 | 0x40000, "style_menu_d", 0x1 | 0x10 | 0x200000},
      {0x1 | 0x10 | 0x40000, "type_menu_d", 0x8 | 0x10 | 0x40000},
      {0x1 | 0x10 | 0x40000, "gtype_b", 0x1 | 0x20 | 0x40000},
      {0x1 | 0x10 | 0x40000, "gtype_h", 0x4 | 0x10 | 0x4000 | 0x40000},
      {0x1 | 0x10 | 0x40000, "gtype_k", 0x8 | 0x10 | 0x20000 | 0x40000},
  };
  for (const auto& c : cases) {
    // graph_select_style edits the word in place, so it works on a copy of the constant case.
    uint32_t s = c.style;
    EXPECT_TRUE(graph_select_style(&s, c.entry)) << c.entry;
    EXPECT_EQ(s, c.after) << c.entry;
  }
  uint32_t s = 0;
  // The grid is not part of the style word, so its entry is declined.
  EXPECT_FALSE(graph_select_style(&s, "GRGrid"));
}

// A usable number gives mode 1 and the spacing in thousandths of a point: 12 becomes 12000, and
// 5000 is held to 1200 and becomes 1200000. Text that is no finite number falls back to mode 0
// with 120. Zero and negative numbers are refused by returning false.
TEST(GraphMenuSelect, LineSpacingIsHeldToTwelveHundredPoints) {
  const struct {
    const char* text;
    bool taken;
    int32_t mode, value;
  } cases[] = {
      {"5000", true, 1, 1200000}, {"12", true, 1, 12000}, {"0.5", true, 1, 500},
      {"abc", true, 0, 120},      {"nan", true, 0, 120},  {"", true, 0, 120},
      {"0", false, 0, 0},         {"-3", false, 0, 0},    {"inf", true, 0, 120},
  };
  for (const auto& c : cases) {
    int32_t mode = 0, value = 0;
    EXPECT_EQ(graph_line_spacing(c.text, &mode, &value), c.taken) << c.text;
    // The outputs are compared only when the text was taken; for a refusal just the return value
    // matters.
    if (c.taken) {
      EXPECT_EQ(mode, c.mode) << c.text;
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// Gives each test a running application, the graph part started and its templates loaded, and
// clears away graphs, windows and queued events afterwards. The window tests share program-wide
// state, so whatever one leaves behind would be seen by the next.
class GraphMenusWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    ASSERT_TRUE(graph_start().ok());
    // The store may already hold the templates from an earlier test; finding the magnifier block
    // shows that no second load is needed.
    if (!template_find_block("magnifier")) {
      ASSERT_TRUE(template_store_load("Template3D").ok());
    }
    graph_window_reset_places();
  }
  void TearDown() override {
    // Graphs are closed first, while their windows still exist. The queue is reset last, so that
    // no event for a deleted window reaches the next test.
    EXPECT_FALSE(graph_close_all());
    wind_free_all();
    window_delete_all();
    wimp_queue_reset();
  }
};

TEST_F(GraphMenusWindow, SelectionsChangeTheGraphAndTheDefaultsForNewGraphs) {
  Graph* g = nullptr;
  const std::string path = std::string(QB_GRAPH_FIXTURES) + "/charts.gr1";
  ASSERT_FALSE(graph_open_file(path.c_str(), &g));
  // Menu selections also write to the defaults for new graphs, which outlive this test, so a copy
  // is kept and put back at the end.
  const GraphDefaults saved = graph_defaults();
  bool handled = false;
  const struct {
    const char* entry;
  } entries[] = {{"GRGrid"}, {"GRKey"}, {"PiePerc"}, {"Y_average"}, {"GroupBox"}, {"GroupBox"}, {"Scale"}, {"Scale"},
                 {"type_menu_b"}, {"gtype_e"}, {"gtype_zh"}, {"style_menu_c"}};
  // Read before the loop, because GRGrid and GRKey toggle these values and the checks compare with
  // the state before.
  const int grid = g->record.grid, key = g->record.key;
  for (const auto& c : entries) {
    ASSERT_FALSE(graph_menu_select(g, c.entry, &handled)) << c.entry;
    EXPECT_TRUE(handled) << c.entry;
    // A non-empty chart after each entry shows that the selection left a drawing behind.
    EXPECT_FALSE(g->chart.empty()) << c.entry;
  }
  EXPECT_EQ(g->record.grid, 1 - grid);
  EXPECT_EQ(graph_defaults().grid, g->record.grid);
  // The key may start with any non-zero value, so it is tested for being set, not subtracted from
  // 1 like the grid.
  EXPECT_EQ(g->record.key, key ? 0 : 1);
  EXPECT_EQ(graph_defaults().pie_labels, 2);
  EXPECT_EQ(graph_defaults().y_treatment, 2);
  EXPECT_FALSE(g->record.x_grouping.steps || g->record.x_grouping.list);
  EXPECT_EQ(g->record.automatic_limits, 1);
  EXPECT_TRUE(g->record.drawing & kGraphBar);
  // Two Y fields allow grouped bars only: horizontal clustered.
  EXPECT_EQ(g->record.drawing & 0x1F80, 0x800u) << std::hex << g->record.drawing;
  // style_menu_c has to replace the earlier shading, so the masked bits equal exactly one value.
  EXPECT_EQ(g->record.drawing & kGraphShadingBits, 0x100000u);
  EXPECT_TRUE(g->modified);
  // Printing is not dealt with by this function: it returns no error but leaves handled false.
  ASSERT_FALSE(graph_menu_select(g, "GRPrint", &handled));
  EXPECT_FALSE(handled);
  graph_defaults_edit() = saved;
}

// A click on an icon of the open box: Select (4) or Adjust (1).
void click_dialogue(int32_t icon, int32_t buttons = 4) {
  WimpEvent e;
  e.word[0] = wimp::kMouseClick;
  e.word[3] = buttons;
  e.word[4] = graph_dialogue_window();
  e.word[5] = icon;
  int claimed = 0;
  const Err err = wind_process_event(&e, &claimed);
  EXPECT_EQ(claimed, 1);
  if (err) ADD_FAILURE() << err.text();
}

bool icon_selected(int32_t icon) {
  uint8_t b[wimp::kIconSize];
  EXPECT_FALSE(wimp_get_icon_state(graph_dialogue_window(), icon, b));
  // The flags are a little-endian word inside the icon's state block, and the selected state is
  // one bit of it.
  return (get_le32(b + wimp::kIconFlags) & wimp::kIconSelected) != 0;
}

void picture(const char* leaf) {
  // Lets Qt deal with pending events first, so that waiting repaints are done before the image is
  // saved.
  QApplication::processEvents();
  HostWindow* host = window_host(graph_dialogue_window());
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(host->save_image((std::string(QB_WINSHOTS) + "/" + leaf).c_str()));
}

// Icon 3 holds the Y maximum and icon 7 the minimum, icon 8 raises the maximum, icon 1 is OK and
// icon 30 Cancel. Choosing Scale opens the box only while the limits are automatic; when they are
// fixed it makes them automatic again at once.
TEST_F(GraphMenusWindow, TheScalingBoxFixesTheLimitsAndRefusesAnUpsideDownAxis) {
  Graph* g = nullptr;
  const std::string path = std::string(QB_GRAPH_FIXTURES) + "/charts.gr1";
  ASSERT_FALSE(graph_open_file(path.c_str(), &g));
  ASSERT_EQ(g->record.automatic_limits, 1);
  bool handled = false;
  ASSERT_FALSE(graph_menu_select(g, "Scale", &handled));
  ASSERT_NE(graph_dialogue_window(), 0);
  EXPECT_FALSE(icon_selected(29));
  ASSERT_FALSE(window_set_icon_text(graph_dialogue_window(), 3, "20"));
  ASSERT_FALSE(window_set_icon_text(graph_dialogue_window(), 7, "0"));
  click_dialogue(8);  // Y maximum up by one
  EXPECT_STREQ(wimp_get_icon_text(graph_dialogue_window(), 3), "21");
  picture("graph_scaling.png");
  // OK closes the box, stores both limits and turns the automatic limits off.
  click_dialogue(1);
  EXPECT_EQ(graph_dialogue_window(), 0);
  EXPECT_EQ(g->record.axes.max_y, 21);
  EXPECT_EQ(g->record.axes.min_y, 0);
  EXPECT_EQ(g->record.automatic_limits, 0);
  EXPECT_TRUE(g->modified);
  // A minimum above the maximum: "axis4", the box stays, nothing changes.
  g->record.automatic_limits = 1;
  ASSERT_FALSE(graph_menu_select(g, "Scale", &handled));
  ASSERT_FALSE(window_set_icon_text(graph_dialogue_window(), 3, "5"));
  ASSERT_FALSE(window_set_icon_text(graph_dialogue_window(), 7, "9"));
  // Sent directly because an error is expected here, which click_dialogue would report as a
  // failure.
  WimpEvent e;
  e.word[0] = wimp::kMouseClick;
  e.word[3] = 4;
  e.word[4] = graph_dialogue_window();
  e.word[5] = 1;
  int claimed = 0;
  const Err refused = wind_process_event(&e, &claimed);
  EXPECT_TRUE(refused.is_error());
  EXPECT_NE(graph_dialogue_window(), 0);
  // Still 21 from the first round: the limits are checked before any of them is stored.
  EXPECT_EQ(g->record.axes.max_y, 21);
  ASSERT_FALSE(window_set_icon_text(graph_dialogue_window(), 7, "abc"));
  // The same event can be sent again because the refused box is still open under the same window
  // handle.
  EXPECT_TRUE(wind_process_event(&e, &claimed).is_error());
  click_dialogue(30);  // Cancel
  EXPECT_EQ(graph_dialogue_window(), 0);
  // Fixed limits become automatic again without the box.
  g->record.automatic_limits = 0;
  ASSERT_FALSE(graph_menu_select(g, "Scale", &handled));
  EXPECT_EQ(g->record.automatic_limits, 1);
  EXPECT_EQ(graph_dialogue_window(), 0);
}

// The X field Age is grouped first in steps and then by a list. Icons 15 and 16 choose between the
// two, icon 17 holds the list and icon 1 is OK. As with scaling, choosing the entry while a
// grouping is set clears it without opening the box.
TEST_F(GraphMenusWindow, TheGroupingBoxGroupsXInStepsOrByAList) {
  Graph* g = nullptr;
  ASSERT_FALSE(graph_new_from_data("##ColumnLabelsRow 1\r\n\"Age\",\"Count\"\r\n3,1\r\n17,2\r\n25,4\r\n41,3\r\n", &g));
  // Drops whatever axes the new graph came with, then puts field 1, Age, on axis 0 and field 2,
  // Count, on axis 1.
  graph_axis_reset(&g->record);
  ASSERT_FALSE(graph_axis_choose(&g->record, 0, 1));
  ASSERT_FALSE(graph_axis_choose(&g->record, 1, 2));
  bool handled = false;
  ASSERT_FALSE(graph_menu_select(g, "GroupBox", &handled));
  ASSERT_NE(graph_dialogue_window(), 0);
  EXPECT_STREQ(wimp_get_icon_text(graph_dialogue_window(), 0), "Age");
  EXPECT_TRUE(icon_selected(15));
  picture("graph_histograms.png");
  // A copy, since applying the grouping replaces the graph's chart and the two are compared below.
  const std::vector<uint8_t> ungrouped = g->chart;
  // OK with the box as it opened is enough, because steps are already selected.
  click_dialogue(1);
  EXPECT_EQ(graph_dialogue_window(), 0);
  EXPECT_TRUE(g->record.x_grouping.steps);
  EXPECT_FALSE(g->chart.empty());
  EXPECT_NE(g->chart, ungrouped);  // the grouping applied is drawn
  // Chosen again, the grouping is cleared.
  ASSERT_FALSE(graph_menu_select(g, "GroupBox", &handled));
  EXPECT_FALSE(g->record.x_grouping.steps || g->record.x_grouping.list);
  // As a list; a bad list gives its error and the box stays.
  ASSERT_FALSE(graph_menu_select(g, "GroupBox", &handled));
  // Setting the state directly changes only the icon named, so one choice is cleared and the other
  // set by hand. The last argument is the mask of bits to change and the one before it their new
  // value.
  ASSERT_FALSE(wimp_set_icon_state(graph_dialogue_window(), 15, 0, wimp::kIconSelected));
  ASSERT_FALSE(wimp_set_icon_state(graph_dialogue_window(), 16, wimp::kIconSelected, wimp::kIconSelected));
  ASSERT_FALSE(window_set_icon_text(graph_dialogue_window(), 17, "zero to nine"));
  WimpEvent ok;
  ok.word[0] = wimp::kMouseClick;
  ok.word[3] = 4;
  ok.word[4] = graph_dialogue_window();
  ok.word[5] = 1;
  int claimed = 0;
  // The list is parsed before anything is stored, so a bad one leaves the box open and the record
  // without a list.
  EXPECT_TRUE(wind_process_event(&ok, &claimed).is_error());
  EXPECT_NE(graph_dialogue_window(), 0);
  EXPECT_FALSE(g->record.x_grouping.list);
  ASSERT_FALSE(window_set_icon_text(graph_dialogue_window(), 17, "0-19, 20-39, 40-59"));
  click_dialogue(1);
  EXPECT_EQ(graph_dialogue_window(), 0);
  EXPECT_TRUE(g->record.x_grouping.list);
  // Three ranges are kept as six numbers, a low and a high end for each.
  EXPECT_EQ(g->record.x_grouping.groups.size(), 6u);
}

TEST_F(GraphMenusWindow, DataTreatmentRebuildsTheFieldsAndFileInfoShowsTheGraph) {
  Graph* g = nullptr;
  const std::string path = std::string(QB_GRAPH_FIXTURES) + "/charts.gr1";
  ASSERT_FALSE(graph_open_file(path.c_str(), &g));
  bool handled = false;
  ASSERT_FALSE(graph_menu_select(g, "DataBox", &handled));
  ASSERT_NE(graph_dialogue_window(), 0);
  EXPECT_TRUE(icon_selected(1));  // by columns
  picture("graph_datatreat.png");
  // Moves the choice from columns, icon 1, to rows, icon 0; icon 3 then applies it.
  ASSERT_FALSE(wimp_set_icon_state(graph_dialogue_window(), 1, 0, wimp::kIconSelected));
  ASSERT_FALSE(wimp_set_icon_state(graph_dialogue_window(), 0, wimp::kIconSelected, wimp::kIconSelected));
  click_dialogue(3);
  EXPECT_EQ(graph_dialogue_window(), 0);
  EXPECT_EQ(g->record.data_sets[0]->treatment, 0);
  // By rows, each record (row) is a field.
  EXPECT_EQ(static_cast<int32_t>(g->record.fields.size()), g->record.data_sets[0]->rows - 1);
  EXPECT_TRUE(g->modified);

  // File information: the name, modified, the type.
  WimpEvent key;
  // A key event names its window in word[1] and carries the key code in word[7]. Here 417 opens
  // the file information box and, further down, 459 the zoom box.
  key.word[0] = wimp::kKeyPressed;
  key.word[1] = g->window;
  key.word[7] = 417;
  int claimed = 0;
  ASSERT_FALSE(wind_process_event(&key, &claimed));
  ASSERT_NE(graph_dialogue_window(), 0);
  EXPECT_EQ(std::string(wimp_get_icon_text(graph_dialogue_window(), 1)), path);
  // The graph counts as modified because of the change of data treatment above.
  EXPECT_STREQ(wimp_get_icon_text(graph_dialogue_window(), 2), "Yes");
  EXPECT_STREQ(wimp_get_icon_text(graph_dialogue_window(), 3), "Graph");
  EXPECT_NE(std::string(wimp_get_icon_text(graph_dialogue_window(), 6)), "");
  picture("graph_fileinfo.png");
  // The zoom box: the arrows step by 10, Scale sets the zoom (held to 999).
  key.word[7] = 459;
  ASSERT_FALSE(wind_process_event(&key, &claimed));
  ASSERT_NE(graph_dialogue_window(), 0);
  ASSERT_FALSE(window_set_icon_text(graph_dialogue_window(), 3, "50"));
  // Icon 1 steps up from the typed text, not from the graph's zoom, so 50 becomes 60. The graph
  // itself changes only when icon 5 is clicked.
  click_dialogue(1);
  EXPECT_STREQ(wimp_get_icon_text(graph_dialogue_window(), 3), "60");
  picture("graph_zoom.png");
  click_dialogue(5);
  EXPECT_EQ(g->zoom, 60);
  EXPECT_EQ(graph_dialogue_window(), 0);
  // The key event is still addressed to the graph's window, so sending it again reopens the zoom
  // box.
  ASSERT_FALSE(wind_process_event(&key, &claimed));
  ASSERT_FALSE(window_set_icon_text(graph_dialogue_window(), 3, "5000"));
  click_dialogue(5);
  EXPECT_EQ(g->zoom, 999);
  // The box goes with its graph.
  ASSERT_FALSE(graph_open_file(path.c_str(), &g));
  // Opened directly and left open, so that closing the graph has a box to take with it.
  ASSERT_FALSE(graph_dialogue_open(g, GraphDialogue::kFileInfo));
  ASSERT_FALSE(graph_close(g));
  EXPECT_EQ(graph_dialogue_window(), 0);
}

// The arrows of the zoom and print boxes are up/down number fields: they
// step within the limits, Adjust reverses them, and what is typed is held
// to the limits when it is read.
TEST_F(GraphMenusWindow, TheZoomAndPrintBoxesStepTheirNumbersWithinTheirLimits) {
  Graph* g = nullptr;
  const std::string path = std::string(QB_GRAPH_FIXTURES) + "/charts.gr1";
  ASSERT_FALSE(graph_open_file(path.c_str(), &g));
  // One click and the text the number must show after it. The steps of a case build on each other,
  // each starting from the number the last one left.
  struct Step {
    int32_t icon, buttons;
    const char* shown;
  };
  const struct {
    GraphDialogue box;
    int32_t number;
    const char* typed;
    std::vector<Step> steps;
  } cases[] = {
      {GraphDialogue::kZoom, 3, "995", {{1, 4, "999"}, {1, 4, "999"}, {1, 1, "989"}, {2, 4, "979"}, {2, 1, "989"}}},
      {GraphDialogue::kPrint, 4, "998", {{5, 4, "999"}, {5, 4, "999"}, {5, 1, "998"}, {3, 4, "997"}, {3, 1, "998"}}},
      {GraphDialogue::kPrint, 4, "2", {{3, 4, "1"}, {3, 4, "1"}}},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(graph_dialogue_open(g, c.box));
    ASSERT_FALSE(window_set_icon_text(graph_dialogue_window(), c.number, c.typed));
    for (const Step& step : c.steps) {
      click_dialogue(step.icon, step.buttons);
      EXPECT_STREQ(wimp_get_icon_text(graph_dialogue_window(), c.number), step.shown) << c.typed;
    }
    // Closed without applying, so that the next case opens a fresh box.
    graph_dialogue_close();
  }
  // Nought copies typed print one.
  ASSERT_FALSE(graph_dialogue_open(g, GraphDialogue::kPrint));
  // Typing does not go through the arrows, so the lower limit has to be applied when OK reads the
  // field.
  ASSERT_FALSE(window_set_icon_text(graph_dialogue_window(), 4, "0"));
  click_dialogue(1);
  EXPECT_EQ(g->record.print_copies, 1);
  EXPECT_EQ(graph_dialogue_window(), 0);
}

}  // namespace

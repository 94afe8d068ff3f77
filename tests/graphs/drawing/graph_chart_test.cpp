/*
 * Draws charts from graph records and checks the result at several depths. A graph text goes
 * through graphfile_read into a GraphRecord, graph_draw_file turns that into draw file bytes, and
 * those are listed as text for the golden files or rendered to an image surface. Rendering goes
 * through one shared output screen, which is pointed at the surface before draw_render and set
 * back to null after it. The later tests call the scale, layout, style and palette functions
 * directly, without a drawing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/core/coords.h"
#include "graphs/graph_draw.h"
#include "graphs/graph_file.h"
#include "graphs/graph_objects.h"
#include "platform/image_surface.h"
#include "render/graphics/desktop_services.h"
#include "render/drawfiles/draw_render.h"
#include "render/drawfiles/drawfile_prepare.h"
#include "render/drawing/golden.h"

namespace QB_FILE_NS {

// Binary mode keeps line ends as stored. A file that can't be opened gives an empty string, so an
// absent golden file shows up as a mismatch and not as a read error.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The texts of an object list whose boxes meet the box of an upward
// (turned) text: an axis title must stand clear of the axis labels.
std::string texts_under_turned_title(const std::string& list) {
  struct Box {
    long x0, y0, x1, y1;
    std::string text;
  };
  std::vector<Box> texts, turned;
  std::istringstream in(list);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    Box b;
    words >> kind >> b.x0 >> b.y0 >> b.x1 >> b.y1;
    b.text = line.substr(line.find('"') == std::string::npos ? line.size() : line.find('"'));
    if (kind == "text") texts.push_back(b);
    if (kind == "ttext") turned.push_back(b);
  }
  std::string met;
  // The comparisons are strict, so boxes that only share an edge don't count: a title ending at x
  // 100 and a label starting at 100 are clear of one another. Turned texts aren't compared among
  // themselves.
  for (const Box& t : turned)
    for (const Box& b : texts)
      if (b.x0 < t.x1 && t.x0 < b.x1 && b.y0 < t.y1 && t.y0 < b.y1) met += b.text + " ";
  return met;
}

class Charts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { render_install_desktop_services(); }
};

struct Kind {
  const char* name;
  int32_t kind, subtypes;
};
// 3 + 6 + 5 sub-types in 4 shadings make 56 pictures, which exactly fill the sheet of 8 columns by
// 7 rows. A further sub-type needs more rows, and the 6 in the row offset has to follow.
const Kind kKinds[] = {{"pie", 0, 3}, {"bar", 1, 6}, {"point", 2, 5}};
const char* const kShadings[] = {"flat", "pseudo3d", "edged", "outline"};

// Every kind, sub-type and shading of one graph: its object list against
// the golden text, and all pages on one contact sheet.
TEST_F(Charts, EveryKindSubTypeAndShading) {
  GraphDefaults defaults;
  GraphRecord g(defaults);
  ASSERT_FALSE(graphfile_read(&g, &defaults, 0, read_text(std::string(QB_GRAPH_FIXTURES) + "/charts.gr1")));
  GraphPalettes palettes;
  const int columns = 8, cell_w = 268, cell_h = 190;
  auto sheet = image_surface_create(columns * cell_w, 7 * cell_h);
  ASSERT_TRUE(sheet);
  int index = 0;
  for (const Kind& k : kKinds)
    for (int sub = 0; sub < k.subtypes; sub++)
      for (int shade = 0; shade < 4; shade++, index++) {
        ASSERT_TRUE(graph_style_set_kind(&g.style, k.kind, sub));
        graph_style_set_shading(&g.style, shade);
        std::vector<uint8_t> file;
        Err e = graph_draw_file(g, palettes, &file);
        ASSERT_FALSE(e) << e.text();
        std::string name = std::string(k.name) + "_" + std::to_string(sub) + "_" + kShadings[shade];
        std::string list = graph_object_list(file);
        // Checked ahead of the golden text and in update mode too, so rewriting the golden files
        // can't hide an overlap.
        EXPECT_EQ(texts_under_turned_title(list), "") << name;
        std::string kept = std::string(QB_GOLDEN_DIR) + "/" + name + ".txt";
        if (golden::updating()) {
          std::ofstream(kept, std::ios::binary) << list;
        } else {
          EXPECT_EQ(list, read_text(kept)) << name << " (QB_UPDATE_GOLDEN=1 rewrites it)";
        }
        DrawBox box;
        ASSERT_TRUE(draw_prepare_picture(file.data(), static_cast<uint32_t>(file.size()), &box)) << name;
        output_set_screen(sheet->device());
        output_set_origin(0, 2 * sheet->height() - 2);
        DrawTransform t;
        t.a = t.d = 0.5;
        t.e = (index % columns) * cell_w * 512.0;
        // Cells are stepped at 512 units a pixel. The first row gets the largest offset and the
        // last gets zero: index 13 is column 5, row 1, so e = 5 * 268 * 512 = 686080 and f = 5 *
        // 190 * 512 = 486400.
        t.f = (6 - index / columns) * cell_h * 512.0;
        // EXPECT and not ASSERT: a failed render must still reach the reset of the screen below,
        // or output would go on pointing at the sheet.
        EXPECT_FALSE(draw_render(file.data(), static_cast<uint32_t>(file.size()), 0, 0, t, nullptr));
        output_set_screen(nullptr);
      }
  golden::expect_matches(*sheet, "graphs_sheet", 0.01);
}

TEST_F(Charts, GroupedNumericXOnAPointChartHasNumericTicks) {
  GraphDefaults defaults;
  GraphRecord g(defaults);
  ASSERT_FALSE(graphfile_read(&g, &defaults, 0,
                              "##GraphType Point Line\r\n##XAxis \"Age\"\r\n##YAxis \"Count\"\r\n"
                              "##XGroupingSteps 0 10 5\r\n##ColumnLabels \"Age\",\"Count\"\r\n##DataSet \"People\"\r\n"
                              "3,1\r\n17,2\r\n25,4\r\n41,3\r\n"));
  ASSERT_TRUE(g.x_grouping.steps);
  GraphPalettes palettes;
  std::vector<uint8_t> file;
  ASSERT_FALSE(graph_draw_file(g, palettes, &file));
  const std::string list = graph_object_list(file);
  // The X axis is numbered (0 .. 50), not labelled by groups ("0 - 9").
  EXPECT_EQ(list.find(" - "), std::string::npos) << list;
  EXPECT_NE(list.find("\"40\""), std::string::npos) << list;
}

TEST_F(Charts, PagesForPeopleToLookAt) {
  GraphDefaults defaults;
  GraphRecord g(defaults);
  ASSERT_FALSE(graphfile_read(&g, &defaults, 0, read_text(std::string(QB_GRAPH_FIXTURES) + "/charts.gr1")));
  GraphPalettes palettes;
  const struct {
    const char* name;
    int32_t kind, sub, shading, key;
  } pages[] = {{"graph_bars", 1, 1, 0, 1}, {"graph_stacked3d", 1, 2, 2, 2}, {"graph_hbars", 1, 4, 0, 1},
               {"graph_lines", 2, 3, 0, 2}, {"graph_ribbons", 2, 2, 1, 1}, {"graph_regression", 2, 1, 3, 0},
               {"graph_pies", 0, 1, 1, 1}};
  // One record serves for the whole list, so each round sets kind, shading and key again. No
  // pixels are compared; the test fails when drawing, rendering or saving reports a failure.
  for (const auto& pg : pages) {
    graph_style_set_kind(&g.style, pg.kind, pg.sub);
    graph_style_set_shading(&g.style, pg.shading);
    g.key = pg.key;
    g.pie_labels = 2;
    std::vector<uint8_t> file;
    ASSERT_FALSE(graph_draw_file(g, palettes, &file));
    auto image = image_surface_create(kGraphPageWidth / 256 + 1, kGraphPageHeight / 256 + 1);
    output_set_screen(image->device());
    output_set_origin(0, 2 * image->height() - 2);
    DrawTransform t;
    t.a = t.d = 2;
    DrawBox box;
    ASSERT_TRUE(draw_prepare_picture(file.data(), static_cast<uint32_t>(file.size()), &box));
    EXPECT_FALSE(draw_render(file.data(), static_cast<uint32_t>(file.size()), 0, 0, t, nullptr));
    output_set_screen(nullptr);
    ASSERT_TRUE(image->save_png((std::string(QB_PICTURES_OUT) + "/" + pg.name + ".png").c_str()));
  }
}

// Data at the edges: nothing, one record, equal values, huge values.
TEST_F(Charts, EdgeDataDrawsOrSaysTheNumbersAreTooBig) {
  const struct {
    const char* data;
    bool draws;
  } cases[] = {{"", true},
               {"##ColumnLabels \"x\",\"y\"\n1,5\n", true},
               {"##ColumnLabels \"x\",\"y\"\n1,5\n2,5\n3,5\n", true},
               {"##ColumnLabels \"x\",\"y\"\n1,1e300\n2,1e300\n", false},
               {"##ColumnLabels \"x\",\"y\"\n1e300,1\n-1e300,2\n", false}};
  GraphPalettes palettes;
  for (const auto& c : cases)
    for (int kind = 0; kind < 3; kind++) {
      GraphDefaults defaults;
      GraphRecord g(defaults);
      std::string text = std::string(c.data) + (c.data[0] ? "##XAxis \"x\"\n##YAxis \"y\"\n" : "");
      ASSERT_FALSE(graphfile_read(&g, &defaults, 0, text)) << c.data;
      graph_style_set_kind(&g.style, kind, 0);
      std::vector<uint8_t> file;
      Err e = graph_draw_file(g, palettes, &file);
      // With draws false an error is allowed but not demanded, since a chart kind may not use the
      // huge column; if one comes, it has to be this message.
      if (c.draws) {
        EXPECT_FALSE(e) << c.data << " kind " << kind << ": " << e.text();
      } else if (e) {
        EXPECT_STREQ(e.text(), "Sorry, the numbers in the graph are too big to handle!") << c.data;
      }
    }
}

TEST(GraphScale, StepsAndLimits) {
  GraphAxisScale s;
  // The top is rounded up to the next minor tick: a step of 1 split in 2 has ticks at 0.5 apart,
  // so 7.3 becomes 7.5. Unsplit it becomes 8, and a step of 10 split in 5 takes 45 to 46.
  ASSERT_FALSE(graph_scale_axis(0, 7.3, 0, true, 2, true, &s));
  EXPECT_DOUBLE_EQ(s.step, 1);
  EXPECT_EQ(s.minor, 2);
  EXPECT_DOUBLE_EQ(s.max, 7.5);
  ASSERT_FALSE(graph_scale_axis(0, 7.3, 0, true, 1, true, &s));
  EXPECT_EQ(s.minor, 1);
  EXPECT_DOUBLE_EQ(s.max, 8);
  ASSERT_FALSE(graph_scale_axis(0, 45, 0, true, 1, true, &s));
  EXPECT_DOUBLE_EQ(s.step, 10);
  EXPECT_EQ(s.minor, 5);
  EXPECT_DOUBLE_EQ(s.max, 46);
  ASSERT_FALSE(graph_scale_axis(5, 5, 5, true, 2, true, &s));
  EXPECT_GT(s.max, s.min);
  ASSERT_FALSE(graph_scale_axis(1e30, 1e30, 1e30, true, 2, true, &s));  // 1e-20 vanishes beside 1e30
  EXPECT_GT(s.max, s.min);
  EXPECT_TRUE(graph_scale_axis(0, INFINITY, 0, true, 2, true, &s).is_error());
  double ticks[1000];
  bool major[1000];
  ASSERT_FALSE(graph_scale_axis(0, 45, 0, true, 1, true, &s));
  // 46 / 2 + 1 = 24 ticks. With five minor ticks to a step, index 5 is the value 10 and major,
  // while index 4 is 8 and minor.
  EXPECT_EQ(graph_axis_ticks(s, ticks, major, 1000), 24);  // 0, 2, ... 46
  EXPECT_TRUE(major[5]);
  EXPECT_FALSE(major[4]);
}

TEST(GraphLayoutAndStyles, Tables) {
  GraphLayout none = graph_layout(0), vertical = graph_layout(1);
  EXPECT_EQ((none.plot[2] - none.plot[0]) - (vertical.plot[2] - vertical.plot[0]), 12902);
  EXPECT_EQ(graph_allowed_styles(0, 0, 0), 0x3C0000u);
  EXPECT_EQ(graph_allowed_styles(1, 3, 0), 0x3C0000u);
  // This call and the next share their other bits and divide bits 7 to 12 between them: 0x480 is
  // bits 7 and 10, 0x1B00 is bits 8, 9, 11 and 12.
  EXPECT_EQ(graph_allowed_styles(3, 1, 0), 0x3C0000u | 0xF | 0x70 | 0x480 | 0x6000 | 0x38000);
  EXPECT_EQ(graph_allowed_styles(3, 2, 5), 0x3C0000u | 0xF | 0x70 | 0x1B00 | 0x6000 | 0x38000);
  int32_t c = 0, r = 0;
  graph_pie_grid(5, &c, &r);
  EXPECT_EQ(c, 3);
  EXPECT_EQ(r, 2);
  graph_pie_grid(1, &c, &r);
  EXPECT_EQ(c * r, 1);
  EXPECT_EQ(graph_pie_percent(33.3, 100), 33);
  EXPECT_EQ(graph_pie_percent(33.4, 100), 33);
  EXPECT_EQ(graph_pie_percent(5, 5), 100);
  double slope = 0, icpt = 0;
  // Three equal x values make a vertical line, which has no slope, so the function returns false.
  // The points in the next call lie on y = 2x + 1.
  EXPECT_FALSE(graph_regression({2, 2, 2}, {1, 2, 3}, &slope, &icpt));
  ASSERT_TRUE(graph_regression({0, 1, 2}, {1, 3, 5}, &slope, &icpt));
  EXPECT_DOUBLE_EQ(slope, 2);
  EXPECT_DOUBLE_EQ(icpt, 1);
}

TEST(GraphPalette, FilesAndWrapping) {
  GraphColourList list;
  // Components are hex, red first, and the stored word keeps red in bits 8 to 15: FF,0,0 becomes
  // 0x0000FF00. The # line and the blank line make no entry.
  ASSERT_FALSE(graph_palette_load(&list, 0xFFF, "# reds\nFF,0,0\n\n0,FF,0\n0,0,FF\n"));
  ASSERT_EQ(list.entries.size(), 3u);
  EXPECT_EQ(list.entries[0], 0x0000FF00u);
  EXPECT_EQ(list.colour(0), 0x0000FF00u);
  EXPECT_EQ(list.colour(7), graph_builtin_colours(0)[7]);  // missing entries come from the built-in list
  EXPECT_EQ(list.colour(9), graph_builtin_colours(0)[9]);
  std::string ten;
  for (int i = 0; i < 10; i++) ten += std::to_string(i) + ",0,0\n";
  ASSERT_FALSE(graph_palette_load(&list, 0xDFE, ten));
  // Past the end of this list of ten the index wraps over entries 8 and 9 alone: 10 gives 8, 11
  // gives 9, 12 gives 8 again.
  EXPECT_EQ(list.colour(10), list.entries[8]);
  EXPECT_EQ(list.colour(11), list.entries[9]);
  EXPECT_EQ(list.colour(12), list.entries[8]);
  // A bad line keeps the list as it was; another file type changes nothing.
  EXPECT_STREQ(graph_palette_load(&list, 0xFED, "1,2\n").token(), "BadPal");
  EXPECT_EQ(list.entries.size(), 10u);
  ASSERT_FALSE(graph_palette_load(&list, 0x123, "1,2\n"));
  EXPECT_EQ(list.entries.size(), 10u);
  uint32_t fill = 0, outline = 0;
  // Shading 3 is outline, so the colour of series 8 goes to the outline and the fill gets the
  // all-ones word. With shading 1 it is the outline that gets that word.
  graph_series_colours(list, 3, 8, &fill, &outline);
  EXPECT_EQ(fill, 0xFFFFFFFFu);
  EXPECT_EQ(outline, list.entries[8]);
  graph_series_colours(list, 1, 8, &fill, &outline);
  EXPECT_EQ(outline, 0xFFFFFFFFu);
}

}  // namespace

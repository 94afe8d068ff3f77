// Printing graphs: the chart's page centred on the paper inside margins of
// 54000 millipoints, and a print request for a graph file the printer does
// not know, answered by loading, printing and letting go of the file
// (shell_graph_print_margins-1.png, shell_graph_print_reply-1.png).
#include <gtest/gtest.h>

#include <QImage>
#include <QPrinter>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/core/event_queue.h"
#include "desktop/core/template_store.h"
#include "desktop/core/transfer.h"
#include "desktop/core/transfer_messages.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "graphs/graph_list.h"
#include "host/files/filetype.h"
#include "host/services/profile.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "shell/printing/graph_print.h"
#include "shell/printing/layout_print.h"
#include "shell/printing/page_size.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

class GraphPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    wimp_queue_reset();
    render_install_desktop_services();
    profile_set_path(dir_.path("profile.ini"));
    ASSERT_TRUE(graph_start().ok());
    if (!template_find_block("toolboxgr")) { ASSERT_FALSE(template_store_load("TemplGr3D")); }
  }
  void TearDown() override {
    EXPECT_FALSE(graph_close_all());
    graph_print_landscape() = 1;
    app_printer_defaults(0);
    app_printer()->setCopyCount(1);
    wind_free_all();
    wimp_queue_reset();
  }

  std::string write_graph(const std::string& leaf) {
    const std::string path = dir_.path(leaf);
    std::ofstream(path) << "##GraphType Bar Clustered\n##GraphStyle Flat KeyVertical Grid YSum\n"
                           "##XAxis \"Month\"\n##YAxis \"Sales\",\"Costs\"\n##DataTreatment Column\n"
                           "##ColumnLabels \"Month\",\"Sales\",\"Costs\"\n##DataSet \"Shops\"\n"
                           "\"Jan\",10.5,3\n\"Feb\",7,4\n\"Mar\",12,5\n\"Apr\",9,6.5\n";
    return path;
  }

  // The box of everything not white on a page picture (x0, y0, x1, y1
  // inclusive), and whether there was any.
  static bool ink_box(const QImage& page, int box[4]) {
    box[0] = page.width();
    box[1] = page.height();
    box[2] = box[3] = -1;
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x) {
        if ((page.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) continue;
        box[0] = std::min(box[0], x);
        box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x);
        box[3] = std::max(box[3], y);
      }
    return box[2] >= 0;
  }

  static QImage page_png(const std::string& pdf, const std::string& stem, int dpi) {
    std::remove((stem + "-1.png").c_str());
    const std::string command = "pdftoppm -png -r " + std::to_string(dpi) + " '" + pdf + "' '" + stem + "'";
    if (std::system(command.c_str()) != 0) return QImage();
    return QImage(QString::fromStdString(stem + "-1.png"));
  }

  TestDir dir_{"graph_print"};
};

TEST_F(GraphPrint, TheChartIsCentredInsideMarginsOf54000) {
  struct Case {
    int32_t width, height;
    double scale;
    int32_t x, y;
  } cases[] = {
      // A4 landscape: the height decides, the width is centred.
      {841890, 595276, 487276.0 / 297646, 76351, 54000},
      // A4 portrait: the width decides, the height is centred.
      {595276, 841890, 487276.0 / 420982, 54000, 248685},
      // Paper as large as the chart and its margins: exactly 1.
      {420982 + 108000, 297646 + 108000, 1.0, 54000, 54000},
      // Paper no larger than its margins: a tiny chart at the margin's
      // corner, never a scale of 0 or below.
      {108000, 100000, 1.0 / 420982, 54000, 54000},
      {0, 0, 1.0 / 420982, 54000, 54000},
  };
  for (const Case& c : cases) {
    const GraphPrintPlacement p = graph_print_placement(c.width, c.height);
    EXPECT_NEAR(p.scale, c.scale, 1e-9) << c.width << "x" << c.height;
    EXPECT_NEAR(p.x, c.x, 1) << c.width << "x" << c.height;
    EXPECT_NEAR(p.y, c.y, 1) << c.width << "x" << c.height;
    EXPECT_GT(p.scale, 0);
    // Centred: the margins on opposite sides match (where the paper has room).
    if (c.width > 108000 && c.height > 108000) {
      EXPECT_NEAR(c.width - p.x - 420982 * p.scale, p.x, 1.5);
      EXPECT_NEAR(c.height - p.y - 297646 * p.scale, p.y, 1.5);
    }
  }
}

// A graph made in code prints on one landscape A4 PDF page; everything it
// draws lies inside the placement's box, which keeps 54000 millipoints
// (0.75 inch) clear at the top and bottom.  Tolerance: 2 pixels at 72 dpi.
TEST_F(GraphPrint, APrintedGraphKeepsItsMarginsOnTheLandscapePage) {
  Graph* g = nullptr;
  Err opened = graph_open_file(write_graph("margins.gr1").c_str(), &g);
  ASSERT_FALSE(opened) << opened.text();
  const std::string pdf = std::string(QB_TEST_TMP) + "/shell_graph_print_margins.pdf";
  std::remove(pdf.c_str());
  QPrinter* printer = app_printer();
  printer_output_to_pdf(printer, pdf);
  app_printer_defaults(0);
  // Graphs print landscape whatever the printer was left in.
  ASSERT_FALSE(graph_print(g, true));
  EXPECT_TRUE(app_printer_is_landscape());
  const QImage page = page_png(pdf, std::string(QB_TEST_TMP) + "/shell_graph_print_margins", 72);
  ASSERT_FALSE(page.isNull());
  EXPECT_TRUE(QImage(QString::fromStdString(std::string(QB_TEST_TMP) + "/shell_graph_print_margins-2.png")).isNull());
  ASSERT_GT(page.width(), page.height());
  int ink[4];
  ASSERT_TRUE(ink_box(page, ink));
  // The placement in pixels (1000 millipoints a point, 72 points an inch).
  const GraphPrintPlacement p = graph_print_placement(841890, 595276);
  const double x0 = p.x / 1000.0, y0 = p.y / 1000.0;
  const double x1 = x0 + 420982 * p.scale / 1000.0, y1 = y0 + 297646 * p.scale / 1000.0;
  EXPECT_GE(ink[0], x0 - 2);
  EXPECT_GE(ink[1], y0 - 2);
  EXPECT_LE(ink[2], x1 + 2);
  EXPECT_LE(ink[3], y1 + 2);
  EXPECT_GE(ink[1], 54 - 2) << "top margin";
  EXPECT_LE(ink[3], page.height() - 54 + 2) << "bottom margin";
  // The chart fills its box: it reaches well past the page's middle both ways.
  EXPECT_GT(ink[2] - ink[0], (x1 - x0) / 2);
  EXPECT_GT(ink[3] - ink[1], (y1 - y0) / 2);
}

// The printer's request to print a graph file of a type it does not know:
// the file is loaded without a window, printed and let go; the sender is
// told the type is known.  Another type is not taken; a file that cannot be
// read gives its error and prints nothing.
TEST_F(GraphPrint, APrintRequestForAGraphFilePrintsItAndLetsItGo) {
  const std::string path = write_graph("request.gr1");
  const std::string pdf = std::string(QB_TEST_TMP) + "/shell_graph_print_reply.pdf";
  std::remove(pdf.c_str());
  printer_output_to_pdf(app_printer(), pdf);
  // The window that offers the graph to the printer (any window would do).
  Graph* shown = nullptr;
  Err opened = graph_open_file(write_graph("shown.gr1").c_str(), &shown);
  ASSERT_FALSE(opened) << opened.text();
  const int before = graph_count();

  int32_t type = kFileTypeText, took = 7;
  ASSERT_FALSE(graph_print_reply(&type, path.c_str(), nullptr, &took));
  EXPECT_EQ(took, 0);
  type = kFileTypeGraph;
  ASSERT_FALSE(graph_print_reply(&type, nullptr, nullptr, &took));
  EXPECT_EQ(took, 0) << "a bounced request";
  EXPECT_FALSE(std::filesystem::exists(pdf));
  Err missing = graph_print_reply(&type, dir_.path("none.gr1").c_str(), nullptr, &took);
  EXPECT_TRUE(missing.is_error());
  EXPECT_EQ(took, 0);
  EXPECT_EQ(graph_count(), before);
  EXPECT_FALSE(std::filesystem::exists(pdf));

  // Through the protocol: a window offers a graph to the printer with the
  // reply as its print procedure; the printer answers PrintTypeOdd naming
  // the file, and hears PrintTypeKnown back.
  const WindowHandle source = shown->window;
  SaveDescription save;
  save.print = graph_print_reply;
  save.task = -1;
  save.estimated_size = 4096;
  ASSERT_FALSE(xfer_send(source, "Graph", kFileTypeGraph, save));
  WimpEvent offered;
  ASSERT_TRUE(wimp_take_event(&offered));
  EXPECT_EQ(xfer::action_of(&offered), xfer::kPrintSave);
  WimpEvent odd;
  odd.word[0] = wimp::kUserMessage;
  xfer::set(&odd, 4, source);  // the answer comes back to a window of ours
  xfer::set(&odd, 12, xfer::my_ref_of(&offered));
  xfer::set(&odd, 16, xfer::kPrintTypeOdd);
  xfer::set(&odd, xfer::kType, kFileTypeGraph);
  ASSERT_FALSE(xfer::put_name(&odd, path.c_str()));
  int claimed = 0;
  Err replied = wind_process_event(&odd, &claimed);
  ASSERT_FALSE(replied) << replied.text();
  EXPECT_EQ(claimed, 1);
  WimpEvent known;
  ASSERT_TRUE(wimp_take_event(&known));
  EXPECT_EQ(xfer::action_of(&known), xfer::kPrintTypeKnown);
  EXPECT_FALSE(xfer_sending());
  EXPECT_EQ(graph_count(), before) << "the graph loaded to print is gone";
  const QImage page = page_png(pdf, std::string(QB_TEST_TMP) + "/shell_graph_print_reply", 40);
  ASSERT_FALSE(page.isNull());
  int ink[4];
  EXPECT_TRUE(ink_box(page, ink));
  EXPECT_GT(page.width(), page.height());
}

}  // namespace QB_FILE_NS

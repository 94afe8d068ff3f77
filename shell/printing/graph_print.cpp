#include "shell/printing/graph_print.h"

#include <QPrinter>

#include <algorithm>
#include <cmath>

#include "desktop/classes/modal_idle.h"
#include "graphs/graph_draw.h"
#include "graphs/graph_file.h"
#include "graphs/graph_layout.h"
#include "graphs/graph_window.h"
#include "host/files/filetype.h"
#include "host/text/utf8.h"
#include "layouts/drawing/layout_redraw.h"
#include "shell/printing/layout_print.h"
#include "shell/printing/page_size.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

// The chart's page in millipoints (its Draw units at 72000 / 46080) and
// the margin kept clear round it on paper.
constexpr int32_t kChartWidth = 420982, kChartHeight = 297646, kMargin = 54000;
// Layout millipoints to OS units at 100 %.
constexpr double kChartLayoutScale = 0.0025;
constexpr int32_t kChartMillipointsPerOs = 400;

}  // namespace

GraphPrintPlacement graph_print_placement(int32_t width, int32_t height) {
  GraphPrintPlacement p;
  // Paper no larger than its margins still gets a (tiny) chart, never a
  // scale of 0 or below that would draw it mirrored or not at all.
  const double room_x = std::max<int64_t>(1, int64_t(width) - 2 * kMargin);
  const double room_y = std::max<int64_t>(1, int64_t(height) - 2 * kMargin);
  p.scale = std::min(room_x / kChartWidth, room_y / kChartHeight);
  p.x = static_cast<int32_t>(std::lround((room_x - kChartWidth * p.scale) / 2)) + kMargin;
  p.y = static_cast<int32_t>(std::lround((room_y - kChartHeight * p.scale) / 2)) + kMargin;
  return p;
}

Err graph_print_page(Graph* g, QPrinter* printer) {
  if (g->chart.empty()) QB_TRY(graph_redraw(g));
  if (g->chart.empty()) return Err();
  // A graph without a window makes its page as a window would show it,
  // for this page only.
  const bool made = !g->layout;
  QB_TRY(graph_page_make(g));
  int32_t d[6];
  printer_page_description(printer, d);
  const GraphPrintPlacement at = graph_print_placement(d[0], d[1]);
  // The page's top left corner (layout point 0, 0) lands at the placement,
  // counted from the printable area's corner the drawing starts at.
  const int32_t left_os = (at.x - d[2]) / kChartMillipointsPerOs, top_os = (at.y - d[3]) / kChartMillipointsPerOs;
  int32_t pages = 0;
  WindowRecord* layout = g->layout;
  const Err e = layout_print_pages_scaled(
      printer, 1, kChartLayoutScale * at.scale,
      [layout, left_os, top_os](int32_t, RedrawBlock& block, double scale) {
        block.scroll_x = -left_os;
        block.scroll_y = top_os;
        return layout_redraw(layout, 0, scale, nullptr, block);
      },
      &pages);
  if (made) graph_layout_delete(g);
  return e;
}

int& graph_print_landscape() {
  static int landscape = 1;  // the graph printing's own, kept for the run
  return landscape;
}

Err graph_print(Graph* g, bool direct) {
  QPrinter* printer = app_printer();
  app_printer_defaults(graph_print_landscape());
  printer->setCopyCount(std::clamp(g->record.print_copies, 1, 999));
  // A printer that writes PDF with no file named yet (no print has chosen
  // one, or the machine has no printer) cannot take a direct print: the
  // printer's dialogue asks where the page goes, as it does from a
  // database window, rather than the print failing ("PrOpen").
  if (direct && printer->outputFormat() == QPrinter::PdfFormat && printer->outputFileName().isEmpty()) direct = false;
  if (!direct) {
    if (!print_dialogue_run(printer, 1, desktop_modal_idle())) return Err();
    graph_print_landscape() = app_printer_is_landscape() ? 1 : 0;
  } else if (!printer_may_replace_file(printer)) {
    return Err();
  }
  return graph_print_page(g, printer);
}

Err graph_print_reply(int32_t* file_type, const char* path, void*, int32_t* took) {
  *took = 0;
  if (!path || !file_type || *file_type != kFileTypeGraph) return Err();
  Graph* g = nullptr;
  QB_TRY(graph_new(&g, false));
  // Names in messages are Latin-1 inside, UTF-8 on disc.
  Err e = graph_load_file(&g->record, latin1_to_utf8(path).c_str());
  if (!e) {
    g->record.allowed = 0x3FFFFF;
    g->name = path;
    QPrinter* printer = app_printer();
    app_printer_defaults(graph_print_landscape());
    printer->setCopyCount(std::clamp(g->record.print_copies, 1, 999));
    if (printer_may_replace_file(printer)) e = graph_print_page(g, printer);
  }
  // The graph was only loaded to print: it goes whatever happened.
  const Err closed = graph_close(g);
  if (e) return e;
  QB_TRY(closed);
  *took = 1;
  return Err();
}

}  // namespace qb::shell

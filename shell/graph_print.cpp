#include "shell/graph_print.h"

#include <QPrinter>

#include <algorithm>

#include "desktop/classes/modal_idle.h"
#include "graphs/graph_draw.h"
#include "graphs/graph_layout.h"
#include "graphs/graph_window.h"
#include "shell/layout_print.h"
#include "shell/page_size.h"

Err graph_print_page(Graph* g, QPrinter* printer) {
  if (g->chart.empty()) QB_TRY(graph_redraw(g));
  if (g->chart.empty()) return Err();
  // A graph without a window makes its page as a window would show it,
  // for this page only.
  const bool made = !g->layout;
  QB_TRY(graph_page_make(g));
  int32_t d[6];
  printer_page_description(printer, d);
  // The page as it shows (texts moved, restyled or taken away), fitted
  // whole onto the printable area.
  int32_t area[4];
  layout_print_area(g->layout, area);
  const double fit = std::min(double(d[4] - d[2]) / std::max(1, area[2] - area[0]),
                              double(d[5] - d[3]) / std::max(1, area[3] - area[1]));
  const int32_t percent = std::clamp(static_cast<int32_t>(fit * 100.0), 1, 999);
  int32_t pages = 0;
  const Err e = layout_print(g->layout, printer, percent, &pages);
  if (made) graph_layout_delete(g);
  return e;
}

int& graph_print_landscape() {
  static int landscape = 0;  // the graph printing's own, kept for the run
  return landscape;
}

Err graph_print(Graph* g, bool direct) {
  QPrinter* printer = app_printer();
  app_printer_defaults(graph_print_landscape());
  printer->setCopyCount(std::clamp(g->record.print_copies, 1, 999));
  if (!direct) {
    if (!print_dialogue_run(printer, 1, desktop_modal_idle())) return Err();
    graph_print_landscape() = app_printer_is_landscape() ? 1 : 0;
  }
  return graph_print_page(g, printer);
}

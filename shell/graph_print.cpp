#include "shell/graph_print.h"

#include <QPainter>
#include <QPrinter>
#include <QRegion>

#include <algorithm>

#include "desktop/classes/modal_idle.h"
#include "desktop/core/coords.h"
#include "graphs/graph_draw.h"
#include "graphs/graph_window.h"
#include "platform/qt/painter_device.h"
#include "render/draw_render.h"
#include "render/font_records.h"
#include "render/fontbatch.h"
#include "render/graphics.h"
#include "shell/layout_print.h"
#include "shell/page_size.h"

namespace {

constexpr int32_t kMillipointsPerOs = 400;

}  // namespace

Err graph_print_page(Graph* g, QPrinter* printer) {
  if (g->chart.empty()) QB_TRY(graph_redraw(g));
  if (g->chart.empty()) return Err();
  int32_t d[6];
  printer_page_description(printer, d);
  // A graph with a window prints its page as it shows there (texts moved,
  // restyled or taken away), fitted whole onto the printable area.
  if (g->layout) {
    int32_t area[4];
    layout_print_area(g->layout, area);
    const double fit = std::min(double(d[4] - d[2]) / std::max(1, area[2] - area[0]),
                                double(d[5] - d[3]) / std::max(1, area[3] - area[1]));
    const int32_t percent = std::clamp(static_cast<int32_t>(fit * 100.0), 1, 999);
    int32_t pages = 0;
    return layout_print(g->layout, printer, percent, &pages);
  }
  const int32_t width = std::max<int32_t>(1, (d[4] - d[2]) / kMillipointsPerOs);
  const int32_t height = std::max<int32_t>(1, (d[5] - d[3]) / kMillipointsPerOs);
  // Draw units to output units (256 a unit), the page fitted whole.
  const double s = std::min(double(width) * 256.0 / kGraphPageWidth, double(height) * 256.0 / kGraphPageHeight);
  DrawTransform t;
  t.a = t.d = s;
  t.line_width_factor = s;
  t.e = static_cast<int32_t>((double(width) * 256.0 - kGraphPageWidth * s) / 2);
  t.f = static_cast<int32_t>(-kGraphPageHeight * s);

  QPainter painter;
  if (!painter.begin(printer)) return err_make(1, "PrOpen");
  const OutputState saved = output_state();
  // Fonts made for the screen are made again for the printer.
  for (FontRecord* r = font_records(); r; r = r->next) {
    font_record_drop_fonts(r).ignore();
    r->flags |= kFontReleasedForPrinting;
  }
  const int32_t resolution = printer->resolution();
  const QRect paint = printer->pageLayout().paintRectPixels(resolution);
  Err e;
  {
    PainterDevice device(&painter, QRegion(0, 0, paint.width(), paint.height()), resolution, true);
    output_device_origin(&device);
    output_set_print_scale(65536, 0, 0);
    graphics_reset();
    fontbatch_release();
    const int32_t clip[4] = {0, -height, width, 0};
    e = bbc_set_clip(clip[0], clip[1], clip[2], clip[3]);
    if (e.ok()) e = draw_render(g->chart.data(), static_cast<uint32_t>(g->chart.size()), 0, 0, t, clip);
    fontbatch_release();
    output_device_end();
  }
  painter.end();
  output_state() = saved;
  const Err released = font_release_marked();
  return e.ok() ? released : e;
}

int& graph_print_landscape() {
  static int landscape = 0;  // the graph printing's own, kept for the run
  return landscape;
}

Err graph_print(Graph* g, bool direct) {
  QPrinter* printer = app_printer();
  app_printer_defaults(graph_print_landscape());
  if (!direct) {
    if (!print_dialogue_run(printer, 1, desktop_modal_idle())) return Err();
    graph_print_landscape() = app_printer_is_landscape() ? 1 : 0;
  }
  return graph_print_page(g, printer);
}

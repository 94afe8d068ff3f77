// The application's printer and printing layouts on it.
#include "shell/printing/layout_print.h"

#include <QMarginsF>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <memory>

#include "desktop/core/coords.h"
#include "desktop/core/redraw.h"
#include "host/text/messages.h"
#include "host/services/upcalls.h"
#include "host/text/utf8.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/drawing/layout_redraw.h"
#include "platform/qt/application.h"
#include "platform/qt/modal_run_qt.h"
#include "platform/qt/painter_device.h"
#include "render/fonts/font_records.h"
#include "render/fonts/fontbatch.h"
#include "storage/remote/request_link.h"
#include "render/graphics/graphics.h"
#include "shell/printing/page_size.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

// Pages are drawn at this many pixels an inch: sharp on paper and in PDF
// pages turned into pictures, yet quick to fill.
constexpr int kPrintResolution = 300;
// Layout millipoints to OS units at 100 %: the redraw's own scale; the
// print scale is the output's.
constexpr double kLayoutScale = 0.0025;
constexpr int64_t kMillipointsPerOs = 400;

int32_t clamp_scale(int32_t percent) { return std::clamp(percent, 1, 999); }

// The printable box in OS units (at least one each way): the page's width
// and the height of one band of the layout at any scale.
void page_os(QPrinter* printer, int32_t* width, int32_t* height) {
  int32_t d[6];
  printer_page_description(printer, d);
  *width = static_cast<int32_t>(std::max<int64_t>(1, (int64_t(d[4]) - d[2]) / kMillipointsPerOs));
  *height = static_cast<int32_t>(std::max<int64_t>(1, (int64_t(d[5]) - d[3]) / kMillipointsPerOs));
}

// Fonts already made were made for the screen: they are dropped, to be made
// again for the printer, and after printing the ones made for it go.
void release_fonts_for_printing() {
  for (FontRecord* r = font_records(); r; r = r->next) {
    font_record_drop_fonts(r).ignore();
    r->flags |= kFontReleasedForPrinting;
  }
}

// The paper of the application's printer, as page set-up left it (the
// page size of the program once the user chose one).
bool read_app_printer_paper(PrinterPaper* paper) {
  const QSizeF mm = app_printer()->pageLayout().pageSize().size(QPageSize::Millimeter);
  *paper = PrinterPaper();
  paper->width_tenths_mm = static_cast<int32_t>(std::lround(mm.width() * 10));
  paper->length_tenths_mm = static_cast<int32_t>(std::lround(mm.height() * 10));
  return true;
}

}  // namespace

QPrinter* app_printer() {
  static std::unique_ptr<QPrinter> printer;
  if (printer) return printer.get();
  qt_application();
  printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  if (QPrinterInfo::defaultPrinter().isNull()) {
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageOrientation(QPageLayout::Portrait);
    printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
  }
  printer->setResolution(kPrintResolution);
  return printer.get();
}

void printer_output_to_pdf(QPrinter* printer, const std::string& path) {
  printer->setOutputFormat(QPrinter::PdfFormat);
  printer->setOutputFileName(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
  printer->setResolution(kPrintResolution);
}

std::string pdf_beside(const std::string& path) {
  if (path.empty() || path.rfind("//", 0) == 0 || path.find('/') == std::string::npos) return "";
  std::string pdf = path;
  const size_t slash = pdf.rfind('/'), dot = pdf.rfind('.');
  if (dot != std::string::npos && dot > slash) pdf.erase(dot);
  return latin1_to_utf8(pdf + ".pdf");
}

void printer_propose_pdf_beside(QPrinter* printer, const std::string& path) {
  if (printer->outputFormat() != QPrinter::PdfFormat) return;
  // A file the person named (or a caller set) is kept; only none, or the
  // name proposed last time, gives way to the database's own.
  static QString last_proposed;
  const QString now = printer->outputFileName();
  if (!now.isEmpty() && now != last_proposed) return;
  if (const std::string pdf = pdf_beside(path); !pdf.empty()) {
    last_proposed = QString::fromUtf8(pdf.data(), static_cast<qsizetype>(pdf.size()));
    printer->setOutputFileName(last_proposed);
  }
}

bool page_setup_dialogue_run(QPrinter* printer, const ModalIdle& idle) {
  qt_application();
  QPageSetupDialog dialogue(printer);
  QtDialogueBoxSession session(&dialogue);
  const bool accepted = qt_modal_run(session, idle, [&dialogue] { return dialogue.exec(); }) == QDialog::Accepted;
  // From now on the program's page size is the paper chosen.
  if (accepted && printer == app_printer()) set_printer_defaults_reader(read_app_printer_paper);
  return accepted;
}

bool print_dialogue_run(QPrinter* printer, int32_t page_count, const ModalIdle& idle) {
  qt_application();
  QPrintDialog dialogue(printer);
  dialogue.setMinMax(1, std::max(1, page_count));
  dialogue.setOption(QAbstractPrintDialog::PrintPageRange, true);
  QtDialogueBoxSession session(&dialogue);
  // The dialogue asks itself before a PDF file it names is replaced.
  return qt_modal_run(session, idle, [&dialogue] { return dialogue.exec(); }) == QDialog::Accepted;
}

bool printer_may_replace_file(QPrinter* printer) {
  if (printer->outputFormat() != QPrinter::PdfFormat) return true;
  const QString name = printer->outputFileName();
  if (name.isEmpty() || !QFileInfo::exists(name)) return true;
  return ask_question_box(msgs_lookup("que7"), {"Yes", "No"}) == 0;
}

void printer_page_description(QPrinter* printer, int32_t description[6]) {
  const QPageLayout layout = printer->pageLayout();
  // Millimetres are exact where points are rounded to whole ones.
  const QRectF full = layout.fullRect(QPageLayout::Millimeter);
  const QRectF paint = layout.paintRect(QPageLayout::Millimeter);
  auto mp = [](double mm) { return static_cast<int32_t>(mm * 72000.0 / 25.4 + 0.5); };
  description[0] = mp(full.width());
  description[1] = mp(full.height());
  description[2] = mp(paint.left());
  description[3] = mp(paint.top());
  description[4] = mp(paint.right());
  description[5] = mp(paint.bottom());
}

void layout_print_area(WindowRecord* chain, int32_t area[4]) {
  std::fill(area, area + 4, 0);
  bool first = true;
  for (WindowRecord* r = chain; r; r = r->next) {
    if (first) {
      std::copy(r->box, r->box + 4, area);
      first = false;
      continue;
    }
    area[0] = std::min(area[0], r->box[0]);
    area[1] = std::min(area[1], r->box[1]);
    area[2] = std::max(area[2], r->box[2]);
    area[3] = std::max(area[3], r->box[3]);
  }
}

int32_t layout_print_page_count(WindowRecord* chain, QPrinter* printer, int32_t scale_percent) {
  int32_t area[4];
  layout_print_area(chain, area);
  int32_t width, band;
  page_os(printer, &width, &band);
  // The layout's height in OS units at the scale, over the band's.
  const int64_t height = std::max<int64_t>(0, int64_t(area[3]) - area[1]) * clamp_scale(scale_percent);
  const int64_t per_page = int64_t(band) * kMillipointsPerOs * 100;
  return static_cast<int32_t>(std::clamp<int64_t>((height + per_page - 1) / per_page, 1, 0x40000000));
}

Err layout_print(WindowRecord* chain, QPrinter* printer, int32_t scale_percent, int32_t* pages) {
  if (pages) *pages = 0;
  if (!chain) return Err();  // nothing to print: no job, no empty page
  const int32_t count = layout_print_page_count(chain, printer, scale_percent);
  int32_t area[4];
  layout_print_area(chain, area);
  int32_t width_os, band_os;
  page_os(printer, &width_os, &band_os);
  return layout_print_pages(
      printer, count, scale_percent,
      [&](int32_t page, RedrawBlock& block, double scale) {
        // Layout point (left, top of this band) lands on the page's top left.
        block.scroll_x = static_cast<int32_t>(std::trunc(area[0] * scale));
        block.scroll_y = static_cast<int32_t>(std::trunc(area[3] * scale) - int64_t(page) * band_os);
        return layout_redraw(chain, 0, scale, nullptr, block);
      },
      pages);
}

Err layout_print_pages(QPrinter* printer, int32_t count, int32_t scale_percent, const PrintPageDrawer& draw,
                       int32_t* pages) {
  // The print scale is the layout's drawing scale, so that fonts are made
  // at the printed size; the output itself draws OS units at their size.
  return layout_print_pages_scaled(printer, count, kLayoutScale * clamp_scale(scale_percent) / 100.0, draw, pages);
}

Err layout_print_pages_scaled(QPrinter* printer, int32_t count, double scale, const PrintPageDrawer& draw,
                              int32_t* pages) {
  if (pages) *pages = 0;
  // No scale draws nothing sensible: the least one a percent allows.
  if (!(scale > 0)) scale = kLayoutScale / 100.0;
  count = std::max(count, 1);
  // The range asked for (0, 0: every page), within the pages there are.
  int32_t first = 1, last = count;
  if (printer->fromPage() > 0) {
    first = std::clamp(printer->fromPage(), 1, count);
    last = std::clamp(std::max(printer->toPage(), printer->fromPage()), first, count);
  }
  int32_t width_os, band_os;
  page_os(printer, &width_os, &band_os);

  QPainter painter;
  if (!painter.begin(printer)) return err_make(1, "PrOpen");
  const OutputState saved = output_state();
  release_fonts_for_printing();
  const int32_t resolution = printer->resolution();
  const QRegion page_area(printer->pageLayout().paintRectPixels(resolution));
  Err e;
  for (int32_t page = first - 1; page < last && e.ok(); ++page) {
    // Many pages take a while: their share in the status bar, Escape
    // stops them.
    e = request_escape_poll(static_cast<int>(int64_t{page - (first - 1)} * 100 / (last - first + 1)));
    if (!e.ok()) break;
    if (page > first - 1 && !printer->newPage()) {
      e = err_make(1, "PrOpen");
      break;
    }
    PainterDevice device(&painter, QRegion(0, 0, page_area.boundingRect().width(), page_area.boundingRect().height()),
                         resolution, true);
    output_device_origin(&device);
    output_set_print_scale(65536, 0, 0);
    graphics_reset();
    fontbatch_release();
    RedrawBlock block;
    const int32_t box[4] = {0, -band_os, width_os, 0};
    std::copy(box, box + 4, block.box);
    std::copy(box, box + 4, block.clip);
    block.scroll_x = 0;
    block.scroll_y = 0;
    e = bbc_set_clip(box[0], box[1], box[2], box[3]);
    if (e.ok()) {
      layout_push_output_mode();
      e = draw(page, block, scale);
      layout_pop_output_mode();
    }
    fontbatch_release();
    output_device_end();
    if (pages && e.ok()) *pages = page - first + 2;
  }
  output_set_print_scale(65536, 0, 0);
  // A page that failed ends the job without the pages after it.
  if (e) printer->abort();
  painter.end();
  output_state() = saved;
  const Err released = font_release_marked();
  if (e.ok()) e = released;
  if (e.ok()) e = request_escape_poll(100);
  const Err ended = request_escape_poll(101);
  return e.ok() ? ended : e;
}

}  // namespace qb::shell

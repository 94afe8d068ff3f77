// The default printer's paper, as the page-size service asks for it: its
// paper code when the window system knows one, else its size; and the
// application printer's orientation.
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

#include "shell/printing/layout_print.h"
#include "shell/printing/page_size.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

bool read_default_printer(PrinterPaper* paper) {
  const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
  if (printer.isNull()) return false;
  const QPageSize size = printer.defaultPageSize();
  if (!size.isValid()) return true;  // a printer without a paper: A4
  paper->code = size.windowsId();
  if (paper->code < 1 || paper->code > 41) {
    paper->code = 0;
    const QSizeF mm = size.size(QPageSize::Millimeter);
    paper->width_tenths_mm = static_cast<int32_t>(mm.width() * 10.0);
    paper->length_tenths_mm = static_cast<int32_t>(mm.height() * 10.0);
  }
  return true;
}

}  // namespace

void app_install_printer_defaults() { set_printer_defaults_reader(read_default_printer); }

void app_printer_defaults(int landscape) {
  app_printer()->setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

bool app_printer_is_landscape() { return app_printer()->pageLayout().orientation() == QPageLayout::Landscape; }

}  // namespace qb::shell

// The page size of the default printer, as a six-word page description in
// millipoints: width, height, 0, 0, width, height (the printable box is the
// whole page), width and height swapped for landscape.
#pragma once

#include <cstdint>
#include "shell/layer.h"

namespace qb::shell {

// What the printer defaults say of the paper: a paper code of the common
// printer paper list (1 letter ... 9 A4 ... 41 German legal fanfold; 0
// none), and explicit sizes in tenths of a millimetre (0 none).
struct PrinterPaper {
  int32_t code = 0;
  int32_t width_tenths_mm = 0;
  int32_t length_tenths_mm = 0;
};

// The size of a paper code in millipoints; false outside 1 to 41.
bool paper_code_size(int32_t code, int32_t* width, int32_t* height);
// Fills the description from the paper (A4 for what is unknown).
void page_size_from_paper(const PrinterPaper& paper, int landscape, int32_t description[6]);

// The defaults of the program's printer: false when there is none.
using PrinterDefaultsReader = bool (*)(PrinterPaper* paper);
void set_printer_defaults_reader(PrinterDefaultsReader reader);
// Makes the window system's default printer the one asked (at start-up).
void app_install_printer_defaults();
// 1 with the description filled, or 0 without printer defaults.
int app_page_size(int32_t description[6], int landscape);
// Makes the application's printer (shell/printing/layout_print.h) print portrait
// (0) or landscape (1).
void app_printer_defaults(int landscape);
// Whether the application's printer prints landscape.
bool app_printer_is_landscape();

}  // namespace qb::shell

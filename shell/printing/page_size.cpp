/*
 * Turns what a replaceable reader reports of the printer's paper into a six-word page description.
 * app_page_size asks the reader, and page_size_from_paper combines the code table, explicit
 * lengths and A4 as the last resort.
 */
#include "shell/printing/page_size.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

// The paper codes 1 to 41 in millipoints (inches x 72000; millimetres x
// 72000 / 25.4, truncated).
constexpr int32_t kPaperSizesByCode[41][2] = {
    {612000, 792000},
    {612000, 792000},
    {792000, 1224000},
    {1224000, 792000},
    {612000, 1008000},
    {396000, 612000},
    {522000, 756000},
    {841889, 1190551},
    {595275, 841889},
    {595275, 841889},
    {419527, 595275},
    {708661, 1003464},
    {515905, 728503},
    {612000, 936000},
    {609448, 779527},
    {720000, 1008000},
    {792000, 1224000},
    {612000, 792000},
    {279000, 639000},
    {297000, 684000},
    {324000, 747000},
    {342000, 792000},
    {360000, 828000},
    {1224000, 1584000},
    {1584000, 2448000},
    {2448000, 3168000},
    {311811, 623622},
    {459212, 649133},
    {918425, 1298267},
    {649133, 918425},
    {323149, 459212},
    {323149, 649133},
    {708661, 1000629},
    {498897, 708661},
    {498897, 354330},
    {311811, 651968},
    {279000, 540000},
    {261000, 468000},
    {1071000, 792000},
    {612000, 864000},
    {612000, 936000},
};

constexpr int32_t kA4Width = 595275, kA4Height = 841889;

// Keeps g_reader callable before a reader is set; its false makes app_page_size return 0.
bool no_printer(PrinterPaper*) { return false; }
PrinterDefaultsReader g_reader = no_printer;

// The cast truncates: 2100 tenths give 595275.59, kept as 595275, which equals the A4 width that
// page_box_paper_icon compares exactly.
int32_t tenths_mm_to_millipoints(int32_t tenths) {
  return static_cast<int32_t>(static_cast<double>(tenths) / 10.0 * 72000.0 / 25.4);
}

}  // namespace

bool paper_code_size(int32_t code, int32_t* width, int32_t* height) {
  if (code < 1 || code > 41) return false;
  *width = kPaperSizesByCode[code - 1][0];
  *height = kPaperSizesByCode[code - 1][1];
  return true;
}

void page_size_from_paper(const PrinterPaper& paper, int landscape, int32_t d[6]) {
  int32_t width = 0, height = 0;
  // A code outside the table leaves both at 0, so the result can be ignored and A4 fills in below.
  if (paper.code != 0) paper_code_size(paper.code, &width, &height);
  // Each length overrides the code's separately: code 9 with only a width of 1000 gives 283464 by
  // 841889.
  if (paper.width_tenths_mm > 0) width = tenths_mm_to_millipoints(paper.width_tenths_mm);
  if (paper.length_tenths_mm > 0) height = tenths_mm_to_millipoints(paper.length_tenths_mm);
  if (width == 0) width = kA4Width;
  if (height == 0) height = kA4Height;
  // Swaps whatever the shape: code 4, already wider than high, becomes 792000 by 1224000.
  d[0] = landscape ? height : width;
  d[1] = landscape ? width : height;
  d[2] = d[3] = 0;
  d[4] = d[0];  // the printable box is the whole page
  d[5] = d[1];
}

// Null puts no_printer back.
void set_printer_defaults_reader(PrinterDefaultsReader reader) { g_reader = reader ? reader : no_printer; }

// On 0 the description is left untouched, so the page box keeps its current size.
int app_page_size(int32_t description[6], int landscape) {
  PrinterPaper paper;
  if (!g_reader(&paper)) return 0;
  page_size_from_paper(paper, landscape, description);
  return 1;
}

}  // namespace qb::shell

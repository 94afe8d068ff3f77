// The application's printer and printing layouts on it (Qt Print Support).
//
// The application keeps one printer set-up for its whole run: the printer
// chosen, its paper, orientation and margins.  Without a printer of the
// system it prints into a PDF file (A4, no margins).  Page set-up and the
// print dialogue are the window system's own, run on it as modal runs so
// that test scripts answer them (platform/modal_run.h).
//
// A layout prints as it shows in output mode (no guides, no marks): the
// chain's area from its top left corner is cut into bands as high as the
// printable area at the print scale, one band a page, the first error
// ending the job.  Drawing goes through the program's own output
// (desktop/core/coords.h) onto a painter over the printer, at the
// printer's resolution.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/base/error.h"
#include "desktop/core/redraw.h"
#include "layouts/model/layout_object.h"
#include "platform/modal_run.h"
#include "shell/layer.h"

class QPrinter;

namespace qb::shell {

// The application's printer, made on first use: the system's default
// printer when there is one, else PDF output, A4 portrait, no margins.
QPrinter* app_printer();
// Sends the printer's pages into a PDF file (UTF-8 path).
void printer_output_to_pdf(QPrinter* printer, const std::string& path);
// The PDF file proposed for printing a database without a printer: beside
// it, named after it ("/data/Stock.qb1" gives "/data/Stock.pdf"; UTF-8).
// "" for a database with no file on this machine.
std::string pdf_beside(const std::string& latin1_database_path);
// A printer that writes PDF files proposes that file in the print
// dialogue (instead of "print.pdf" in the home folder), unless it has a
// file named other than the one proposed last; other printers are left as
// they are.
void printer_propose_pdf_beside(QPrinter* printer, const std::string& latin1_database_path);

// The page set-up dialogue on the printer: true when the user accepted it
// (the printer then holds the paper, orientation and margins chosen).  Once
// accepted on the application's printer, the program's page size
// (app_page_size, shell/printing/page_size.h) is that printer's paper.
bool page_setup_dialogue_run(QPrinter* printer, const ModalIdle& idle);

// The print dialogue on the printer for a job of `page_count` pages: true
// when the user asked to print (the printer then holds the printer chosen,
// the page range and the copies).  The dialogue asks before a PDF file
// named there that exists already is replaced.
bool print_dialogue_run(QPrinter* printer, int32_t page_count, const ModalIdle& idle);

// Whether printing may go ahead as far as the output file goes: true for
// a printer, a PDF file not yet there, or one the person agreed to replace
// when asked ("Do you want to overwrite the existing file?", as a save or
// an export asks).  Every route that prints into a file without the print
// dialogue (a chart's print box, printing every window) asks through it.
bool printer_may_replace_file(QPrinter* printer);

// The printer's page in millipoints: width, height, and the printable box
// (left, top, right, bottom from the paper's top left corner).
void printer_page_description(QPrinter* printer, int32_t description[6]);

// The area of the chain in layout millipoints (x0, y0, x1, y1; y up, the
// top at y1): the union of its sections' boxes.
void layout_print_area(WindowRecord* chain, int32_t area[4]);
// How many pages the chain needs at `scale_percent` (1 to 999, clamped):
// at least 1.
int32_t layout_print_page_count(WindowRecord* chain, QPrinter* printer, int32_t scale_percent);
// Prints the chain onto the printer at `scale_percent`: the printer's page
// range (every page when none; a range beyond the pages is cut to them);
// `pages` (when not null) gets the number of pages printed; no chain
// prints nothing.  "PrOpen" when the printer or its
// output file cannot be opened.
Err layout_print(WindowRecord* chain, QPrinter* printer, int32_t scale_percent, int32_t* pages);

// Draws page `page` (from 0) of a job: the block is the printable area in
// OS units, its top left the page's (scroll 0, 0: layout point 0, 0 there
// at `scale`, layout units to OS units); the drawer may move the scroll.
using PrintPageDrawer = std::function<Err(int32_t page, RedrawBlock& block, double scale)>;
// The job loop of every printing: `count` pages (at least 1) at
// `scale_percent`, the printer's page range within them, each page drawn
// in output mode; the first error ends the job (the printer aborts it).
// `pages` gets the number of pages printed.  "PrOpen" when the printer or
// its output file cannot be opened.
Err layout_print_pages(QPrinter* printer, int32_t count, int32_t scale_percent, const PrintPageDrawer& draw,
                       int32_t* pages);
// The same loop at a drawing scale of its own (layout millipoints to OS
// units, above 0), for pages placed by a rule other than a whole percent.
Err layout_print_pages_scaled(QPrinter* printer, int32_t count, double scale, const PrintPageDrawer& draw,
                              int32_t* pages);

}  // namespace qb::shell

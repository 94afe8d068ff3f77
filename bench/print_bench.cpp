// A report of 10,000 records of five text fields: one visible band of the
// page view redrawn (at 1,000 and at 10,000 records: the cost should not
// grow with the records), every page printed to PDF and the text report
// written to a file.  Peers in the same run: the same rows as an HTML table
// printed to PDF by QTextDocument, and the sqlite3 shell's "-column" mode
// writing them to a file (Debian's sqlite3; left out without it).  All on
// the offscreen platform.
#include <QApplication>
#include <QPrinter>
#include <QTextDocument>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_layout_db.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/window_chain.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "desktop/widgets/widevent.h"
#include "fields/value_text.h"
#include "language/scripts/language_services.h"
#include "layouts/model/catalogue_hooks.h"
#include "layouts/frames/frame_text.h"
#include "platform/qt/application.h"
#include "recordviews/windows/record_views_start.h"
#include "render/graphics/desktop_services.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursors/cursor_states.h"
#include "storage/handles/database_handle.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/handles/storage_start.h"
#include "storage/cursors/store_cursor.h"

#include "shell/printing/layout_print.h"
#include "shell/printing/record_print.h"
#include "shell/printing/text_report.h"

using namespace qb::shell;
using namespace qb::recordviews;
using namespace qb::dbwindows;
using namespace qb::layouts;

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

constexpr int kFields = 5, kRecords = 10000, kRedraws = 50;

void must(const Err& e, const char* what) {
  if (e) {
    std::fprintf(stderr, "%s: %s\n", what, e.text());
    std::exit(1);
  }
}

std::string value_of(int record, int field) { return "r" + std::to_string(record) + "f" + std::to_string(field); }

std::string make_ours(const std::string& path, int records) {
  bench_layout_db::Spec spec;
  spec.table = "Rows", spec.layout = "Report", spec.page_kind = 3;  // page view
  spec.fields = kFields, spec.records = records, spec.value = value_of;
  spec.frame_box = [](int i, int32_t box[4]) {
    const int32_t x = i * 110000;
    box[0] = x, box[1] = -16000, box[2] = x + 100000, box[3] = 0;
  };
  const char* step = "";
  must(bench_layout_db::build(path, spec, &step), step);
  return path;
}

DocumentWindow* open_window(const std::string& path) {
  DocumentWindow* w = nullptr;
  must(dbwin_open_file(-1, path.c_str(), nullptr, true, &w), "open window");
  must(dbwin_refresh(w, kMoveFirst), "first");
  const int32_t asked[4] = {100, 100, 1300, 900};
  must(dbwin_open_with_panes(w, asked, false), "panes");
  QApplication::processEvents();
  return w;
}

// Seconds for one redraw of the window's visible band.
double redraw(DocumentWindow* w) {
  auto t = Clock::now();
  for (int i = 0; i < kRedraws; ++i) {
    must(dbwin_force_redraw(w), "redraw");
    QApplication::processEvents();
  }
  return seconds_since(t) / kRedraws;
}

double print_pdf(DocumentWindow* w, const std::string& pdf, int32_t* pages) {
  QPrinter* printer = app_printer();
  printer_output_to_pdf(printer, pdf);
  auto t = Clock::now();
  must(record_window_print(w, printer, pages), "print");
  return seconds_since(t);
}

double text_report(DocumentWindow* w, const std::string& path) {
  auto t = Clock::now();
  must(record_window_text_report_file(w, path.c_str()), "text report");
  return seconds_since(t);
}

double peer_pdf(const std::string& pdf) {
  auto t = Clock::now();
  QString html = "<table>";
  for (int r = 0; r < kRecords; ++r) {
    html += "<tr>";
    for (int i = 0; i < kFields; ++i) html += "<td>" + QString::fromStdString(value_of(r, i)) + "</td>";
    html += "</tr>";
  }
  html += "</table>";
  QTextDocument doc;
  doc.setHtml(html);
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf));
  printer.setPageSize(QPageSize(QPageSize::A4));
  doc.print(&printer);
  return seconds_since(t);
}

// -1 without the sqlite3 shell.
double peer_text(const std::string& dir) {
  if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) return -1;
  const std::string db = dir + "-peer.sqlite", sql = dir + "-peer.sql", out = dir + "-peer.txt";
  std::remove(db.c_str());
  {
    std::ofstream s(sql);
    s << "CREATE TABLE Rows (F0 TEXT, F1 TEXT, F2 TEXT, F3 TEXT, F4 TEXT);\nBEGIN;\n";
    for (int r = 0; r < kRecords; ++r) {
      s << "INSERT INTO Rows VALUES (";
      for (int i = 0; i < kFields; ++i) s << (i ? ",'" : "'") << value_of(r, i) << "'";
      s << ");\n";
    }
    s << "COMMIT;\n";
  }
  if (std::system(("sqlite3 '" + db + "' < '" + sql + "'").c_str()) != 0) return -1;
  auto t = Clock::now();
  if (std::system(("sqlite3 -column '" + db + "' 'SELECT * FROM Rows' > '" + out + "'").c_str()) != 0) return -1;
  const double s = seconds_since(t);
  std::remove(db.c_str());
  std::remove(sql.c_str());
  std::remove(out.c_str());
  return s;
}

}  // namespace

int main() {
  const char* step = "";
  must(bench_layout_db::start_windows(&step), step);
  const std::string dir = "/tmp/quillbase-print-" + std::to_string(getpid());
  const std::string small = make_ours(dir + "-1000.qb1", 1000), large = make_ours(dir + "-10000.qb1", kRecords);
  DocumentWindow* a = open_window(small);
  const double band_small = redraw(a);
  must(dbwin_close(a, Err()), "close");
  DocumentWindow* w = open_window(large);
  const double band_large = redraw(w);
  int32_t pages = 0;
  const double pdf = print_pdf(w, dir + ".pdf", &pages);
  const double text = text_report(w, dir + ".txt");
  must(dbwin_close(w, Err()), "close");
  const double pdf_peer = peer_pdf(dir + "-peer.pdf"), text_peer = peer_text(dir);
  std::printf("page view band redraw: 1,000 records %.2f ms, 10,000 records %.2f ms: 10,000/1,000 %.2f\n",
              band_small * 1000, band_large * 1000, band_large / band_small);
  std::printf("10,000 records to PDF (%d pages): ours %.3f s, QTextDocument HTML table %.3f s: ours/peer %.2f\n",
              int(pages), pdf, pdf_peer, pdf / pdf_peer);
  if (text_peer > 0)
    std::printf("text report of 10,000 records: ours %.3f s, sqlite3 -column %.3f s: ours/peer %.2f\n", text,
                text_peer, text / text_peer);
  else
    std::printf("text report of 10,000 records: ours %.3f s (no sqlite3 shell to compare)\n", text);
  for (const std::string& f : {small, large, dir + ".pdf", dir + ".txt", dir + "-peer.pdf"}) std::remove(f.c_str());
  window_delete_all();
  return 0;
}

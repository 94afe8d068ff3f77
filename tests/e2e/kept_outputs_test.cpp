// What a person keeps is kept, and what a person has is not written over
// unasked: the SQL editor's Save keeps the statement typed (the editor
// closes on Save; Run then runs the statement kept, and the editor opens
// on it again), and printing into a PDF file that exists asks first.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <fstream>
#include <string>

#include "dbwindows/views/document_window.h"
#include "desktop/core/wimp_calls.h"
#include "e2e/harness.h"
#include "language/windows/script_editor.h"

namespace QB_FILE_NS {

TEST(KeptOutputs, TheSqlEditorsSaveKeepsTheStatementAndRunRunsIt) {
  e2e::Session s("sql_saved");
  const std::string file = s.path("Sales.qb1");
  s.write_file("Sales.csv", "Region,Amount\nNorth,57.5\nSouth,63.25\nNorth,70\n");
  ASSERT_EQ(e2e::qbtool("new '" + file + "'").status, 0);
  ASSERT_EQ(e2e::qbtool("sql '" + file + "' 'Create Table Sales (Region Text, Amount Real)'").status, 0);
  ASSERT_EQ(e2e::qbtool("merge '" + s.path("Sales.csv") + "' '" + file + "' Sales").status, 0);
  std::string reopened, count;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("Query > SQL...");
    d.wait_until("the SQL editor", [] { return e2e::active_window() && e2e::active_window()->editor; });
    d.settle();
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.type("Select Region, Amount From Sales Where Amount > 60");
    d.settle();
    // The editor's own Save button.
    const WindowHandle tools = d.on_main(
        [] { return texteditor_tool_pane(static_cast<TextEditor*>(e2e::active_window()->editor)); });
    d.click_icon(tools, 1);
    d.wait_until("the editor closed", [] { return e2e::active_window() && !e2e::active_window()->editor; });
    d.settle();
    // Run: the statement kept runs.
    d.click_control("1101");
    d.wait_until("the rows", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    EXPECT_EQ(d.dialogue_text(), "");
    count = d.on_main([] { return std::string(wimp_get_icon_text(e2e::active_handle(), 7)); });
    // The editor opened again holds it.
    d.menu("Query > SQL...");
    d.wait_until("the SQL editor", [] { return e2e::active_window() && e2e::active_window()->editor; });
    d.settle();
    reopened = d.on_main([] { return texteditor_text(static_cast<TextEditor*>(e2e::active_window()->editor)); });
    d.menu("File > Exit");
    for (int i = 0; i < 40 && !d.ended() && !d.dialogue_open(); ++i) d.settle();
    if (!d.ended() && d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count, "2");
  EXPECT_EQ(reopened, "Select Region, Amount From Sales Where Amount > 60");
}

// Names the PDF file `pdf` in the printer's dialogue, once it is up, and
// prints.
void print_in_printers_dialogue(e2e::Driver& d, const std::string& pdf) {
  d.wait_until("the printer's dialogue", [] {
    QWidget* m = QApplication::activeModalWidget();
    return m && m->inherits("QPrintDialog");
  });
  d.fill("filename", pdf);
  d.press("Print");
}

// Waits for the PDF file to hold the pages.
void wait_for_pages(e2e::Driver& d, const std::string& pdf) {
  d.wait_until("the pages", [&] {
    struct stat st {};
    return ::stat(pdf.c_str(), &st) == 0 && st.st_size > 1000;
  });
}

// A chart of the window's records, its print box open.
void open_chart_print_box(e2e::Driver& d) {
  d.menu("Utilities > Graph...");
  d.wait_until("the chart", [] { return e2e::active_window() == nullptr || e2e::document_windows() >= 1; });
  d.settle();
  d.menu("File > Print...");
  d.wait_dialogue("Print");
  d.settle();
}

// Printing into a PDF file that exists asks first, as Export and Save As
// do.  The printer's dialogue asks by itself; a chart's print box prints
// at once into the file the last print went to, and wrote over the report
// printed a moment before: it asks now, No leaving the file as it was.
TEST(KeptOutputs, PrintingAChartOverTheLastPdfAsksFirst) {
  e2e::Session s("print_over");
  const std::string file = s.make_database("People.qb1", "Name,Age\nAnn,31\nBob,42\n");
  const std::string pdf = s.path("people.pdf");
  std::string asked_by_dialogue, asked_by_chart, report_pdf, after_no;
  const auto read_pdf = [&] {
    std::ifstream in(pdf, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const auto answer_question = [&](e2e::Driver& d, const char* answer) {
    d.wait_until("the question", [] {
      QWidget* m = QApplication::activeModalWidget();
      return m && m->inherits("QMessageBox");
    });
    d.settle();
    const std::string text = d.dialogue_text();
    d.press(answer);
    d.settle();
    return text;
  };
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    // The report printed into people.pdf, then printed again: the
    // printer's dialogue asks, and Yes writes it.
    for (int time = 0; time < 2; ++time) {
      d.menu("File > Print...");
      d.wait_dialogue("Print to");
      d.press_control("1117");  // Set
      print_in_printers_dialogue(d, pdf);
      if (time == 1) asked_by_dialogue = answer_question(d, "Yes");
      wait_for_pages(d, pdf);
      d.wait_until("the print box closed", [] { return e2e::front_dialogue() == nullptr; });
    }
    report_pdf = read_pdf();
    // A chart of the records, printed from its own print box.
    open_chart_print_box(d);
    d.press_control("1101");  // OK
    asked_by_chart = answer_question(d, "No");
    after_no = read_pdf();
  });
  EXPECT_EQ(status, 0);
  EXPECT_NE(asked_by_dialogue.find("already exists"), std::string::npos) << asked_by_dialogue;
  EXPECT_EQ(asked_by_chart, "Do you want to overwrite the existing file?");
  EXPECT_FALSE(report_pdf.empty());
  EXPECT_TRUE(after_no == report_pdf) << "No leaves the report printed before";
}
}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A chart printed from its own print box before anything was printed (no
// printer, no PDF file named yet) goes through the printer's dialogue,
// where the person names the PDF file, rather than failing with "Cannot
// print": the file then holds the chart's page.
TEST(KeptOutputs, AChartsFirstPrintAsksWhereThePageGoes) {
  e2e::Session s("chart_first_print");
  const std::string file = s.make_database("People.qb1", "Name,Age\nAnn,31\nBob,42\n");
  const std::string pdf = s.path("chart.pdf");
  std::string first_bytes;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    open_chart_print_box(d);
    d.press_control("1101");  // Print
    print_in_printers_dialogue(d, pdf);
    wait_for_pages(d, pdf);
    d.settle();
    std::ifstream in(pdf, std::ios::binary);
    first_bytes.resize(4);
    in.read(first_bytes.data(), 4);
    EXPECT_EQ(e2e::front_dialogue(), nullptr) << "no 'Cannot print' box";
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(first_bytes, "%PDF");
}

}  // namespace QB_FILE_NS

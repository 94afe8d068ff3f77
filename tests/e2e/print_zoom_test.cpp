// Printing and zooming a database window as a person does: File > Print
// (and Ctrl+P) opens the print box, whose Set prints through the printer's
// dialogue; View > Zoom... and F11 open the zoom box; the zoom keys redraw
// the window at the new scale at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "e2e/harness.h"
#include "shell/app/main_frame.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

std::string active_title(e2e::Driver& d) {
  const std::vector<std::string> titles = d.frame_titles();
  return titles.empty() ? std::string() : titles[0];
}

// The picture of the active database window's contents.
QImage window_picture(e2e::Driver& d) {
  return d.on_main([] {
    MainFrame* f = main_frame();
    QMdiSubWindow* s = f ? f->mdi()->activeSubWindow() : nullptr;
    return s && s->widget() ? s->widget()->grab().toImage() : QImage();
  });
}

// Prints through the printer's dialogue to a PDF file.
void print_to(e2e::Driver& d, const std::string& pdf) {
  d.wait_until("the printer's dialogue", [] {
    QWidget* m = QApplication::activeModalWidget();
    return m && m->inherits("QPrintDialog");
  });
  d.fill("filename", pdf);  // the PDF printer's file
  d.press("Print");
}

TEST(Print, FilePrintOpensThePrintBoxWhichPrintsTheRecords) {
  e2e::Session s("print_file_print");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  const std::string pdf = s.path("people.pdf");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("File > Print...");
    // Both records go on one page.
    EXPECT_EQ(d.wait_dialogue("Print to"), "Print to PDF file: 1 page");
    d.snapshot("print_box.png");
    d.press_control("1117");  // Set
    print_to(d, pdf);
    d.wait_until("the PDF", [&] {
      struct stat st;
      return ::stat(pdf.c_str(), &st) == 0 && st.st_size > 1000;
    });
    // Ctrl+P opens the same box; Cancel prints nothing.
    d.click_window(d.on_main([] { return e2e::active_handle(); }), 1200, -900);
    d.key(Qt::Key_P, Qt::ControlModifier);
    d.wait_dialogue("Print to");
    d.press_control("1118");  // Cancel
    d.wait_until("the box to close", [] { return e2e::front_dialogue() == nullptr; });
  });
  EXPECT_EQ(status, 0);
  // The page shows the first record.
  const ToolRun text = run_tool("pdftotext '" + pdf + "' - 2>&1");
  EXPECT_NE(text.out.find("Ann"), std::string::npos) << text.out;
  run_tool("pdftoppm -r 50 -png -f 1 -l 1 '" + pdf + "' '" + s.path("page") + "'");
}

// A CSV file opened gets a layout of its fields one below the other; it
// prints as many records as fit on a page, not a page for each record.
TEST(Print, AnOpenedCsvPrintsManyRecordsAPage) {
  e2e::Session s("print_csv_pages");
  std::string csv = "Name,Town,Age\n";
  for (int i = 0; i < 30; ++i) csv += "Person" + std::to_string(i) + ",Town" + std::to_string(i) + "," + std::to_string(20 + i) + "\n";
  const std::string file = s.write_file("many.csv", csv);
  const std::string pdf = s.path("many.pdf");
  std::string box;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.key(Qt::Key_P, Qt::ControlModifier);
    box = d.wait_dialogue("Print to");
    d.press_control("1117");  // Set
    print_to(d, pdf);
    d.wait_until("the PDF", [&] {
      struct stat st;
      return ::stat(pdf.c_str(), &st) == 0 && st.st_size > 1000;
    });
  });
  EXPECT_EQ(status, 0);
  // Three fields of a record take under a tenth of an A4 page at 100%.
  const ToolRun info = run_tool("pdfinfo '" + pdf + "' 2>&1");
  const size_t at = info.out.find("Pages:");
  ASSERT_NE(at, std::string::npos) << info.out;
  const int pages = std::atoi(info.out.c_str() + at + 6);
  EXPECT_GE(pages, 2) << box;
  EXPECT_LE(pages, 6) << box;
  EXPECT_NE(box.find(std::to_string(pages) + " pages"), std::string::npos) << box << " / " << pages;
  // The first page holds the first records, in order, at full size.
  const ToolRun first = run_tool("pdftotext -f 1 -l 1 '" + pdf + "' - 2>&1");
  for (const char* name : {"Person0", "Person1", "Person2", "Person3", "Person4"})
    EXPECT_NE(first.out.find(name), std::string::npos) << name << " on page 1:\n" << first.out;
  EXPECT_EQ(first.out.find("Person29"), std::string::npos) << first.out;
  run_tool("pdftoppm -r 50 -png -f 1 -l 1 '" + pdf + "' '" + s.path("page") + "'");
}

// Without a printer, the print dialogue proposes a PDF named after the
// database beside it, not "print.pdf" in the home folder; printing with
// what is proposed writes it there.
TEST(Print, ThePdfProposedIsBesideTheDatabase) {
  e2e::Session s("print_pdf_beside");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  const std::string pdf = s.path("People.pdf");
  std::string proposed;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("File > Print...");
    d.wait_dialogue("Print to");
    d.press_control("1117");  // Set
    d.wait_until("the printer's dialogue", [] {
      QWidget* m = QApplication::activeModalWidget();
      return m && m->inherits("QPrintDialog");
    });
    proposed = d.on_main([] {
      auto* name = QApplication::activeModalWidget()->findChild<QLineEdit*>(QStringLiteral("filename"));
      return name ? name->text().toStdString() : std::string("<no name box>");
    });
    d.press("Print");
    d.wait_until("the PDF", [&] {
      struct stat st;
      return ::stat(pdf.c_str(), &st) == 0 && st.st_size > 1000;
    });
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(proposed, pdf);
}

TEST(Zoom, TheZoomBoxAndTheZoomKeysRescaleTheWindowAtOnce) {
  e2e::Session s("zoom_box");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    EXPECT_NE(active_title(d).find("100%"), std::string::npos) << active_title(d);
    const QImage at_100 = window_picture(d);

    // View > Zoom...: the scale typed, then Scale.
    d.menu("View > Zoom...");
    d.wait_dialogue("Zoom");
    d.snapshot("zoom_box.png");
    d.fill("1103", "50");
    d.press_control("1105");
    d.wait_until("the window at 50%", [&] { return e2e::active_window() && e2e::active_window()->zoom == 50; });
    EXPECT_NE(active_title(d).find("50%"), std::string::npos) << active_title(d);
    d.settle();
    EXPECT_NE(window_picture(d), at_100) << "drawn again at the new scale";

    // F11 opens the box on the scale; Return applies what is typed.
    d.click_window(d.on_main([] { return e2e::active_handle(); }), 600, -400);
    d.key(Qt::Key_F11);
    d.wait_dialogue("Zoom");
    d.fill("1103", "200");
    d.key(Qt::Key_Return);
    d.wait_until("the window at 200%", [&] { return e2e::active_window() && e2e::active_window()->zoom == 200; });

    // Shift+F10 is 100% again, drawn at once.
    d.click_window(d.on_main([] { return e2e::active_handle(); }), 600, -400);
    d.key(Qt::Key_F10, Qt::ShiftModifier);
    d.wait_until("the window at 100%", [&] { return e2e::active_window() && e2e::active_window()->zoom == 100; });
    d.settle();
    EXPECT_EQ(window_picture(d), at_100);
  });
  EXPECT_EQ(status, 0);
}

// The keys of the boxes: Ctrl+Print opens the print box on the default
// settings; in layout design Ctrl+Shift+A the page set-up box.
TEST(BoxKeys, CtrlPrintAndThePageSetUpKeyOpenTheirBoxes) {
  e2e::Session s("box_keys");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.click_window(d.on_main([] { return e2e::active_handle(); }), 1200, -900);
    d.key(Qt::Key_Print, Qt::ControlModifier);
    d.wait_dialogue("Print to");
    d.press_control("1118");  // Cancel
    d.wait_until("the box to close", [] { return e2e::front_dialogue() == nullptr; });
    d.menu("View > Edit layout");
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.click_window(d.on_main([] { return e2e::active_handle(); }), 1200, -900);
    d.key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    d.wait_dialogue("");
    d.snapshot("page_box.png");
  });
  EXPECT_EQ(status, 0);
}

}  // namespace QB_FILE_NS

// The print box's scale is a number with arrows of the shared kind: "+"
// and "-" step it by one per cent, from what was typed into it.
TEST(Print, ThePrintBoxScaleArrowsStepTheNumber) {
  e2e::Session s("print_scale_arrows");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
  std::vector<std::string> seen;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("File > Print...");
    d.wait_dialogue("Print to");
    auto scale = [&] {
      return d.on_main([] {
        QWidget* box = e2e::front_dialogue();
        auto* e = box ? box->findChild<QLineEdit*>(QStringLiteral("1111")) : nullptr;
        return e ? e->text().toStdString() : std::string("?");
      });
    };
    seen.push_back(scale());
    d.press_control("1112");  // +
    d.press_control("1112");
    seen.push_back(scale());
    d.press_control("1110");  // -
    seen.push_back(scale());
    d.fill("1111", "250");
    d.press_control("1112");
    seen.push_back(scale());
    d.snapshot("print_box_scale.png");
    d.press_control("1118");  // Cancel
    d.wait_until("the box to close", [] { return e2e::front_dialogue() == nullptr; });
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"100", "102", "101", "251"}));
}

// Print preview's own Print button prints as File > Print does, through the
// printer's dialogue: into a PDF file that exists only once the person has
// said to overwrite it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPrintPreviewDialog>
#include <QToolButton>

#include <fstream>
#include <iterator>
#include <string>

#include "e2e/harness.h"

namespace QB_FILE_NS {

QPrintPreviewDialog* front_preview() {
  QWidget* m = QApplication::activeModalWidget();
  return m ? qobject_cast<QPrintPreviewDialog*>(m) : nullptr;
}

// The preview's tool button that prints (its action's text "Print").
QWidget* print_button() {
  QPrintPreviewDialog* p = front_preview();
  if (!p) return nullptr;
  for (QToolButton* b : p->findChildren<QToolButton*>())
    if (b->defaultAction() && b->defaultAction()->text() == QCoreApplication::translate("QPrintPreviewDialog", "Print"))
      return b;
  return nullptr;
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The preview's Print goes through the printer's dialogue, which asks
// before the PDF file it names is replaced: No leaves the file as it was
// (the dialogue stays, to name another), Yes prints the pages over it.
TEST(PreviewPrint, PrintingOverAnExistingPdfAsksFirst) {
  e2e::Session s("preview_print_over");
  const std::string file = s.make_database("People.qb1", "Name,Age\nAnn,31\nBob,42\n");
  const std::string pdf = s.write_file("people.pdf", "kept");
  std::string asked, after_no;
  const auto question_up = [] {
    QWidget* m = QApplication::activeModalWidget();
    return m && m->inherits("QMessageBox");
  };
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("File > Print preview");
    d.wait_until("the preview", [] { return print_button() != nullptr; });
    d.settle();
    d.click(print_button, d.on_main([] { return print_button()->rect().center(); }));
    d.wait_until("the printer's dialogue", [] {
      QWidget* m = QApplication::activeModalWidget();
      return m && m->inherits("QPrintDialog");
    });
    d.fill("filename", pdf);
    d.press("Print");
    d.wait_until("the question", question_up);
    d.settle();
    asked = d.dialogue_text();
    d.press("No");
    d.wait_until("the question gone", [&] { return !question_up(); });
    d.settle();
    after_no = contents(pdf);
    d.press("Print");
    d.wait_until("the question again", question_up);
    d.settle();
    d.press("Yes");
    d.wait_until("the pages", [&] { return contents(pdf).rfind("%PDF", 0) == 0; });
    d.wait_until("the preview gone", [] { return QApplication::activeModalWidget() == nullptr; });
  });
  EXPECT_EQ(status, 0);
  EXPECT_NE(asked.find("already exists"), std::string::npos) << asked;
  EXPECT_EQ(after_no, "kept") << "No leaves the file as it was";
}

}  // namespace QB_FILE_NS

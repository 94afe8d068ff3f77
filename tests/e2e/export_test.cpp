// Export from the File menu: the report is the window's formatted report
// (its records placed as its layout places them), not a column listing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>

#include "e2e/harness.h"

namespace QB_FILE_NS {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The file the save dialogue in front proposes: its folder and the name in
// its name box.
std::string proposed_file() {
  auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  if (!box) return "";
  auto* name = box->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (!name) return "";
  return (box->directory().absolutePath() + "/" + name->text()).toStdString();
}

TEST(Export, FileExportReportWritesTheFormattedReport) {
  e2e::Session s("export_report");
  const std::string file = s.make_database("People", "Name,Town\nAnn,Leeds\nBob,York\nCarol,Bath\n");
  const std::string report = s.path("report.txt");
  std::string proposed;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("File > Export > Report");
    // Proposed beside the database, not where the program was started.
    d.wait_until("the save dialogue", [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); });
    proposed = d.on_main([] { return proposed_file(); });
    d.answer_file_dialogue(report);
    d.wait_until("the report file", [&] { return exists(report); });
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(proposed, s.path("Report.txt"));
  const std::string text = read_file(report);
  for (const char* value : {"Ann", "Leeds", "Bob", "York", "Carol", "Bath"})
    EXPECT_NE(text.find(value), std::string::npos) << value << " missing from:\n" << text;
  // A column listing has a heading row ruled off with dashes; the report
  // has the layout's captions beside the values instead.
  EXPECT_EQ(text.find("----"), std::string::npos) << text;
  EXPECT_EQ(text.find("Name  Town"), std::string::npos) << text;
}

}  // namespace QB_FILE_NS

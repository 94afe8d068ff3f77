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

// Export as... onto a database that is already there asks before it is
// replaced, in the program's words; No, or the question closed, leaves the
// file byte for byte as it was, and only Yes replaces it with the window's
// data.  The same for the report written over a text file.
TEST(Export, ExportAsOverAnExistingFileAsksFirst) {
  e2e::Session s("export_over");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  const std::string other = s.make_database("Other.qb1", "Name,Town\nZed,Hull\n");
  const std::string old_bytes = read_file(other);
  const std::string old_records = e2e::records_of(other, "3");
  const std::string notes = s.write_file("Notes.txt", "notes kept here\n");
  std::vector<std::string> asked;
  std::string after_no, after_close, after_report_no;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    // The answers in turn: No, the question closed with Escape, Yes.
    for (int round = 0; round < 3; ++round) {
      d.menu("File > Export > Export as...");
      d.wait_dialogue("Export as");
      d.answer_file_dialogue(other);
      d.wait_until("the question", [] {
        QWidget* front = e2e::front_dialogue();
        return front && !qobject_cast<QFileDialog*>(front);
      });
      asked.push_back(d.dialogue_text());
      if (round == 0) d.press("No");
      if (round == 1) d.key(Qt::Key_Escape);
      if (round == 2) d.press("Yes");
      d.wait_until("the question to close", [] { return !e2e::front_dialogue(); });
      d.settle();
      if (round == 0) after_no = read_file(other);
      if (round == 1) after_close = read_file(other);
    }
    // The report over a text file: No keeps it.
    d.menu("File > Export > Report");
    d.wait_until("the save dialogue", [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); });
    d.answer_file_dialogue(notes);
    d.wait_until("the question", [] {
      QWidget* front = e2e::front_dialogue();
      return front && !qobject_cast<QFileDialog*>(front);
    });
    asked.push_back(d.dialogue_text());
    d.press("No");
    d.wait_until("the question to close", [] { return !e2e::front_dialogue(); });
    d.settle();
    after_report_no = read_file(notes);
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  ASSERT_EQ(asked.size(), 4u);
  for (const std::string& text : asked)
    EXPECT_NE(text.find("Do you want to overwrite the existing file?"), std::string::npos) << text;
  EXPECT_EQ(after_no, old_bytes) << "No leaves the file untouched";
  EXPECT_EQ(after_close, old_bytes) << "closing the question leaves the file untouched";
  EXPECT_EQ(after_report_no, "notes kept here\n");
  // Yes replaced it with the window's records.
  const std::string now = e2e::records_of(other, "3");
  EXPECT_NE(now, old_records);
  EXPECT_NE(now.find("Ann\tLeeds"), std::string::npos) << now;
  EXPECT_NE(now.find("Bob\tYork"), std::string::npos) << now;
  EXPECT_EQ(now.find("Zed"), std::string::npos) << now;
}

}  // namespace QB_FILE_NS

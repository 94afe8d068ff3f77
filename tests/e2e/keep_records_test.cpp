// Keeping every record: a text file opened from the File menu and saved as
// a database keeps each of its records, accents and quotes included, and
// the save box proposes the opened file's own name and folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>

#include "e2e/harness.h"

namespace QB_FILE_NS {

// Six records; accents (UTF-8 on disc), a quoted comma and doubled quotes.
const char kTownsCsv[] =
    "Name,Town,Note\n"
    "Ann,Leeds,first\n"
    "Bj\xC3\xB6rn,M\xC3\xBCnchen S\xC3\xBC" "d,\"a, b\"\n"
    "Chlo\xC3\xA9,Orl\xC3\xA9" "ans,\"say \"\"hi\"\"\"\n"
    "Dan,York,\n"
    "\xC3\x89mile,Cr\xC3\xA9teil,last but one\n"
    "Fay,Bath,sixth\n";

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The file's type as the program keeps it: its type attribute ("" none).
std::string type_attribute(const std::string& path) {
  char value[16] = {};
  const ssize_t n = ::getxattr(path.c_str(), "user.riscos.filetype", value, sizeof value - 1);
  return n < 0 ? std::string() : std::string(value, size_t(n));
}

// The names in a folder.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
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

TEST(KeepRecords, ACsvOpenedFromTheFileMenuAndSavedAsADatabaseKeepsEveryRecord) {
  e2e::Session s("csv_saved_as_database");
  const std::string csv = s.write_file("Towns.csv", kTownsCsv);
  const std::string saved = s.path("Towns.qb1");
  std::string proposed;
  const int status = s.run({}, [&](e2e::Driver& d) {
    d.wait_dialogue("Quillbase");
    d.press("Cancel");
    d.menu("File > Open...");
    d.answer_file_dialogue(csv);
    d.wait_until("the imported window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.key(Qt::Key_S, Qt::ControlModifier);
    d.wait_until("the save dialogue", [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); });
    proposed = d.on_main([] { return proposed_file(); });
    d.snapshot("csv_save_box.png");
    d.answer_file_dialogue(saved);
    d.wait_until("the saved file", [&] { return exists(saved); });
    d.settle();
    d.menu("File > Exit");
    // Nothing is left unsaved: no question on the way out.
    for (int i = 0; i < 100 && !d.ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(d.ended()) << "a question on the way out: " << d.dialogue_text();
  });
  EXPECT_EQ(status, 0);
  // The box proposes the opened file's folder and name, as a database.
  EXPECT_EQ(proposed, saved);
  const std::string records = e2e::records_of(saved, "Towns");
  for (const char* value : {"Ann", "Bj\xC3\xB6rn", "M\xC3\xBCnchen S\xC3\xBC" "d", "a, b", "say \"hi\"", "Dan",
                            "\xC3\x89mile", "Cr\xC3\xA9teil", "Fay", "sixth"})
    EXPECT_NE(records.find(value), std::string::npos) << value << " missing from:\n" << records;
  const e2e::ToolOutput count = e2e::qbtool("sql '" + saved + "' \"select count(*) from Towns\"");
  EXPECT_EQ(count.status, 0);
  EXPECT_NE(count.out.find('6'), std::string::npos) << count.out;
  // The saved file keeps its type in its attribute; no file of types beside it.
  EXPECT_EQ(type_attribute(saved), "c27");
  const std::vector<std::string> names = names_in(s.root());
  EXPECT_EQ(std::count(names.begin(), names.end(), "RISCOS.EA"), 0);
  EXPECT_NE(std::find(names.begin(), names.end(), "Towns.csv"), names.end());
}

// qbtool's import writes a database whose type is in its attribute, and
// writes no file of types.
TEST(KeepRecords, AnImportWritesNoFileOfTypes) {
  e2e::Session s("import_no_types_file");
  const std::string file = s.make_database("Towns", "Town,County\nLeeds,Yorkshire\n");
  EXPECT_EQ(type_attribute(file), "c27");
  const std::vector<std::string> names = names_in(s.root());
  EXPECT_EQ(std::count(names.begin(), names.end(), "RISCOS.EA"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Towns"), 1);
  EXPECT_NE(e2e::records_of(file, "Towns").find("Leeds"), std::string::npos);
}

}  // namespace QB_FILE_NS

// Importing from the File menu into the open database: the file chosen in
// the "Import file:" dialogue (by a path typed under whichever filter is
// in force) goes through the field mapping into the window's table, and
// its records are in the file afterwards.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QScrollBar>

#include <string>

#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_state.h"
#include "e2e/harness.h"
#include "fields/field_desc.h"
#include "platform/qt/host_window_qt.h"

namespace QB_FILE_NS {

struct ImportCase {
  const char* name;
  const char* leaf;  // the file imported
  const char* text;
};

std::ostream& operator<<(std::ostream& out, const ImportCase& c) { return out << c.name; }

// A session for one case: a database of People (Ann of Leeds, Bob of
// York) and the case's file beside it, to import.
struct ImportSession {
  ImportSession(const char* kind, const ImportCase& c)
      : s(kind + std::string(c.name)),
        file(s.make_database("People", "Name,Town\nAnn,Leeds\nBob,York\n")),
        source(s.write_file(c.leaf, c.text)) {}
  e2e::Session s;
  const std::string file, source;
};

// File > Import file... once the database window is up: the "Import
// file:" dialogue is open after.
void choose_import_file(e2e::Driver& d) {
  d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
  d.menu("File > Import file...");
  d.wait_dialogue("Import file");
}

const ImportCase kImportCases[] = {
    // A CSV file under the first filter (the program's own files): read
    // as what its name says it is.
    {"CsvUnderFirstFilter", "More.csv", "Name,Town\nCarol,Bath\nDan,Ely\nEve,Hull\n"},
    // Tab-separated text.
    {"TabText", "More.txt", "Name\tTown\nCarol\tBath\nDan\tEly\nEve\tHull\n"},
};

class Import : public ::testing::TestWithParam<ImportCase> {};

TEST_P(Import, FileImportFileAddsTheRecordsToTheWindowsTable) {
  ImportSession at("import_", GetParam());
  std::string error, folder;
  const int status = at.s.run({at.file}, [&](e2e::Driver& d) {
    choose_import_file(d);
    folder = d.on_main([] {
      auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      return box ? box->directory().absolutePath().toStdString() : std::string();
    });
    d.answer_file_dialogue(at.source);
    // The fields pair by name; the person checks and merges.
    d.wait_until("the field mapping or a message", [&] {
      QWidget* w = e2e::front_dialogue();
      return w && !w->windowTitle().contains(QStringLiteral("Import file"));
    });
    if (d.dialogue_title().find("Import field mapping") == std::string::npos) {
      error = d.dialogue_title() + ": " + d.dialogue_text();
      d.snapshot("import_message.png");
      return;
    }
    d.snapshot("import_mapping.png");
    d.press("Merge");
    d.wait_until("the window's count", [&] { return !e2e::front_dialogue(); });
    d.settle();
    d.snapshot("import_done.png");
    d.menu("File > Exit");
  });
  EXPECT_EQ(error, "");
  EXPECT_EQ(status, 0);
  // The dialogue opened beside the database, not in the program's folder.
  EXPECT_EQ(folder, QFileInfo(QString::fromStdString(at.s.root())).absoluteFilePath().toStdString());
  const std::string records = e2e::records_of(at.file, "People");
  for (const char* line : {"1\tAnn\tLeeds\n", "2\tBob\tYork\n", "3\tCarol\tBath\n", "4\tDan\tEly\n", "5\tEve\tHull\n"})
    EXPECT_NE(records.find(line), std::string::npos) << line << " missing from:\n" << records;
  const e2e::ToolOutput count = e2e::qbtool("sql '" + at.file + "' \"select count(*) from People\"");
  EXPECT_NE(count.out.find('5'), std::string::npos) << count.out;
}

// A CSV file holding characters that Latin-1 lacks: File > Import file...
// says how many were read as "?", in how many values and where the first
// is, before the field mapping and before any record is stored; merged,
// the records hold "?" in their place.
TEST(Import, CharactersLatin1LacksAreToldBeforeTheMerge) {
  e2e::Session s("import_latin1");
  const std::string file = s.make_database("People", "Name,Town\nAnn,Leeds\n");
  const std::string source =
      s.write_file("More.csv", "Name,Town\nCarol,Y\xE2\x82\xAC" "rk\nDan,Ely\n\xE2\x80\x9C" "Eve\xE2\x80\x9D,Hull\n");
  std::string told, records_then;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    choose_import_file(d);
    d.answer_file_dialogue(source);
    d.wait_until("a message or the field mapping", [&] {
      QWidget* w = e2e::front_dialogue();
      return w && !w->windowTitle().contains(QStringLiteral("Import file"));
    });
    told = d.dialogue_text();
    records_then = e2e::records_of(file, "People");
    d.snapshot("import_latin1_told.png");
    d.press("OK");
    d.wait_until("the field mapping", [] {
      QWidget* w = e2e::front_dialogue();
      return w && w->windowTitle().contains(QStringLiteral("Import field mapping"));
    });
    d.press("Merge");
    d.wait_until("the mapping closed", [&] { return !e2e::front_dialogue(); });
    d.settle();
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  EXPECT_NE(told.find("3 characters that Latin-1 cannot hold were read as '?', changing 2 values; the first is at "
                      "line 2, column 2"),
            std::string::npos)
      << told;
  EXPECT_EQ(records_then.find("Carol"), std::string::npos) << "nothing is stored before the person is told";
  const std::string records = e2e::records_of(file, "People");
  for (const char* line : {"2\tCarol\tY?rk\n", "3\tDan\tEly\n", "4\t?Eve?\tHull\n"})
    EXPECT_NE(records.find(line), std::string::npos) << line << " missing from:\n" << records;
}

// A frame chosen in layout design takes a file from File > Import into
// frame...: the text becomes the value of the frame's field in the record
// shown, stored as typing is.
TEST(Import, ImportIntoFramePutsTheFileIntoTheFramesField) {
  e2e::Session s("import_into_frame");
  const std::string file = s.make_database("People", "Name,Town\nAnn,Leeds\nBob,York\n");
  const std::string note = s.write_file("note.txt", "Hello from Cr\xC3\xA9teil");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("View > Edit layout");
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.click_frame("Name");
    d.menu("File > Import into frame...");
    d.wait_dialogue("Import into frame");
    d.answer_file_dialogue(note);
    d.wait_until("the record's frames", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    d.snapshot("import_into_frame.png");
    d.key(Qt::Key_Return);  // stored, on to the next frame
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  const std::string records = e2e::records_of(file, "People");
  EXPECT_NE(records.find("1\tHello from Cr\xC3\xA9teil\tLeeds\n"), std::string::npos) << records;
  EXPECT_NE(records.find("2\tBob\tYork\n"), std::string::npos) << records;
}

// The field mapping opens at the size of what it holds: nothing of it out
// of sight to scroll to, no scroll bar, and its Merge and Cancel buttons and both columns
// of fields wholly within the part of it shown.  A source of many fields
// (more rows than the box's template holds) opens it deeper.
class MappingSize : public ::testing::TestWithParam<int> {};

TEST_P(MappingSize, TheFieldMappingOpensAtTheSizeOfItsContents) {
  const int fields = GetParam();
  e2e::Session s("import_mapping_size_" + std::to_string(fields));
  const std::string file = s.make_database("People", "Name,Town,Age\nAnn,Leeds,30\nBob,York,40\n");
  std::string heads = "Name,Town,Age", values = "Carol,Bath,20";
  for (int k = 4; k <= fields; ++k) {
    heads += ",Extra" + std::to_string(k);
    values += "," + std::to_string(k);
  }
  const std::string source = s.write_file("More.csv", heads + "\n" + values + "\n");
  std::string title, problems = "<not measured>";
  const int status = s.run({file}, [&](e2e::Driver& d) {
    choose_import_file(d);
    d.answer_file_dialogue(source);
    d.wait_until("the field mapping or a message", [&] {
      QWidget* w = e2e::front_dialogue();
      return w && !w->windowTitle().contains(QStringLiteral("Import file"));
    });
    d.settle();
    d.snapshot("import_mapping_size.png");
    title = d.dialogue_title();
    problems = d.on_main([]() -> std::string {
      QWidget* box = e2e::front_dialogue();
      WindowHandle h = 0;
      WindowHandle all[256];
      const size_t n = window_list(all, 256);
      for (size_t i = 0; i < n && !h; ++i)
        if (HostWindow* host = window_host(all[i]); host && qt_host_widget(host) && qt_host_widget(host)->window() == box)
          h = all[i];
      auto* area = h ? qobject_cast<QAbstractScrollArea*>(qt_host_widget(window_host(h))) : nullptr;
      if (!area) return "no window behind the box";
      std::string out;
      // Its contents fit: no scroll bar of its own.
      if (area->verticalScrollBar()->isVisible()) out += " a vertical scroll bar;";
      if (area->horizontalScrollBar()->isVisible()) out += " a horizontal scroll bar;";
      // Each button wholly within the part of the box shown.
      const QRect shown = area->viewport()->rect();
      for (const char* name : {"Merge", "Cancel"}) {
        QAbstractButton* found = nullptr;
        for (QAbstractButton* b : box->findChildren<QAbstractButton*>())
          if (b->isVisible() && e2e::plain_text(b->text()) == name) found = b;
        if (!found)
          out += std::string(" no ") + name + ";";
        else if (!shown.contains(QRect(found->mapTo(area->viewport(), QPoint(0, 0)), found->size())))
          out += std::string(" ") + name + " cut;";
      }
      // The two columns (work-area icons 14 and 15) within the work area
      // shown (OS units, y up from the top left).
      WindowState st;
      if (wimp_get_window_state(h, &st)) return "no window state";
      const int32_t left = st.scroll_x, top = st.scroll_y;
      const int32_t right = left + st.visible[2] - st.visible[0], bottom = top - (st.visible[3] - st.visible[1]);
      // Nothing of the work area out of sight: nothing to scroll to.
      const WindowObject* o = window_lookup(h);
      if (o->w(wimp::kExtent + 12) - o->w(wimp::kExtent + 4) > top - bottom) out += " work area deeper than the box;";
      if (o->w(wimp::kExtent + 8) - o->w(wimp::kExtent) > right - left) out += " work area wider than the box;";
      for (int32_t icon : {14, 15}) {
        uint8_t b[wimp::kIconSize];
        if (wimp_get_icon_state(h, icon, b)) {
          out += " no column " + std::to_string(icon) + ";";
          continue;
        }
        if (wimp::word(b, 0) < left || wimp::word(b, 8) > right || wimp::word(b, 4) < bottom || wimp::word(b, 12) > top)
          out += " column " + std::to_string(icon) + " cut;";
      }
      return out;
    });
    d.press("Cancel");
    d.wait_until("the mapping gone", [] { return !e2e::front_dialogue(); });
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  EXPECT_NE(title.find("Import field mapping"), std::string::npos) << title;
  EXPECT_EQ(problems, "");
}

INSTANTIATE_TEST_SUITE_P(Fields, MappingSize, ::testing::Values(3, 14),
                         [](const auto& info) { return std::to_string(info.param) + "Fields"; });

INSTANTIATE_TEST_SUITE_P(Files, Import, ::testing::ValuesIn(kImportCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// README's import into a blank database: File > Import file... opens on
// the files it imports; the mapping has no destination fields, and with
// "Add if not found" the Merge adds a field per column and every record,
// which the window then shows and File > Save keeps.
TEST(ImportBlank, MergeIntoABlankDatabaseAddsTheFieldsAndEveryRecord) {
  e2e::Session s("import_blank");
  const std::string source = s.write_file("people.csv", "Name,Town\nAnn,Leeds\nBob,York\nCarol,Bath\n");
  const std::string file = s.path("Blank.qb1");
  std::string filter, shown;
  const int status = s.run({}, [&](e2e::Driver& d) {
    d.wait_dialogue("Quillbase");
    d.press("Blank database");
    d.press("OK");
    d.wait_until("a database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("File > Import file...");
    d.wait_dialogue("Import file");
    filter = d.on_main([] {
      auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      return box ? box->selectedNameFilter().toStdString() : std::string();
    });
    d.answer_file_dialogue(source);
    d.wait_dialogue("Import field mapping");
    d.press("Merge");
    d.wait_until("the mapping closed", [] { return !e2e::front_dialogue(); });
    d.settle();
    shown = d.shown("Name") + "/" + d.shown("Town");
    d.snapshot("import_blank.png");
    d.key(Qt::Key_S, Qt::ControlModifier);
    d.wait_dialogue("Save as");
    d.answer_file_dialogue(file);
    d.wait_until("the file saved", [] { return !e2e::front_dialogue(); });
    d.settle();
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  EXPECT_NE(filter.find("*.csv"), std::string::npos) << filter;
  EXPECT_EQ(shown, "Ann/Leeds");
  const std::string records = e2e::records_of(file, e2e::first_table(file));
  EXPECT_EQ(records, "ID\tName\tTown\n1\tAnn\tLeeds\n2\tBob\tYork\n3\tCarol\tBath\n");
}

// A mapping that pairs nothing (a blank database, "Add if not found"
// turned off) says why Merge does nothing, and stays open to be paired or
// cancelled; the table gets no field.
TEST(ImportBlank, AMappingThatPairsNothingSaysSo) {
  e2e::Session s("import_pairs_nothing");
  const std::string source = s.write_file("other.csv", "Colour\nRed\nBlue\n");
  std::string told, still;
  int fields = -1;
  const int status = s.run({}, [&](e2e::Driver& d) {
    d.wait_dialogue("Quillbase");
    d.press("Blank database");
    d.press("OK");
    d.wait_until("a database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("File > Import file...");
    d.wait_dialogue("Import file");
    d.answer_file_dialogue(source);
    d.wait_dialogue("Import field mapping");
    // "Match sort key" on lets "Add if not found" be turned off.
    d.press("Match sort key");
    d.press("Add if not found");
    d.settle();
    d.press("Merge");
    d.wait_until("a message", [] {
      QWidget* w = e2e::front_dialogue();
      return w && !w->windowTitle().contains(QStringLiteral("mapping"));
    });
    told = d.dialogue_text();
    d.press("OK");
    d.settle();
    still = d.dialogue_title();
    fields = d.on_main([] {
      int n = 0;
      for (const FieldDesc* f = field_first(view_current_table_def(e2e::active_window()->view)); f; f = f->next) ++n;
      return n;
    });
    d.press("Cancel");
    d.settle();
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(told,
            "No source field is paired with a destination field, so there is nothing to merge: pair the fields by "
            "dragging them, or Cancel");
  EXPECT_NE(still.find("Import field mapping"), std::string::npos) << still;
  EXPECT_EQ(fields, 1);  // its record number alone
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// An import that stores nothing says so once Merge is pressed, rather than
// closing as one that added records: a file of field names alone, in
// either text format.  The table keeps the records it had.
const ImportCase kNothingAddedCases[] = {
    {"Csv", "More.csv", "Name,Town\n"},
    {"TabText", "More.txt", "Name\tTown\n"},
};

class ImportNothing : public ::testing::TestWithParam<ImportCase> {};

TEST_P(ImportNothing, AnImportThatAddsNoRecordSaysSo) {
  ImportSession at("import_nothing_", GetParam());
  std::string told;
  const int status = at.s.run({at.file}, [&](e2e::Driver& d) {
    choose_import_file(d);
    d.answer_file_dialogue(at.source);
    d.wait_dialogue("Import field mapping");
    d.press("Merge");
    d.wait_until("a message", [] {
      QWidget* w = e2e::front_dialogue();
      return w && !w->windowTitle().contains(QStringLiteral("mapping"));
    });
    told = d.dialogue_text();
    d.press("OK");
    d.settle();
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(told, "The file holds no records, so none was added");
  EXPECT_EQ(e2e::records_of(at.file, "People"), "ID\tName\tTown\n1\tAnn\tLeeds\n2\tBob\tYork\n");
}

INSTANTIATE_TEST_SUITE_P(Files, ImportNothing, ::testing::ValuesIn(kNothingAddedCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace QB_FILE_NS

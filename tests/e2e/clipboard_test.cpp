// The clipboard between frames of a record, through the Edit menu and its
// keys: a value copied from one frame and pasted into another is stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QClipboard>
#include <QGuiApplication>

#include "dbwindows/views/document_window.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "e2e/harness.h"
#include "platform/qt/host_window_qt.h"

namespace QB_FILE_NS {

TEST(Clipboard, AValueCopiedFromOneFramePastesIntoAnother) {
  e2e::Session s("clipboard_frames");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.click_frame("Town");
    d.menu("Edit > Select all");
    d.menu("Edit > Copy");
    d.click_frame("Name");
    d.menu("Edit > Select all");
    d.key(Qt::Key_V, Qt::ControlModifier);  // Paste
    d.key(Qt::Key_Return);                  // stored, on to the next frame
    d.snapshot("clipboard.png");
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  // The table takes its name from the file qbtool made it from.
  const std::string records = e2e::records_of(file, "People qb1");
  EXPECT_NE(records.find("1\tLeeds\tLeeds\n"), std::string::npos) << records;
  EXPECT_NE(records.find("2\tBob\tYork\n"), std::string::npos) << records;
}

// Between records, and between the program and other programs: a value
// copied in one record is on the system clipboard as plain text, pastes
// into another record, and a text another program put there (with a
// letter beyond ASCII) pastes as the program's own.
TEST(ClipboardRecords, ValuesMoveBetweenRecordsAndOtherPrograms) {
  e2e::Session s("clipboard_records");
  const std::string file = s.make_database("People", "Name,Town\nAnn,Leeds\nBob,York\n");
  std::string offered, count;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.click_frame("Town");
    d.menu("Edit > Select all");
    d.menu("Edit > Copy");
    d.settle();
    offered = d.on_main([] { return QGuiApplication::clipboard()->text().toStdString(); });
    // The next record, with the tool column's ">".
    const e2e::Driver::WidgetFinder next = []() -> QWidget* {
      QWidget* shown = qt_host_widget(window_host(e2e::active_handle()));
      return shown ? shown->findChild<QWidget*>(QStringLiteral("1104")) : nullptr;
    };
    d.click(next, d.on_main([&next] { return next() ? next()->rect().center() : QPoint(); }));
    d.settle();
    d.click_frame("Town");
    d.menu("Edit > Select all");
    d.key(Qt::Key_V, Qt::ControlModifier);
    d.key(Qt::Key_Return);
    // Another program offers text.
    d.on_main([] { QGuiApplication::clipboard()->setText(QString::fromUtf8("Bj\xC3\xB6rn")); });
    d.click_frame("Name");
    d.menu("Edit > Select all");
    d.menu("Edit > Paste");
    d.key(Qt::Key_Return);
    d.snapshot("clipboard_records.png");
    // The window counts the records the file holds: pasting stored values
    // into records that were there, none new.
    count = d.on_main([] {
      DocumentWindow* w = e2e::active_window();
      const char* t = w ? wimp_get_icon_text(w->handle, 7) : nullptr;
      return std::string(t ? t : "");
    });
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(offered, "Leeds");
  const std::string records = e2e::records_of(file, "People");
  EXPECT_NE(records.find("1\tAnn\tLeeds\n"), std::string::npos) << records;
  EXPECT_NE(records.find("2\tBj\xC3\xB6rn\tLeeds\n"), std::string::npos) << records;
  const e2e::ToolOutput stored = e2e::qbtool("sql '" + file + "' \"select count(*) from People\"");
  EXPECT_NE(stored.out.find('2'), std::string::npos) << stored.out;
  EXPECT_EQ(count, "2");
}

// The tool column's Add copies the record shown into a new one: the copy
// is counted once it is stored, and a copy left unchanged is not stored
// and not counted.
TEST(ClipboardRecords, ACopiedRecordCountsOnlyWhenStored) {
  e2e::Session s("copied_record");
  const std::string file = s.make_database("People", "Name,Town\nAnn,Leeds\nBob,York\n");
  std::vector<std::string> counts;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    auto control = [&d](const char* name) {
      const std::string wanted = name;
      const e2e::Driver::WidgetFinder find = [wanted]() -> QWidget* {
        QWidget* shown = qt_host_widget(window_host(e2e::active_handle()));
        return shown ? shown->findChild<QWidget*>(QString::fromStdString(wanted)) : nullptr;
      };
      d.click(find, d.on_main([&find] { return find() ? find()->rect().center() : QPoint(); }));
      d.settle();
    };
    auto count = [&d, &counts] {
      counts.push_back(d.on_main([] {
        DocumentWindow* w = e2e::active_window();
        const char* t = w ? wimp_get_icon_text(w->handle, 7) : nullptr;
        return std::string(t ? t : "");
      }));
    };
    control("1111");  // Add: a copy of Ann's record
    count();
    d.click_frame("Name");
    d.menu("Edit > Select all");
    d.type("Cy");
    d.key(Qt::Key_Return);  // stored
    control("1101");        // |<: the first record
    count();
    control("1111");  // another copy, left as it is
    control("1105");  // >|: the last record
    count();
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(counts, (std::vector<std::string>{"2", "3", "3"}));
  const std::string records = e2e::records_of(file, "People");
  EXPECT_NE(records.find("\tCy\tLeeds\n"), std::string::npos) << records;
  const e2e::ToolOutput stored = e2e::qbtool("sql '" + file + "' \"select count(*) from People\"");
  EXPECT_NE(stored.out.find('3'), std::string::npos) << stored.out;
}

}  // namespace QB_FILE_NS

// Entering records one after another with the tool column's Add, as a
// person keeping a list does: each Add stores the record typed and starts
// the next as a copy of it, the record just entered, wherever in the table
// the first Add was clicked.  Values are read back from the file.
#include <gtest/gtest.h>

#include <string>

#include <QWidget>

#include "dbwindows/document_window.h"
#include "desktop/core/window.h"
#include "e2e/harness.h"
#include "platform/qt/host_window_qt.h"

namespace QB_FILE_NS {

TEST(DataEntry, AddAfterAddCopiesTheRecordJustEntered) {
  e2e::Session s("data_entry_add_add");
  const std::string file = s.make_database("Club", "Name,Town\nAnn Archer,Leeds\nZak Zeal,Hull\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    const e2e::Driver::WidgetFinder add = []() -> QWidget* {
      QWidget* shown = qt_host_widget(window_host(e2e::active_handle()));
      return shown ? shown->findChild<QWidget*>("1111") : nullptr;
    };
    const auto click_add = [&] {
      d.click(add, d.on_main([&add] { return add() ? add()->rect().center() : QPoint(); }));
      d.settle();
    };
    // On the first record: Add, a whole record typed, Add again.
    click_add();
    d.type("Bob Baker");
    d.key(Qt::Key_Tab);
    d.type("York");
    click_add();
    // The new record shows the one just entered, not the first record.
    EXPECT_EQ(d.shown("Town"), "York");
    d.type("Cara Cole");
    click_add();
    EXPECT_EQ(d.shown("Town"), "York");
    EXPECT_EQ(d.shown("Name"), "Cara Cole");
    d.type("Dan Dee");
    d.key(Qt::Key_Return);
    d.settle();
    EXPECT_EQ(d.dialogue_text(), "");
    d.key(Qt::Key_S, Qt::ControlModifier);
    d.settle();
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  const std::string records = e2e::records_of(file, "Club");
  EXPECT_NE(records.find("\tBob Baker\tYork\n"), std::string::npos) << records;
  EXPECT_NE(records.find("\tCara Cole\tYork\n"), std::string::npos) << records;
  EXPECT_NE(records.find("\tDan Dee\tYork\n"), std::string::npos) << records;
  EXPECT_EQ(records.find("Leeds", records.find("Leeds") + 1), std::string::npos) << records;
}

}  // namespace QB_FILE_NS

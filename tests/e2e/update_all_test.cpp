// Utilities > Update all... by hand: a value typed into a field's frame of
// the update view is worked out for every record by "Update now".  A field
// named in it is written in single quotes; a bare word naming a field is
// refused with advice that works, in a message that opens over the main
// window, and nothing changes.  The records are read back with qbtool.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

#include <string>

#include "e2e/harness.h"

namespace QB_FILE_NS {

// The update view's "Update now" button, in its tool column.
constexpr int32_t kUpdateNow = 1;

std::string stock(const std::string& file) { return e2e::records_of(file, e2e::first_table(file)); }

// Whether the message in front belongs to the main window: opened over it
// rather than wherever the window manager puts a window of no owner.
bool message_owned_by_main_window() {
  QWidget* box = QApplication::activeModalWidget();
  return box && qobject_cast<QMainWindow*>(box->parentWidget()) != nullptr;
}

TEST(UpdateAll, AFieldInQuotesIsWorkedOutForEveryRecordAndABareNameIsRefusedWithAdviceThatWorks) {
  e2e::Session s("update_all");
  const std::string file = s.make_database("Stock.qb1", "Item,Colour\nLamp,Red\nDesk,Oak\n");
  const std::string before = stock(file);
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("Utilities > Update all...");
    d.wait_until("the update view", [] { return e2e::active_view_kind() == 6; });
    d.settle();
    d.click_frame("Item");
    d.type("Item + \"s\"");
    d.settle();
    d.click_icon(kUpdateNow);
    d.wait_until("the message", [&] { return QApplication::activeModalWidget() != nullptr; });
    const std::string message = d.dialogue_text();
    EXPECT_NE(message.find("put the field's name in single quotes, as 'Item'"), std::string::npos) << message;
    EXPECT_TRUE(d.on_main(message_owned_by_main_window));
    d.press("OK");
    EXPECT_EQ(stock(file), before) << "a refused update changes nothing";

    d.click_frame("Item");
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.type("'Item' + \"s\"");
    d.settle();
    d.click_icon(kUpdateNow);
    d.settle();
    EXPECT_EQ(d.dialogue_text(), "");
    d.snapshot("updated.png");
    d.wait_until("the records updated", [] { return e2e::active_view_kind() == 1; });
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  const std::string after = stock(file);
  EXPECT_NE(after.find("Lamps"), std::string::npos) << after;
  EXPECT_NE(after.find("Desks"), std::string::npos) << after;
}

// An Integer worked out past what an Integer holds on the second record is
// refused with the overflow message, and the first record, already worked
// out, keeps its value too: Update all is all or nothing.
TEST(UpdateAll, AnIntegerOverflowOnAnyRecordChangesNoRecord) {
  e2e::Session s("update_all_overflow");
  const std::string file = s.make_database("Stock.qb1", "Item,Colour\nLamp,Red\nSofa bed,Oak\n");
  const std::string before = stock(file);
  std::string message;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("Utilities > Update all...");
    d.wait_until("the update view", [] { return e2e::active_view_kind() == 6; });
    d.settle();
    d.click_frame("Colour");
    // 4 * 300000000 fits; 8 * 300000000 does not.
    d.type("Len('Item') * 300000000");
    d.settle();
    d.click_icon(kUpdateNow);
    d.wait_until("the message", [&] { return QApplication::activeModalWidget() != nullptr; });
    message = d.dialogue_text();
    d.press("OK");
    d.settle();
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  EXPECT_NE(message.find("Expression cannot be calculated due to arithmetic overflow"), std::string::npos) << message;
  EXPECT_EQ(stock(file), before) << "no record changes";
}

}  // namespace QB_FILE_NS

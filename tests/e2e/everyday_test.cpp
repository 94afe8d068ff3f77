// Everyday record work as a person does it with the mouse: the pointer goes
// to a spot of the window and the button is pressed there, so whatever
// widget lies at that spot takes the click, as under a window manager.
// Results are read back from the window and from the file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "e2e/harness.h"
#include "platform/qt/host_window_qt.h"
#include "layouts/model/layout_object.h"
#include "dbwindows/views/layout_window_redraw.h"

namespace QB_FILE_NS {

// A table of towns to search: Name, Town, Years.
std::string town_rows(int count) {
  static const char* const towns[] = {"Leeds", "Bath", "York", "Hull"};
  std::string csv = "Name,Town,Years\n";
  for (int k = 0; k < count; ++k)
    csv += "P" + std::to_string(k) + "," + towns[k % 4] + "," + std::to_string(20 + k % 50) + "\n";
  return csv;
}

// The middle of a control of the active window's tool column, on the
// screen (the control named 1100 + its icon).
QPoint control_on_screen(int icon) {
  QWidget* shown = qt_host_widget(window_host(e2e::active_handle()));
  QWidget* c = shown ? shown->findChild<QWidget*>(QString::number(1100 + icon)) : nullptr;
  return c && c->isVisible() ? c->mapToGlobal(c->rect().center()) : QPoint(-1, -1);
}

// Clicks the spot of the screen where the control of the tool column is
// shown, on whatever widget lies there (as a real pointer does).
void click_spot_of_control(e2e::Driver& d, int icon) {
  const QPoint spot = d.on_main([icon] { return control_on_screen(icon); });
  ASSERT_NE(spot, QPoint(-1, -1)) << "icon " << icon << " is not shown";
  const e2e::Driver::WidgetFinder under = [spot]() -> QWidget* { return QApplication::widgetAt(spot); };
  const QPoint local = d.on_main([&] {
    QCursor::setPos(spot);
    QWidget* w = under();
    fprintf(stderr, "under %d,%d: %s %s\n", spot.x(), spot.y(), w ? w->metaObject()->className() : "-", w ? qPrintable(w->objectName()) : "");
    return w ? w->mapFromGlobal(spot) : QPoint();
  });
  d.click(under, local);
  d.settle();
}

// The text of an icon of the active window (main thread): the record
// number is icon 3, the count icon 7.
std::string icon_text(int icon) {
  DocumentWindow* w = e2e::active_window();
  const char* t = w ? wimp_get_icon_text(w->handle, icon) : nullptr;
  return std::string(t ? t : "");
}

// A sort made in the window and kept with the layout when the program ends
// ("Do you want to save your layout?" answered Save): when the file opens
// again, its frames are bound to the table's fields and show the records
// (before, the frames kept the sort's names for them and showed nothing).
TEST(Everyday, ASortSavedWithTheLayoutStillShowsTheRecordsWhenTheFileOpensAgain) {
  e2e::Session s("everyday_sort_saved");
  const std::string file = s.make_database("Towns.qb1", town_rows(40));
  std::string first_sorted;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.key(Qt::Key_F6);
    d.wait_until("the sort view", [] { return e2e::active_view_kind() == 4; });
    d.settle();
    d.click_frame("Town");
    d.settle();
    click_spot_of_control(d, 1);  // Sort now
    d.wait_until("the records in order", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    first_sorted = d.shown("Town");
    d.menu("File > Exit");
    d.wait_dialogue("Quillbase");
    d.press("Save");
    d.wait_for_end();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(first_sorted, "Bath");
  // The file opened again by a second run of the program.
  e2e::Session again("everyday_sort_saved_again");
  std::string shown_name, shown_town;
  const int reopened = again.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.snapshot("everyday_sort_reopened.png");
    shown_name = d.shown("Name");
    shown_town = d.shown("Town");
    d.menu("File > Exit");
  });
  EXPECT_EQ(reopened, 0);
  EXPECT_EQ(shown_name, "P0") << "the record's values show";
  EXPECT_EQ(shown_town, "Leeds");
}

// The record number typed into the tool column, then Return, goes to that
// record, also while a field of the record has the caret (before, Return
// went to the field and moved its caret on; the column kept the number
// typed over a record it did not show).
TEST(Everyday, ARecordNumberTypedWhileAFieldHasTheCaretGoesToThatRecord) {
  e2e::Session s("everyday_goto_number");
  const std::string file = s.make_database("Towns.qb1", town_rows(40));
  std::string name, number;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.click_frame("Town");
    d.settle();
    click_spot_of_control(d, 3);
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.type("25");
    d.key(Qt::Key_Return);
    d.settle();
    d.snapshot("everyday_goto_number.png");
    name = d.shown("Name");
    number = d.on_main([] { return icon_text(3); });
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(name, "P24");
  EXPECT_EQ(number, "25");
  EXPECT_EQ(e2e::stored_cell(file, "1", "Town"), "Leeds") << "the first record is as it was";
}

// The picture of the frame bound to a field, as the window shows it now.
QImage frame_picture(e2e::Driver& d, const std::string& field, const std::string& leaf) {
  int32_t box[4] = {};
  const bool found = d.on_main([&] { return e2e::frame_box(field, box); });
  if (!found) return QImage();
  const WindowHandle h = d.on_main([] { return e2e::active_handle(); });
  const QPoint a = d.snapshot_point(h, box[0], box[3]), b = d.snapshot_point(h, box[2], box[1]);
  const QImage shot(QString::fromStdString(d.snapshot(leaf)));
  return shot.copy(QRect(a, b).normalized());
}

// Sort keys chosen with the mouse in the sort view: a click makes a field
// the next key, ascending; another click on it makes it descending; a
// third takes it out, and the keys after it move up a place.  Each change
// shows at once, also where the new text is as long as the old ("1 A-Z"
// to "1 Z-A", "2 A-Z" to "1 A-Z"; before, those frames kept their old
// picture).
TEST(Everyday, SortKeysClickedInTurnShowEachChangeAtOnce) {
  e2e::Session s("everyday_sort_keys");
  const std::string file = s.make_database("Towns.qb1", town_rows(40));
  std::vector<std::string> seen;
  bool town_redrawn = false, years_redrawn = false;
  std::string first_name;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.key(Qt::Key_F6);
    d.wait_until("the sort view", [] { return e2e::active_view_kind() == 4; });
    d.settle();
    auto keys = [&] { return d.shown("Name") + "|" + d.shown("Town") + "|" + d.shown("Years"); };
    d.click_frame("Town");
    d.click_frame("Years");
    d.settle();
    seen.push_back(keys());
    const QImage town_up = frame_picture(d, "Town", "sort_keys_1.png");
    const QImage years_second = frame_picture(d, "Years", "sort_keys_1.png");
    d.click_frame("Town");
    d.settle();
    seen.push_back(keys());
    const QImage town_down = frame_picture(d, "Town", "sort_keys_2.png");
    town_redrawn = !town_up.isNull() && town_up != town_down;
    d.click_frame("Town");
    d.settle();
    seen.push_back(keys());
    const QImage years_first = frame_picture(d, "Years", "sort_keys_3.png");
    years_redrawn = !years_second.isNull() && years_second != years_first;
    d.click_frame("Name");
    d.settle();
    seen.push_back(keys());
    click_spot_of_control(d, 1);  // Sort now: by Years, then by Name
    d.wait_until("the records in order", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    first_name = d.shown("Name");
    d.menu("File > Exit");
    if (!d.dialogue_title().empty()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  const std::vector<std::string> expected = {"|1 A-Z|2 A-Z", "|1 Z-A|2 A-Z", "||1 A-Z", "2 A-Z||1 A-Z"};
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(town_redrawn) << "1 A-Z became 1 Z-A on the screen";
  EXPECT_TRUE(years_redrawn) << "2 A-Z became 1 A-Z on the screen";
  EXPECT_EQ(first_name, "P0") << "Years 20 first, then by name";
}

}  // namespace QB_FILE_NS

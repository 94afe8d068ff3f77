// Records by hand: typing a record with Tab and accents, sorting and listing
// a table of seven records, as a person does it in the running program.
// Values typed are read back from the file with qbtool.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/wimp_calls.h"
#include "e2e/harness.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWidget>

#include "desktop/core/window.h"
#include "platform/qt/host_window_qt.h"
#include "fields/field_desc.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "dbwindows/views/view_state.h"
#include "catalogue/layouts/layout_entry.h"

namespace QB_FILE_NS {

// The text of an icon of the active window (the record number is icon 3,
// the count icon 7).
std::string icon_text(e2e::Driver& d, int32_t icon) {
  return d.on_main([icon] {
    DocumentWindow* w = e2e::active_window();
    const char* t = w ? wimp_get_icon_text(w->handle, icon) : nullptr;
    return std::string(t ? t : "");
  });
}

// A click on the tool column's Add button of the active window.
void click_add_button(e2e::Driver& d) {
  const e2e::Driver::WidgetFinder add = []() -> QWidget* {
    QWidget* shown = qt_host_widget(window_host(e2e::active_handle()));
    return shown ? shown->findChild<QWidget*>("1111") : nullptr;
  };
  d.click(add, d.on_main([&add] { return add() ? add()->rect().center() : QPoint(); }));
  d.settle();
}

TEST(Records, ARecordTypedWithTabAndAccentsIsStored) {
  e2e::Session s("records_typed");
  const std::string file = s.make_database("Places.qb1", "Name,Town,Street,Code,Phone,Note,Extra\nAnn,Bath,High St,12,555,ok,x\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    // A click puts the caret in the first frame; Ctrl+A selects its value,
    // which typing replaces; Tab goes on to the next frame.
    d.click_frame_along("Name", 0.05);
    const char* const values[] = {"Zoë", " Süd", "ÇÜÉ", "N1 9GU", "0800", "café crème", "ß"};
    for (int i = 0; i < 7; ++i) {
      d.key(Qt::Key_A, Qt::ControlModifier);
      d.type(values[i]);
      d.key(i < 6 ? Qt::Key_Tab : Qt::Key_Return);
    }
    d.settle();
    d.snapshot("records_typed.png");
    // Shift+Tab goes back a frame, and a character Latin-1 lacks is
    // refused with a message.
    d.click_frame_along("Street", 0.05);
    d.key(Qt::Key_Tab, Qt::ShiftModifier);
    d.type("ń");
    d.wait_dialogue("Quillbase");
    EXPECT_NE(d.dialogue_text().find("U+0144"), std::string::npos) << d.dialogue_text();
    d.press("OK");
    EXPECT_EQ(d.shown("Town"), " S\xFC" "d");
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  const char* const fields[] = {"Name", "Town", "Street", "Code", "Phone", "Note", "Extra"};
  const char* const values[] = {"Zoë", " Süd", "ÇÜÉ", "N1 9GU", "0800", "café crème", "ß"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(e2e::stored_cell(file, "1", fields[i]), values[i]) << fields[i];
}

// A table with no records yet opens on a new record: what is typed at once,
// before any click, goes into its first field, and Tab goes on from there.
// The next record, a copy of the last, takes what is typed over its values.
TEST(Records, TypingIntoAnEmptyTableBeforeAnyClickFillsItsFirstRecord) {
  e2e::Session s("records_first_keys");
  const std::string file = s.path("Sales.qb1");
  ASSERT_EQ(e2e::qbtool("new '" + file + "'").status, 0);
  ASSERT_EQ(e2e::qbtool("sql '" + file + "' 'Create Table Sales (Region Text, Month Integer, Amount Real)'").status, 0);
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.type("North");
    d.key(Qt::Key_Tab);
    d.type("2");
    d.key(Qt::Key_Tab);
    d.type("57.5");
    d.settle();
    EXPECT_EQ(d.shown("Region"), "North") << d.input_report();
    // Return past the last field stores the record and starts the next as
    // a copy of it: each value is entered selected, and typing replaces it.
    d.key(Qt::Key_Return);
    d.settle();
    d.type("South");
    d.key(Qt::Key_Tab);
    d.type("3");
    d.key(Qt::Key_Return);
    d.settle();
    EXPECT_EQ(d.dialogue_text(), "");
    d.key(Qt::Key_S, Qt::ControlModifier);
    d.settle();
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(e2e::stored_cell(file, "1", "Region"), "North");
  EXPECT_EQ(e2e::stored_cell(file, "1", "Month"), "2");
  EXPECT_EQ(e2e::stored_cell(file, "1", "Amount"), "57.5");
  EXPECT_EQ(e2e::stored_cell(file, "2", "Region"), "South");
  EXPECT_EQ(e2e::stored_cell(file, "2", "Month"), "3");
  EXPECT_EQ(e2e::stored_cell(file, "2", "Amount"), "57.5");
}

// The tool column's Add starts a copy of the record shown: what is typed at
// once replaces the copied values field by field, both when Add is clicked
// on a record just read and when it follows the copy that Return began.
TEST(Records, WhatIsTypedAfterAddReplacesTheCopiedValues) {
  e2e::Session s("records_add_typed");
  const std::string file = s.make_database("Staff", "Name,Town\nAnn Archer,Leeds\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    const auto click_add = [&] { click_add_button(d); };
    click_add();
    d.type("Bob Baker");
    d.key(Qt::Key_Tab);
    d.type("York");
    d.key(Qt::Key_Return);  // stored; a copy of Bob's record begins
    d.settle();
    click_add();
    d.type("Cara Cole");
    d.key(Qt::Key_Tab);
    d.type("Hull");
    d.key(Qt::Key_Return);
    d.settle();
    EXPECT_EQ(d.dialogue_text(), "");
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  const std::string records = e2e::records_of(file, "Staff");
  EXPECT_NE(records.find("\tBob Baker\tYork\n"), std::string::npos) << records;
  EXPECT_NE(records.find("\tCara Cole\tHull\n"), std::string::npos) << records;
  EXPECT_EQ(records.find("Archer", records.find("Archer") + 1), std::string::npos) << records;
}

// Records entered one after another with Add, as a person keeping a list
// does: each Add stores the record typed and starts the next as a copy of
// it, the record just entered, wherever in the table the first Add was
// clicked.
TEST(Records, AddAfterAddCopiesTheRecordJustEntered) {
  e2e::Session s("data_entry_add_add");
  const std::string file = s.make_database("Club", "Name,Town\nAnn Archer,Leeds\nZak Zeal,Hull\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    const auto click_add = [&] { click_add_button(d); };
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

// Search (F4) opens with its frames empty: a pattern typed at once goes
// into the first of them; Return goes on to the next, and past the last
// one finds the records that match.
TEST(Records, APatternTypedAtOnceInTheSearchViewFindsTheRecords) {
  e2e::Session s("records_search_keys");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\nCat,Leeds\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.key(Qt::Key_F4);
    d.wait_until("the search view", [] { return e2e::active_view_kind() == 5; });
    d.settle();
    d.type("Bob");
    d.settle();
    EXPECT_EQ(d.shown("Name"), "Bob") << d.input_report();
    d.key(Qt::Key_Return);
    d.settle();
    EXPECT_EQ(d.on_main([] { return e2e::active_view_kind(); }), 5) << "Return goes on to the next pattern";
    d.key(Qt::Key_Return);
    d.wait_until("the record found", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    EXPECT_EQ(d.shown("Town"), "York");
    EXPECT_EQ(icon_text(d, 7), "1");
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
}

TEST(Records, SortNowShowsEveryRecordInOrderAndAllRecordsListsThem) {
  e2e::Session s("records_sorted");
  const std::string file = s.make_database(
      "People.qb1", "Name,Town,Code\nGil,Leeds,4201\nAnn,Bath,17\nEve,York,9\nCat,Hull,300\nBob,Ely,55\nFay,Wells,1\nDan,Ripon,88\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    // F6 opens the sort view with no keys; a click under "Name" makes it
    // the first key, A-Z.
    d.click_frame("Town");
    d.key(Qt::Key_F6);
    d.wait_until("the sort view", [] { return e2e::active_view_kind() == 4; });
    d.settle();
    for (const char* f : {"Name", "Town", "Code"}) EXPECT_EQ(d.shown(f), "") << f;
    d.click_frame("Name");
    d.settle();
    EXPECT_EQ(d.shown("Name"), "1 A-Z");
    d.snapshot("records_sort_view.png");
    // Sort now: every record, in order.
    d.click_control("1101");
    d.wait_until("the records", [] { return e2e::active_view_kind() == 1; });
    d.wait_until("all seven counted", [&] {
      DocumentWindow* w = e2e::active_window();
      return w && std::strcmp(wimp_get_icon_text(w->handle, 7), "7") == 0;
    });
    d.snapshot("records_sorted_first.png");
    std::string names = d.shown("Name") + icon_text(d, 3);
    // The ">" button steps through them.
    for (int i = 1; i < 7; ++i) {
      d.click_control("1104");
      d.settle();
      names += " " + d.shown("Name") + icon_text(d, 3);
    }
    EXPECT_EQ(names, "Ann1 Bob2 Cat3 Dan4 Eve5 Fay6 Gil7");
    // All records (Ctrl+F10) lists them; One record (Ctrl+F9) comes back.
    d.key(Qt::Key_F10, Qt::ControlModifier);
    d.wait_until("the list", [] { return e2e::active_view_kind() == 2; });
    d.settle();
    EXPECT_EQ(icon_text(d, 7), "7");
    d.snapshot("records_list.png");
    d.key(Qt::Key_F9, Qt::ControlModifier);
    d.wait_until("one record", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    EXPECT_EQ(icon_text(d, 7), "7");
    d.snapshot("records_one_again.png");
    // The Record button's menu lists the layouts by name (the imported
    // layout has none: it is listed by its place).
    d.click_control("1115");
    d.wait_until("the layouts' menu", [] { return QApplication::activePopupWidget() != nullptr; });
    const std::string items = d.on_main([] {
      std::string texts;
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        for (QAction* a : menu->actions())
          if (!a->isSeparator()) texts += (texts.empty() ? "" : ", ") + e2e::plain_text(a->text());
      return texts;
    });
    EXPECT_EQ(items, "Layout 1");
    d.key(Qt::Key_Escape);
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
}

// Go to record (Ctrl+G) asks for the record number in a box that says what
// it asks for; the number typed is the record shown, and a value typed
// there is stored in that record.
TEST(Records, GoToRecordAsksForTheNumberAndShowsThatRecord) {
  e2e::Session s("records_goto");
  const std::string file =
      s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\nCat,Bath\nDan,Hull\nEve,Ely\n");
  std::string title, text;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.click_window(d.on_main([] { return e2e::active_handle(); }), 1200, -900);
    d.key(Qt::Key_G, Qt::ControlModifier);
    title = d.wait_dialogue("Go to record");
    text = d.dialogue_text();
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.type("4");
    d.key(Qt::Key_Return);
    d.wait_until("record 4", [] {
      DocumentWindow* w = e2e::active_window();
      return w && std::strcmp(wimp_get_icon_text(w->handle, 3), "4") == 0;
    });
    d.settle();
    EXPECT_EQ(d.shown("Name"), "Dan");
    d.click_frame_along("Name", 0.05);
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.type("Dora");
    d.key(Qt::Key_Return);
    d.settle();
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(title, "Go to record");
  EXPECT_NE(text.find("Record number"), std::string::npos) << text;
  EXPECT_EQ(e2e::stored_cell(file, "4", "Name"), "Dora");
  EXPECT_EQ(e2e::stored_cell(file, "1", "Name"), "Ann");
}

// The layout shown in the active window: its number and its name ("" none).
// On the main thread.
std::string active_layout() {
  DocumentWindow* w = e2e::active_window();
  const LayoutEntry* e = w && w->view ? view_current_layout(w->view) : nullptr;
  if (!e) return std::string();
  const char* name = cat_layout_name(e);
  return std::to_string(e->number) + " " + (name ? name : "");
}
std::string layout_shown(e2e::Driver& d) { return d.on_main([] { return active_layout(); }); }

// The Record button's pop-up lists the layouts; the one chosen there is the
// one the window shows, as when it is chosen from the menu bar.
TEST(Records, RecordButtonPopUpSwitchesTheLayout) {
  e2e::Session s("records_layout_popup");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  std::string first, made, chosen, items, status_shown;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    first = layout_shown(d);
    // A second layout, named in the menu's box; the window shows it.
    d.menu("View > New layout...");
    d.wait_until("the name box", [&] { return QApplication::activeModalWidget() != nullptr; });
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.type("Second");
    d.key(Qt::Key_Return);
    d.wait_until("the new layout", [&] { return active_layout() != first; });
    d.settle();
    made = layout_shown(d);
    d.key(Qt::Key_F9, Qt::ControlModifier);
    d.wait_until("one record", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    // The Record button's pop-up: the first layout (unnamed, listed by its
    // place) chosen with a click.
    d.click_control("1115");
    d.wait_until("the layouts' menu", [] { return QApplication::activePopupWidget() != nullptr; });
    const std::string name = "Layout 1";
    const QPoint at = d.on_main([&items, name] {
      QPoint p(-1, -1);
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        for (QAction* a : menu->actions()) {
          if (a->isSeparator()) continue;
          const std::string text = e2e::plain_text(a->text());
          items += (items.empty() ? "" : ", ") + text;
          if (text == name) p = menu->actionGeometry(a).center();
        }
      return p;
    });
    ASSERT_NE(at, QPoint(-1, -1)) << items;
    d.click([]() -> QWidget* { return QApplication::activePopupWidget(); }, at);
    d.wait_until("the first layout again", [&] { return active_layout() == first; }, 5000);
    d.settle();
    chosen = layout_shown(d);
    // The tool column, made afresh for the layout, shows the count and the
    // sort state again.
    status_shown = d.on_main([] {
      std::string out;
      for (const int32_t icon : {7, 10}) {
        const char* t = wimp_get_icon_text(e2e::active_handle(), icon);
        out += std::string(out.empty() ? "" : "|") + (t ? t : "");
      }
      return out;
    });
    d.snapshot("records_layout_popup.png");
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_NE(first, "");
  EXPECT_NE(made.find(" Second"), std::string::npos) << made;
  EXPECT_EQ(chosen, first) << items;
  EXPECT_EQ(status_shown, "2|Unsorted");
}

}  // namespace QB_FILE_NS

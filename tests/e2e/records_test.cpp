// Records by hand: typing a record with Tab and accents, sorting and listing
// a table of seven records, as a person does it in the running program.
// Values typed are read back from the file with qbtool.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbwindows/document_window.h"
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
#include "layouts/layout_coords.h"
#include "layouts/layout_object.h"
#include "dbwindows/view_state.h"
#include "catalogue/layout_entry.h"

namespace QB_FILE_NS {

// Where a field's frame stands in the active window's work area (OS units,
// y negative downwards): a point `along` of the way across its box, in the
// middle of its height.
struct WorkPoint {
  int32_t x = 0, y = 0;
};
WorkPoint frame_point(e2e::Driver& d, const char* field, double along = 0.5) {
  return d.on_main([field, along] {
    WorkPoint p;
    DocumentWindow* w = e2e::active_window();
    if (!w || !w->view) return p;
    for (WindowRecord* r = w->view->first_chain; r; r = r->next)
      for (LayoutObject* o = r->objects; o; o = o->next)
        if (o->field && o->frame && std::strcmp(field_name(o->field), field) == 0) {
          int32_t box[4];
          layout_box_to_window(r, o->box, w->scale > 0 ? w->scale : kLayoutScale100, box);
          p.x = box[0] + int32_t((box[2] - box[0]) * along);
          p.y = (box[1] + box[3]) / 2;
          return p;
        }
    return p;
  });
}

// The text a field's frame shows in the active window.
std::string shown(e2e::Driver& d, const char* field) {
  return d.on_main([field] {
    DocumentWindow* w = e2e::active_window();
    if (!w || !w->view) return std::string("<no window>");
    for (WindowRecord* r = w->view->first_chain; r; r = r->next)
      for (LayoutObject* o = r->objects; o; o = o->next)
        if (o->field && o->frame && std::strcmp(field_name(o->field), field) == 0) return o->frame->text;
    return std::string("<no frame>");
  });
}

// The text of an icon of the active window (the record number is icon 3,
// the count icon 7).
std::string icon_text(e2e::Driver& d, int32_t icon) {
  return d.on_main([icon] {
    DocumentWindow* w = e2e::active_window();
    const char* t = w ? wimp_get_icon_text(w->handle, icon) : nullptr;
    return std::string(t ? t : "");
  });
}

// A click on a button of the active window's tool column, as it shows
// (its control is named 1100 + the icon's number).
void click_control(e2e::Driver& d, const char* name) {
  const std::string control = name;
  const e2e::Driver::WidgetFinder find = [control]() -> QWidget* {
    QWidget* shown = qt_host_widget(window_host(e2e::active_handle()));
    return shown ? shown->findChild<QWidget*>(QString::fromLatin1(control.c_str())) : nullptr;
  };
  const QPoint middle = d.on_main([&find] {
    QWidget* w = find();
    return w ? w->rect().center() : QPoint();
  });
  d.click(find, middle);
}

void click_field(e2e::Driver& d, const char* field, double along = 0.5) {
  const WorkPoint p = frame_point(d, field, along);
  d.click_window(d.on_main([] { return e2e::active_handle(); }), p.x, p.y);
}

// The name of the file's first table, as qbtool lists the tables.
std::string first_table(const std::string& file) {
  const std::string out = e2e::qbtool("tables '" + file + "'").out;
  // The line of the first table: its number, a tab, its name.
  size_t line = 0;
  while (line < out.size() && !(out[line] >= '0' && out[line] <= '9')) {
    line = out.find('\n', line);
    line = line == std::string::npos ? out.size() : line + 1;
  }
  const size_t a = line >= out.size() ? std::string::npos : out.find('\t', line);
  const size_t b = a == std::string::npos ? a : out.find('\t', a + 1);
  return b == std::string::npos ? "" : out.substr(a + 1, b - a - 1);
}

// A value of a record as qbtool lists the file's first table: the cell
// under the field's heading in the line that starts with `id` and a tab.
std::string stored(const std::string& file, const std::string& id, const std::string& field) {
  const std::string out = e2e::records_of(file, first_table(file));
  std::vector<std::vector<std::string>> rows;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::vector<std::string> cells;
    size_t c = at;
    for (;;) {
      const size_t tab = out.find('\t', c);
      if (tab == std::string::npos || tab > end) {
        cells.push_back(out.substr(c, end - c));
        break;
      }
      cells.push_back(out.substr(c, tab - c));
      c = tab + 1;
    }
    rows.push_back(cells);
    at = end + 1;
  }
  // The heading line is the first that starts with the "ID" column (the
  // tool's warnings may come before it).
  size_t head = 0;
  while (head < rows.size() && (rows[head].empty() || rows[head][0] != "ID")) ++head;
  if (head == rows.size()) return "<no heading>";
  for (size_t i = 0; i < rows[head].size(); ++i)
    if (rows[head][i] == field)
      for (size_t r = head + 1; r < rows.size(); ++r)
        if (!rows[r].empty() && rows[r][0] == id) return i < rows[r].size() ? rows[r][i] : "<short row>";
  return "<not found>";
}

TEST(Records, ARecordTypedWithTabAndAccentsIsStored) {
  e2e::Session s("records_typed");
  const std::string file = s.make_database("Places.qb1", "Name,Town,Street,Code,Phone,Note,Extra\nAnn,Bath,High St,12,555,ok,x\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    // A click puts the caret in the first frame; Ctrl+A selects its value,
    // which typing replaces; Tab goes on to the next frame.
    click_field(d, "Name", 0.05);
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
    click_field(d, "Street", 0.05);
    d.key(Qt::Key_Tab, Qt::ShiftModifier);
    d.type("ń");
    d.wait_dialogue("Quillbase");
    EXPECT_NE(d.dialogue_text().find("U+0144"), std::string::npos) << d.dialogue_text();
    d.press("OK");
    EXPECT_EQ(shown(d, "Town"), " S\xFC" "d");
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  const char* const fields[] = {"Name", "Town", "Street", "Code", "Phone", "Note", "Extra"};
  const char* const values[] = {"Zoë", " Süd", "ÇÜÉ", "N1 9GU", "0800", "café crème", "ß"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(stored(file, "1", fields[i]), values[i]) << fields[i];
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
    click_field(d, "Town");
    d.key(Qt::Key_F6);
    d.wait_until("the sort view", [] { return e2e::active_view_kind() == 4; });
    d.settle();
    for (const char* f : {"Name", "Town", "Code"}) EXPECT_EQ(shown(d, f), "") << f;
    click_field(d, "Name");
    d.settle();
    EXPECT_EQ(shown(d, "Name"), "1 A-Z");
    d.snapshot("records_sort_view.png");
    // Sort now: every record, in order.
    click_control(d, "1101");
    d.wait_until("the records", [] { return e2e::active_view_kind() == 1; });
    d.wait_until("all seven counted", [&] {
      DocumentWindow* w = e2e::active_window();
      return w && std::strcmp(wimp_get_icon_text(w->handle, 7), "7") == 0;
    });
    d.snapshot("records_sorted_first.png");
    std::string names = shown(d, "Name") + icon_text(d, 3);
    // The ">" button steps through them.
    for (int i = 1; i < 7; ++i) {
      click_control(d, "1104");
      d.settle();
      names += " " + shown(d, "Name") + icon_text(d, 3);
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
    click_control(d, "1115");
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
    EXPECT_EQ(shown(d, "Name"), "Dan");
    click_field(d, "Name", 0.05);
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.type("Dora");
    d.key(Qt::Key_Return);
    d.settle();
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(title, "Go to record");
  EXPECT_NE(text.find("Record number"), std::string::npos) << text;
  EXPECT_EQ(stored(file, "4", "Name"), "Dora");
  EXPECT_EQ(stored(file, "1", "Name"), "Ann");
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
    click_control(d, "1115");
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

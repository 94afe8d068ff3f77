// The pop-up menu icons that list the layouts, beside the Record button's:
// the design toolbox's "Layouts", the search window's and the sort
// window's.  A layout chosen there is the one the window shows, in the
// same kind of view; a search or sort view on the new layout shows no
// record's values in its frames (they would be taken for patterns).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <QApplication>
#include <QMenu>
#include <QWidget>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_state.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "e2e/harness.h"
#include "fields/field_desc.h"
#include "layouts/model/layout_object.h"
#include "platform/qt/host_window_qt.h"

namespace QB_FILE_NS {

// The layout the active window shows (designs, or browses): its number and
// name.  On the main thread.
std::string shown_layout() {
  DocumentWindow* w = e2e::active_window();
  const LayoutEntry* e = w && w->view ? view_current_layout(w->view) : nullptr;
  if (!e) return std::string();
  const char* name = cat_layout_name(e);
  return std::to_string(e->number) + " " + (name ? name : "");
}

// The texts of the frames bound to fields, each in brackets.  On the main
// thread.
std::string frame_texts() {
  std::string out;
  DocumentWindow* w = e2e::active_window();
  for (WindowRecord* r = w && w->view ? w->view->first_chain : nullptr; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if (o->field && o->frame) out += "[" + o->frame->text + "]";
  return out;
}

// A click on the control of an icon of the active window's tool column or
// toolbox (named 1100 + its number), where it shows.
void click_column(e2e::Driver& d, int icon) {
  const e2e::Driver::WidgetFinder find = [icon]() -> QWidget* {
    QWidget* shown = qt_host_widget(window_host(e2e::active_handle()));
    QWidget* c = shown ? shown->findChild<QWidget*>(QString::number(1100 + icon)) : nullptr;
    if (c) return c;
    for (QWidget* w : QApplication::allWidgets())
      if (w->isVisible() && w->objectName() == QString::number(1100 + icon) && w->window() == shown->window())
        return w;
    return nullptr;
  };
  const bool control = d.on_main([&find] { return find() != nullptr; });
  if (control) {
    const QPoint middle = d.on_main([&find] { return find()->rect().center(); });
    d.click(find, middle);
    return;
  }
  // An icon the window draws itself (the design toolbox's): a click on
  // its middle in the work area.
  d.click_icon(icon);
}

struct Case {
  const char* name;
  const char* enter;  // how the view is entered: a menu path, or "F5"
  int kind;           // the view kind it shows
  int icon;           // its tool column's icon that lists the layouts
};

class LayoutPopUp : public ::testing::TestWithParam<Case> {};

TEST_P(LayoutPopUp, ChoosesTheLayoutTheViewShows) {
  const Case c = GetParam();
  e2e::Session s(std::string("layout_popup_") + c.name);
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  std::string first, second, chosen, items, texts;
  int kind_after = -1;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    first = d.on_main([] { return shown_layout(); });
    d.menu("View > New layout...");
    d.wait_until("the name box", [&] { return QApplication::activeModalWidget() != nullptr; });
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.type("Second");
    d.key(Qt::Key_Return);
    d.wait_until("the new layout", [&] { return shown_layout() != first; });
    d.settle();
    second = d.on_main([] { return shown_layout(); });
    if (std::string(c.enter) == "F5")
      d.key(Qt::Key_F5);
    else
      d.menu(c.enter);
    d.wait_until("the view", [&] { return e2e::active_view_kind() == c.kind; });
    d.settle();
    click_column(d, c.icon);
    d.choose_popup_item("Layout 1", &items);
    d.wait_until("the first layout again", [&] { return shown_layout() == first; }, 5000);
    d.settle();
    chosen = d.on_main([] { return shown_layout(); });
    kind_after = d.on_main([] { return e2e::active_view_kind(); });
    texts = d.on_main([] { return frame_texts(); });
    d.snapshot(std::string("layout_popup_") + c.name + ".png");
    if (c.kind == 5) {
      // The search window's choices show again on the new layout.
      EXPECT_TRUE(d.on_main([] { return wimp_icon_is_selected(e2e::active_handle(), 5); })) << "All";
    }
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_NE(second.find(" Second"), std::string::npos) << second;
  EXPECT_EQ(chosen, first) << items;
  EXPECT_EQ(kind_after, c.kind) << "the same kind of view";
  // Designing shows the fields' captions; a search or sort view shows no
  // record's values.
  if (c.kind != 0) { EXPECT_EQ(texts, "[][]") << "no values in a query view's frames"; }
}

INSTANTIATE_TEST_SUITE_P(Views, LayoutPopUp,
                         ::testing::Values(Case{"design", "F5", 0, 11}, Case{"search", "Query > Search...", 5, 0},
                                           Case{"sort", "Query > Sort...", 4, 4}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Sort keys marked in the sort view stay marked when the sort window's
// Layouts pop-up moves it to another layout of the table: the fields that
// layout shows show their keys, in the same order, and Sort now sorts by
// them.
TEST(LayoutPopUpSort, AnotherLayoutKeepsTheSortKeysMarked) {
  e2e::Session s("layout_popup_sort_keys");
  const std::string file = s.make_database("People.qb1", "Name,Town\nBob,Bath\nAnn,Leeds\nAnn,York\n");
  std::string first, kept, sorted, question;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    first = d.on_main([] { return shown_layout(); });
    // A second layout, its frames from the design toolbox's Fields list:
    // Town, then Name.
    d.menu("View > New layout...");
    d.wait_until("the name box", [&] { return QApplication::activeModalWidget() != nullptr; });
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.type("Second");
    d.key(Qt::Key_Return);
    d.wait_until("the new layout", [&] { return shown_layout() != first; });
    d.settle();
    if (d.on_main([] { return e2e::active_view_kind(); }) != 0) d.key(Qt::Key_F5);
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.settle();
    for (const char* field : {"Town", "Name"}) {
      click_column(d, 12);
      d.choose_popup_item(field);
      d.settle();
    }
    d.snapshot("layout_popup_sort_second.png");
    // Out of design (F5, once the window has the keyboard), the new layout
    // kept.
    d.click_window(d.on_main([] { return e2e::active_handle(); }), 1200, -900);
    d.key(Qt::Key_F5);
    d.wait_until("the records or the question",
                 [] { return e2e::active_view_kind() == 1 || QApplication::activeModalWidget() != nullptr; });
    if (d.dialogue_open()) d.press("Save");
    d.wait_until("the records", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    // The sort view on the second layout: Name A-Z first, Town Z-A second.
    d.menu("Query > Sort...");
    d.wait_until("the sort view", [] { return e2e::active_view_kind() == 4; });
    d.settle();
    d.click_frame("Name");
    d.settle();
    d.click_frame("Town");
    d.settle();
    d.click_frame("Town");
    d.settle();
    // To the first layout, from the sort window's Layouts pop-up.
    click_column(d, 4);
    d.choose_popup_item("Layout 1");
    d.wait_until("the first layout", [&] { return shown_layout() == first; }, 5000);
    d.settle();
    kept = d.on_main([] { return frame_texts(); });
    d.snapshot("layout_popup_sort_keys.png");
    // Sort now.
    click_column(d, 1);
    d.wait_until("the records or a question", [] { return e2e::active_view_kind() == 1 || e2e::front_dialogue(); });
    if (d.dialogue_open()) {
      question = d.dialogue_text();
      d.press("No");
    }
    d.settle();
    sorted = d.on_main([] { return frame_texts(); });
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(question, "") << "Sort now found keys";
  // The first layout shows Name, then Town.
  EXPECT_EQ(kept, "[1 A-Z][2 Z-A]");
  EXPECT_EQ(sorted, "[Ann][York]");
}

}  // namespace QB_FILE_NS

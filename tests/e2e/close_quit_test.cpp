// Closing windows and quitting as a person does: closing one of two
// windows on a file leaves the other's title without its count; closing
// the last window takes the design dialogues with it; quitting asks about
// a changed layout, with Save, Discard and Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>

#include <sys/stat.h>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_state.h"
#include "desktop/core/wimp_calls.h"
#include "e2e/harness.h"
#include "shell/app/main_frame.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

// The close box of the active child frame: in the menu bar's corner while
// the frame is maximised, else on its title bar.
void close_active_frame(e2e::Driver& d) {
  const bool maximised = d.on_main([] {
    QMdiSubWindow* s = main_frame()->mdi()->activeSubWindow();
    return s && s->isMaximized();
  });
  if (maximised) {
    auto corner = [] { return main_frame()->menuBar()->cornerWidget(Qt::TopRightCorner); };
    const QSize size = d.on_main([&] { return corner() ? corner()->size() : QSize(); });
    ASSERT_TRUE(size.isValid()) << "no window controls on the bar";
    d.click(corner, QPoint(size.width() - size.height() / 2 - 1, size.height() / 2));
  } else {
    auto frame = [] { return static_cast<QWidget*>(main_frame()->mdi()->activeSubWindow()); };
    const int width = d.on_main([&] { return frame() ? frame()->width() : 0; });
    ASSERT_GT(width, 0) << "no active window";
    d.click(frame, QPoint(width - 12, 10));
  }
}

// The name of the file's first layout, as qbtool lists the catalogue.
std::string catalogue_of(const std::string& file) { return e2e::qbtool("catalogue '" + file + "'").out; }

TEST(CloseWindows, ClosingOneOfTwoWindowsOnAFileLeavesTheOtherWithoutItsCount) {
  e2e::Session s("close_second_view");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("File > New view");
    d.wait_until("a second window", [] { return e2e::document_windows() == 2; });
    d.settle();
    for (const std::string& t : d.frame_titles()) EXPECT_NE(t.find("(2)"), std::string::npos) << t;
    close_active_frame(d);
    d.wait_until("one window left", [] { return e2e::document_windows() == 1; });
    d.settle();
    const std::vector<std::string> titles = d.frame_titles();
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0].find("(2)"), std::string::npos) << titles[0];
  });
  EXPECT_EQ(status, 0);
}

TEST(CloseWindows, TheDesignDialoguesGoWithTheLastWindow) {
  e2e::Session s("close_dialogues");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("View > Edit layout");
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.menu("Style > Graphic format...");
    const std::string title = d.wait_dialogue("");
    close_active_frame(d);
    d.wait_until("no window", [] { return e2e::document_windows() == 0; });
    d.wait_until("the dialogue to go", [] { return e2e::front_dialogue() == nullptr; });
    EXPECT_FALSE(title.empty());
  });
  EXPECT_EQ(status, 0);
}

TEST(Quit, WithNothingChangedExitAsksNothing) {
  e2e::Session s("quit_unchanged");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("File > Exit");
    d.wait_for_end();
  });
  EXPECT_EQ(status, 0);
}

// A layout renamed in design is a changed layout; the quit question offers
// Save, Discard and Cancel, and each does what it says.
void quit_with_changed_layout(const std::string& answer) {
  e2e::Session s("quit_changed_" + answer);
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
  const std::string before = catalogue_of(file);
  bool stayed = false;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("View > Edit layout");
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.menu("Layout > Layout name...");
    d.wait_until("the name box", [] { return QApplication::activeModalWidget() != nullptr; });
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.type("Cards");
    d.key(Qt::Key_Return);
    d.wait_until("the box to close", [] { return QApplication::activeModalWidget() == nullptr; });
    d.menu("File > Exit");
    d.wait_until("the question", [] { return QApplication::activeModalWidget() != nullptr; });
    EXPECT_NE(d.dialogue_text().find("save your layout"), std::string::npos) << d.dialogue_text();
    d.press(answer);
    if (answer == "Cancel") {
      d.settle();
      stayed = !d.ended() && d.on_main([] { return e2e::document_windows(); }) == 1;
      d.menu("File > Exit");
      d.wait_until("the question again", [] { return QApplication::activeModalWidget() != nullptr; });
      d.press("Discard");
    }
    d.wait_for_end();
  });
  EXPECT_EQ(status, 0);
  if (answer == "Cancel") { EXPECT_TRUE(stayed) << "Cancel keeps the program and its window"; }
  const std::string after = catalogue_of(file);
  if (answer == "Save")
    EXPECT_NE(after.find("Cards"), std::string::npos) << after;
  else
    EXPECT_EQ(after, before);
}

TEST(Quit, AChangedLayoutAsksAndCancelKeepsTheProgram) { quit_with_changed_layout("Cancel"); }
TEST(Quit, AChangedLayoutAsksAndDiscardLeavesTheFile) { quit_with_changed_layout("Discard"); }
TEST(Quit, AChangedLayoutAsksAndSaveWritesIt) { quit_with_changed_layout("Save"); }

// The name of the layout the active window shows ("(none)" without one).
std::string current_layout_name() {
  const LayoutEntry* e = view_current_layout(e2e::active_window()->view);
  if (!e) return "(none)";
  const char* name = cat_layout_name(e);
  return name ? name : "";
}

// Leaving design with F5 and answering Discard throws the change away: the
// window shows the layout as the file holds it, is no longer marked
// changed, and quitting asks nothing and leaves the file as it was.
TEST(Quit, LeavingDesignWithDiscardThrowsTheChangeAway) {
  e2e::Session s("design_discard");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
  const std::string before = catalogue_of(file);
  std::string asked, layout_after;
  bool modified_after = true;
  int kind_after = -1;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    const std::string layout_before = d.on_main([] { return current_layout_name(); });
    d.menu("View > Edit layout");
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.menu("Layout > Layout name...");
    d.wait_until("the name box", [] { return QApplication::activeModalWidget() != nullptr; });
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.type("Cards");
    d.key(Qt::Key_Return);
    d.wait_until("the box to close", [] { return QApplication::activeModalWidget() == nullptr; });
    // F5 leaves design once the window has the keyboard (a click on the
    // layout, away from its frames).
    d.click_window(d.on_main([] { return e2e::active_handle(); }), 1200, -900);
    d.key(Qt::Key_F5);
    d.wait_until("the question", [] { return QApplication::activeModalWidget() != nullptr; });
    asked = d.dialogue_text();
    d.press("Discard");
    d.wait_until("the record view", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    d.snapshot("design_discarded.png");
    kind_after = d.on_main([] { return e2e::active_view_kind(); });
    modified_after = d.on_main([] { return e2e::active_window()->view->modified != 0; });
    layout_after = d.on_main([] { return current_layout_name(); });
    EXPECT_EQ(layout_after, layout_before);
    // The record shows.
    EXPECT_TRUE(d.on_main([] { return e2e::active_window()->view->first_chain != nullptr; }));
    EXPECT_EQ(d.on_main([] { return std::string(wimp_get_icon_text(e2e::active_handle(), 7)); }), "1");
    d.menu("File > Exit");
    d.wait_for_end();
  });
  EXPECT_EQ(status, 0);
  EXPECT_NE(asked.find("save your layout"), std::string::npos) << asked;
  EXPECT_EQ(kind_after, 1);
  EXPECT_FALSE(modified_after) << "the window is no longer marked changed";
  EXPECT_EQ(layout_after.find("Cards"), std::string::npos) << layout_after;
  EXPECT_EQ(catalogue_of(file), before);
}

}  // namespace QB_FILE_NS

// The tool bar's buttons and the design keys reach the active window, and a
// question waiting for its answer leaves the processor idle.
#include <gtest/gtest.h>

#include <QApplication>

#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "dbwindows/views/document_window.h"
#include "desktop/core/handlers.h"
#include "e2e/harness.h"
#include "recordviews/editor/field_text_window.h"
#include "shell/commands/app_commands.h"

namespace QB_FILE_NS {

TEST(ToolBar, PrintAndNewButtonsOpenTheirBoxes) {
  e2e::Session s("tool_bar");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
  s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.tool_button(kIdFilePrint);
    d.wait_dialogue("Print to");
    d.press_control("1118");  // Cancel
    d.wait_until("the box to close", [] { return e2e::front_dialogue() == nullptr; });
    // New: the start-up choice with "Blank database" ticked.
    d.tool_button(kIdFileNew);
    d.wait_until("the start-up choice", [] {
      QWidget* m = QApplication::activeModalWidget();
      return m && m->objectName() == QStringLiteral("340");
    });
    d.press("OK");
    d.wait_until("a second database", [] { return e2e::document_windows() == 2; });
  });
}

// The design keys of the selected frames' formula, check and value list
// (menus 10 to 12) open their windows.
TEST(DesignKeys, TheFormulaKeyOpensTheFieldTextWindow) {
  e2e::Session s("design_keys");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
  s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("View > Edit layout");
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.menu("Edit > Select all");
    d.key(Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);  // the formula (menu 10)
    d.wait_until("the field text window", [] { return fieldtext_record().editor != nullptr; });
    d.snapshot("design_keys.png");
  });
}

// Ctrl+F4, the key the File menu shows beside New view, opens a second
// view of the file.
TEST(ViewKeys, CtrlF4OpensANewViewOfTheFile) {
  e2e::Session s("ctrl_f4_new_view");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    // The window takes the keyboard with a click on its page, away from
    // its frames.
    d.click_window(d.on_main([] { return e2e::active_handle(); }), 1200, -900);
    d.key(Qt::Key_F4, Qt::ControlModifier);
    d.wait_until("a second view", [] { return e2e::document_windows() == 2; });
    d.settle();
    const std::vector<std::string> titles = d.frame_titles();
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_NE(titles[0].find("(2)"), std::string::npos) << titles[0];
    // The new view shows the file's records, as the first one does: its
    // first record and the count.
    d.wait_until("the new view's count", [] {
      DocumentWindow* w = e2e::active_window();
      return w && std::string(w->record_count) == "2";
    });
    d.wait_until("the new view's records", [] { return e2e::frame_text("Name") == "Ann"; });
  });
}

// The processor time of the whole process (the program and the script).
double cpu_seconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

TEST(Quit, TheQuestionWaitsWithoutUsingTheProcessor) {
  e2e::Session s("quit_waits_idle");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
  s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("View > Edit layout");
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.menu("Layout > Layout name...");
    d.wait_until("the name box", [] { return QApplication::activeModalWidget() != nullptr; });
    d.type("Cards");
    d.key(Qt::Key_Return);
    d.wait_until("the box to close", [] { return QApplication::activeModalWidget() == nullptr; });
    d.menu("File > Exit");
    d.wait_until("the question", [] { return QApplication::activeModalWidget() != nullptr; });
    const double before = cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double used = cpu_seconds() - before;
    EXPECT_LT(used, 0.3) << "seconds of processor time while the question waited one second";
    d.press("Discard");
    d.wait_for_end();
  });
}

// The pointer resting over a database window (which then follows it for
// the pointer's shape) leaves the processor idle.
TEST(Idle, APointerRestingOverTheWindowLeavesTheProcessorIdle) {
  e2e::Session s("pointer_rests");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
  s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    // Onto the page, away from its frames.
    d.click_window(d.on_main([] { return e2e::active_handle(); }), 1200, -900);
    d.wait_until("the pointer followed over the window", [] { return wind_null_claims() > 0; });
    const double before = cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double used = cpu_seconds() - before;
    EXPECT_LT(used, 0.3) << "seconds of processor time while the pointer rested one second";
  });
}

}  // namespace QB_FILE_NS

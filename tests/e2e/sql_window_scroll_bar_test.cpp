// Query > SQL... opens the SQL window without a scroll bar while its text
// fits; one shows once the text grows taller than the window.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <string>

#include "dbwindows/views/document_window.h"
#include "e2e/harness.h"

namespace QB_FILE_NS {

// Whether the SQL editor's text area shows its vertical scroll bar.
bool editor_bar_shown() {
  for (QWidget* w : QApplication::allWidgets())
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w); area && area->objectName() == "IDD_EDITOR" && area->isVisible())
      return area->verticalScrollBar()->isVisible();
  return false;
}

TEST(SqlWindowScrollBar, ShowsOnlyOnceTheTextIsTallerThanTheWindow) {
  e2e::Session s("sql_window_scroll_bar");
  const std::string file = s.path("Sales.qb1");
  ASSERT_EQ(e2e::qbtool("new '" + file + "'").status, 0);
  ASSERT_EQ(e2e::qbtool("sql '" + file + "' 'Create Table Sales (Region Text, Amount Real)'").status, 0);
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("Query > SQL...");
    d.wait_until("the SQL editor", [] { return e2e::active_window() && e2e::active_window()->editor; });
    d.settle();
    d.type("Select Region From Sales");
    d.settle();
    EXPECT_FALSE(d.on_main(editor_bar_shown)) << "a short statement fits the window";
    // Line after line until the text runs past the panes' top.
    for (int i = 0; i < 30; ++i) {
      d.key(Qt::Key_Return);
      d.type("And " + std::to_string(i));
    }
    d.wait_until("the scroll bar", [&] { return editor_bar_shown(); });
    EXPECT_TRUE(d.on_main(editor_bar_shown));
    d.snapshot("sql_window_scroll_bar.png");
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
}

}  // namespace QB_FILE_NS

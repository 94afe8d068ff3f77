// The SQL window's panes fill it: the tool strip reaches the window's
// bottom edge, both panes its right edge, and what runs along them (the
// rule over the strip, the bar over the browser, the keyword list, the
// description box) ends at that edge, with the strip's buttons beside it.
// Made wider by the person, the window keeps them so.  The two lists of
// the browser stand apart: each list's scroll bar inside its own border.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QWidget>

#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "e2e/harness.h"
#include "language/windows/script_editor.h"

namespace QB_FILE_NS {

struct Panes {
  bool found = false;
  int32_t window[4] = {}, tools[4] = {}, browser[4] = {};
  int32_t rule_right = 0, bar_right = 0, keywords_right = 0, description_right = 0;
  int32_t save_right = 0, operators_left = 0;
  int list_gap = -1, list_room = -1;  // pixels: between the lists, right of the keyword list
};

int32_t icon_x(WindowHandle w, int32_t icon, int edge) {
  uint8_t block[wimp::kIconSize] = {};
  if (wimp_get_icon_state(w, icon, block)) return 0;
  return wimp::word(block, edge == 0 ? 0 : 8);
}

Panes read_panes() {
  Panes p;
  DocumentWindow* w = e2e::active_window();
  auto* e = w ? static_cast<TextEditor*>(w->editor) : nullptr;
  if (!e) return p;
  WindowState s;
  const WindowHandle tools = texteditor_tool_pane(e), browser = texteditor_browser_pane(e);
  if (wimp_get_window_state(texteditor_window(e), &s)) return p;
  std::copy(s.visible, s.visible + 4, p.window);
  if (wimp_get_window_state(tools, &s)) return p;
  std::copy(s.visible, s.visible + 4, p.tools);
  if (wimp_get_window_state(browser, &s)) return p;
  std::copy(s.visible, s.visible + 4, p.browser);
  p.rule_right = icon_x(tools, 0, 1);
  p.save_right = icon_x(tools, 1, 1);
  p.operators_left = icon_x(tools, 5, 0);
  p.description_right = icon_x(tools, 21, 1);
  p.bar_right = icon_x(browser, 4, 1);
  p.keywords_right = icon_x(browser, 1, 1);
  // The two list windows, as the person sees them (with their bars).
  std::vector<QRect> lists;
  for (QWidget* wd : QApplication::allWidgets())
    if (wd->objectName() == "IDD_EDITPANE" && wd->isVisible()) {
      for (QObject* c : wd->children())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(c); area && area->isVisible()) lists.push_back(area->geometry());
      if (lists.size() == 2) {
        if (lists[0].left() > lists[1].left()) std::swap(lists[0], lists[1]);
        p.list_gap = lists[1].left() - (lists[0].right() + 1);
        p.list_room = wd->width() - (lists[1].right() + 1);
      }
    }
  p.found = true;
  return p;
}

void expect_filled(const Panes& p, const std::string& when) {
  ASSERT_TRUE(p.found) << when;
  const int32_t width = p.window[2] - p.window[0];
  EXPECT_EQ(p.tools[1], p.window[1]) << when << ": the tool strip reaches the window's bottom edge";
  EXPECT_EQ(p.tools[2], p.window[2]) << when << ": the tool strip reaches its right edge";
  EXPECT_EQ(p.browser[2], p.window[2]) << when << ": the browser reaches its right edge";
  EXPECT_EQ(p.browser[1], p.tools[3]) << when << ": the browser sits on the strip";
  EXPECT_EQ(p.rule_right, width) << when << ": the strip's rule runs to the edge";
  EXPECT_EQ(p.bar_right, width) << when << ": the browser's bar runs to the edge";
  // The boxes and buttons at the right keep the margin the left ones keep.
  EXPECT_LE(width - p.keywords_right, 3 * p.operators_left) << when;
  EXPECT_LE(width - p.description_right, 3 * p.operators_left) << when;
  EXPECT_LE(width - p.save_right, 3 * p.operators_left) << when << ": Save stands at the right edge";
  EXPECT_GE(width - p.save_right, 0) << when;
  EXPECT_GE(p.list_gap, 0) << when << ": the category list's bar stays clear of the keyword list";
  EXPECT_GE(p.list_room, 0) << when << ": the keyword list's bar stays inside the pane";
}

TEST(SqlWindowPanes, FillTheWindowAndFollowItsWidth) {
  e2e::Session s("sql_window_panes");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
  Panes opened, wider;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("Query > SQL...");
    d.wait_until("the SQL editor", [] { return e2e::active_window() && e2e::active_window()->editor; });
    d.settle();
    opened = d.on_main(read_panes);
    d.snapshot("sql_window_panes.png");
    // The person drags the window's right edge out by 200 pixels.
    d.on_main([] {
      for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == "IDD_EDITOR" && w->isVisible()) w->window()->resize(w->window()->width() + 200, w->window()->height());
      return 0;
    });
    d.settle();
    wider = d.on_main(read_panes);
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  expect_filled(opened, "as opened");
  expect_filled(wider, "made wider");
  EXPECT_GE(wider.window[2] - wider.window[0], opened.window[2] - opened.window[0] + 380) << "the window took the width";
}

}  // namespace QB_FILE_NS

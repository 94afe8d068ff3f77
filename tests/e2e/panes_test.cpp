// The query windows as a person sees them after switching to them from the
// menu bar: the tool column's buttons stand over their icons (none over
// another), the query toolbox shows its own band and not the layout under
// it, and the tables window shows its tables, not the layout's frames, and
// its buttons answer.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <string>
#include <vector>

#include "catalogue/queries/query_model.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/queries/join_window.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/core/coords.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "e2e/harness.h"
#include "platform/qt/host_window_qt.h"

namespace QB_FILE_NS {

constexpr QRgb kBackground = 0xFFDDDDDD;  // desktop colour 1: the bands' and the tables' ground

QWidget* widget_of(WindowHandle h) {
  HostWindow* host = window_host(h);
  return host ? qt_host_widget(host) : nullptr;
}

// A box of a window's work area (OS units) in the pixels of the widget
// that shows the window.
QRect work_box_in(WindowHandle h, QWidget* widget, const int32_t box[4]) {
  WindowState s;
  if (wimp_get_window_state(h, &s)) return {};
  const int32_t ox = s.visible[0] - s.scroll_x, oy = s.visible[3] - s.scroll_y;
  const DevicePoint tl = os_point_to_screen(ox + box[0], oy + box[3]);
  const DevicePoint br = os_point_to_screen(ox + box[2], oy + box[1]);
  return QRect(widget->mapFromGlobal(QPoint(tl.x, tl.y)), widget->mapFromGlobal(QPoint(br.x, br.y)));
}

QRect icon_box_in(WindowHandle h, QWidget* widget, int icon) {
  const uint8_t* b = wimp::icon(window_definition(h), icon);
  const int32_t box[4] = {wimp::word(b, 0), wimp::word(b, 4), wimp::word(b, 8), wimp::word(b, 12)};
  return work_box_in(h, widget, box);
}

// The scroll area that shows a widget (the widget itself when it is one).
QWidget* area_of(QWidget* w) {
  while (w && !w->inherits("QAbstractScrollArea")) w = w->parentWidget();
  return w;
}

// Each shown control of the window ("1100 + icon") whose place differs
// from its icon's, or that lies outside the window: "name at x,y (icon at
// x,y)".  Empty when every control stands over its icon.
std::vector<std::string> misplaced_controls(WindowHandle h) {
  std::vector<std::string> out;
  QWidget* shown = widget_of(h);
  if (!shown) return {"the window is not shown"};
  const int icons = wimp::icon_count(window_definition(h));
  for (QWidget* c : shown->findChildren<QWidget*>()) {
    bool number = false;
    const int icon = c->objectName().toInt(&number) - 1100;
    if (!number || icon < 0 || icon >= icons || !c->isVisible()) continue;
    // Only the window's own controls, not those of its panes.
    if (area_of(c) != area_of(shown)) continue;
    const QRect icon_box = icon_box_in(h, shown, icon);
    const QRect at(shown->mapFromGlobal(c->mapToGlobal(QPoint(0, 0))), c->size());
    if (std::abs(at.top() - icon_box.top()) > 1 || std::abs(at.left() - icon_box.left()) > 1 ||
        !shown->rect().contains(at.center()))
      out.push_back(c->objectName().toStdString() + " at " + std::to_string(at.left()) + "," +
                    std::to_string(at.top()) + " (icon at " + std::to_string(icon_box.left()) + "," +
                    std::to_string(icon_box.top()) + ")");
  }
  return out;
}

// Pixels of a widget's picture, outside the given boxes, that are not the
// background colour.
int foreign_pixels(QWidget* w, const std::vector<QRect>& except) {
  const QImage picture = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  int n = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      bool skip = false;
      for (const QRect& r : except) skip = skip || r.contains(x, y);
      if (!skip && picture.pixel(x, y) != kBackground) ++n;
    }
  return n;
}

TEST(Panes, TheSearchWindowShowsItsColumnAndToolboxInPlace) {
  e2e::Session s("panes_search");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("Query > Search...");
    d.wait_until("the search view", [] { return e2e::active_view_kind() == 5; });
    d.settle();
    d.snapshot("search.png");
    // "Find" stands beside "<", below "=" and "<>": the buttons moved down
    // with the band the toolbox takes above the page.
    const std::vector<std::string> misplaced = d.on_main([] { return misplaced_controls(e2e::active_handle()); });
    EXPECT_TRUE(misplaced.empty()) << ::testing::PrintToString(misplaced);
    // The toolbox shows its own ground round its icons: the layout under
    // it (the labels of the record view) is not painted into it.
    const int foreign = d.on_main([] {
      const WindowHandle pane = e2e::active_window()->panes[kPaneToolbox].pane;
      QWidget* w = widget_of(pane);
      if (!w) return -1;
      std::vector<QRect> icons;
      for (int i = 0; i < wimp::icon_count(window_definition(pane)); ++i) icons.push_back(icon_box_in(pane, w, i));
      return foreign_pixels(w, icons);
    });
    EXPECT_EQ(foreign, 0) << "pixels of something else in the query toolbox";
    d.menu("File > Exit");
  });
}

TEST(Panes, TheTablesWindowShowsItsTablesBesideItsColumn) {
  e2e::Session s("panes_tables");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("Query > Search...");
    d.wait_until("the search view", [] { return e2e::active_view_kind() == 5; });
    d.settle();
    d.menu("Query > Tables...");
    d.wait_until("the tables view", [] { return e2e::active_view_kind() == 8; });
    d.settle();
    d.snapshot("tables.png");
    // "Add table", "Cancel" and the rest show in the column, over their icons.
    const std::vector<std::string> misplaced = d.on_main([] { return misplaced_controls(e2e::active_handle()); });
    EXPECT_TRUE(misplaced.empty()) << ::testing::PrintToString(misplaced);
    // Right of the column and below the toolbox, only the table's box (and
    // its label above it) differs from the ground: no frame of the layout
    // the window showed before is left there.
    struct Seen {
      int tables = 0;
      int foreign = -1;
    };
    const Seen seen = d.on_main([] {
      Seen out;
      DocumentWindow* w = e2e::active_window();
      JoinView* v = joinwin_view_of(w);
      QWidget* shown = widget_of(w->handle);
      if (!v || !shown) return out;
      std::vector<QRect> except;
      // The column (left of x 0) and the band under the toolbox (above y 0).
      const int32_t column[4] = {-100000, -100000, 0, 100000};
      const int32_t band[4] = {-100000, 0, 100000, 100000};
      except.push_back(work_box_in(w->handle, shown, column));
      except.push_back(work_box_in(w->handle, shown, band));
      for (const QueryTable* t = v->model->tables; t; t = t->next) {
        ++out.tables;
        const int32_t box[4] = {t->box[0] - 8, t->box[1] - 8, t->box[2] + 8, t->box[3] + 60};
        except.push_back(work_box_in(w->handle, shown, box));
      }
      // The scroll bars, where shown, are the widget's own.
      except.push_back(QRect(shown->width() - 24, 0, 24, shown->height()));
      except.push_back(QRect(0, shown->height() - 24, shown->width(), 24));
      out.foreign = foreign_pixels(shown, except);
      return out;
    });
    EXPECT_EQ(seen.tables, 1);
    EXPECT_EQ(seen.foreign, 0) << "pixels of something else beside the tables";
    // The column's buttons are the window's: "Add table" lists the tables
    // to add, "Cancel" goes back to the records.
    const auto column_button = [](int icon) {
      return [icon]() -> QWidget* {
        QWidget* shown = widget_of(e2e::active_handle());
        return shown ? shown->findChild<QWidget*>(QString::number(1100 + icon)) : nullptr;
      };
    };
    d.click(column_button(1), QPoint(10, 8));
    d.wait_dialogue("Add Table");
    d.press("Close");
    d.wait_until("the list to close", [] { return e2e::front_dialogue() == nullptr; });
    d.click(column_button(2), QPoint(10, 8));
    d.wait_until("the record view", [] { return e2e::active_view_kind() == 1; });
    d.menu("File > Exit");
  });
}


// A maximised window is larger than the page of a narrow form: the part
// beyond its work area shows the desktop's grey, as the margins round the
// page do, not a white that reads as more of the page.
TEST(Panes, AMaximisedWindowShowsGreyBeyondItsPage) {
  e2e::Session s("panes_maximised");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
  s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    auto sub_window = [] {
      QWidget* w = widget_of(e2e::active_handle());
      while (w && !w->inherits("QMdiSubWindow")) w = w->parentWidget();
      return w;
    };
    if (!d.on_main([&] { return sub_window() && sub_window()->isMaximized(); })) {
      // A double click on the title bar maximises it, as a person would.
      d.double_click(sub_window, QPoint(40, 8));
      d.wait_until("the window maximised", [&] { return sub_window() && sub_window()->isMaximized(); });
    }
    // At half size the page is narrower than the window.
    d.menu("View > Zoom...");
    d.wait_dialogue("Zoom");
    d.fill("1103", "50");
    d.press_control("1105");
    d.wait_until("the window at 50%", [&] { return e2e::active_window() && e2e::active_window()->zoom == 50; });
    d.settle();
    d.snapshot("maximised.png");
    const std::string found = d.on_main([] {
      QWidget* shown = widget_of(e2e::active_handle());
      WindowState st;
      if (!shown || wimp_get_window_state(e2e::active_handle(), &st)) return std::string("no window");
      // The work area's right edge (the definition's extent x1), on the screen.
      const int32_t extent_right = wimp::word(window_definition(e2e::active_handle()), 48);
      const DevicePoint right = os_point_to_screen(st.visible[0] - st.scroll_x + extent_right, st.visible[1]);
      const int beyond = shown->mapFromGlobal(QPoint(right.x, right.y)).x() + 4;
      const QImage picture = shown->grab().toImage().convertToFormat(QImage::Format_ARGB32);
      if (beyond >= picture.width()) return "the page fills the window (" + std::to_string(picture.width()) + " px)";
      const QRgb c = picture.pixel(beyond, picture.height() / 2);
      return c == kBackground ? std::string("grey") : "colour " + std::to_string(c & 0xFFFFFF);
    });
    EXPECT_EQ(found, "grey");
    d.menu("File > Exit");
  });
}

}  // namespace QB_FILE_NS

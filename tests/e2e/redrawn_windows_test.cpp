// Windows and boxes that are made again behind the person's back stay as
// they were: a record window saved in place still shows its record, and a
// box opened from a menu opens again after Escape closed it with the menus.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWidget>

#include <string>

#include "dbwindows/views/document_window.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "e2e/harness.h"
#include "platform/qt/host_window_qt.h"
#include "shell/app/main_frame.h"

namespace QB_FILE_NS {

struct PageInk {
  int white = 0;  // the page's ground
  int dark = 0;   // the letters of the record
};

// What the page shows right of the tool column, in the top of the active
// record window: a page that is not drawn shows only the desktop's grey.
PageInk page_ink() {
  PageInk ink;
  HostWindow* host = window_host(e2e::active_handle());
  QWidget* shown = host ? qt_host_widget(host) : nullptr;
  if (!shown) return ink;
  const QImage picture = shown->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < std::min(picture.height(), 200); ++y)
    for (int x = 200; x < std::min(picture.width(), 800); ++x) {
      const QRgb c = picture.pixel(x, y);
      if ((c & 0xFFFFFF) == 0xFFFFFF) ++ink.white;
      else if (qGray(c) < 100) ++ink.dark;
    }
  return ink;
}

TEST(RedrawnWindows, SavingInPlaceKeepsTheRecordOnThePage) {
  e2e::Session s("redrawn_save");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  PageInk before, after;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    before = d.on_main(page_ink);
    const WindowHandle first = d.on_main([] { return e2e::active_handle(); });
    // Ctrl+S writes the layouts in place; the window is made again.
    d.key(Qt::Key_S, Qt::ControlModifier);
    d.wait_until("the window made again", [&] { return e2e::active_handle() != 0 && e2e::active_handle() != first; });
    d.settle();
    after = d.on_main(page_ink);
    d.snapshot("after_save.png");
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  EXPECT_GT(before.white, 1000);
  EXPECT_GT(before.dark, 20);
  // Before the mend the page was left the desktop's grey, with no record.
  EXPECT_GT(after.white, before.white / 2) << "the page is not drawn after the save";
  EXPECT_GT(after.dark, before.dark / 2) << "the record is not drawn after the save";
  const std::string records = e2e::records_of(file, "People qb1");
  EXPECT_NE(records.find("\tAnn\tLeeds\n"), std::string::npos) << records;
  EXPECT_NE(records.find("\tBob\tYork\n"), std::string::npos) << records;
}

// The file's Info box is a box of the menus: Escape closes it with them, and
// the next File > Info... opens it again (it said "BadHandle").
TEST(RedrawnWindows, TheInfoBoxOpensAgainAfterEscapeClosedIt) {
  e2e::Session s("redrawn_info");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
  std::string second;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    for (int round = 0; round < 3; ++round) {
      d.menu("File > Info...");
      const std::string title = d.wait_dialogue("About this file");
      if (round == 1) second = title + "|" + d.dialogue_text();
      d.key(Qt::Key_Escape);
      d.wait_until("the box closed", [] { return e2e::front_dialogue() == nullptr; });
      d.settle();
    }
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  EXPECT_NE(second.find("About this file"), std::string::npos) << second;
  EXPECT_EQ(second.find("BadHandle"), std::string::npos) << second;
}


// The list of a table longer than its window scrolls with the mouse wheel
// (a database window shows no scroll bar), and the picture moves with it:
// the rows drawn before are moved up, not left where they were with only
// the uncovered strip drawn anew.
TEST(RedrawnWindows, TheWheelScrollsAListAndItsPictureMovesWithIt) {
  e2e::Session s("redrawn_wheel");
  std::string csv = "Name,Town\n";
  for (int i = 0; i < 80; ++i) csv += "Person" + std::to_string(i) + ",Town" + std::to_string(i) + "\n";
  const std::string file = s.make_database("Many.qb1", csv);
  int32_t top = 0, down = 0, back = 0;
  int mismatched = -1, restored = -1;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.key(Qt::Key_F10, Qt::ControlModifier);
    d.wait_until("the list", [] { return e2e::active_view_kind() == 2; });
    d.settle();
    auto scroll_y = [] {
      WindowState st;
      return wimp_get_window_state(e2e::active_handle(), &st) ? 0 : st.scroll_y;
    };
    auto picture = [] {
      // The rows as shown, without the window's scroll bars (their thumbs
      // move with the list).
      HostWindow* host = window_host(e2e::active_handle());
      auto* area = host ? qobject_cast<QAbstractScrollArea*>(qt_host_widget(host)) : nullptr;
      return area ? area->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32) : QImage();
    };
    top = d.on_main(scroll_y);
    const QImage before = d.on_main(picture);
    const WindowHandle h = d.on_main([] { return e2e::active_handle(); });
    d.wheel_window(h, 300, -200, -2);
    d.wait_until("the list scrolled", [&] { return scroll_y() != top; });
    d.settle();
    down = d.on_main(scroll_y);
    const QImage after = d.on_main(picture);
    d.snapshot("wheel_down.png");
    // Each row of the page right of the tool column is the row drawn
    // before, moved up by the distance scrolled.
    const int shift = (top - down) / 2;
    mismatched = 0;
    for (int y = 0; y + shift < before.height() && y < after.height(); y += 3)
      for (int x = 200; x < std::min(before.width(), 800); x += 3)
        if (after.pixel(x, y) != before.pixel(x, y + shift)) ++mismatched;
    d.wheel_window(h, 300, -200 + (down - top), 2);
    d.wait_until("the list back at its top", [&] { return scroll_y() == top; });
    d.settle();
    back = d.on_main(scroll_y);
    const QImage again = d.on_main(picture);
    restored = 0;
    for (int y = 0; y < std::min(before.height(), again.height()); y += 3)
      for (int x = 200; x < std::min(before.width(), 800); x += 3)
        if (again.pixel(x, y) != before.pixel(x, y)) ++restored;
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  EXPECT_LT(down, top) << "the wheel did not scroll the list";
  EXPECT_EQ(back, top);
  // The current record's mark and the caret may differ; the rows may not.
  EXPECT_LT(mismatched, 40) << "the picture did not move with the list";
  EXPECT_LT(restored, 40) << "the list is not drawn as it was after scrolling back";
}


// The window's own scroll bars move a list longer than the window and a
// page larger than the window at a zoom: a click on the bar's arrow steps
// it, a drag of its thumb carries it, and the picture moves with it.
namespace {

QScrollBar* active_bar(Qt::Orientation across) {
  HostWindow* host = window_host(e2e::active_handle());
  auto* area = host ? qobject_cast<QAbstractScrollArea*>(qt_host_widget(host)) : nullptr;
  if (!area) return nullptr;
  QScrollBar* bar = across == Qt::Horizontal ? area->horizontalScrollBar() : area->verticalScrollBar();
  return bar && bar->isVisible() ? bar : nullptr;
}

// A part of a bar (its thumb, its arrows) as the bar's style lays it out.
QRect bar_part(QScrollBar* bar, QStyle::SubControl part) {
  QStyleOptionSlider opt;
  opt.initFrom(bar);
  opt.orientation = bar->orientation();
  opt.minimum = bar->minimum();
  opt.maximum = bar->maximum();
  opt.sliderPosition = bar->sliderPosition();
  opt.sliderValue = bar->value();
  opt.singleStep = bar->singleStep();
  opt.pageStep = bar->pageStep();
  opt.upsideDown = false;
  if (bar->orientation() == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
  return bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, bar);
}

}  // namespace

TEST(RedrawnWindows, TheScrollBarsMoveAListAndAZoomedPage) {
  e2e::Session s("redrawn_bars");
  std::string csv = "Name,Town\n";
  for (int i = 0; i < 80; ++i) csv += "Person" + std::to_string(i) + ",Town" + std::to_string(i) + "\n";
  const std::string file = s.make_database("Many.qb1", csv);
  struct Seen {
    int32_t before = 0, after = 0;
    int mismatched = -1;
  } arrow, thumb, across;
  bool bars_shown = false;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.key(Qt::Key_F10, Qt::ControlModifier);
    d.wait_until("the list", [] { return e2e::active_view_kind() == 2; });
    d.settle();
    auto scroll = [](bool x) {
      WindowState st;
      if (wimp_get_window_state(e2e::active_handle(), &st)) return 0;
      return x ? st.scroll_x : st.scroll_y;
    };
    auto picture = [] {
      HostWindow* host = window_host(e2e::active_handle());
      auto* area = host ? qobject_cast<QAbstractScrollArea*>(qt_host_widget(host)) : nullptr;
      return area ? area->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32) : QImage();
    };
    // Rows of the page right of the tool column, moved by (dx, dy) pixels.
    auto moved = [](const QImage& before, const QImage& after, int dx, int dy) {
      int differ = 0;
      for (int y = 0; y < after.height(); y += 3)
        for (int x = 200; x < std::min(after.width(), 800); x += 3) {
          const int bx = x + dx, by = y + dy;
          if (bx < 0 || by < 0 || bx >= before.width() || by >= before.height()) continue;
          if (after.pixel(x, y) != before.pixel(bx, by)) ++differ;
        }
      return differ;
    };
    bars_shown = d.on_main([] { return active_bar(Qt::Vertical) && active_bar(Qt::Horizontal); });
    if (!bars_shown) throw e2e::Stop("the list shows no scroll bars");
    const e2e::Driver::WidgetFinder vbar = [] { return static_cast<QWidget*>(active_bar(Qt::Vertical)); };

    // The arrow at the bar's foot: one line down.
    arrow.before = d.on_main([&] { return scroll(false); });
    QImage before = d.on_main(picture);
    const QPoint down = d.on_main([] { return bar_part(active_bar(Qt::Vertical), QStyle::SC_ScrollBarAddLine).center(); });
    d.click(vbar, down);
    d.wait_until("the list stepped down", [&] { return scroll(false) != arrow.before; });
    d.settle();
    arrow.after = d.on_main([&] { return scroll(false); });
    arrow.mismatched = moved(before, d.on_main(picture), 0, (arrow.before - arrow.after) / 2);

    // The thumb dragged a third of the way down.
    thumb.before = arrow.after;
    before = d.on_main(picture);
    const QRect knob = d.on_main([] { return bar_part(active_bar(Qt::Vertical), QStyle::SC_ScrollBarSlider); });
    const int travel = d.on_main([] { return active_bar(Qt::Vertical)->height(); }) / 3;
    d.drag(vbar, knob.center(), knob.center() + QPoint(0, travel));
    d.wait_until("the list carried down", [&] { return scroll(false) != thumb.before; });
    d.settle();
    thumb.after = d.on_main([&] { return scroll(false); });
    d.snapshot("bars_thumb.png");
    thumb.mismatched = moved(before, d.on_main(picture), 0, (thumb.before - thumb.after) / 2);

    // Zoomed to 200%, the page is wider than the window: the bar across
    // carries it sideways.
    d.key(Qt::Key_F11);
    d.wait_dialogue("Zoom");
    d.fill("1103", "200");
    d.key(Qt::Key_Return);
    d.wait_until("the window at 200%", [&] { return e2e::active_window() && e2e::active_window()->zoom == 200; });
    d.settle();
    const e2e::Driver::WidgetFinder hbar = [] { return static_cast<QWidget*>(active_bar(Qt::Horizontal)); };
    across.before = d.on_main([&] { return scroll(true); });
    before = d.on_main(picture);
    const QPoint right = d.on_main([] { return bar_part(active_bar(Qt::Horizontal), QStyle::SC_ScrollBarAddLine).center(); });
    d.click(hbar, right);
    d.click(hbar, right);
    d.wait_until("the page carried across", [&] { return scroll(true) != across.before; });
    d.settle();
    across.after = d.on_main([&] { return scroll(true); });
    d.snapshot("bars_across.png");
    across.mismatched = moved(before, d.on_main(picture), (across.after - across.before) / 2, 0);
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(bars_shown);
  EXPECT_EQ(arrow.before - arrow.after, 48) << "the arrow does not step the list by a line";
  EXPECT_LT(arrow.mismatched, 40) << "the picture did not move with the arrow";
  EXPECT_LT(thumb.after, thumb.before - 400) << "the thumb did not carry the list";
  EXPECT_LT(thumb.mismatched, 40) << "the picture did not move with the thumb";
  EXPECT_EQ(across.after - across.before, 96) << "the arrow across does not step the page";
  EXPECT_LT(across.mismatched, 40) << "the picture did not move across";
}

// The first window of a file opens in a maximised frame (the profile's
// "showchild" starts so): the window fills its frame, with its scroll bars
// at the frame's edges, not the size the frame had before the main window
// reached its own size.  The same holds when the window manager makes the
// main window small and then large again.
namespace {

struct FrameSizes {
  bool maximised = false;
  QSize area, frame, window;
  int visible_width = 0, visible_height = 0;  // the window's own idea, pixels
  bool bars = false;
};

FrameSizes active_frame_sizes() {
  FrameSizes z;
  QMdiSubWindow* frame = main_frame()->mdi()->activeSubWindow();
  HostWindow* host = window_host(e2e::active_handle());
  QWidget* shown = host ? qt_host_widget(host) : nullptr;
  if (!frame || !shown || !frame->parentWidget()) return z;
  z.maximised = frame->isMaximized();
  z.area = frame->parentWidget()->size();
  z.frame = frame->size();
  z.window = shown->size();
  WindowState st;
  if (!wimp_get_window_state(e2e::active_handle(), &st)) {
    z.visible_width = (st.visible[2] - st.visible[0]) / 2;
    z.visible_height = (st.visible[3] - st.visible[1]) / 2;
  }
  z.bars = active_bar(Qt::Vertical) && active_bar(Qt::Horizontal);
  return z;
}

void expect_filled(const FrameSizes& z, const char* when) {
  SCOPED_TRACE(when);
  ASSERT_TRUE(z.maximised);
  EXPECT_EQ(z.frame, z.area);
  // The window sits beside the tool column; it leaves no strip of the
  // frame bare below it.
  EXPECT_GE(z.window.width(), z.area.width() - 200);
  EXPECT_GE(z.window.height(), z.area.height() - 8);
  // The window knows its size: a page taller than it gets bars, and what
  // it draws reaches its foot.
  EXPECT_TRUE(z.bars);
  EXPECT_GE(z.visible_height, z.window.height() - 40);
}

}  // namespace

TEST(RedrawnWindows, TheFirstWindowFillsItsMaximisedFrame) {
  e2e::Session s("redrawn_maximised");
  const std::string file = s.make_database("Few.qb1", "Name,Town\nAnne,Halifax\nJohn,Foulby\n");
  FrameSizes first, again;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    first = d.on_main(active_frame_sizes);
    d.on_main([] {
      main_frame()->showNormal();
      main_frame()->resize(700, 500);
    });
    d.settle();
    d.on_main([] { main_frame()->showMaximized(); });
    d.wait_until("the main window large again", [] { return main_frame()->width() > 700; });
    d.settle();
    again = d.on_main(active_frame_sizes);
    d.snapshot("maximised_again.png");
  });
  EXPECT_EQ(status, 0);
  expect_filled(first, "opened");
  expect_filled(again, "the main window made small and large again");
}

}  // namespace QB_FILE_NS

// The tool column stays where it is while the page scrolls under it, by the
// wheel down and by the bar across: its pixels are as they were, its tools
// are where they were and a click on one still works; the page moved.
namespace QB_FILE_NS {

TEST(RedrawnWindows, TheToolColumnStaysWhileThePageScrollsUnderIt) {
  e2e::Session s("redrawn_column");
  std::string csv = "Name,Town\n";
  for (int i = 0; i < 80; ++i) csv += "Person" + std::to_string(i) + ",Town" + std::to_string(i) + "\n";
  const std::string file = s.make_database("Many.qb1", csv);
  int32_t column = 0;
  struct Seen {
    int32_t before = 0, after = 0;
    int column_changed = -1, page_moved = -1, page_unmoved = -1;
    QPoint tool_before, tool_after;
  } down, across;
  std::string number_before, number_after;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.key(Qt::Key_F10, Qt::ControlModifier);
    d.wait_until("the list", [] { return e2e::active_view_kind() == 2; });
    d.settle();
    const WindowHandle h = d.on_main([] { return e2e::active_handle(); });
    column = d.on_main([h] { return window_fixed_column_pixels(window_lookup(h)); });
    if (column <= 0) throw e2e::Stop("the list has no fixed tool column");
    auto scroll = [h](bool x) {
      WindowState st;
      if (wimp_get_window_state(h, &st)) return 0;
      return x ? st.scroll_x : st.scroll_y;
    };
    auto picture = [h] {
      HostWindow* host = window_host(h);
      auto* area = host ? qobject_cast<QAbstractScrollArea*>(qt_host_widget(host)) : nullptr;
      return area ? area->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32) : QImage();
    };
    // The middle of the Next tool (icon 4), where the window shows it.
    auto next_tool = [&] {
      const uint8_t* def = window_definition(h);
      const uint8_t* icon = wimp::icon(def, 4);
      return d.snapshot_point(h, (wimp::word(icon, 0) + wimp::word(icon, 8)) / 2,
                              (wimp::word(icon, 4) + wimp::word(icon, 12)) / 2);
    };
    // The column, less its right edge (the list's position bar, whose knob
    // follows the list): pixels that differ.
    auto column_changes = [&](const QImage& a, const QImage& b) {
      int differ = 0;
      for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < column - 14; ++x)
          if (a.pixel(x, y) != b.pixel(x, y)) ++differ;
      return differ;
    };
    // The page right of the column, moved by (dx, dy) pixels; also as it
    // was, unmoved, which a page that moved is not.
    auto page_changes = [&](const QImage& a, const QImage& b, int dx, int dy) {
      int differ = 0;
      for (int y = 0; y < b.height(); y += 3)
        for (int x = column + 2; x < std::min(b.width(), 800); x += 3) {
          const int ax = x + dx, ay = y + dy;
          if (ax < column || ay < 0 || ax >= a.width() || ay >= a.height()) continue;
          if (b.pixel(x, y) != a.pixel(ax, ay)) ++differ;
        }
      return differ;
    };

    // The wheel over the page: the list scrolls down.
    down.before = scroll(false);
    down.tool_before = next_tool();
    QImage before = d.on_main(picture);
    d.wheel_window(h, 400, -200, -3);
    d.wait_until("the list scrolled", [&] { return scroll(false) != down.before; });
    d.settle();
    down.after = d.on_main([&] { return scroll(false); });
    QImage after = d.on_main(picture);
    d.snapshot("column_wheel.png");
    down.tool_after = next_tool();
    down.column_changed = column_changes(before, after);
    down.page_moved = page_changes(before, after, 0, (down.before - down.after) / 2);
    down.page_unmoved = page_changes(before, after, 0, 0);

    // Zoomed to 200%, the bar across carries the page sideways.
    d.key(Qt::Key_F11);
    d.wait_dialogue("Zoom");
    d.fill("1103", "200");
    d.key(Qt::Key_Return);
    d.wait_until("the window at 200%", [&] { return e2e::active_window() && e2e::active_window()->zoom == 200; });
    d.settle();
    const e2e::Driver::WidgetFinder hbar = [] { return static_cast<QWidget*>(active_bar(Qt::Horizontal)); };
    if (!d.on_main([] { return active_bar(Qt::Horizontal) != nullptr; })) throw e2e::Stop("no bar across at 200%");
    across.before = d.on_main([&] { return scroll(true); });
    across.tool_before = next_tool();
    before = d.on_main(picture);
    const QPoint right = d.on_main([] { return bar_part(active_bar(Qt::Horizontal), QStyle::SC_ScrollBarAddLine).center(); });
    for (int i = 0; i < 4; ++i) d.click(hbar, right);
    d.wait_until("the page carried across", [&] { return scroll(true) != across.before; });
    d.settle();
    across.after = d.on_main([&] { return scroll(true); });
    after = d.on_main(picture);
    d.snapshot("column_across.png");
    across.tool_after = next_tool();
    across.column_changed = column_changes(before, after);
    across.page_moved = page_changes(before, after, (across.after - across.before) / 2, 0);
    across.page_unmoved = page_changes(before, after, 0, 0);

    // The Next tool, clicked where it shows, moves to the next record.
    number_before = d.on_main([] { return std::string(e2e::active_window()->record_number); });
    d.click_icon(h, 4);
    d.wait_until("the next record", [&] { return std::string(e2e::active_window()->record_number) != number_before; });
    number_after = d.on_main([] { return std::string(e2e::active_window()->record_number); });
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  ASSERT_GT(column, 100);
  EXPECT_LT(down.after, down.before) << "the wheel did not scroll the list";
  EXPECT_EQ(down.column_changed, 0) << "the tool column moved with the list";
  EXPECT_EQ(down.tool_after, down.tool_before) << "the Next tool is not where it was";
  EXPECT_LT(down.page_moved, 40) << "the page did not move with the list";
  EXPECT_GT(down.page_unmoved, 100) << "the page did not move at all";
  EXPECT_GT(across.after, across.before) << "the bar did not carry the page across";
  EXPECT_EQ(across.column_changed, 0) << "the tool column moved with the page";
  EXPECT_EQ(across.tool_after, across.tool_before) << "the Next tool is not where it was";
  EXPECT_LT(across.page_moved, 40) << "the page did not move across";
  EXPECT_GT(across.page_unmoved, 100) << "the page did not move across at all";
  EXPECT_EQ(number_before, "1");
  EXPECT_EQ(number_after, "2") << "the Next tool did not work after scrolling";
}

}  // namespace QB_FILE_NS

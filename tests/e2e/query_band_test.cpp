// The tool band across the query windows lights the button of the view the
// window shows: Search in the search window, Sort in the sort window,
// Tables in the tables window, and only that one; the band's own buttons
// switch the view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>

#include <algorithm>

#include <string>

#include "e2e/harness.h"

namespace {

// The band's switch buttons by icon: 6 Sort, 8 Search, 10 Tables, 12 SQL
// (the tool column beside the page has buttons of the same numbers).
QPushButton* band_button(int icon) {
  const QString name = QString::number(1100 + icon);
  const QString text = icon == 6 ? "Sort" : icon == 8 ? "Search" : icon == 10 ? "Tables" : "SQL";
  for (QWidget* w : QApplication::allWidgets())
    if (auto* b = qobject_cast<QPushButton*>(w); b && b->objectName() == name && b->text() == text &&
                                                 b->isVisible() && b->window() == QApplication::activeWindow())
      return b;
  return nullptr;
}

// The lit buttons of the band, as "Sort Search Tables SQL" letters: "-" for
// a button not lit, "?" for one not there.
std::string lit(e2e::Driver& d) {
  return d.on_main([] {
    std::string out;
    for (int icon : {6, 8, 10, 12}) {
      QPushButton* b = band_button(icon);
      out += !b ? '?' : !b->isChecked() ? '-' : icon == 6 ? 'O' : icon == 8 ? 'S' : icon == 10 ? 'T' : 'Q';
    }
    return out;
  });
}

void click_band(e2e::Driver& d, int icon) {
  const QPoint middle = d.on_main([icon] {
    QPushButton* b = band_button(icon);
    return b ? b->rect().center() : QPoint(-1, -1);
  });
  ASSERT_GE(middle.x(), 0) << "no band button " << icon;
  d.click([icon] { return static_cast<QWidget*>(band_button(icon)); }, middle);
}

TEST(QueryBand, LightsTheButtonOfTheViewShown) {
  e2e::Session s("query_band");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("Query > Search...");
    d.wait_until("the search window", [] { return e2e::active_view_kind() == 5; });
    d.settle();
    EXPECT_EQ(lit(d), "-S--");
    d.snapshot("band_search.png");
    click_band(d, 6);
    d.wait_until("the sort window", [] { return e2e::active_view_kind() == 4; });
    d.settle();
    EXPECT_EQ(lit(d), "O---");
    click_band(d, 10);
    d.wait_until("the tables window", [] { return e2e::active_view_kind() == 8; });
    d.settle();
    EXPECT_EQ(lit(d), "--T-");
    d.snapshot("band_tables.png");
  });
  EXPECT_EQ(status, 0);
}

// A button of the band in the active window, by its icon and text.
QPushButton* band_button_named(int icon, const QString& text) {
  for (QWidget* w : QApplication::allWidgets())
    if (auto* b = qobject_cast<QPushButton*>(w); b && b->objectName() == QString::number(1100 + icon) &&
                                                 b->text() == text && b->isVisible() &&
                                                 b->window() == QApplication::activeWindow())
      return b;
  return nullptr;
}

// How a band button looks: "grey" when it takes no click and its text is
// painted grey, "black" when it takes clicks and its text is painted
// black, else what is wrong (the darkest pixel of its face, 0-255).
std::string looks(e2e::Driver& d, int icon, const char* text) {
  return d.on_main([icon, text] {
    QPushButton* b = band_button_named(icon, QString::fromLatin1(text));
    if (!b) return std::string("none");
    const QImage face = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int darkest = 255;
    for (int y = 4; y < face.height() - 4; ++y)
      for (int x = 4; x < face.width() - 4; ++x) darkest = std::min(darkest, qGray(face.pixel(x, y)));
    if (!b->isEnabled() && darkest > 80) return std::string("grey");
    if (b->isEnabled() && darkest < 60) return std::string("black");
    return std::string(b->isEnabled() ? "enabled" : "disabled") + ", darkest " + std::to_string(darkest);
  });
}

// "Save as" stores a copy under the query's name with a number: while the
// query has no name it takes no click, and looks it (greyed out) beside
// the band's buttons that do.
TEST(QueryBand, AButtonThatTakesNoClickIsGreyedOut) {
  e2e::Session s("query_band_greyed");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  std::string save_as, done;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("Query > Search...");
    d.wait_until("the search window", [] { return e2e::active_view_kind() == 5; });
    d.settle();
    save_as = looks(d, 4, "Save as");
    done = looks(d, 3, "Done");
    d.snapshot("band_save_as_grey.png");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(save_as, "grey");
  EXPECT_EQ(done, "black");
}

}  // namespace

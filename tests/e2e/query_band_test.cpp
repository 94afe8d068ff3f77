// The tool band across the query windows lights the button of the view the
// window shows: Search in the search window, Sort in the sort window,
// Tables in the tables window, and only that one; the band's own buttons
// switch the view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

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

}  // namespace

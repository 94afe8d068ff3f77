// A layout of another table chosen from View > Layouts shows that table's
// records with that table's count, also when it is a report, and after an
// SQL run: the window kept reading the table shown before, its count and
// records, with the new layout's frames bound to whatever fields shared
// their names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "desktop/core/wimp_calls.h"
#include "e2e/harness.h"
#include "e2e/query_steps.h"

namespace QB_FILE_NS {

using e2e::record_count;
using e2e::run_sql;

TEST(OtherTableLayout, ALayoutOfAnotherTableShowsItsOwnRecordsAndCount) {
  e2e::Session s("other_table_layout");
  const std::string file = s.make_database("Shop.qb1", "Name,Town\nAnn,Leeds\nBob,York\nCarol,Bath\n");
  std::vector<std::string> layouts;
  std::string customers_count, orders_count, orders_shown, orders_title, report_count, back_count;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    const std::string customers = e2e::first_table(file);
    run_sql(d, "Create Table Orders (Customer Text, Qty Integer)");
    run_sql(d, "Insert Into Orders (Customer, Qty) Select Name, 5 From " + customers);
    run_sql(d, "Insert Into Orders (Customer, Qty) Select Name, 7 From " + customers + " Where Name <> 'Bob'");
    layouts = d.menu_texts("View > Layouts");
    ASSERT_EQ(layouts.size(), 2u);
    // The Customers layout first (it shows Town).
    d.menu("View > Layouts > " + layouts[0]);
    d.settle();
    if (d.shown("Town") == "<no frame>") std::swap(layouts[0], layouts[1]);
    d.menu("View > Layouts > " + layouts[0]);
    d.settle();
    customers_count = record_count(d);
    d.menu("View > Layouts > " + layouts[1]);
    d.settle();
    orders_count = record_count(d);
    orders_shown = d.shown("Customer");
    orders_title = d.frame_titles().empty() ? "" : d.frame_titles()[0];
    // The Orders layout made a report, then chosen again from the first.
    d.key(Qt::Key_F5);
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.menu("Layout > View type > Report");
    d.settle();
    d.key(Qt::Key_F5);
    d.settle();
    if (d.dialogue_open()) d.press("Save");
    d.wait_until("the records", [] { return e2e::active_view_kind() != 0; });
    d.menu("View > Layouts > " + layouts[0]);
    d.settle();
    back_count = record_count(d);
    d.menu("View > Layouts > " + layouts[1]);
    d.settle();
    report_count = record_count(d);
    d.snapshot("other_table_report.png");
    d.menu("File > Exit");
    for (int i = 0; i < 40 && !d.ended() && !d.dialogue_open(); ++i) d.settle();
    if (!d.ended() && d.dialogue_open()) d.press("Save");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(customers_count, "3");
  EXPECT_EQ(orders_count, "5");
  EXPECT_EQ(orders_shown, "Ann");
  EXPECT_EQ(orders_title.find('*'), std::string::npos) << orders_title << ": shown, not changed";
  EXPECT_EQ(back_count, "3");
  EXPECT_EQ(report_count, "5");
}

}  // namespace QB_FILE_NS

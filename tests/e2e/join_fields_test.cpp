// A join drawn in Query > Tables... and saved under a name is a query a
// layout can be based on (Query > Base layout on): its design then adds
// the other table's fields, and its frames show them for each joined row.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/core/wimp_calls.h"
#include "e2e/harness.h"
#include "e2e/query_steps.h"

namespace QB_FILE_NS {

TEST(JoinFields, ALayoutBasedOnTheJoinAddsAndShowsTheOtherTablesFields) {
  e2e::Session s("join_fields");
  s.write_file("Customers.csv", "Name,Town\nAnn,Leeds\nBob,York\n");
  const std::string file = s.path("Shop.qb1");
  ASSERT_EQ(e2e::qbtool("import '" + s.path("Customers.csv") + "' '" + file + "'").status, 0);
  ASSERT_EQ(e2e::qbtool("sql '" + file + "' 'Create Table Orders (Customer Text, Qty Integer)'").status, 0);
  ASSERT_EQ(e2e::qbtool("sql '" + file + "' \"Insert Into Orders (Customer, Qty) Select Name, 4 From Customers\"").status, 0);
  std::vector<std::string> add_fields;
  std::string qty, second, count;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("Query > Tables...");
    d.wait_until("the tables view", [] { return e2e::active_view_kind() == 8; });
    d.settle();
    e2e::add_join_table(d, "Orders");
    e2e::draw_join(d, "Orders", "Customer", "Customers", "Name");
    e2e::save_query_as(d, "Orders of customers");
    d.click_control("1103");  // Apply
    d.wait_until("the records", [] { return e2e::active_view_kind() != 8; });
    d.settle();
    d.key(Qt::Key_F5);
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.settle();
    d.menu("Query > Base layout on > Orders of customers");
    d.settle();
    add_fields = d.menu_texts("Fields > Add field");
    d.menu("Fields > Add field > Qty");
    d.settle();
    d.key(Qt::Key_F5);
    d.settle();
    if (d.dialogue_open()) d.press("Save");
    d.wait_until("the records", [] { return e2e::active_view_kind() != 0; });
    d.settle();
    qty = d.shown("Qty");
    // Each customer's order is a row of the join: ">" goes to Bob's.
    d.click_control("1104");
    d.settle();
    second = d.shown("Name") + " " + d.shown("Qty");
    count = e2e::record_count(d);
    d.snapshot("join_fields.png");
    e2e::exit_saving(d);
  });
  EXPECT_EQ(status, 0);
  EXPECT_NE(std::find(add_fields.begin(), add_fields.end(), "Qty"), add_fields.end());
  EXPECT_EQ(qty, "4");
  EXPECT_EQ(second, "Bob 4");
  EXPECT_EQ(count, "2");
}

}  // namespace QB_FILE_NS

// INSERT, UPDATE and DELETE through a stored query, run by qbtool on a file
// and by sqlite3 on the same rows (an updatable view written out: the query's own
// filter joins the statement's choice of keys): the records left are the
// same, a row the query does not show is never changed, and rows that
// cannot be changed are refused in the system's words with nothing changed.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_operations.h"
#include "language/compiler/compile_context.h"
#include "sql/people_orders.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"

namespace QB_FILE_NS {

// Elders shows the people over 40.
class QueryActions : public people_orders::PeopleAndOrders {
 protected:
  QueryActions() : PeopleAndOrders("query_actions") {}

  void SetUp() override {
    PeopleAndOrders::SetUp();
    store_query("Elders", "SELECT Name, Years FROM people WHERE Years > 40");
  }

  // A query written into the file as the program's first save of it does.
  void store_query(const char* name, const char* text) {
    DatabaseHandle* h = nullptr;
    ASSERT_FALSE(dbfile_open(&h, db_.c_str(), kKindAny));
    CatalogueItem* item = nullptr;
    EXPECT_FALSE(cat_item_create(&item, h->catalogue, nullptr, -1, -1, nullptr));
    EXPECT_FALSE(cat_item_set_name(item, name));
    EXPECT_FALSE(cat_query_set_sql(item, kModeUser, text));
    Err e = cat_store_query(h->catalogue, item, 0, 1, true);
    EXPECT_FALSE(e) << e.text();
    EXPECT_FALSE(cat_query_discard(item, Err()));
    EXPECT_FALSE(dbfile_close(h, Err()));
  }
};

TEST_F(QueryActions, TheRecordsLeftAreSQLitesRecords) {
  store_query("Buyers", "SELECT people.Name, people.Years, Orders.Qty FROM people INNER JOIN Orders ON people.Name = Orders.Who");
  const struct {
    const char* ours;
    const char* theirs;
  } cases[] = {
      // New records go into the table under the query (shown by it or not).
      {"INSERT INTO Elders (Name, Years) SELECT Who, Qty FROM Orders WHERE Qty > 8",
       "INSERT INTO people (Name, Years) SELECT Who, Qty FROM Orders WHERE Qty > 8"},
      // The statement's condition and the query's own filter both choose.
      {"UPDATE Elders SET Years = Years + 1 WHERE Name <> 'Grace'",
       "UPDATE people SET Years = Years + 1 WHERE ID IN (SELECT ID FROM people WHERE Years > 40 AND Name <> 'Grace')"},
      // No condition: the rows the query shows, and no others.
      {"UPDATE Elders SET Years = Years * 10", "UPDATE people SET Years = Years * 10 WHERE Years > 40"},
      // Through a join: the table whose field is set, each record once.
      {"UPDATE Buyers SET Years = Qty WHERE Qty > 8",
       "UPDATE people SET Years = o.Qty FROM Orders o WHERE people.Name = o.Who AND o.Qty > 8"},
      {"DELETE FROM Elders WHERE Years < 500",
       "DELETE FROM people WHERE ID IN (SELECT ID FROM people WHERE Years > 40 AND Years < 500)"},
      // The first table of the join loses the records its rows hold.
      {"DELETE FROM Buyers WHERE Qty < 5", "DELETE FROM people WHERE Name IN (SELECT Who FROM Orders WHERE Qty < 5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ours);
    const ToolRun r = sql(c.ours);
    EXPECT_EQ(r.status, 0) << r.out;
    lite(c.theirs);
    EXPECT_EQ(ours_unnumbered(), theirs_unnumbered());
    EXPECT_EQ(orders(), kOrders) << "the other table is only read";
  }
}

TEST_F(QueryActions, RowsThatCannotBeChangedAreRefusedAndNothingChanges) {
  store_query("ByYears", "SELECT Years, Count(*) AS Total FROM people GROUP BY Years");
  store_query("Ages", "SELECT DISTINCT Years FROM people");
  store_query("Doubled", "SELECT Name, Years * 2 AS Twice FROM people");
  store_query("Numbered", "SELECT ID, Name FROM people WHERE Years > 40");
  store_query("Over", "PARAMETERS Lo INTEGER SELECT Name, Years FROM people WHERE Years > Lo");

  const std::string before = ours();
  const struct {
    const char* statement;
    const char* said;
  } cases[] = {
      {"UPDATE ByYears SET Years = 1", "ErNonUpdatable: Unable to update this recordset\n"},
      {"DELETE FROM ByYears", "ErNonUpdatable: Unable to update this recordset\n"},
      {"DELETE FROM Ages WHERE Years > 40", "ErNonUpdatable: Unable to update this recordset\n"},
      {"UPDATE Doubled SET Twice = 1", "ErFieldNonUpdatable: Unable to update this field\n"},
      // The statement has no way to give the query its parameters.
      {"UPDATE Over SET Years = 0", "ErNoParms: Parameters must be supplied to this query\n"},
      {"DELETE FROM Over", "ErNoParms: Parameters must be supplied to this query\n"},
      // Under an alias the query is not read through.
      {"DELETE FROM Elders e WHERE e.Name = 'Alan'", "ErNonUpdatable: Unable to update this recordset\n"},
      // Three records would take one key: refused whole.
      {"UPDATE Numbered SET ID = 9", nullptr},
      // The last record's value cannot be worked out: none changes.
      {"UPDATE Elders SET Years = 1000 Div (72 - Years)", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    const ToolRun r = sql(c.statement);
    EXPECT_EQ(r.status, 1) << r.out;
    if (c.said) {
      EXPECT_EQ(r.out, c.said);
    }
    EXPECT_EQ(ours(), before);
  }
}

}  // namespace QB_FILE_NS

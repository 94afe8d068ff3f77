/*
 * Checks that a table can be looked up by its number through a database handle, and that an
 * unknown number or a null handle finds nothing.
 */
#include "storage/handles/handle_table.h"

#include <gtest/gtest.h>

#include <string>

#include "catalogue/tables/table_list.h"
#include "handle_support.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

TEST(HandleTable, ATableIsFoundByNumberThroughTheHandle) {
  TestDir dir("handle_table");
  const std::string path = dir.path("tables.qb1");
  make_empty_database(path);
  DatabaseHandle* h = open_handle(path);
  ASSERT_NE(h, nullptr);
  int32_t number = 0;
  ASSERT_FALSE(cat_new_table(h->catalogue, "People", &number));
  // People is the one table added here, so number + 100 matches none. A hit must be the
  // catalogue's own TableDesc, not a copy.
  const struct {
    const DatabaseHandle* handle;
    int32_t table;
    bool found;
  } cases[] = {{h, number, true}, {h, number + 100, false}, {nullptr, number, false}};
  for (const auto& c : cases) {
    TableDesc* t = dbhandle_find_table(c.handle, c.table);
    EXPECT_EQ(t != nullptr, c.found) << c.table;
    if (t) { EXPECT_EQ(t, cat_find_table(h->catalogue, number)); }
  }
  close_handle(h);
}

}  // namespace QB_FILE_NS

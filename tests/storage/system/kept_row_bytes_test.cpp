// Writing the catalogue row again after an edit copies what it can from the
// last write (the items' kept bytes, the coded segments of the row's
// unchanged ending); the file must come out byte for byte as when the row
// is written with nothing kept.  Two files get the same design and the same
// edit, one written from what was kept and one afresh; they must be equal,
// and pass qbtool's check.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "catalogue/items/item_chunks.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/tables/table_list.h"
#include "storage/system/catalogue_rows.h"
#include "storage/records/record_compress.h"
#include "storage/files/update_bracket.h"
#include "handle_support.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

// Changes the SQL text where it is stored: its "SELECT" in lower case.
void lower_select(CatalogueItem* q) {
  cat_item_touch(q);  // a part changed in place
  for (ItemBytes& b : q->streams) {
    char* p = b.length > 0 ? b.data.bytes() : nullptr;
    for (long k = 0; p && k + 6 <= b.length; ++k)
      if (std::memcmp(p + k, "SELECT", 6) == 0) {
        p[k] = 's';
        return;
      }
  }
  ADD_FAILURE() << "no SQL text";
}

// Enough stored queries for a row of several coded segments (about 50 KB).
constexpr int kQueries = 300;

CatalogueItem* add_query(DatabaseCatalogue* cat, int32_t number, const std::string& name, const std::string& sql) {
  CatalogueItem* q = nullptr;
  EXPECT_FALSE(cat_item_new(&q));
  q->number = number;
  EXPECT_FALSE(cat_item_set_name(q, name.c_str()));
  q->options = 14;
  EXPECT_FALSE(cat_query_set_sql(q, 2, sql));
  cat_item_link(cat, q);
  return q;
}

void design(DatabaseCatalogue* cat) {
  for (int t = 0; t < 3; ++t) {
    int32_t n = -1;
    ASSERT_FALSE(cat_new_table(cat, ("Table" + std::to_string(t)).c_str(), &n));
    FieldDesc* f = nullptr;
    ASSERT_FALSE(fieldlist_append_new(cat_find_table(cat, n), &f));
    ASSERT_FALSE(field_set_name(f, "Code"));
    f->type = kTypeText;
    f->flags |= kFieldKey;
  }
  for (int k = 0; k < kQueries; ++k)
    add_query(cat, 0x10001 + k, "Query" + std::to_string(k),
              "SELECT * FROM Table" + std::to_string(k % 3) + " WHERE Code > '" + std::to_string(k * 7) + "'");
}

// The k-th live item from the front, or the last when k is -1.
CatalogueItem* item_at(DatabaseCatalogue* cat, int k) {
  CatalogueItem* i = cat->items;
  while (i && i->next && k-- != 0) i = i->next;
  return i;
}

// A new file of version 26 holding the design, its row written once.
DatabaseHandle* designed_file(const std::string& path) {
  DatabaseHandle* h = new_database_of_version(path, 26);
  if (!h) return nullptr;
  design(h->catalogue);
  // As stored ones are left after their store (a load clears these bits,
  // and the row of items carrying them is written anew).
  for (CatalogueItem* i = h->catalogue->items; i; i = i->next) i->flags &= ~kItemClearedAtLoad;
  EXPECT_FALSE(write_catalogue_row(h->catalogue));
  return h;
}

struct Edit {
  const char* what;
  std::function<void(DatabaseCatalogue*)> apply;
  bool front = false;  // the row changes only near its start
};

std::string row_bytes(DatabaseCatalogue* cat) {
  TypedValue row;
  EXPECT_FALSE(catalogue_read_value(cat, kRowCatalogue, &row));
  std::string bytes(row.text.length > 0 ? row.text.bytes() : "", row.text.length > 0 ? row.text.length : 0);
  value_free_text(&row, Err()).ignore();
  return bytes;
}

std::vector<std::string> item_names(const DatabaseCatalogue* cat) {
  std::vector<std::string> names;
  for (const CatalogueItem* i = cat->items; i; i = i->next) names.push_back(i->item_name() ? i->item_name() : "");
  return names;
}

TEST(KeptRowBytes, AfterEveryEditTheFileIsTheOneWrittenAfresh) {
  TestDir dir("kept_row_bytes");
  const Edit edits[] = {
      {"nothing", [](DatabaseCatalogue*) {}, true},
      {"a query added in front",
       [](DatabaseCatalogue* c) { add_query(c, 0x10400, "Newest", "SELECT * FROM Table1"); }, true},
      {"three queries added",
       [](DatabaseCatalogue* c) {
         for (int k = 0; k < 3; ++k) add_query(c, 0x10500 + k, "More" + std::to_string(k), "SELECT 1");
       },
       true},
      {"the front item changed",
       [](DatabaseCatalogue* c) { EXPECT_FALSE(cat_query_set_sql(item_at(c, 0), 2, "SELECT * FROM Table2")); },
       true},
      {"a middle item changed in place", [](DatabaseCatalogue* c) { lower_select(item_at(c, kQueries / 2)); }},
      {"a middle item renamed",
       [](DatabaseCatalogue* c) { EXPECT_FALSE(cat_item_set_name(item_at(c, kQueries / 3), "Renamed")); }},
      {"the last item changed", [](DatabaseCatalogue* c) {
         cat_item_touch(item_at(c, -1));
         item_at(c, -1)->options = 6;
       }},
      {"a table's field renamed",
       [](DatabaseCatalogue* c) { EXPECT_FALSE(field_set_name(cat_next_real_table(c, nullptr)->fields, "Key")); }},
      {"the front item removed", [](DatabaseCatalogue* c) { EXPECT_FALSE(cat_query_discard(item_at(c, 0), Err())); },
       true},
      {"a middle item removed",
       [](DatabaseCatalogue* c) { EXPECT_FALSE(cat_query_discard(item_at(c, kQueries / 2), Err())); }},
      {"the last item removed", [](DatabaseCatalogue* c) { EXPECT_FALSE(cat_query_discard(item_at(c, -1), Err())); }},
  };
  // Edited right after the write, or after the file is closed and opened
  // again (the items then keep the bytes read at the load).
  for (bool reopened : {false, true}) {
    for (const Edit& edit : edits) {
      std::string paths[2];
      for (int afresh = 0; afresh < 2; ++afresh) {
        paths[afresh] = dir.path(std::string(afresh ? "afresh" : "kept") + ".qb1");
        DatabaseHandle* h = nullptr;
        ASSERT_NO_FATAL_FAILURE(h = designed_file(paths[afresh]));
        ASSERT_NE(h, nullptr);
        const std::string stored = row_bytes(h->catalogue);
        EXPECT_GT(stored.size(), 40000u) << "a row coded in several segments";
        if (reopened) {
          const std::vector<std::string> order = item_names(h->catalogue);
          save_and_close(h);
          compress_forget_kept();
          h = open_handle(paths[afresh]);
          ASSERT_NE(h, nullptr);
          int keeping = 0;
          for (const CatalogueItem* i = h->catalogue->items; i; i = i->next)
            keeping += i->written_chunks.empty() ? 0 : 1;
          EXPECT_GE(keeping, kQueries) << "the queries keep the bytes read";
          EXPECT_EQ(item_names(h->catalogue), order) << "the items stand in the order they were stored";
        }
        edit.apply(h->catalogue);
        if (afresh) {
          cat_forget_written_items(h->catalogue);
          compress_forget_kept();
        }
        ASSERT_FALSE(write_catalogue_row(h->catalogue)) << edit.what;
        // Those of the queries the edit left alone (at most three touched)
        // are copied, after the load as after the write.
        if (!afresh) { EXPECT_GE(h->catalogue->items_copied, kQueries - 3) << edit.what << (reopened ? ", reopened" : ""); }
        // After the load as after the write, the coded row's unchanged
        // ending is copied from the stream read or written: all of it
        // when nothing changed, most of it for a change in front.
        const long copied = compress_last_copied();
        if (afresh) {
          EXPECT_EQ(copied, 0) << edit.what;
        } else if (edit.front) {
          EXPECT_GT(copied, 5000) << edit.what << (reopened ? ", reopened" : "");
        }
        // Unchanged, the catalogue is written as it was read.
        if (std::string(edit.what) == "nothing") { EXPECT_EQ(row_bytes(h->catalogue), stored); }
        save_and_close(h);
      }
      EXPECT_EQ(read_bytes_but_identity(paths[0]), read_bytes_but_identity(paths[1])) << edit.what << (reopened ? ", reopened" : "");
      const ToolRun check = run_tool(std::string(QB_QBTOOL) + " check " + paths[0] + " 2>&1");
      EXPECT_EQ(check.out, "ok\n") << edit.what;
    }
  }
}

// A large value of its own (about 40 KB of text that codes well) stored as
// row `id` of table 0 and read back, as other large records are.
void store_and_read_large_value(DatabaseCatalogue* cat, uint32_t id, int round) {
  std::string text;
  for (int line = 0; text.size() < 40000; ++line)
    text += "value " + std::to_string(id) + " round " + std::to_string(round) + " line " + std::to_string(line) + "\n";
  TypedValue value;
  catalogue_empty_value(&value);
  ASSERT_FALSE(value_append_memory(&value, text.data(), static_cast<long>(text.size())));
  blockfile_begin_update();
  ASSERT_FALSE(blockfile_end_update(catalogue_write_value(cat, id, &value, 0)));
  ASSERT_FALSE(value_free_text(&value, Err()));
  TypedValue back;
  ASSERT_FALSE(catalogue_read_value(cat, id, &back));
  EXPECT_EQ(std::string(back.text.bytes(), static_cast<size_t>(back.text.length)), text);
  ASSERT_FALSE(value_free_text(&back, Err()));
}

TEST(KeptRowBytes, OtherLargeRecordsBetweenStoresLeaveTheRowsStream) {
  TestDir dir("kept_row_own_slot");
  const std::string path = dir.path("own_slot.qb1");
  compress_forget_kept();
  DatabaseHandle* h = nullptr;
  ASSERT_NO_FATAL_FAILURE(h = designed_file(path));
  ASSERT_NE(h, nullptr);
  for (int round = 0; round < 3; ++round) {
    // Two other large records written and read (more than the streams
    // shared by all large records hold), then a store that changes only
    // the row's front: its unchanged ending is copied, not coded again.
    store_and_read_large_value(h->catalogue, 0x1800, round);
    store_and_read_large_value(h->catalogue, 0x1810, round);
    add_query(h->catalogue, 0x10600 + round, "Front" + std::to_string(round), "SELECT * FROM Table0")->flags &=
        ~kItemClearedAtLoad;
    ASSERT_FALSE(write_catalogue_row(h->catalogue));
    EXPECT_GT(compress_last_copied(), 5000) << "round " << round;
  }
  // What was written is what a row coded whole gives.
  const std::string stored = row_bytes(h->catalogue);
  FlexAnchor block;
  long length = 0;
  ASSERT_FALSE(cat_write_all_chunks(h->catalogue, &block, &length, false, kWriteFileRow | kWriteTableFields));
  EXPECT_EQ(stored, std::string(block.bytes(), static_cast<size_t>(length)));
  ASSERT_FALSE(flex_free(&block));
  save_and_close(h);
  const ToolRun check = run_tool(std::string(QB_QBTOOL) + " check " + path + " 2>&1");
  EXPECT_EQ(check.out, "ok\n");
  // Opened again, the first store copies from the row read, the other
  // records read in between as well.
  compress_forget_kept();
  h = open_handle(path);
  ASSERT_NE(h, nullptr);
  store_and_read_large_value(h->catalogue, 0x1800, 9);
  store_and_read_large_value(h->catalogue, 0x1810, 9);
  add_query(h->catalogue, 0x10700, "Reopened", "SELECT * FROM Table1");
  ASSERT_FALSE(write_catalogue_row(h->catalogue));
  EXPECT_GT(compress_last_copied(), 5000);
  save_and_close(h);
}

}  // namespace QB_FILE_NS

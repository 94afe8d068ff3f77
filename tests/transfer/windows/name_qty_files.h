// Files shared by the transfer window tests: a destination database with a
// table "T" of Name (Text) and Qty (Integer), and its records read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "fields/field_desc.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/tables/key_fields.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "../transfer_support.h"

namespace transfertest {

// A database with a table "T" of Name (Text) and Qty (Integer); its item.
inline int32_t make_target(const std::string& path) {
  std::remove(path.c_str());
  DatabaseHandle* h = nullptr;
  EXPECT_FALSE(dbfile_open(&h, path.c_str(), kKindDatabase));
  int32_t number = -1;
  EXPECT_FALSE(cat_new_table(h->catalogue, "T", &number));
  TableDesc* t = cat_find_table(h->catalogue, number);
  for (const auto& [name, type] : {std::pair<const char*, FieldType>{"Name", kTypeText}, {"Qty", kTypeInteger}}) {
    FieldDesc* f = nullptr;
    EXPECT_FALSE(fieldlist_append_new(t, &f));
    f->type = f->result_type = type;
    f->flags = kFieldStored | kFieldEditable | (1u << kFieldTerritoryShift);
    EXPECT_FALSE(field_set_name(f, name));
  }
  table_set_unique_key(t, false);
  EXPECT_FALSE(table_reorder_fields(t));
  EXPECT_FALSE(catalogue_write_all(h->catalogue));
  const int32_t item = tabledesc_number(t);
  EXPECT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));
  return item;
}

// "Name Qty" of every record.
inline std::vector<std::string> records(const std::string& path) {
  DatabaseHandle* h = nullptr;
  EXPECT_FALSE(dbfile_open_ex(&h, path.c_str(), -1, 0xC27, false, false));
  TableDesc* t = cat_next_real_table(h->catalogue, nullptr);
  RecordCursor* c = nullptr;
  EXPECT_FALSE(cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &c));
  std::vector<std::string> out;
  int32_t position = kMoveFirst, count = 0, record = 0;
  while (!cursor_locate(c, &position, &count, &record) && position != kPositionNone) {
    std::string row;
    for (FieldDesc* f = field_first(t); f; f = f->next)
      if (!(f->flags & kFieldSurrogate))
        row += (row.empty() ? "" : " ") + value_text(f, cursor_record_buffer(c));
    out.push_back(row);
    position = kMoveNext;
  }
  EXPECT_FALSE(cursor_close(c, Err()));
  EXPECT_FALSE(dbfile_close(h, Err()));
  return out;
}

}  // namespace transfertest

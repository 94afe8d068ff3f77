// A database made by the engine for the window tests: one table "People"
// with a Name field and the stored layouts given as (number, name, browse
// mode), each an empty A4 page at 100%.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/database_catalogue.h"
#include "catalogue/layout_entry.h"
#include "catalogue/table_list.h"
#include "dbwindows/layout_data.h"
#include "dbwindows/window_chain.h"
#include "fields/field_desc.h"
#include "storage/catalogue_rows.h"
#include "storage/database_handle.h"

struct EngineLayout {
  int32_t number;
  const char* name;
  int32_t browse;
  int32_t page_width = 595000;  // the entry's page; 0 records none
  int32_t page_height = 842000;
};

inline std::string make_engine_database(const char* leaf,
                                        const std::vector<EngineLayout>& layouts = {{300, "Form", 1}}) {
  const std::string path = std::string(QB_TEST_TMP) + "/" + leaf;
  std::remove(path.c_str());
  DatabaseHandle* h = nullptr;
  EXPECT_TRUE(dbfile_open(&h, path.c_str(), kKindDatabase).ok());
  int32_t table = -1;
  EXPECT_TRUE(cat_new_table(h->catalogue, "People", &table).ok());
  FieldDesc* f = nullptr;
  EXPECT_FALSE(fieldlist_append_new(cat_find_table(h->catalogue, table), &f));
  f->type = f->result_type = kTypeText;
  f->flags = 1u << kFieldTerritoryShift;
  EXPECT_FALSE(field_set_name(f, "Name"));
  EXPECT_TRUE(catalogue_write_all(h->catalogue).ok());
  std::string written;
  WindowRecord* chain = nullptr;
  EXPECT_TRUE(dbwin_chain_new(&chain, nullptr, nullptr, nullptr).ok());
  EXPECT_TRUE(layout_write_stored(chain, nullptr, kCopyWhole | kCopyObjects, nullptr, &written).ok());
  EXPECT_TRUE(dbwin_delete_chain(chain, Err()).ok());
  for (const EngineLayout& l : layouts) {
    LayoutEntry* e = nullptr;
    EXPECT_TRUE(cat_layout_new(h->catalogue, table, l.number, l.name, &e).ok());
    e->page[0] = l.browse;
    e->page[9] = l.page_width;
    e->page[10] = l.page_height;
    e->page[16] = 100;
    EXPECT_TRUE(flex_alloc(long(written.size()), &e->definition).ok());
    std::memcpy(e->definition.bytes(), written.data(), written.size());
    e->definition_length = long(written.size());
    e->stored_table = e->stored_number = -1;
    EXPECT_TRUE(h->catalogue->handle->store_layout(e).ok());
  }
  EXPECT_TRUE(catalogue_write_layout_directory(h->catalogue).ok());
  EXPECT_TRUE(dbfile_close(h, dbfile_flush(h, Err())).ok());
  return path;
}


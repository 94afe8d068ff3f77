// The database the record view tests open: one table "Stock" with a Text,
// Integer, Real, Date, Boolean, Formula and a value-list field, two
// records, and one form layout with a labelled frame for each field (in
// input order top to bottom); and the maker of such databases.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/database_catalogue.h"
#include "catalogue/layout_entry.h"
#include "catalogue/table_list.h"
#include "dbwindows/layout_data.h"
#include "dbwindows/window_chain.h"
#include "fields/field_desc.h"
#include "fields/value_text.h"
#include "layouts/frame_text.h"
#include "storage/catalogue_rows.h"
#include "storage/cursor_support.h"
#include "storage/database_handle.h"

inline const std::vector<std::pair<FieldType, const char*>>& stock_fields() {
  static const std::vector<std::pair<FieldType, const char*>> fields = {
      {kTypeText, "Item"},    {kTypeInteger, "Qty"},     {kTypeReal, "Price"}, {kTypeDate, "Bought"},
      {kTypeBoolean, "Sold"}, {kTypeFormula, "Total"}, {kTypeText, "Colour"}};
  return fields;
}

// A database of one table with the fields given, the records given (a
// text per field, null for none) and one form layout with a labelled frame
// for each field, in input order top to bottom; a Graphic field's frame
// shows pictures.  `prepare` sets up each new field (formulas, value lists).
inline std::string make_form_database(const char* leaf, const char* table_name,
                                      const std::vector<std::pair<FieldType, const char*>>& field_list,
                                      const std::vector<std::vector<const char*>>& rows,
                                      const std::function<void(FieldDesc*)>& prepare = {}) {
  const std::string path = std::string(QB_TEST_TMP) + "/" + leaf;
  std::remove(path.c_str());
  DatabaseHandle* h = nullptr;
  EXPECT_TRUE(dbfile_open(&h, path.c_str(), kKindDatabase).ok());
  int32_t number = -1;
  EXPECT_TRUE(cat_new_table(h->catalogue, table_name, &number).ok());
  TableDesc* table = cat_find_table(h->catalogue, number);
  size_t own = 0;
  for (FieldDesc* f = field_first(table); f; f = field_next(f)) ++own;
  std::vector<FieldDesc*> fields;
  for (const auto& [type, name] : field_list) {
    FieldDesc* f = cursortest::MemCatalogue::add(table, type, name);
    if (prepare) prepare(f);
    fields.push_back(f);
  }
  EXPECT_TRUE(catalogue_write_all(h->catalogue).ok());
  {
    RecordCursor* c = nullptr;
    EXPECT_TRUE(cursor_open_on_table(table, nullptr, kLockNone, table_cursor_kind(table), &c).ok());
    for (const auto& row : rows) {
      std::vector<const char*> texts(own, nullptr);
      texts.insert(texts.end(), row.begin(), row.end());
      Err e = cursortest::add_record(c, texts);
      EXPECT_TRUE(e.ok()) << e.text();
    }
    EXPECT_TRUE(cursor_close(c, Err()).ok());
  }
  std::string written;
  {
    WindowRecord* chain = nullptr;
    EXPECT_TRUE(dbwin_chain_new(&chain, nullptr, nullptr, nullptr).ok());
    int32_t y = -40000;
    for (FieldDesc* f : fields) {
      const int32_t label_box[4] = {30000, y - 20000, 130000, y};
      LayoutObject* label = nullptr;
      EXPECT_TRUE(dbwin_add_object(chain, 0, nullptr, label_box, 0, &label, 0, kObjHidden).ok());
      const char* name = field_name(f);
      EXPECT_TRUE(frame_set_text(label->frame, 0xFFF, name, long(std::strlen(name))).ok());
      const int32_t height = field_type(f) == kTypeGraphic ? 60000 : 20000;
      const int32_t box[4] = {140000, y - height, 340000, y};
      LayoutObject* o = nullptr;
      EXPECT_TRUE(dbwin_add_object(chain, 0, nullptr, box, 0, &o, kObjLive, kObjHidden | kObjLive).ok());
      o->frame->style.border.border = kBorderThin;
      if (field_type(f) == kTypeGraphic) o->frame->style.kind = kKindPicture;
      o->field = f;
      o->field_id = f->id;
      o->field_name = field_name(f);
      y -= height + 8000;
    }
    EXPECT_TRUE(layout_write_stored(chain, nullptr, kCopyWhole | kCopyObjects, nullptr, &written).ok());
    EXPECT_TRUE(dbwin_delete_chain(chain, Err()).ok());
  }
  LayoutEntry* e = nullptr;
  EXPECT_TRUE(cat_layout_new(h->catalogue, number, 300, "Form", &e).ok());
  e->page[0] = 1;
  e->page[9] = 595000;
  e->page[10] = 842000;
  e->page[16] = 100;
  EXPECT_TRUE(flex_alloc(long(written.size()), &e->definition).ok());
  std::memcpy(e->definition.bytes(), written.data(), written.size());
  e->definition_length = long(written.size());
  e->stored_table = e->stored_number = -1;
  EXPECT_TRUE(h->catalogue->handle->store_layout(e).ok());
  EXPECT_TRUE(catalogue_write_layout_directory(h->catalogue).ok());
  EXPECT_TRUE(dbfile_close(h, dbfile_flush(h, Err())).ok());
  return path;
}

inline std::string make_stock_database(const char* leaf) {
  return make_form_database(leaf, "Stock", stock_fields(),
                            {{"Lamp", "3", "2.5", "01.02.2024", "No", nullptr, "Red"},
                             {"Desk", "1", "120", "15.03.2023", "Yes", nullptr, "Blue"}},
                            [](FieldDesc* f) {
                              if (field_type(f) == kTypeFormula) {
                                EXPECT_FALSE(flex_set_string(&f->expression, "'Qty' * 'Price'"));
                              }
                              if (std::strcmp(field_name(f), "Colour") == 0) {
                                EXPECT_FALSE(flex_set_string(&f->text3, "Red,Green,Blue"));
                              }
                            });
}

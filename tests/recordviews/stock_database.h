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

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/views/window_chain.h"
#include "fields/field_desc.h"
#include "fields/value_text.h"
#include "layouts/frames/frame_text.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursor_support.h"
#include "storage/handles/database_handle.h"
#include "support/form_database.h"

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
  FormDatabase d;
  d.path = std::string(QB_TEST_TMP) + "/" + leaf;
  d.table = table_name;
  d.fields = field_list;
  d.rows = rows;
  d.prepare = prepare;
  d.labelled_frames = true;
  return write_form_database(d);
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

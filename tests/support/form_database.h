// The database the window tests open, written by the engine as the program
// would: one table with its fields and records, and stored layouts, each an
// A4 page at 100% holding either nothing or a labelled frame per field (in
// field order, top to bottom).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/views/window_chain.h"
#include "fields/field_desc.h"
#include "layouts/frames/frame_text.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursor_support.h"
#include "storage/handles/database_handle.h"

// A stored layout: its number, name and mode (1 form, 2 list ...), and
// its page (0 records none).
struct FormLayout {
  int32_t number = 300;
  const char* name = "Form";
  int32_t browse = 1;
  int32_t page_width = 595000;
  int32_t page_height = 842000;
};

struct FormDatabase {
  std::string path;  // replaced if it is there
  const char* table = "People";
  std::vector<std::pair<FieldType, const char*>> fields;
  // A text per field from the first, null for none; fields past a short
  // row stay empty.
  std::vector<std::vector<const char*>> rows;
  // Sets up each new field (formulas, value lists).
  std::function<void(FieldDesc*)> prepare;
  // Each layout holds a label and a frame for each field; else nothing.
  bool labelled_frames = false;
  std::vector<FormLayout> layouts = {FormLayout()};
  int32_t file_kind = kKindDatabase;
};

// A new layout entry of the catalogue's table with the stored bytes given;
// the caller stores it or marks it changed.
inline LayoutEntry* new_form_layout_entry(DatabaseCatalogue* catalogue, int32_t table, const FormLayout& l,
                                          const std::string& definition) {
  LayoutEntry* e = nullptr;
  EXPECT_TRUE(cat_layout_new(catalogue, table, l.number, l.name, &e).ok());
  e->page[0] = l.browse;
  e->page[9] = l.page_width;
  e->page[10] = l.page_height;
  e->page[16] = 100;
  EXPECT_TRUE(flex_alloc(long(definition.size()), &e->definition).ok());
  std::memcpy(e->definition.bytes(), definition.data(), definition.size());
  e->definition_length = long(definition.size());
  e->stored_table = e->stored_number = -1;
  return e;
}

// The stored bytes of a layout: empty, or a label and a frame for each
// field given (a Graphic field's frame taller and showing pictures).
inline std::string form_layout_bytes(const std::vector<FieldDesc*>& labelled) {
  std::string written;
  WindowRecord* chain = nullptr;
  EXPECT_TRUE(dbwin_chain_new(&chain, nullptr, nullptr, nullptr).ok());
  int32_t y = -40000;
  for (FieldDesc* f : labelled) {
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
  return written;
}

// Writes the database and closes it; returns its path.
inline std::string write_form_database(const FormDatabase& d) {
  std::remove(d.path.c_str());
  DatabaseHandle* h = nullptr;
  EXPECT_TRUE(dbfile_open(&h, d.path.c_str(), d.file_kind).ok());
  int32_t number = -1;
  EXPECT_TRUE(cat_new_table(h->catalogue, d.table, &number).ok());
  TableDesc* table = cat_find_table(h->catalogue, number);
  // The table starts with the fields the catalogue gives every table.
  size_t own = 0;
  for (FieldDesc* f = field_first(table); f; f = field_next(f)) ++own;
  std::vector<FieldDesc*> fields;
  for (const auto& [type, name] : d.fields) {
    FieldDesc* f = cursortest::MemCatalogue::add(table, type, name);
    if (d.prepare) d.prepare(f);
    fields.push_back(f);
  }
  EXPECT_TRUE(catalogue_write_all(h->catalogue).ok());
  if (!d.rows.empty()) {
    RecordCursor* c = nullptr;
    EXPECT_TRUE(cursor_open_on_table(table, nullptr, kLockNone, table_cursor_kind(table), &c).ok());
    for (const std::vector<const char*>& row : d.rows) {
      std::vector<const char*> texts(own, nullptr);
      texts.insert(texts.end(), row.begin(), row.end());
      if (texts.size() < own + fields.size()) texts.resize(own + fields.size(), nullptr);
      Err e = cursortest::add_record(c, texts);
      EXPECT_TRUE(e.ok()) << e.text();
    }
    EXPECT_TRUE(cursor_close(c, Err()).ok());
  }
  const std::string written = form_layout_bytes(d.labelled_frames ? fields : std::vector<FieldDesc*>());
  for (const FormLayout& l : d.layouts)
    EXPECT_TRUE(h->catalogue->handle->store_layout(new_form_layout_entry(h->catalogue, number, l, written)).ok());
  EXPECT_TRUE(catalogue_write_layout_directory(h->catalogue).ok());
  EXPECT_TRUE(dbfile_close(h, dbfile_flush(h, Err())).ok());
  return d.path;
}

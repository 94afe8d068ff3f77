// Helpers of the record cursor tests: a catalogue whose tables keep their
// records in a MemTreeFile, and short ways to make, change and list
// records through cursors.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "fields/value_text.h"
#include "storage/cursors/cursor_states.h"
#include "storage/trees/mem_tree_file.h"
#include "storage/cursors/record_cursor.h"

namespace cursortest {

// The database behind the catalogue: its name and flags.
class MemDatabase : public DatabaseLink {
 public:
  std::string name = "People.qb1";
  uint32_t flags = 0;
  bool read_only = false;
  bool has_file() const override { return true; }
  const char* file_name() const override { return name.c_str(); }
  uint32_t file_flags() const override { return flags; }
};

// One catalogue with its record store, reached by cursors through the
// resolver.
class MemCatalogue {
 public:
  MemCatalogue() : file(1024) {
    current() = this;
    cursor_set_database_resolver(resolve);
    Err e = cat_create(&link, &catalogue);
    EXPECT_FALSE(e) << e.text();
  }
  ~MemCatalogue() {
    Err e = cat_release(catalogue, Err());
    EXPECT_FALSE(e) << e.text();
    cursor_set_database_resolver(nullptr);
    current() = nullptr;
  }

  // A new table of the catalogue.
  TableDesc* table(const char* name) {
    int32_t number = -1;
    Err e = cat_new_table(catalogue, name, &number);
    EXPECT_FALSE(e) << e.text();
    return cat_find_table(catalogue, number);
  }
  static FieldDesc* add(TableDesc* t, FieldType type, const char* name, uint32_t flags = 0) {
    FieldDesc* f = nullptr;
    EXPECT_FALSE(fieldlist_append_new(t, &f));
    f->type = f->result_type = type;
    f->flags = flags | (1u << kFieldTerritoryShift);
    EXPECT_FALSE(field_set_name(f, name));
    return f;
  }

  MemDatabase link;
  MemTreeFile file;
  DatabaseCatalogue* catalogue = nullptr;

 private:
  static MemCatalogue*& current() {
    static MemCatalogue* c = nullptr;
    return c;
  }
  static Err resolve(const TableDesc* table, CursorDatabase* out) {
    MemCatalogue* c = current();
    if (!c || tabledesc_catalogue(table) != c->catalogue) return Err();
    out->file = &c->file;
    out->file_type = 0xC27;
    out->read_only = c->link.read_only;
    out->file_flags = c->link.flags;
    out->name = c->link.name.c_str();
    return Err();
  }
};

// A cursor with one reference, closed at the end of its scope.
struct Cursor {
  RecordCursor* c = nullptr;
  explicit Cursor(TableDesc* table, int32_t lock_mode = kLockNone) {
    Err e = cursor_open_on_table(table, nullptr, lock_mode, kCursorKindTable, &c);
    EXPECT_FALSE(e) << e.text();
  }
  ~Cursor() {
    if (c) {
      Err e = cursor_close(c, Err());
      EXPECT_FALSE(e) << e.text();
    }
  }
  RecordCursor* operator->() const { return c; }
  operator RecordCursor*() const { return c; }
};

// A value to set a field to: its display text, parsed under its type.
inline Err set_field(RecordCursor* c, FieldDesc* field, const char* text) {
  QB_TRY(cursor_set_mode(c, field, kStateEditing));
  TypedValue v;
  FlexAnchor source;
  QB_TRY(flex_strdup(text, &source));
  Err e = field_parse_text(field, &v, kContentText, &source, 0, static_cast<int32_t>(std::strlen(text)));
  // Parsed texts borrow the source: the buffer keeps a copy of its own.
  if (!e) e = recbuf_store_copy(field, cursor_record_buffer(c), &v);
  flex_free(&source).ignore();
  QB_TRY(e);
  return cursor_set_mode(c, field, kStateFieldChanged);
}

// Starts a new record, sets its fields from texts (in chain order, null for
// a field left alone) and stores it.
inline Err add_record(RecordCursor* c, const std::vector<const char*>& texts) {
  QB_TRY(cursor_change_state(c, kStateNewBlank));
  FieldDesc* f = field_first(cursor_table(c));
  for (const char* text : texts) {
    if (text) QB_TRY(set_field(c, f, text));
    f = field_next(f);
  }
  return cursor_change_state(c, kStateReading);
}

// The display text of a field's current value ("" for none).
inline std::string shown(RecordCursor* c, FieldDesc* field) {
  RecordBuffer* b = cursor_record_buffer(c);
  const TypedValue* v = recbuf_current_value(field, b);
  if (!v) return "";
  uint32_t content = 0;
  FlexAnchor* anchor = nullptr;
  uint32_t offset = 0;
  int32_t length = 0;
  if (value_format(recbuf_current_type(field, b), *v, field_territory(field), nullptr, nullptr, &content, &anchor,
                   &offset, &length))
    return "?";
  return length > 0 ? std::string(anchor->bytes() + offset, static_cast<size_t>(length)) : std::string();
}

// Every record from the first, one line each: the fields' texts joined by
// "|".
inline std::vector<std::string> list(RecordCursor* c) {
  std::vector<std::string> rows;
  int32_t position = kMoveFirst, count = 0;
  for (;;) {
    Err e = cursor_locate(c, &position, &count, nullptr);
    EXPECT_FALSE(e) << e.text();
    if (e || position == kPositionNone) break;
    std::string row;
    for (FieldDesc* f = field_first(cursor_table(c)); f; f = field_next(f)) {
      if (f != field_first(cursor_table(c))) row += "|";
      row += shown(c, f);
    }
    rows.push_back(row);
    position = kMoveNext;
  }
  return rows;
}

}  // namespace cursortest

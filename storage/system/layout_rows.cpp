// Table 2 of the catalogue rows: one row per layout, and the password row.
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/db_error.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/passwords/passwd_block.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/records/record_values.h"
#include "storage/remote/request_link.h"
#include "storage/system/system_rows.h"
#include "storage/system/system_tables.h"
#include "storage/files/update_bracket.h"

namespace {

constexpr int kRoot = kSysLayoutRoot - 1;
constexpr int kRelId = kSysLayoutRelId - 1;
constexpr int kRelName = kSysLayoutRelName - 1;
constexpr int kView = kSysLayoutView - 1;
constexpr int kData = kSysLayoutData - 1;

ChunkSpan span_of(const TypedValue& v) {
  if (v.text.length <= 0) return {};
  return {reinterpret_cast<const uint8_t*>(v.text.bytes()), v.text.length};
}

const char* name_of(const TypedValue& v) { return v.text.length > 0 ? v.text.bytes() : nullptr; }

void set_key(SystemRowCursor& rows, int32_t table, int32_t layout) {
  rows.row().set_word(kRoot, kTypeInteger, table);
  rows.row().set_word(kRelId, kTypeInteger, layout);
}

Err seek_row(SystemRowCursor& rows, DatabaseHandle* h, int32_t table, int32_t layout, bool* found) {
  QB_TRY(rows.open(h, 2));
  set_key(rows, table, layout);
  return rows.seek(found);
}

// Hands the row the cursor holds to the catalogue.  A missing row
// (`missing`) makes a layout from nulls, marked as having no stored row.
Err take_row(DatabaseCatalogue* c, RecordValues& row, int32_t table, int32_t layout, bool missing) {
  if (layout == kPasswordRowLayout) {
    // The password row: its block decides who may open the file, so a
    // damaged one fails the open ("BadFile") rather than letting all in.
    if (table != kPasswordRowTable || missing) return {};
    const ChunkSpan data = span_of(row.value(kData));
    return passwd_load(&c->passwd_locks, data.data, data.length);
  }
  const ChunkSpan none;
  const char* name = missing ? nullptr : name_of(row.value(kRelName));
  LayoutEntry* entry = cat_find_layout(c, layout, 0);
  if (entry && entry->stored_table != table) {
    // Another table's row under the same number: a layout of its own, found
    // first by its number (new entries go to the head) and renumbered once
    // every row is read.
    QB_TRY(cat_layout_new(c, table, layout, name, &entry));
  }
  QB_TRY(cat_layout_set_definition(c, table, layout, name,
                                   missing ? none : span_of(row.value(kData)),
                                   missing ? none : span_of(row.value(kView)), &entry));
  if (missing && entry) cat_layout_set_missing(entry);
  return {};
}

Err record_not_found(int32_t table, int32_t layout) {
  char key[32];
  std::snprintf(key, sizeof key, "%d %d", table, layout);
  return db_make_error(kDbErrRecordNotFound, key);
}

}  // namespace

Err catalogue_load_layout(DatabaseCatalogue* catalogue, int32_t table, int32_t layout, bool report_missing) {
  DatabaseHandle* h = catalogue_rows_handle(catalogue);
  if (!h) return {};
  SystemRowCursor rows;
  bool found = false;
  QB_TRY(seek_row(rows, h, table, layout, &found));
  if (!found) {
    if (!report_missing) return {};
    err_report(err_make(1, "ErCCL", table, layout)).ignore();
  }
  return take_row(catalogue, rows.row(), table, layout, !found);
}

Err catalogue_reload_layout(LayoutEntry* entry) {
  DatabaseCatalogue* c = entry->catalogue;
  DatabaseHandle* h = catalogue_rows_handle(c);
  if (!h) return {};
  SystemRowCursor rows;
  bool found = false;
  QB_TRY(seek_row(rows, h, entry->stored_table, entry->stored_number, &found));
  if (!found) {
    cat_layout_set_missing(entry);
    return err_report(record_not_found(entry->stored_table, entry->stored_number));
  }
  return take_row(c, rows.row(), entry->stored_table, entry->stored_number, false);
}

namespace {

Err load_layouts(DatabaseCatalogue* catalogue, DatabaseHandle* h, bool every_row) {
  FlexAnchor directory;
  long length = 0;
  Err e = database_read_row(h, kRowLayoutDirectory, &directory, &length);
  if (!e && length > 0)
    e = cat_read_layout_directory(catalogue, {reinterpret_cast<const uint8_t*>(directory.bytes()), length});
  QB_TRY(flex_free_pass(&directory, e));
  const bool have_directory = length > 0;
  // The directory lists the layouts; their rows are read when shown, all
  // but the password row.
  if (have_directory && !every_row) {
    SystemRowCursor rows;
    bool found = false;
    QB_TRY(seek_row(rows, h, kPasswordRowTable, kPasswordRowLayout, &found));
    return found ? take_row(catalogue, rows.row(), kPasswordRowTable, kPasswordRowLayout, false) : Err();
  }

  SystemRowCursor rows;
  QB_TRY(rows.open(h, 2));
  QB_TRY(rows.first());
  const uint32_t count = rows.count();
  for (uint32_t position = 0; !rows.at_end(); ++position) {
    QB_TRY(request_escape_poll(count ? static_cast<int>(static_cast<uint64_t>(position) * 100 / count) : 0));
    const int32_t table = rows.row().value(kRoot).word;
    const int32_t layout = rows.row().value(kRelId).word;
    QB_TRY(take_row(catalogue, rows.row(), table, layout, false));
    QB_TRY(rows.next());
  }
  QB_TRY(request_escape_poll(100));
  QB_TRY(request_escape_poll(101));
  if (!have_directory) QB_TRY(cat_renumber_duplicate_layouts(catalogue));
  return {};
}

}  // namespace

Err catalogue_load_layouts(DatabaseCatalogue* catalogue, bool every_row) {
  DatabaseHandle* h = catalogue_rows_handle(catalogue);
  if (!h) return {};
  QB_TRY(load_layouts(catalogue, h, every_row));
  catalogue->layouts_loaded = true;
  return {};
}

Err catalogue_load_served_layouts(DatabaseCatalogue* catalogue, DatabaseHandle* h, bool* loaded) {
  *loaded = false;
  if (!h->file->remote) return {};
  // Every row is read at once: there is no file here to read a layout's
  // row from when it is first shown.
  FlexAnchor directory;
  long length = 0;
  Err e = database_read_row(h, kRowLayoutDirectory, &directory, &length);
  if (!e && length > 0)
    e = cat_read_layout_directory(catalogue, {reinterpret_cast<const uint8_t*>(directory.bytes()), length});
  QB_TRY(flex_free_pass(&directory, e));
  bool served = false;
  QB_TRY(system_rows_of_served(h, 2, &served, [&](RecordValues& row, bool*) {
    return take_row(catalogue, row, row.value(kRoot).word, row.value(kRelId).word, false);
  }));
  if (!served) return {};
  if (length <= 0) QB_TRY(cat_renumber_duplicate_layouts(catalogue));
  catalogue->layouts_loaded = true;
  *loaded = true;
  return {};
}

Err catalogue_reload_served_layouts(DatabaseCatalogue* catalogue, DatabaseHandle* h,
                                    const std::function<bool(int32_t number)>& may_take,
                                    std::vector<int32_t>* stored, bool* read) {
  if (stored) stored->clear();
  if (read) *read = false;
  if (!h->file || !h->file->remote) return {};
  bool served = false;
  std::vector<int32_t> numbers;
  Err e = system_rows_of_served(h, 2, &served, [&](RecordValues& row, bool*) -> Err {
    const int32_t table = row.value(kRoot).word, layout = row.value(kRelId).word;
    // The password row changes only under its lock.
    if (layout == kPasswordRowLayout) return {};
    numbers.push_back(layout);
    if (!may_take(layout)) return {};
    return take_row(catalogue, row, table, layout, false);
  });
  if (!e && served) {
    if (stored) *stored = std::move(numbers);
    if (read) *read = true;
  }
  return e;
}

Err catalogue_merge_stored_layouts(DatabaseCatalogue* catalogue) {
  DatabaseHandle* h = catalogue_rows_handle(catalogue);
  if (!h || catalogue->layouts_loaded) return {};
  if (!cat_first_layout(catalogue)) return catalogue_load_layouts(catalogue, false);
  // Read into a scratch catalogue; the stored entries the list lacks move over.
  DatabaseCatalogue stored;
  stored.handle = catalogue->handle;  // names the file in errors, stores renumbered rows
  Err e = load_layouts(&stored, h, false);
  for (LayoutEntry** link = &stored.layouts; *link && !e;) {
    LayoutEntry* entry = *link;
    if (cat_find_layout(catalogue, entry->number, 0)) {
      link = &entry->next;
      continue;
    }
    *link = entry->next;
    entry->catalogue = catalogue;
    entry->next = catalogue->layouts;
    catalogue->layouts = entry;
  }
  e = cat_layouts_free(&stored, std::move(e));
  if (!e) catalogue->layouts_loaded = true;
  return e;
}

Err catalogue_write_layout_row(DatabaseCatalogue* catalogue, int32_t old_table, int32_t old_layout,
                               int32_t new_table, int32_t new_layout, const char* name, ChunkSpan view,
                               ChunkSpan data) {
  DatabaseHandle* h = catalogue_rows_handle(catalogue);
  if (!h || h->file->read_only()) return {};
  const bool empty = (!name || !*name) && view.length <= 0 && data.length <= 0;
  SystemRowCursor rows;
  QB_TRY(rows.open(h, 2));
  bool found = false;
  blockfile_begin_update();
  Err e;
  if (old_layout >= 0 && (old_table != new_table || old_layout != new_layout || empty)) {
    set_key(rows, old_table, old_layout);
    e = rows.remove(&found);
  }
  if (!e && !empty) {
    rows.row().clear();
    set_key(rows, new_table, new_layout);
    e = rows.row().set_text(kRelName, name ? name : "");
    if (!e) e = rows.row().set_bytes(kView, kTypeText, view.data, static_cast<uint32_t>(view.length), kContentText);
    if (!e) e = rows.row().set_bytes(kData, kTypeText, data.data, static_cast<uint32_t>(data.length), kContentText);
    if (!e) e = rows.store();
  }
  return blockfile_end_update(e);
}

Err catalogue_delete_layout_row(DatabaseCatalogue* catalogue, int32_t table, int32_t layout) {
  DatabaseHandle* h = catalogue_rows_handle(catalogue);
  if (!h || h->file->read_only()) return {};
  SystemRowCursor rows;
  QB_TRY(rows.open(h, 2));
  set_key(rows, table, layout);
  bool found = false;
  QB_TRY(rows.remove(&found));
  return found ? Err() : record_not_found(table, layout);
}

Err catalogue_read_layout_data(DatabaseCatalogue* catalogue, int32_t table, int32_t layout, TypedValue* value) {
  catalogue_empty_value(value);
  DatabaseHandle* h = catalogue_rows_handle(catalogue);
  if (!h) return {};
  SystemRowCursor rows;
  bool found = false;
  QB_TRY(seek_row(rows, h, table, layout, &found));
  return found ? value_copy_text(value, &rows.row().value(kData)) : Err();
}

Err catalogue_read_password_row(DatabaseCatalogue* catalogue, TypedValue* value) {
  return catalogue_read_layout_data(catalogue, kPasswordRowTable, kPasswordRowLayout, value);
}

Err catalogue_write_password_row(DatabaseCatalogue* catalogue, const uint8_t* data, long length) {
  DatabaseHandle* h = catalogue_rows_handle(catalogue);
  if (!h) return {};
  // Unlike a layout's state, a password change the user asked for must not
  // look saved when it was not.
  if (h->file->read_only()) return err_make(1, "ReadOnly");
  if (length < 0 || length > INT32_MAX) return err_make(1, "ErBadRec");
  // A block that would fail the next open is never stored.
  QB_TRY(passwd_check(data, length));
  PasswordBlock* held = &catalogue->passwd_locks;
  // A file with passwords keeps its blocks scrambled.
  QB_TRY(blockfile_set_scrambling(h->file, length > 0));
  SystemRowCursor rows;
  QB_TRY(rows.open(h, 2));
  set_key(rows, kPasswordRowTable, kPasswordRowLayout);
  if (length == 0) {
    bool found = false;
    QB_TRY(rows.remove(&found));
  } else {
    QB_TRY(rows.row().set_bytes(kData, kTypeText, data, static_cast<uint32_t>(length), kContentText));
    QB_TRY(rows.store());
  }
  // The catalogue's copy follows what is stored; its edit counts stay.
  return passwd_load(held, data, length);
}

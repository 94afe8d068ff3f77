#include "transfer/import_database.h"

#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "host/files/file_ops.h"
#include "host/files/host_files.h"
#include "host/files/filetype.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursors/cursor_states.h"
#include "storage/handles/database_handle.h"
#include "storage/records/field_values.h"
#include "storage/tables/key_fields.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "storage/files/update_bracket.h"
#include "transfer/foreign_driver.h"
#include "transfer/text_driver.h"
#include "transfer/import_table.h"
#include "transfer/jndb_format.h"
#include "transfer/jndb_layout.h"
#include "transfer/text_layout.h"
#include "transfer/layer.h"

namespace qb::transfer {

namespace {

bool copied_type(FieldType t) {
  return t == kTypeText || t == kTypeBoolean || t == kTypeInteger || t == kTypeReal || t == kTypeDate ||
         t == kTypeInterval;
}

struct FieldPair {
  FieldDesc* from;
  FieldDesc* to;
};

// The new table: one stored field for each field of the source that holds
// values, under the same name and type.
Err make_table(DatabaseCatalogue* c, TableDesc* source, const char* name, TableDesc** table_out,
               std::vector<FieldDesc*>* sources) {
  int32_t number = -1;
  QB_TRY(cat_new_table(c, name, &number));
  TableDesc* t = cat_find_table(c, number);
  for (FieldDesc* f = field_first(source); f; f = f->next) {
    const FieldType type = field_value_type(f);
    if ((f->flags & kFieldSurrogate) || !copied_type(type)) continue;
    FieldDesc* copy = nullptr;
    QB_TRY(fieldlist_append_new(t, &copy));
    copy->type = copy->result_type = type;
    // The source's sort order (a "JnDb" file's keys) is the new table's.
    copy->flags = kFieldStored | kFieldEditable | (f->flags & (kFieldTerritoryMask | kFieldKey | kFieldDescending));
    copy->format = f->format;
    if (const char* n = field_name(f)) QB_TRY(field_set_name_unique(copy, n, true, true));
    sources->push_back(f);
  }
  QB_TRY(table_reorder_fields(t));
  QB_TRY(catalogue_write_fields(c, t, true, true));
  QB_TRY(catalogue_write_query_row(c, 0));
  *table_out = t;
  return Err();
}

// A value for the new record: texts borrow the source record's bytes,
// which stay put until the record is stored.
Err lend(FieldType type, TypedValue* to, const TypedValue* from) {
  if (field_type_is_text_form(type)) {
    value_borrow(to, from);
    return Err();
  }
  return value_copy(type, to, from);
}

Err copy_records(TableDesc* source, TableDesc* target, const std::vector<FieldPair>& pairs, ImportCounts* counts) {
  RecordCursor* in = nullptr;
  RecordCursor* out = nullptr;
  QB_TRY(cursor_open_on_table(source, nullptr, kLockNone, table_cursor_kind(source), &in));
  Err e = cursor_open_on_table(target, nullptr, kLockNone, table_cursor_kind(target), &out);
  if (!e) e = cursor_change_state(out, kStateNewBlank);
  // A table keyed by its surrogate alone numbers its new records upwards:
  // each goes in at the end, and leaves fill before they split.
  const FieldDesc* first = field_first(target);
  const uint32_t store_flags = first && (first->flags & kFieldSurrogate) ? kCursorSequential : 0;
  int32_t position = kMoveFirst, count = 0, record = 0;
  while (!e) {
    if ((e = cursor_locate(in, &position, &count, &record)) || position == kPositionNone) break;
    RecordBuffer* from = cursor_record_buffer(in);
    RecordBuffer* to = cursor_record_buffer(out);
    for (const FieldPair& p : pairs) {
      TypedValue v, lent;
      if ((e = field_get_value(p.from, from, &v))) break;
      const FieldType type = field_value_type(p.to);
      if (value_is_null(type, v)) continue;
      if ((e = lend(type, &lent, &v)) || (e = recbuf_store_value(p.to, to, &lent))) break;
    }
    if (!e) e = cursor_store_bulk(out, store_flags);
    if (e) e = import_error_at_record(e, record);
    if (!e && counts) ++counts->records;
    position = kMoveNext;
  }
  if (out) {
    Err settle = cursor_change_state(out, kStateReading);
    if (!e) e = settle;
    e = cursor_close(out, e);
  }
  return cursor_close(in, e);
}

// The layout the new table opens with.
Err new_layout(DatabaseHandle* src, DatabaseCatalogue* c, int32_t table, const std::vector<FieldPair>& pairs,
               LayoutEntry** layout_out) {
  auto* state = dynamic_cast<ForeignFileState*>(import_state_of(src->catalogue));
  auto* jndb = state ? dynamic_cast<const JndbReader*>(state->reader.get()) : nullptr;
  if (!jndb) return text_default_layout(c, table, layout_out);
  // The form's value frames show the new table's fields that hold the
  // file's.
  std::vector<FieldDesc*> fields;
  for (FieldDesc* from : state->fields) {
    FieldDesc* to = nullptr;
    for (const FieldPair& p : pairs)
      if (p.from == from) to = p.to;
    fields.push_back(to);
  }
  return jndb_form_layout_for(*jndb, fields, c, table, layout_out);
}

}  // namespace

Err import_into_new_database(const char* source_path, int32_t source_type, const char* database_path,
                             ImportCounts* counts) {
  int there = -1;
  QB_TRY(file_object_type(database_path, &there));
  if (there != -1) return err_make(1, "ErExists", database_path);
  DatabaseHandle* src = nullptr;
  QB_TRY(dbfile_open_ex(&src, source_path, kKindAny, source_type, true, true));
  TableDesc* source = cat_next_real_table(src->catalogue, nullptr);
  if (counts && counts->changed)
    if (Err warning = text_open_warning(src)) counts->changed(warning);
  DatabaseHandle* db = nullptr;
  Err e = source ? Err() : err_make(1, "ErNoFlds1");
  // The rename at the end never replaces a file: a target already there is
  // refused before any record is copied.
  FsStat existing;
  if (!e && !host_files()->stat(database_path, &existing)) e = err_make(1, "File '%s' already exists", database_path);
  // The new database is made whole under a name of its own beside the
  // target and takes the target's name only then, in one rename: a
  // process or machine that stops part of the way leaves no file under
  // that name, never one whose tables disagree with its catalogue.
  const std::string building = windfile_sibling_name(database_path);
  if (!e) e = dbfile_open(&db, building.c_str(), kKindDatabase);
  if (!e) {
    const CatalogueItem* item = cat_find_item_by_number(src->catalogue, source->table_number);
    const char* name = item ? cat_item_name(item) : nullptr;
    char fallback[64];
    import_table_name(source_path, fallback, sizeof fallback);
    TableDesc* target = nullptr;
    std::vector<FieldDesc*> sources;
    blockfile_begin_update();
    blockfile_update_may_spill();  // its records go through the trees only
    e = make_table(db->catalogue, source, name ? name : fallback, &target, &sources);
    std::vector<FieldPair> pairs;
    if (!e) {
      // The new table's fields in order, past its surrogate.
      size_t i = 0;
      for (FieldDesc* f = field_first(target); f && i < sources.size(); f = f->next)
        if (!(f->flags & kFieldSurrogate)) pairs.push_back({sources[i++], f});
      if (counts) counts->fields = static_cast<int32_t>(pairs.size());
      e = copy_records(source, target, pairs, counts);
    }
    // The new database opens showing its fields, stored with the records:
    // a "JnDb" file's own form, else a layout with one captioned frame per
    // field.
    LayoutEntry* layout = nullptr;
    if (!e) e = new_layout(src, db->catalogue, target->table_number, pairs, &layout);
    if (!e) e = db->catalogue->handle->store_layout(layout);
    if (!e) e = catalogue_write_layout_directory(db->catalogue);
    e = blockfile_end_update(e);
    if (!e) e = dbfile_flush(db, Err());
    // A failed import leaves no database behind.
    if (e) dbfile_mark_modified(db);
    e = dbfile_close(db, e);
    if (!e) e = windfile_rename(building.c_str(), database_path);
    if (e) windfile_remove(building.c_str()).ignore();
  }
  return dbfile_close(src, e);
}

}  // namespace qb::transfer

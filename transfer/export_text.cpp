#include "transfer/export_text.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <string>

#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/views/window_chain.h"
#include "catalogue/tables/table_list.h"
#include "host/files/file_ops.h"
#include "host/text/messages.h"
#include "layouts/model/layout_object.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "transfer/import_table.h"
#include "transfer/text_driver.h"
#include "transfer/text_lines.h"
#include "transfer/text_split.h"
#include "transfer/layer.h"

namespace qb::transfer {

namespace {

bool exported_type(FieldType t) {
  return t == kTypeText || t == kTypeBoolean || t == kTypeInteger || t == kTypeReal || t == kTypeDate ||
         t == kTypeInterval;
}

// A frame read from a stored layout may carry only its field's name.
FieldDesc* field_named(const TableDesc* source, const char* name) {
  for (FieldDesc* f = field_first(source); f; f = f->next)
    if (field_name(f) && ::strcasecmp(field_name(f), name) == 0) return f;
  return nullptr;
}

// The name of a graph data set: the source's file leaf without its last
// extension, at most 63 characters; "Untitled" without a source file.
std::string data_set_name(const TableDesc* source) {
  const char* path = source ? tabledesc_database_name(source) : "";
  if (!path || !*path) return msgs_lookup("untitled");
  char name[64];
  import_table_name(path, name, sizeof name);
  return name;
}

// The hidden file beside the target that the export writes first.
std::string temporary_beside(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const std::string dir = slash ? std::string(path, static_cast<size_t>(slash - path) + 1) : std::string();
  const char* leaf = slash ? slash + 1 : path;
  return dir + "." + leaf + "." + std::to_string(getpid()) + ".export";
}

// An error of the hidden file names the file the user chose instead: the
// hidden one is gone by the time the error is shown.
Err name_the_target(Err e, const std::string& temporary, const char* path) {
  if (!e.is_error()) return e;
  std::string text = e.text();
  const size_t at = text.find(temporary);
  if (at == std::string::npos) return e;
  text.replace(at, temporary.size(), path);
  return Err::block(e.number(), text);
}

// Reads every record of the source, each written through `line`: once, in
// order, so a query's rows are found as they are written.
template <class Line>
Err each_record(TableDesc* source, Line line) {
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_reader(source, nullptr, &c));
  Err e;
  int32_t position = kMoveFirst, count = 0, record = 0;
  for (;;) {
    if ((e = cursor_locate(c, &position, &count, &record))) break;
    if (position == kPositionNone) break;
    if ((e = line(cursor_record_buffer(c)))) break;
    position = kMoveNext;
  }
  return cursor_close(c, e);
}

Err write_records(DatabaseHandle* h, TableDesc* destination, TableDesc* source,
                  const std::vector<FieldDesc*>& fields, ExportCounts* counts) {
  RecordCursor* out = nullptr;
  QB_TRY(cursor_open_on_table(destination, nullptr, kLockNone, table_cursor_kind(destination), &out));
  Err e = export_text_header(out, source);
  const char separator = text_separator(h->file->kind);
  std::string line, utf8;
  if (!e)
    e = each_record(source, [&](RecordBuffer* b) {
      line.clear();
      utf8.clear();
      QB_TRY(text_encode_record(b, &fields, separator, &line));
      append_latin1_as_utf8(&utf8, line.data(), line.size());
      if (counts) ++counts->records;
      return text_append(out, utf8.data(), utf8.size());
    });
  return cursor_close(out, e);
}

}  // namespace

Err export_field_list(TableDesc** list_out, const TableDesc* source, int32_t file_type,
                      std::vector<FieldDesc*>* source_fields_out, const WindowRecord* layout) {
  *list_out = nullptr;
  TableDesc* list = nullptr;
  QB_TRY(fieldlist_new(&list));
  list->real_table = source->real_table;
  const uint32_t mask = file_type == kFileCsv || file_type == kFileText ? 0x1000030u : 0x1000010u;
  std::vector<FieldDesc*> order;
  if (layout) {
    // The order the layout shows its fields in; a field shown twice is
    // written once, where it first appears.  Frames of other tables
    // (portals) find no field of the source and are passed over.
    for (const LayoutObject* o = objlist_first(layout); o; o = objlist_next(o)) {
      FieldDesc* shown = o->field;
      if (shown && shown->id == 0 && source->catalogue) shown->id = cat_next_serial(source->catalogue);
      const uint32_t id = shown ? shown->id : o->field_id;
      FieldDesc* f = id ? fieldlist_find_by_id(source, id) : nullptr;
      if (!f && !shown && !o->field_name.empty()) f = field_named(source, o->field_name.c_str());
      if (f && std::find(order.begin(), order.end(), f) == order.end()) order.push_back(f);
    }
  } else {
    for (FieldDesc* f = field_first(source); f; f = f->next) order.push_back(f);
  }
  Err e;
  for (FieldDesc* f : order) {
    const FieldType type = field_value_type(f);
    // A query's own columns (a sum, a count, a calculation) are not stored
    // anywhere, yet they are what its rows hold: they are written too.
    const uint32_t flags = field_base_field(f)->flags | (source->real_table ? 0u : uint32_t(kFieldStored));
    if (!exported_type(type) || (flags & mask) != kFieldStored) continue;
    FieldDesc* copy = nullptr;
    if ((e = fieldlist_append_new(list, &copy))) break;
    copy->type = copy->result_type = type;
    copy->id = f->id;
    copy->flags = kFieldStored | (f->flags & kFieldTerritoryMask);
    copy->format = f->format;
    if (const char* name = field_name(f)) e = field_set_name(copy, name);
    if (e) break;
    if (source_fields_out) source_fields_out->push_back(f);
  }
  if (e) {
    if (source_fields_out) source_fields_out->clear();
    return fieldlist_free(list, e);
  }
  *list_out = list;
  return Err();
}

Err export_text_header(RecordCursor* destination, const TableDesc* source) {
  const int32_t type = destination->file_type;
  if (!text_type(type)) return Err();
  std::string text;
  if (type == kFileGraphData) {
    text = "##DataSet ";
    const std::string name = data_set_name(source);
    csv_put_value(&text, name.data(), name.size(), ',', true);
    text += "\r\n##ColumnLabelsRow 1\r\n";
  }
  if (type == kFileGraphData || text_headings_on()) text_names_line(destination->table, text_separator(type), &text);
  if (text.empty()) return Err();
  std::string utf8;
  append_latin1_as_utf8(&utf8, text.data(), text.size());
  return text_append(destination, utf8.data(), utf8.size());
}

Err export_table_to_text_file(TableDesc* source, const char* path, int32_t file_type, ExportCounts* counts,
                              const WindowRecord* layout) {
  if (!text_type(file_type)) return err_bad_type(file_type);
  const std::string temporary = temporary_beside(path);
  QB_TRY(windfile_remove(temporary.c_str()));
  std::vector<FieldDesc*> fields;
  TableDesc* list = nullptr;
  QB_TRY(export_field_list(&list, source, file_type, &fields, layout));
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open_ex(&h, temporary.c_str(), file_type, file_type, false, true);
  if (e) return name_the_target(fieldlist_free(list, e), temporary, path);
  cat_table_insert(list, h->catalogue, kImportTableNumber, true);
  e = write_records(h, list, source, fields, counts);
  if (!e) e = dbfile_flush(h, Err());
  e = dbfile_close(h, e);
  if (!e) e = windfile_replace(path, temporary.c_str(), 0, false);
  if (e) windfile_remove(temporary.c_str()).ignore();
  return name_the_target(std::move(e), temporary, path);
}

Err export_table_by_layout(TableDesc* source, LayoutEntry* layout, const char* path, int32_t file_type,
                           ExportCounts* counts) {
  WindowRecord* chain = nullptr;
  QB_TRY(dbwin_chain_new(&chain, nullptr, nullptr, nullptr));
  chain->fields = source;
  Err e;
  // The stored form is read for the export only when it is not held.
  const bool held = layout->definition_length >= 0;
  if (!held && layout->stored_number >= 0) e = catalogue_reload_layout(layout);
  if (!e && layout->definition_length > 0)
    e = dbwin_drop_layout(chain, 0, 0, reinterpret_cast<const uint8_t*>(layout->definition.bytes()),
                          static_cast<size_t>(layout->definition_length), kDropWhole | kDropObjects, nullptr);
  if (!held && layout->definition_length >= 0) e = cat_layout_drop_definition(layout, e);
  if (!e) e = export_table_to_text_file(source, path, file_type, counts, chain);
  chain->fields = nullptr;
  return dbwin_delete_chain(chain, e);
}

}  // namespace qb::transfer

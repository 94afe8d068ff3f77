// qbtool records FILE TABLE: the records of one table (TABLE is its name or
// number), read through a record cursor as the program reads them.  A
// header line of the field names, then one line per record in the
// cursor's order (key order), each field's value as its display text
// (Formula fields worked out), tab-separated; a null is empty.  Control characters inside a value are
// printed as spaces, so that every record stays one line; a Graphic value
// is printed as "<N bytes>", or "<file PATH>" when it refers to a file.
//
// A FILE named "//host/share/file" that another station serves is read
// through that station: the catalogue and the records come from its server.
//
// The record check of `qbtool check`: every row of the catalogue tables 0
// to 2 unpacks under its table's columns; every stored record of every
// table of the catalogue unpacks under the table's field list; and each of
// those tables' trees holds its keys in the order that the table's key
// fields give (the tree check before the catalogue is loaded knows only the
// built-in tables' keys).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "fields/value_text.h"
#include "host/services/upcalls.h"
#include "language/scripts/language_services.h"
#include "net/transport/link_state.h"
#include "net/client/served_database.h"
#include "net/client/served_files.h"
#include "net/transport/station.h"
#include "storage/files/blockfile.h"
#include "storage/system/catalogue_loading.h"
#include "storage/handles/database_handle.h"
#include "storage/records/field_values.h"
#include "storage/files/open_files.h"
#include "storage/trees/db_tree_file.h"
#include "storage/trees/key_ref.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/system/system_rows.h"
#include "storage/system/system_tables.h"
#include "storage/trees/tree_check.h"
#include "tools/qbtool/database_login.h"
#include "tools/qbtool/qbtool_text.h"

using namespace qb::net;

namespace {

// Read as a database whatever the file's name says, and never written.
Err open_catalogue(const char* path, DatabaseHandle** handle_out) {
  return dbfile_open_ex(handle_out, path, kKindAny, kKindDatabase, true, true);
}

}  // namespace

std::string qbtool_value_text(FieldType type, const TypedValue& v, int territory, const DisplayFormat* format) {
  if (type == 0 || value_is_null(type, v)) return "";
  if (type == kTypeGraphic) {
    // A picture kept by reference shows the file it names.
    if (v.text.content_type == 0x42F86 && v.text.length > 0 && v.text.bytes())
      return "<file " + std::string(v.text.bytes(), size_t(v.text.length)) + ">";
    return "<" + std::to_string(v.text.length) + " bytes>";
  }
  uint32_t content = 0, offset = 0;
  FlexAnchor* anchor = nullptr;
  int32_t length = 0;
  if (value_format(type, v, territory, format, nullptr, &content, &anchor, &offset, &length)) return "?";
  std::string s = length > 0 && anchor && !anchor->empty() ? std::string(anchor->bytes() + offset, length) : "";
  for (char& ch : s)
    if (static_cast<unsigned char>(ch) < 32) ch = ' ';
  return s;
}

TableDesc* qbtool_find_table(const DatabaseCatalogue* c, const char* wanted) {
  char* end = nullptr;
  const long number = std::strtol(wanted, &end, 10);
  if (*wanted && !*end) {
    TableDesc* t = cat_find_table(c, static_cast<int32_t>(number));
    return t && t->real_table ? t : nullptr;
  }
  const CatalogueItem* item = cat_find_item_by_name(c, wanted);
  TableDesc* t = item ? cat_find_table(c, item->number) : nullptr;
  return t && t->real_table ? t : nullptr;
}

namespace {

std::string value_text(FieldDesc* f, RecordBuffer* b) {
  TypedValue v;
  if (Err e = field_get_value(f, b, &v)) return e.is_error() ? std::string("!") + error_text(e) : "?";
  return qbtool_value_text(field_value_type(f), v, field_territory(f), field_format_record_if_set(f));
}

// Walks every record of the table through a cursor; `row` sees each one.
template <class Row>
Err walk(TableDesc* t, Row row) {
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &c));
  Err e;
  int32_t position = kMoveFirst, count = 0, record = 0;
  for (;;) {
    if ((e = cursor_locate(c, &position, &count, &record))) {
      e = row(nullptr, c->position, e);
      break;
    }
    if (position == kPositionNone) break;
    if ((e = row(c, record, Err()))) break;
    position = kMoveNext;
  }
  return cursor_close(c, e);
}

std::string table_label(const DatabaseHandle* h, int32_t table) {
  const char* name = cat_item_name(cat_find_item_by_number(h->catalogue, table));
  return "table " + std::to_string(table) + " (" + (name ? name : "") + ")";
}

// The first row of a catalogue table that does not read, as a line.
std::string check_system_rows(DatabaseHandle* h, int32_t table, Err* error) {
  SystemRowCursor rows;
  if ((*error = rows.open(h, table))) return "";
  uint32_t row = 1;
  for (Err e = rows.first();; e = rows.next(), ++row) {
    if (e) return "table " + std::to_string(table) + " row " + std::to_string(row) + ": " + error_text(e);
    if (rows.at_end()) return "";
  }
}

// The first fault of key order in a table's tree, by its key fields, as a
// line.
std::string check_key_order(DatabaseHandle* h, TableDesc* t, Err* error) {
  TreeFile* tree = nullptr;
  if ((*error = tree_file_of(h->file, &tree))) return "";
  const KeyRef key = key_ref_for_table(t, nullptr, 0, 0);
  TreeCheckResult r;
  Err e = tree_check(tree, static_cast<uint32_t>(t->table_number), key.compare, key.context, &r);
  if (!e) return "";
  if (r.fault.empty()) {
    *error = e;
    return "";
  }
  std::string line = table_label(h, t->table_number);
  if (r.fault_block != 0xFFFF) line += " block " + std::to_string(r.fault_block);
  return line + ": " + r.fault + " (" + error_text(e) + ")";
}

}  // namespace

namespace {

std::string header_line(TableDesc* t) {
  std::string header;
  for (FieldDesc* f = t->fields; f; f = f->next) {
    if (f != t->fields) header += "\t";
    header += field_name(f) ? field_name(f) : "";
  }
  return header;
}

std::string record_line(TableDesc* t, RecordBuffer* b) {
  std::string line;
  for (FieldDesc* f = t->fields; f; f = f->next) {
    if (f != t->fields) line += "\t";
    // A field hidden from the user who logged in shows empty.
    if (qbtool_field_shown(f)) line += value_text(f, b);
  }
  return line;
}

// An error as a line: the server's own texts say that they came from it.
void error_line(const Err& e) { err_line(std::string("qbtool: ") + error_text(e)); }

// The records of a served database's table, read as the program reads
// them: the file opened through its server and logged in to (a database
// with passwords asks for one at the terminal; its server grants the
// records only to a station whose password gives the right).
int served_records(const char* path, const char* table) {
  net_install_station_hooks();
  served_files_install(nullptr);
  DatabaseHandle* h = nullptr;
  Err e = transport_start();
  if (!e) e = dbfile_open_ex(&h, path, kKindAny, kKindDatabase, true, false);
  if (!e) e = dbfile_ensure_loaded(h, false);
  // The password prompt given up.
  const bool cancelled = e.is_status();
  if (!e) {
    TableDesc* t = qbtool_find_table(h->catalogue, table);
    if (!t) {
      err_line(std::string("qbtool: no table '") + table + "' in " + path);
      e = Err::status(1);
    } else {
      out_line(header_line(t));
      e = walk(t, [&](RecordCursor* c, int32_t, Err failed) {
        if (failed) return failed;
        out_line(record_line(t, cursor_record_buffer(c)));
        return Err();
      });
    }
  }
  if (h) e = dbfile_close(h, std::move(e));
  transport_at_exit();
  if (e.is_error()) error_line(e);
  if (cancelled) err_line("qbtool: cancelled");
  return e ? 1 : 0;
}

}  // namespace

int cmd_records(const char* path, const char* table) {
  language_install_services();
  if (served_name(path)) return served_records(path, table);
  DatabaseHandle* h = nullptr;
  if (Err e = qbtool_open_database(path, false, true, &h)) {
    err_line(e.is_status() ? std::string("qbtool: cancelled") : std::string("qbtool: ") + error_text(e));
    return 1;
  }
  TableDesc* t = qbtool_find_table(h->catalogue, table);
  Err e;
  if (!t) {
    err_line(std::string("qbtool: no table '") + table + "' in " + path);
    e = Err::status(1);
  } else {
    out_line(header_line(t));
    e = walk(t, [&](RecordCursor* c, int32_t, Err failed) {
      if (failed) return failed;
      out_line(record_line(t, cursor_record_buffer(c)));
      return Err();
    });
  }
  e = dbfile_close(h, e);
  if (e.is_error()) err_line(std::string("qbtool: ") + error_text(e));
  return e ? 1 : 0;
}

std::string check_catalogue_rows(const char* path, Err* error) {
  DatabaseHandle* h = nullptr;
  if ((*error = open_catalogue(path, &h))) return "";
  std::string fault;
  for (int32_t table = 0; table < kSystemTableCount && fault.empty() && !*error; ++table)
    fault = check_system_rows(h, table, error);
  *error = dbfile_close(h, std::move(*error));
  return fault;
}

std::string check_records(const char* path, Err* error) {
  DatabaseHandle* h = nullptr;
  if ((*error = open_catalogue(path, &h))) return "";
  std::string fault;
  for (TableDesc* t = cat_next_real_table(h->catalogue, nullptr); t && fault.empty() && !*error;
       t = cat_next_real_table(h->catalogue, t)) {
    if (t->table_number < static_cast<int32_t>(kFirstUserTable)) continue;
    fault = check_key_order(h, t, error);
    if (!fault.empty() || *error) break;
    // A record's surrogate above the table's counter would be given again
    // to the next record added: two records with one identifier.
    FieldDesc* id = table_surrogate_field(t);
    int64_t highest = 0;
    *error = walk(t, [&](RecordCursor* c, int32_t record, Err failed) {
      if (failed) {
        fault = table_label(h, t->table_number) + " record " + std::to_string(record + 1) + ": " + error_text(failed);
        return Err();
      }
      TypedValue v;
      if (id && !field_get_value(id, cursor_record_buffer(c), &v) && !value_is_null(kTypeInteger, v))
        highest = std::max<int64_t>(highest, v.word);
      return Err();
    });
    const TableSlot* slot = nullptr;
    if (fault.empty() && !*error && id && h->file &&
        !blockfile_slot(h->file, static_cast<uint32_t>(t->table_number), &slot) && slot &&
        highest > static_cast<int64_t>(slot->surrogate))
      fault = table_label(h, t->table_number) + ": record identifier " + std::to_string(highest) +
              " above the table's counter " + std::to_string(slot->surrogate);
  }
  *error = dbfile_close(h, std::move(*error));
  return fault;
}

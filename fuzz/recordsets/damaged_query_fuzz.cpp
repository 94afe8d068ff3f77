// Any bytes stored as a database file, once opened, answer a filter of one
// table, an inner join of two of its tables and a grouping with aggregates
// over one, compiled from SQL and read to the last row through a cursor
// over the query's result, and again through a reader's cursor (rows
// stepped from the tables as they are read where the plan allows): or the
// open, the compile or a read is refused with an error.
// Never a crash, a read outside a block or an endless walk; after the
// close nothing stays open, the queries' temporary results neither.
//
// The statements are made from what the catalogue holds: the first two
// real tables, joined on the first table's first field and the last field
// of the second table with its value type; then the second table grouped
// by that field (or, alone, the first table by its first field) with
// Count, Min and Max of its last field.
// Setting QB_FUZZ_VERBOSE prints each statement and its outcome.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/tables/table_list.h"
#include "language/scripts/language_services.h"
#include "recordsets/cursors/query_cursor.h"
#include "sql/compiler/query_compile.h"
#include "sql/compiler/query_print.h"
#include "sql/compiler/query_part.h"
#include "storage/system/catalogue_loading.h"
#include "storage/handles/database_handle.h"
#include "storage/records/field_values.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "storage/handles/storage_start.h"
#include "../storage/database_input.h"

namespace {

bool verbose() {
  static const bool on = std::getenv("QB_FUZZ_VERBOSE") != nullptr;
  return on;
}

// Reads every value of every row of the result view, first to last: the
// rows worked out whole, or (`reader`) stepped from the tables as they are
// read where the plan allows.
Err read_rows(TableDesc* view, bool reader, long* count) {
  RecordCursor* c = nullptr;
  if (reader)
    QB_TRY(recordset_open_reader(view, nullptr, nullptr, &c));
  else
    QB_TRY(cursor_open_on_table(view, nullptr, kLockNone, kCursorKindMainView, &c));
  Err e;
  for (int32_t request = kMoveFirst; !e; request = kMoveNext) {
    int32_t position = request;
    e = cursor_locate(c, &position, nullptr, nullptr);
    if (e || position < 0) break;
    ++*count;
    for (TableDesc* node = view; !e && node; node = node->next)
      for (FieldDesc* f = node->fields; !e && f; f = f->next) {
        TypedValue v;
        e = field_get_value_ex(f, cursor_record_buffer(c), 0, &v);
      }
  }
  return cursor_close(c, e);
}

// Compiles one SELECT in a temporary query that is never stored and reads
// its rows.
Err run_select(DatabaseHandle* h, const std::string& statement) {
  CatalogueItem* item = nullptr;
  QB_TRY(cat_create_temp_item(h->catalogue, nullptr, &item));
  Err e = cat_query_set_sql(item, 3, statement);
  CompiledView* view = nullptr;
  if (!e) e = cat_query_open(item, &view);
  if (e) return cat_query_discard(item, e);
  long rows = 0;
  // Only a statement that reads: a name from a damaged file cannot turn it
  // into one that changes the file.
  if (std::strcmp(statement_kind_name(item->kind), "select") == 0) {
    e = read_rows(view->view, false, &rows);
    if (!e) e = read_rows(view->view, true, &rows);
  }
  e = cat_query_release(item, e);
  if (verbose())
    std::fprintf(stderr, "%s\n  -> %ld rows, %s %s\n", statement.c_str(), rows, e.is_error() ? e.token() : "ok",
                 e.is_error() ? e.text() : "");
  return e;
}

// A damaged catalogue may leave a field without a name.
std::string name_of(const FieldDesc* f) {
  const char* name = field_name(f);
  return name ? name : "";
}

FieldDesc* last_field(TableDesc* t) {
  FieldDesc* f = t->fields;
  while (f && f->next) f = f->next;
  return f;
}

void run_queries(DatabaseHandle* h) {
  DatabaseCatalogue* c = h->catalogue;
  TableDesc* a = cat_next_real_table(c, nullptr);
  if (!a || !a->fields || !tabledesc_table_name(a)) return;
  const std::string ta = tabledesc_table_name(a);
  // One table's records that pass a condition (stepped by a reader).
  const std::string first = ta + "." + name_of(a->fields);
  run_select(h, "Select * From " + ta + " Where " + first + " = " + first).ignore();
  // The grouped table and the field it is grouped by: the second table
  // and its join field when there is one, else the first table's first.
  std::string tg = ta, key = ta + "." + name_of(a->fields);
  TableDesc* g = a;
  TableDesc* b = cat_next_real_table(c, a);
  if (b && b->fields && tabledesc_table_name(b)) {
    const std::string tb = tabledesc_table_name(b);
    FieldDesc* on = nullptr;
    for (FieldDesc* f = b->fields; f; f = f->next)
      if (field_value_type(f) == field_value_type(a->fields)) on = f;
    if (on) {
      const std::string right = tb + "." + name_of(on);
      run_select(h, "Select * From " + ta + " Inner Join " + tb + " On " + key + " = " + right).ignore();
      tg = tb;
      key = right;
      g = b;
    }
  }
  const std::string value = tg + "." + name_of(last_field(g));
  run_select(h, "Select " + key + ", Count(*), Min(" + value + "), Max(" + value + ") From " + tg + " Group By " + key)
      .ignore();
}

}  // namespace

// The program's start-up hooks, once: cursors over queries read their rows.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  storage_install_hooks();
  cat_install_field_services();
  language_install_services();
  sql_install_services();
  recordsets_install_hooks();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const DatabaseInput input("query");
  if (!input.write(data, size)) return 0;
  const bool read_only = DatabaseInput::read_only(data, size);
  DatabaseHandle* h = nullptr;
  if (!dbfile_open_ex(&h, input.path(), kKindAny, kKindDatabase, read_only, true)) {
    if (!dbfile_ensure_loaded(h, true)) run_queries(h);
    dbfile_close(h, Err()).ignore();
  }
  if (blockfile_list() != nullptr) __builtin_trap();  // nothing is left open
  return 0;
}

// qbtool eval [FILE TABLE] EXPRESSION: works out an expression in the
// stored syntax (field names in single quotes, texts in double quotes) and
// prints its value as display text (a null as an empty line).  Without a
// table it is worked out once; with one, once for each record of the table
// (its name or number) in key order, the expression's field names reading
// that record.  A compile or run-time error prints the system's error text
// on standard error (exit 1).
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "fields/display_format.h"
#include "host/text/territory.h"
#include "language/compiler/code_block.h"
#include "language/compiler/code_query.h"
#include "language/compiler/formula_entry.h"
#include "language/vm/vm_entries.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "storage/passwords/record_rights.h"
#include "tools/qbtool/database_login.h"
#include "tools/qbtool/qbtool_text.h"

TableDesc* qbtool_find_table(const DatabaseCatalogue* c, const char* wanted);
std::string qbtool_value_text(FieldType type, const TypedValue& v, int territory, const DisplayFormat* format);

namespace {

Err compile(TableDesc* table, const char* expression, CodeBlock** block) {
  FormulaCompile request;
  request.table = table;
  request.text = expression;
  request.block = block;
  return expr_compile_formula(request);
}

Err print_value(CodeBlock* block, RecordBuffer* record) {
  FieldType type = 0;
  TypedValue value;
  QB_TRY(vm_run(block, nullptr, nullptr, record, 0, &type, &value));
  out_line(qbtool_value_text(type, value, territory_current(), nullptr));
  return {};
}

// A field hidden from the user who logged in is read by no expression.
Err reads_only_shown(CodeBlock* block) {
  Err e;
  code_for_each_field(block, [&](FieldDesc* f) {
    if (!qbtool_field_shown(f)) e = record_field_unseen(f);
    return !e;
  });
  return e;
}

Err each_record(TableDesc* table, CodeBlock* block) {
  QB_TRY(reads_only_shown(block));
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(table, nullptr, kLockNone, table_cursor_kind(table), &c));
  Err e;
  int32_t position = kMoveFirst, count = 0;
  while (!e) {
    if ((e = cursor_locate(c, &position, &count, nullptr)) || position == kPositionNone) break;
    e = print_value(block, cursor_record_buffer(c));
    position = kMoveNext;
  }
  return cursor_close(c, e);
}

int finish(const Err& e) {
  if (e.is_error()) err_line(error_text(e));
  return e ? 1 : 0;
}

}  // namespace

int cmd_eval(const char* path, const char* table_name, const char* expression) {
  CodeBlock* block = nullptr;
  if (!path) {
    Err e = compile(nullptr, expression, &block);
    if (!e) e = print_value(block, nullptr);
    return finish(code_list_free(&block, e));
  }
  DatabaseHandle* h = nullptr;
  if (Err e = qbtool_open_database(path, false, true, &h)) return finish(e);
  TableDesc* table = qbtool_find_table(h->catalogue, table_name);
  Err e = table ? compile(table, expression, &block) : err_make(1, "ErTb1", table_name);
  if (!e) e = each_record(table, block);
  e = code_list_free(&block, e);
  return finish(dbfile_close(h, e));
}

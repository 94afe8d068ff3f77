// qbtool sql [--syntax 2|3] [--tree] [--plan] [--sql 2|3] FILE "STATEMENT"
//
// Compiles an SQL statement against a database, in a temporary query that
// is never stored.  The statement is read in syntax 3 (names bare, texts in
// either quotes) unless --syntax 2 asks for the stored syntax (names in
// single quotes, texts in double quotes); it is kept in syntax 2, as a
// stored query's text is.
//
//   --tree    prints the compiled tree, one line per part (query_print.h)
//   --plan    builds the view and prints how it is read: per part its join
//             type and driving side, access path and key pairs, then the
//             join links (plan_print.h)
//   --sql N   prints the statement written from the compiled query in
//             syntax N
//   neither   runs the statement: a SELECT prints its rows (a header of
//             the result's column names, then one line per row,
//             tab-separated, nulls empty; a Real without a display format
//             of its own in the shortest text that reads back as the same
//             number, so that no digit is lost); an action statement (INSERT,
//             UPDATE, DELETE, CREATE TABLE) changes the file, flushes it and
//             prints nothing, unless an INSERT, UPDATE or DELETE found no
//             record to add, change or delete: then standard error says so
//             ("qbtool: Records changed: 0")
//
// FILE may be a served database ("//host/share/file"): the tool works as a
// station of its own and the statement reads and changes the file on its
// server (a CREATE TABLE there is refused); an INSERT, UPDATE or DELETE is
// run by the server, all of its records or none.
//
// A failure prints "TOKEN: text" on standard error and exits 1.
#include <cctype>
#include <charconv>
#include <cstring>
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "language/scripts/language_services.h"
#include "net/transport/link_state.h"
#include "net/client/served_database.h"
#include "net/client/served_files.h"
#include "net/transport/station.h"
#include "recordsets/actions/action_query.h"
#include "storage/system/catalogue_loading.h"
#include "recordsets/cursors/query_cursor.h"
#include "sql/compiler/query_compile.h"
#include "sql/compiler/query_form.h"
#include "sql/compiler/query_part.h"
#include "sql/planner/plan_print.h"
#include "sql/compiler/query_print.h"
#include "sql/planner/view_build.h"
#include "sql/statements/sql_text.h"
#include "fields/value_text.h"
#include "storage/handles/database_handle.h"
#include "storage/records/field_values.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "storage/cursors/store_cursor.h"
#include "tools/qbtool/qbtool_text.h"

using namespace qb::net;

namespace {

struct SqlOptions {
  int syntax = 3;
  bool tree = false;
  bool plan = false;
  int sql = 0;  // 2 or 3 to print the written statement
  const char* path = nullptr;
  const char* statement = nullptr;
};

bool read_mode(const char* text, int* mode) {
  if (std::strcmp(text, "2") == 0 || std::strcmp(text, "3") == 0) {
    *mode = text[0] - '0';
    return true;
  }
  return false;
}

bool parse_options(int argc, const char* const* argv, SqlOptions* o) {
  int i = 0;
  for (; i < argc - 2; ++i) {
    if (std::strcmp(argv[i], "--tree") == 0) {
      o->tree = true;
    } else if (std::strcmp(argv[i], "--plan") == 0) {
      o->plan = true;
    } else if (std::strcmp(argv[i], "--syntax") == 0 && i + 1 < argc - 2 && read_mode(argv[i + 1], &o->syntax)) {
      ++i;
    } else if (std::strcmp(argv[i], "--sql") == 0 && i + 1 < argc - 2 && read_mode(argv[i + 1], &o->sql)) {
      ++i;
    } else {
      return false;
    }
  }
  if (argc - i != 2) return false;
  o->path = argv[i];
  o->statement = argv[i + 1];
  return true;
}

// The display text of a field's value in the cursor's record; a null is
// empty.  A Real under a display format of its field is shown in it;
// any other Real in the shortest text that reads back as the same double.
Err value_text(FieldDesc* f, RecordBuffer* record, std::string* out) {
  out->clear();
  const FieldType type = field_value_type(f);
  TypedValue v;
  QB_TRY(field_get_value_ex(f, record, 0, &v));
  if (value_is_null(type, v)) return Err();
  const DisplayFormat* format = field_format_record_if_set(f);
  if (type == kTypeReal && !format) {
    char text[64];
    const double d = v.real == 0 ? 0.0 : v.real;  // no "-0"
    const auto written = std::to_chars(text, text + sizeof text, d);
    out->assign(text, written.ptr);
    return Err();
  }
  uint32_t content = 0;
  FlexAnchor* anchor = nullptr;
  uint32_t offset = 0;
  int32_t length = 0;
  QB_TRY(value_format(type, v, 1, format, nullptr, &content, &anchor, &offset, &length));
  if (length > 0) out->assign(anchor->bytes() + offset, static_cast<size_t>(length));
  return Err();
}

// Prints the result's column names, then each row, tab-separated.  The
// rows are read once, in order: where the plan allows they are stepped
// from the table as they are printed, so the first come at once.
Err print_rows(TableDesc* view) {
  RecordCursor* c = nullptr;
  if (view->query)
    QB_TRY(recordset_open_reader(view, nullptr, nullptr, &c));
  else
    QB_TRY(cursor_open_on_table(view, nullptr, kLockNone, kCursorKindMainView, &c));
  std::string header;
  for (TableDesc* node = view; node; node = node->next)
    for (FieldDesc* f = node->fields; f; f = f->next) {
      char name[256];
      field_display_name(f, view, name, sizeof name);
      if (!header.empty() || f != view->fields) header += '\t';
      header += name;
    }
  out_line(header);
  Err e;
  for (int32_t request = kMoveFirst; !e; request = kMoveNext) {
    int32_t position = request;
    e = cursor_locate(c, &position, nullptr, nullptr);
    if (e || position < 0) break;
    std::string line, text;
    for (TableDesc* node = view; !e && node; node = node->next)
      for (FieldDesc* f = node->fields; !e && f; f = f->next) {
        e = value_text(f, cursor_record_buffer(c), &text);
        if (!line.empty() || f != view->fields) line += '\t';
        line += text;
      }
    if (!e) out_line(line);
  }
  return cursor_close(c, e);
}

// An INSERT, UPDATE or DELETE that added, changed or deleted no record
// says so on standard error (the window's words, "Records changed: 0"), so
// that a condition that passed nothing is not taken for one that worked.
// A count not known (-1: the database's server ran it) says nothing.
void say_nothing_changed(int32_t kind, int32_t count) {
  const std::string said = count == 0 ? action_query_done_text(kind, count) : std::string();
  if (!said.empty()) err_line("qbtool: " + said);
}

// Compiles the statement in the item and prints what was asked for.  Once
// opened, the temporary item goes with its last release (*released).
Err compile_and_show(CatalogueItem* item, const SqlOptions& o, bool* released) {
  QB_TRY(cat_query_set_sql(item, o.syntax, o.statement));
  CompiledView* view = nullptr;
  QB_TRY(cat_query_open(item, &view));
  *released = true;
  Err e;
  if (o.tree) {
    const std::string text = query_tree_text(view->root, item->kind);
    out_line(text.substr(0, text.size() - 1));
  }
  if (!e && o.plan) {
    e = query_build_view(view->root);
    if (!e) {
      const std::string text = query_plan_text(view->root, item->kind);
      out_line(text.substr(0, text.size() - 1));
    }
  }
  if (!e && o.sql) {
    std::string text;
    e = query_conditions_to_form(item, view->root);
    if (!e) e = sql_text_generate(view->root, item->kind, o.sql, &text);
    if (!e && !text.empty()) out_line(text.back() == '\n' ? text.substr(0, text.size() - 1) : text);
  }
  if (!e && !o.tree && !o.sql && !o.plan) {
    // SELECT and SELECT SUBVIEW print their rows.
    // What the user may not see is not shown: a SELECT of a hidden field
    // is refused as the program's is.
    if (!cat_item_is_action(item)) {
      e = action_query_allowed(item, view->root);
      if (!e) e = print_rows(view->view);
    }
    else {
      int32_t count = -1;
      e = action_query_run(item, view->root, &count);
      if (!e) say_nothing_changed(item->kind, count);
    }
  }
  return cat_query_release(item, e);
}

// Whether running the statement may change the file: a statement that is
// run (not only shown) and does not begin with Select or Parameters.
bool may_change(const SqlOptions& o) {
  if (o.tree || o.plan || o.sql) return false;
  std::string word;
  for (const char* p = o.statement; *p && word.size() < 16; ++p) {
    if (std::isalpha(static_cast<unsigned char>(*p))) word += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    else if (!word.empty()) break;
  }
  return word != "select" && word != "parameters";
}

}  // namespace

int cmd_sql(int argc, const char* const* argv) {
  SqlOptions o;
  if (!parse_options(argc, argv, &o)) return 2;  // qbtool's usage says how
  // A served database ("//host/share/file") is opened on its server, this
  // tool working as a station of its own.
  const bool served = served_name(o.path);
  Err e;
  if (served) {
    net_install_station_hooks();
    served_files_install(nullptr);
    e = transport_start();
  }
  DatabaseHandle* h = nullptr;
  if (!e) e = dbfile_open_ex(&h, o.path, kKindAny, kKindDatabase, !may_change(o), !served);
  // A database with passwords asks for one at the terminal, local or
  // served: the user's rights then hold for what the statement reads and
  // changes (a served database's server holds it to them as well).
  if (!e) e = dbfile_ensure_loaded(h, false);
  const bool cancelled = e.is_status();
  CatalogueItem* item = nullptr;
  if (!e) e = cat_create_temp_item(h->catalogue, nullptr, &item);
  if (!e) {
    bool released = false;
    e = compile_and_show(item, o, &released);
    if (!released) e = cat_query_discard(item, e);
  }
  if (h && !e) e = dbfile_flush(h, e);
  if (h) e = dbfile_close(h, e);
  if (served) transport_at_exit();
  if (e.is_error()) {
    // An error without a token (made from a text) is said as the tool's own.
    err_line(std::string(e.token()[0] ? e.token() : "qbtool") + ": " + error_text(e));
    return 1;
  }
  if (cancelled) err_line("qbtool: cancelled");
  return e ? 1 : 0;
}

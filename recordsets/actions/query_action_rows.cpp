#include "recordsets/actions/query_action_rows.h"

#include <string>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "fields/field_desc.h"
#include "host/base/internal_fault.h"
#include "language/vm/vm_entries.h"
#include "recordsets/cursors/query_cursor.h"
#include "recordsets/cursors/query_cursor_state.h"
#include "recordsets/relations/relation_values.h"
#include "recordsets/results/row_source.h"
#include "recordsets/cursors/view_edit.h"
#include "sql/compiler/query_part.h"
#include "sql/planner/view_build.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"

namespace {

constexpr int kLongestSourceChain = 10000;

// The query's compiled root, its view built; "ErNonUpdatable" when its rows
// cannot be changed.
Err query_root(QueryPart* root, QueryPart** out) {
  *out = part_of_list(query_action_leaf(root)->fields);
  if (!*out) return err_make(0, "ErNonUpdatable");
  QB_TRY(query_build_view(*out));
  if (!rset_rows_editable(*out)) return err_make(0, "ErNonUpdatable");
  return Err();
}

// What the rows of the query hold of one table the statement changes.
struct Changed {
  TableDesc* table = nullptr;
  size_t t = 0;                  // its index among the rows' tables
  std::vector<FieldDesc*> keys;  // its key fields
  std::vector<size_t> at;        // where each is among the rows' fields of it
};

// The statement's rows: a cursor over the query (opened, not yet moved)
// and the tables it changes among the rows' tables.
struct Through {
  RecordCursor* cursor = nullptr;
  QueryCursorState* state = nullptr;
  std::vector<Changed> changed;
  const RowSource& rows() const { return state->rows(); }
};

std::string table_name(const TableDesc* t) {
  const char* name = t ? tabledesc_table_name(t) : nullptr;
  return name ? name : "";
}

// The index among the rows' tables of the table a column of the view
// shows: the column must show a field of a table that takes edits (not one
// the query works out).
Err column_table(const Through& x, const FieldDesc* set, size_t* t_out) {
  const TableDesc* view = cursor_table(x.cursor);
  const FieldDesc* shown = set;
  for (int steps = 0; shown && steps < kLongestSourceChain; ++steps, shown = shown->source) {
    size_t column = 0;
    for (const TableDesc* node = view; node; node = node->next)
      for (const FieldDesc* f = node->fields; f; f = f->next, ++column) {
        if (f != shown) continue;
        const auto [t, i] = x.rows().column(column);
        if (t < 0) return err_make(0, "ErFieldNonUpdatable");
        const ReadTableDesc& read = x.rows().table(static_cast<size_t>(t));
        if (!read.table || !read.part || !(read.part->flags & kPartMarked) ||
            read.fields[static_cast<size_t>(i)] != field_base_field(set))
          return err_make(0, "ErFieldNonUpdatable");
        *t_out = static_cast<size_t>(t);
        return Err();
      }
  }
  return err_make(0, "ErFieldNonUpdatable");
}

// The rows' tables the statement changes: a DELETE's, those that deleting
// a row through the query's window deletes from; an UPDATE's or INSERT's,
// the one whose fields its items name.
Err changed_tables(QueryPart* root, QueryPart* query, int32_t kind, const Through& x, std::vector<size_t>* ts) {
  if (kind == 5) {
    std::vector<const QueryPart*> parts;
    rset_parts_taking_edit(query, &parts);
    for (size_t t = 0; t < x.rows().table_count(); ++t)
      for (const QueryPart* part : parts)
        if (x.rows().table(t).part == part && x.rows().table(t).table) ts->push_back(t);
    if (ts->empty()) return err_make(0, "ErNonUpdatable");
    return Err();
  }
  for (FieldDesc* f = root->fields ? root->fields->fields : nullptr; f; f = f->next) {
    size_t t = 0;
    QB_TRY(column_table(x, f, &t));
    if (!ts->empty() && x.rows().table(ts->front()).table != x.rows().table(t).table)
      return err_make(1, "ErJoinSets", table_name(x.rows().table(ts->front()).table).c_str(),
                      table_name(x.rows().table(t).table).c_str());
    if (ts->empty()) ts->push_back(t);
  }
  if (ts->empty()) return err_make(0, "ErNonUpdatable");
  return Err();
}

// Where the rows hold the key fields of a changed table.
Err place_keys(const RowSource& rows, int32_t kind, Changed* c) {
  const ReadTableDesc& read = rows.table(c->t);
  FieldDesc* first = field_first(c->table);
  // Records changed or deleted are found again by their keys; new ones
  // need none.
  if (kind != 2 && (!first || !(first->flags & kFieldKey)))
    return err_make(1, "ErJoinNoKey", table_name(c->table).c_str());
  c->keys = key_fields(c->table);
  for (FieldDesc* key : c->keys) {
    size_t i = 0;
    while (i < read.fields.size() && read.fields[i] != key) ++i;
    // The rows hold every field of a table they read.
    if (i == read.fields.size()) return internal_fault("A query's rows without a key field");
    c->at.push_back(i);
  }
  return Err();
}

// Opens the query's rows and finds the tables the statement changes.
Err open_through(QueryPart* root, int32_t kind, Through* x) {
  QueryPart* query = nullptr;
  QB_TRY(query_root(root, &query));
  QB_TRY(recordset_open_cursor(query_action_leaf(root)->fields, nullptr, kLockNone, &x->cursor));
  x->state = query_cursor_state(x->cursor);
  if (!x->state) return internal_fault("A query cursor without its rows");
  std::vector<size_t> ts;
  QB_TRY(changed_tables(root, query, kind, *x, &ts));
  for (size_t t : ts) {
    Changed c;
    c.t = t;
    c.table = x->rows().table(t).table;
    QB_TRY(place_keys(x->rows(), kind, &c));
    x->changed.push_back(std::move(c));
  }
  return Err();
}

Err close_through(Through* x, Err e) { return x->cursor ? cursor_close(x->cursor, std::move(e)) : e; }

// The record of the current row of `c`'s table as its key; *present false
// when the row has none.
Err row_key(const RowSource& rows, int32_t position, const Changed& c, JoinedActionRow* row, bool* present) {
  const int32_t record = rows.record_of(position, c.t);
  *present = record >= 0;
  if (!*present) return Err();
  row->key = std::vector<TypedValue>(c.keys.size());
  for (TypedValue& v : row->key) value_init_text(&v);
  for (size_t k = 0; k < c.keys.size(); ++k)
    QB_TRY(value_copy(field_value_type(c.keys[k]), &row->key[k], rows.record_value(c.t, record, c.at[k])));
  return Err();
}

}  // namespace

Err action_work_out(FieldDesc* f, RecordBuffer* b, TypedValue* out) {
  const FieldType type = field_value_type(f);
  FieldType got = type;
  value_init_text(out);
  QB_TRY(expr_evaluate_field(f->code, f, b, 0, &got, out));
  if (got == type) return Err();
  // The compiler converts to the target's type: anything else is a null.
  if (!field_type_is_text_form(got) && !value_is_null(got, *out) && value_convert(got, type, out)) return Err();
  QB_TRY(value_release(got, out, Err()));
  value_init_text(out);
  value_set_null(type, out);
  return Err();
}

QueryPart* query_action_leaf(const QueryPart* root) {
  QueryPart* p = root ? root->left : nullptr;
  // The part that passes the statement's parameter values to the query's
  // stands over the part that reads it (the query's own then asks for
  // them: "ErNoParms").  A query read under an alias is not read through.
  for (int steps = 0; p && !p->right && !part_reads_item(p) && p->left && p->extra_fields && steps < kLongestSourceChain;
       ++steps)
    p = p->left;
  return p && part_reads_item(p) && !cat_is_table_number(p->number) ? p : nullptr;
}

bool query_action_through_query(const QueryPart* root) { return query_action_leaf(root) != nullptr; }

Err query_action_tables(QueryPart* root, int32_t kind, std::vector<TableDesc*>* tables_out) {
  tables_out->clear();
  Through x;
  Err e = open_through(root, kind, &x);
  for (const Changed& c : x.changed) tables_out->push_back(c.table);
  return close_through(&x, std::move(e));
}

Err query_action_rows(QueryPart* root, int32_t kind, const std::vector<FieldDesc*>& sets,
                      const std::vector<FieldDesc*>& targets, std::vector<TableDesc*>* tables_out,
                      std::vector<std::vector<JoinedActionRow>>* rows_out) {
  tables_out->clear();
  rows_out->clear();
  // Every row is read before anything changes: the rows are the
  // statement's choice, which its own changes must not move.
  Through x;
  Err e = open_through(root, kind, &x);
  rows_out->resize(x.changed.size());
  RecordCursor* c = x.cursor;
  for (int32_t request = kMoveFirst; !e; request = kMoveNext) {
    int32_t position = request;
    e = cursor_locate(c, &position, nullptr, nullptr);
    if (e || position < 0) break;
    int pass = 1;
    if (root->condition) e = expr_evaluate_as_type(root->condition, cursor_record_buffer(c), 0, &pass);
    if (e || !pass) continue;
    for (size_t k = 0; !e && k < x.changed.size(); ++k) {
      JoinedActionRow row;
      bool present = false;
      e = row_key(x.rows(), position, x.changed[k], &row, &present);
      if (!e && present) {
        row.values = std::vector<TypedValue>(sets.size());
        for (TypedValue& v : row.values) value_init_text(&v);
        for (size_t i = 0; !e && i < sets.size(); ++i) e = action_work_out(sets[i], cursor_record_buffer(c), &row.values[i]);
      }
      if (present) (*rows_out)[k].push_back(std::move(row));
    }
  }
  e = close_through(&x, std::move(e));
  for (size_t k = 0; k < x.changed.size(); ++k) {
    if (e) joined_action_rows_free(&(*rows_out)[k], x.changed[k].keys, targets);
    else joined_action_rows_keep_first(x.changed[k].keys, targets, &(*rows_out)[k]);
    tables_out->push_back(x.changed[k].table);
  }
  if (e) {
    rows_out->clear();
    tables_out->clear();
  }
  return e;
}

/*
 * Works out which records of one table a joined UPDATE or DELETE changes by writing the statement
 * anew as a SELECT and reading it to the end. joined_action_target picks the table and refuses
 * statements whose records could not be told apart; joined_action_rows then builds the text,
 * compiles it as a temporary item, copies each row's keys and values, and reduces them to one row
 * a record. The keys, sets and targets lists run in parallel with the SELECT's columns, so their
 * order must stay the same throughout.
 */
#include "recordsets/actions/joined_action_rows.h"

#include <algorithm>
#include <string>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/tables/table_list.h"
#include "fields/field_desc.h"
#include "fields/value_compare.h"
#include "language/compiler/compile_context.h"
#include "language/keywords/keywords.h"
#include "recordsets/cursors/query_cursor.h"
#include "sql/compiler/query_part.h"
#include "sql/statements/sql_text.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"

namespace {

constexpr int kMaxReadDepth = 256;

// A part that reads a table, and the name it is read under (its alias, or
// the table's own name).
struct Read {
  const QueryPart* leaf;
  std::string name;
};

// Collects the reads from left to right, so the first entry is the first table of the From list,
// which a DELETE relies on.
void reads_of(const QueryPart* p, const char* alias, std::vector<Read>* out, int depth) {
  if (!p || depth > kMaxReadDepth) return;
  if (part_reads_item(p)) {
    const char* own = p->item ? cat_item_name(p->item) : nullptr;
    out->push_back({p, alias ? alias : own ? own : ""});
    return;
  }
  // A named part over one operand is the alias of the read below it.
  const char* name = !p->right && !p->name.empty() ? p->name.bytes() : nullptr;
  // An alias passes down only through a part with one operand; below a join each side starts
  // without one.
  reads_of(p->left, p->right ? nullptr : name, out, depth + 1);
  reads_of(p->right, nullptr, out, depth + 1);
}

TableDesc* table_of(const QueryPart* leaf) {
  return cat_is_table_number(leaf->number) ? cat_find_table(part_catalogue(leaf), leaf->number) : nullptr;
}

bool table_holds(const TableDesc* table, const FieldDesc* field) {
  // A table may be a chain of descriptors, and a field belongs to it when any of them owns the
  // field.
  for (const TableDesc* t = table; t; t = t->next)
    if (field && field->owner == t) return true;
  return false;
}

// The table's name as the statement reads it.
std::string read_name(const std::vector<Read>& reads, const TableDesc* t) {
  for (const Read& r : reads)
    if (table_of(r.leaf) == t) return r.leaf->item && cat_item_name(r.leaf->item) ? cat_item_name(r.leaf->item) : r.name;
  return "";
}

// The value a SELECT column gave, as the target field's type: the same
// conversions a single table's UPDATE makes, anything else a null.
Err as_target_type(FieldDesc* column, RecordBuffer* row, FieldDesc* target, TypedValue* out) {
  TypedValue have;
  QB_TRY(field_get_value(column, row, &have));
  const FieldType got = field_value_type(column), type = field_value_type(target);
  value_init_text(out);
  if (got == type) return value_copy(type, out, &have);
  // A text or null value skips the conversion and ends as a null of the target's type.
  if (!field_type_is_text_form(got) && !value_is_null(got, have)) {
    QB_TRY(value_copy(got, out, &have));
    if (value_convert(got, type, out)) return Err();
    // The copy still has its old type here, so it is released as that type before the null of the
    // new type is set.
    QB_TRY(value_release(got, out, Err()));
    value_init_text(out);
  }
  value_set_null(type, out);
  return Err();
}

// Each SET value is converted to its target field's type in the SELECT
// itself, as the UPDATE's own compile converts it for a single table.
Err select_text(QueryPart* root, const Read& target, const std::vector<FieldDesc*>& keys,
                const std::vector<FieldDesc*>& sets, const std::vector<FieldDesc*>& targets, std::string* text) {
  const TableDesc* view = root->fields;
  std::string s = "Select ";
  bool first = true;
  for (FieldDesc* key : keys) {
    if (!first) s += ", ";
    first = false;
    // The key is qualified by the name the table is read under, as in people.Name, because another
    // joined table may have a column of the same name.
    sql_text_quote_name(&s, (target.name + "." + field_name(key)).c_str(), kModeStored);
  }
  for (size_t i = 0; i < sets.size(); ++i) {
    // The comma is written without a check, which counts on at least one key column standing
    // before the SET values.
    s += ", ";
    const char* type = type_keyword_name(field_value_type(targets[i]));
    if (type && *type) s += std::string(type) + " (";
    QB_TRY(sql_text_condition(sets[i]->code, view, kModeStored, &s));
    if (type && *type) s += ")";
  }
  s += " From ";
  QB_TRY(sql_text_tables(root->left, view, kModeStored, &s));
  if (root->condition) {
    s += " Where ";
    QB_TRY(sql_text_condition(root->condition, view, kModeStored, &s));
  }
  *text = std::move(s);
  return Err();
}

// The first key field that differs decides; with no keys at all, every two rows compare equal.
int compare_keys(const std::vector<FieldDesc*>& keys, const std::vector<TypedValue>& a,
                 const std::vector<TypedValue>& b) {
  for (size_t i = 0; i < keys.size(); ++i)
    if (const int c = value_compare(field_value_type(keys[i]), field_territory(keys[i]), a[i], b[i])) return c;
  return 0;
}

// The values carry no type of their own here, so keys and targets must be the lists the row was
// filled from. Clearing the vectors makes a second call on the same row harmless.
void free_row(JoinedActionRow& row, const std::vector<FieldDesc*>& keys, const std::vector<FieldDesc*>& targets) {
  for (size_t i = 0; i < row.key.size(); ++i) value_release(field_value_type(keys[i]), &row.key[i], Err()).ignore();
  for (size_t i = 0; i < row.values.size(); ++i)
    value_release(field_value_type(targets[i]), &row.values[i], Err()).ignore();
  row.key.clear();
  row.values.clear();
}

}  // namespace

// A single table under an alias counts as a join too, since the alias is a part standing over the
// read.
bool joined_action_over_join(const QueryPart* root) {
  return root && root->left && !part_reads_item(root->left);
}

Err joined_action_target(const QueryPart* root, int32_t kind, TableDesc** target_out) {
  *target_out = nullptr;
  std::vector<Read> reads;
  reads_of(root->left, nullptr, &reads, 0);
  TableDesc* target = nullptr;
  if (kind == 4) {
    for (FieldDesc* f = root->fields ? root->fields->fields : nullptr; f; f = f->next) {
      FieldDesc* base = field_base_field(f);
      TableDesc* owner = nullptr;
      for (const Read& r : reads)
        if (TableDesc* t = table_of(r.leaf); t && table_holds(t, base)) owner = t;
      // A field that no directly read table holds, such as one of a stored query, does not choose
      // the target.
      if (!owner) continue;
      if (target && owner != target) return err_make(1, "ErJoinSets", read_name(reads, target).c_str(), read_name(reads, owner).c_str());
      target = owner;
    }
  } else {
    for (const Read& r : reads)
      if ((target = table_of(r.leaf)) != nullptr) break;
  }
  if (!target) return err_make(0, "ErNonUpdatable");
  int read = 0;
  // Two reads of the target, as in a self-join under two aliases, are refused because a row's key
  // would not tell which of them is meant.
  for (const Read& r : reads) read += table_of(r.leaf) == target;
  if (read > 1) return err_make(1, "ErJoinTwice", read_name(reads, target).c_str());
  FieldDesc* first = field_first(target);
  if (!first || !(first->flags & kFieldKey)) return err_make(1, "ErJoinNoKey", read_name(reads, target).c_str());
  *target_out = target;
  return Err();
}

// A record that several rows of the join pass is changed once, by the first
// of them; the rest go.  The rows end in key order.
void joined_action_rows_keep_first(const std::vector<FieldDesc*>& keys, const std::vector<FieldDesc*>& targets,
                            std::vector<JoinedActionRow>* rows) {
  // The sort must be stable: rows with equal keys stay in the order the join gave them, so the
  // first of each group is the one to keep.
  std::stable_sort(rows->begin(), rows->end(), [&](const JoinedActionRow& a, const JoinedActionRow& b) {
    return compare_keys(keys, a.key, b.key) < 0;
  });
  size_t kept = 0;
  for (size_t i = 0; i < rows->size(); ++i) {
    // Rows before kept are final. With keys 2, 1, 2 the sorted order is 1, 2, 2; the third row
    // equals the last one kept, is freed, and kept ends at 2.
    if (kept > 0 && compare_keys(keys, (*rows)[kept - 1].key, (*rows)[i].key) == 0) {
      free_row((*rows)[i], keys, targets);
      continue;
    }
    // The check avoids moving a row onto itself while no duplicate has been met yet.
    if (kept != i) (*rows)[kept] = std::move((*rows)[i]);
    ++kept;
  }
  rows->resize(kept);
}

void joined_action_rows_free(std::vector<JoinedActionRow>* rows, const std::vector<FieldDesc*>& keys,
                             const std::vector<FieldDesc*>& targets) {
  for (JoinedActionRow& row : *rows) free_row(row, keys, targets);
  rows->clear();
}

// Appends to rows_out and, on any error, frees and empties it, so the caller owns rows only after
// success.
Err joined_action_rows(QueryPart* root, TableDesc* target, const std::vector<FieldDesc*>& keys,
                       const std::vector<FieldDesc*>& sets, const std::vector<FieldDesc*>& targets,
                       std::vector<JoinedActionRow>* rows_out) {
  std::vector<Read> reads;
  reads_of(root->left, nullptr, &reads, 0);
  const Read* read = nullptr;
  for (const Read& r : reads)
    if (table_of(r.leaf) == target) read = &r;
  if (!read) return err_make(0, "ErNonUpdatable");
  std::string text;
  QB_TRY(select_text(root, *read, keys, sets, targets, &text));
  CatalogueItem* item = nullptr;
  QB_TRY(cat_create_temp_item(part_catalogue(read->leaf), nullptr, &item));
  Err e = cat_query_set_sql(item, kModeStored, text);
  CompiledView* view = nullptr;
  if (!e) e = cat_query_open(item, &view);
  // No cursor exists yet, so the temporary item is all there is to give up.
  if (e) return cat_query_discard(item, e);
  // Read in full before anything changes: the rows are the statement's
  // choice, which its own changes must not move.
  RecordCursor* c = nullptr;
  e = recordset_open_reader(view->view, nullptr, nullptr, &c);
  std::vector<FieldDesc*> columns;
  for (TableDesc* node = view->view; node; node = node->next)
    for (FieldDesc* f = node->fields; f; f = f->next) columns.push_back(f);
  // Columns are matched by position, keys first and SET values after, so a differing count would
  // pair values with the wrong fields.
  if (!e && columns.size() != keys.size() + sets.size()) e = err_make(0, "ErNonUpdatable");
  for (int32_t request = kMoveFirst; !e; request = kMoveNext) {
    int32_t position = request;
    e = cursor_locate(c, &position, nullptr, nullptr);
    if (e || position < 0) break;
    RecordBuffer* b = cursor_record_buffer(c);
    JoinedActionRow row;
    row.key = std::vector<TypedValue>(keys.size());
    row.values = std::vector<TypedValue>(sets.size());
    // Every value is initialised before the first conversion, so that a row which fails half way
    // can still be freed whole.
    for (TypedValue& v : row.key) value_init_text(&v);
    for (TypedValue& v : row.values) value_init_text(&v);
    for (size_t i = 0; !e && i < keys.size(); ++i) e = as_target_type(columns[i], b, keys[i], &row.key[i]);
    for (size_t i = 0; !e && i < sets.size(); ++i)
      e = as_target_type(columns[keys.size() + i], b, targets[i], &row.values[i]);
    // The row is added even when a conversion failed, because the clean-up at the end frees only
    // what the list holds.
    rows_out->push_back(std::move(row));
  }
  // The cursor reads through the compiled item and so is closed first; both calls carry an earlier
  // error along.
  if (c) e = cursor_close(c, e);
  e = cat_query_release(item, e);
  if (!e) joined_action_rows_keep_first(keys, targets, rows_out);
  if (e) joined_action_rows_free(rows_out, keys, targets);
  return e;
}

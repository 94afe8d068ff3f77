#include "recordsets/result_upkeep.h"

#include <memory>
#include <vector>

#include "recordsets/query_runs.h"
#include "recordsets/result_builder.h"
#include "catalogue/database_catalogue.h"
#include "storage/tree.h"

namespace {

using result_build::order_compare;
using result_build::SortKey;

// A run the notice before a write found patchable, with what it needs of
// the old record.
struct Pending {
  DatabaseCatalogue* catalogue = nullptr;
  const RecordCursor* writer = nullptr;
  uint32_t table = 0;
  int kind = 0;  // the notice before: kHookBefore (a change) or kHookDelete
  std::weak_ptr<QueryRun> run;
  QueryPart* root = nullptr;
  std::vector<size_t> key;      // the key fields, as indices of the run's table
  std::vector<FieldType> types;
  std::unique_ptr<TypedValue[]> old_key;  // owned copies
  Pending() = default;
  Pending(Pending&&) = default;
  Pending& operator=(Pending&&) = default;
  ~Pending() {
    for (size_t i = 0; old_key && i < types.size(); ++i) value_release(types[i], &old_key[i], Err()).ignore();
  }
};

// One write's pending runs: made by the notice before it, used by the
// notice right after it, and forgotten by any other write's.
thread_local std::vector<Pending> t_pending;

constexpr uint32_t kNotPlain = kPartDistinct | kPartDistinctRow | kPartGrouping | kPartAggregateList | kPartReverse;

// Whether a stored query read in its own order (an access path of the
// table below it) reads that table and nothing else: its rows are then the
// table's records, read in the table's key order as any table's are.
bool plain_path(const QueryPart* leaf) {
  const QueryPart* own = leaf->item && leaf->item->compiled ? leaf->item->compiled->root : nullptr;
  if (!own || own->condition || (own->flags & kNotPlain) || !own->left) return false;
  return part_reads_item(own->left) && cat_is_table_number(own->left->number);
}

// The one table the query reads through filters only (directly, or
// through a stored query read in its own order), and the chains of
// conditions on the way; null when the query is any other.
const QueryPart* plain_leaf(const QueryPart* root, std::vector<CodeBlock*>* conditions) {
  if (!root->fields || (root->parameters && root->parameters->fields) || (root->flags & kNotPlain)) return nullptr;
  if (root->condition) conditions->push_back(root->condition);
  const QueryPart* p = root->left;
  for (int steps = 0; p && steps < 10000; ++steps, p = p->left) {
    if (part_reads_item(p)) return cat_is_table_number(p->number) || plain_path(p) ? p : nullptr;
    if (p->right || (p->flags & kNotPlain) || (p->parameters && p->parameters->fields)) return nullptr;
    if (p->condition) conditions->push_back(p->condition);
  }
  return nullptr;
}

// The index among `fields` of the field `f` shows, or -1.
int32_t field_index(const std::vector<FieldDesc*>& fields, const FieldDesc* f) {
  for (int steps = 0; f && steps < 64; ++steps) {
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i] == f) return static_cast<int32_t>(i);
    if (field_kind(f) != kKindPlain) return -1;
    f = f->source;
  }
  return -1;
}

// How the run's rows are ordered: the query's ordering, then the table's
// key order (the order the table was read in before sorting).
bool row_order(const QueryPart* root, const ReadTable& read, std::vector<SortKey>* keys) {
  for (const TableDesc* node = root->ordering; node; node = node->next)
    for (FieldDesc* f = node->fields; f; f = f->next) {
      const int32_t i = field_index(read.fields, f);
      if (i < 0) return false;
      SortKey k;
      k.field = i;
      k.type = read.types[static_cast<size_t>(i)];
      k.collation = field_territory(read.fields[static_cast<size_t>(i)]);
      k.descending = (f->flags & kFieldDescending) != 0;
      keys->push_back(k);
    }
  for (size_t i = 0; i < read.fields.size(); ++i) {
    if (!(read.fields[i]->flags & kFieldKey)) continue;
    SortKey k;
    k.field = static_cast<int32_t>(i);
    k.type = read.types[i];
    k.collation = field_territory(read.fields[i]);
    k.descending = (read.fields[i]->flags & kFieldDescending) != 0;
    keys->push_back(k);
  }
  return true;
}

// A run the write may patch: complete, current, in memory, read by
// nobody, over the written table alone with every column its own.
bool patchable(const QueryRun& run, const QueryPart* root, const RecordCursor* writer) {
  if (!run.complete || !(run.flags & kAccessComplete) || run.filler || run.kept || run.stored || !run.rows) return false;
  if (run.readers != 0 || run.rows.use_count() != 1 || !query_run_is_current(run)) return false;
  const ResultRows& rows = *run.rows;
  if (rows.tables.size() != 1 || rows.tables[0]->table != writer->table) return false;
  std::vector<CodeBlock*> conditions;
  const QueryPart* leaf = plain_leaf(root, &conditions);
  if (!leaf || rows.tables[0]->part != leaf) return false;
  std::vector<SortKey> keys;
  return row_order(root, *rows.tables[0], &keys);
}

Err note_before(DatabaseCatalogue* catalogue, uint32_t table, RecordCursor* writer, int kind) {
  RecordBuffer* b = cursor_record_buffer(writer);
  for (CatalogueItem* item = catalogue->items; item; item = item->next) {
    QueryPart* root = item->compiled ? item->compiled->root : nullptr;
    if (!root || !root->runs) continue;
    for (const std::shared_ptr<QueryRun>& run : root->runs->runs) {
      if (!patchable(*run, root, writer)) continue;
      const ReadTable& read = *run->rows->tables[0];
      Pending p;
      p.catalogue = catalogue;
      p.writer = writer;
      p.table = table;
      p.kind = kind;
      p.run = run;
      p.root = root;
      for (size_t i = 0; i < read.fields.size(); ++i)
        if (read.fields[i]->flags & kFieldKey) p.key.push_back(i);
      if (p.key.empty()) continue;  // rows without a key cannot be told apart
      p.old_key = std::make_unique<TypedValue[]>(p.key.size());
      for (size_t k = 0; k < p.key.size(); ++k) value_init_text(&p.old_key[k]);
      for (size_t k = 0; k < p.key.size(); ++k) {
        p.types.push_back(read.types[p.key[k]]);
        TypedValue have;
        QB_TRY(field_get_value_ex(read.fields[p.key[k]], b, 1, &have));
        QB_TRY(value_copy(p.types[k], &p.old_key[k], &have));
      }
      t_pending.push_back(std::move(p));
    }
  }
  return Err();
}

// Patches one run for the write just made; false when it cannot (the run
// is then left to its stamps).
bool patch(const Pending& p, RecordCursor* writer, bool deleted) {
  std::shared_ptr<QueryRun> run = p.run.lock();
  if (!run || run->readers != 0 || run->rows.use_count() != 1) return false;
  auto& rows = const_cast<ResultRows&>(*run->rows);
  ReadTable& read = *rows.tables[0];
  // The old record's row.
  size_t found = rows.rows.size();
  for (size_t r = 0; r < rows.rows.size() && found == rows.rows.size(); ++r) {
    const int32_t record = rows.rows[r][0];
    if (record < 0) continue;
    bool same = true;
    for (size_t k = 0; k < p.key.size() && same; ++k) {
      SortKey key;
      key.type = p.types[k];
      key.collation = field_territory(read.fields[p.key[k]]);
      same = order_compare(key, &read.records[static_cast<size_t>(record)][p.key[k]], &p.old_key[k]) == 0;
    }
    if (same) found = r;
  }
  // The changed record, when it still passes every condition.
  std::unique_ptr<TypedValue[]> values;
  if (!deleted) {
    std::vector<CodeBlock*> conditions;
    if (!plain_leaf(p.root, &conditions)) return false;
    RecordBuffer* b = cursor_record_buffer(writer);
    int pass = 1;
    for (CodeBlock* chain : conditions) {
      // A condition that cannot be decided leaves the run to be filled anew.
      if (Err e = expr_evaluate_as_type(chain, b, 0, &pass)) {
        e.ignore();
        return false;
      }
      if (!pass) break;
    }
    if (pass) {
      values = std::make_unique<TypedValue[]>(read.types.size());
      for (size_t i = 0; i < read.types.size(); ++i) value_init_text(&values[i]);
      Err e;
      for (size_t i = 0; !e && i < read.types.size(); ++i) {
        TypedValue have;
        e = field_get_value(read.fields[i], b, &have);
        if (!e) e = value_copy(read.types[i], &values[i], &have);
      }
      if (e) {
        for (size_t i = 0; i < read.types.size(); ++i) value_release(read.types[i], &values[i], Err()).ignore();
        e.ignore();
        return false;
      }
    }
  }
  std::vector<SortKey> keys;
  if (!row_order(p.root, read, &keys)) {
    if (values)
      for (size_t i = 0; i < read.types.size(); ++i) value_release(read.types[i], &values[i], Err()).ignore();
    return false;
  }
  // The old row goes (its record stays with the run, read by no row).
  if (found < rows.rows.size()) rows.rows.erase(rows.rows.begin() + static_cast<long>(found));
  if (values) {
    const TypedValue* added = values.get();
    size_t at = rows.rows.size();
    for (size_t r = 0; r < rows.rows.size() && at == rows.rows.size(); ++r) {
      const int32_t record = rows.rows[r][0];
      if (record < 0) continue;
      const TypedValue* there = read.records[static_cast<size_t>(record)].get();
      for (const SortKey& k : keys) {
        const int c = order_compare(k, &added[k.field], &there[k.field]);
        if (c < 0) at = r;
        if (c) break;
      }
    }
    rows.rows.insert(rows.rows.begin() + static_cast<long>(at),
                     std::vector<int32_t>{static_cast<int32_t>(read.records.size())});
    read.records.push_back(std::move(values));
  }
  for (auto& stamp : run->stamps) result_stamp_renew(&stamp);
  for (auto& stamp : rows.stamps) result_stamp_renew(&stamp);
  return true;
}

}  // namespace

Err result_upkeep_notice(DatabaseCatalogue* catalogue, uint32_t table, void* writing_cursor, int kind, int filter) {
  auto* writer = static_cast<RecordCursor*>(writing_cursor);
  if (!catalogue || !writer || !writer->table || writer->part) return Err();
  if (filter == 0 && (kind == kHookBefore || kind == kHookDelete)) {
    t_pending.clear();
    return note_before(catalogue, table, writer, kind);
  }
  if (filter != 1) return Err();
  const int before = kind == kHookReplace ? kHookBefore : kind;
  std::vector<Pending> pending = std::move(t_pending);
  t_pending.clear();
  for (const Pending& p : pending)
    if (p.catalogue == catalogue && p.writer == writer && p.table == table && p.kind == before)
      patch(p, writer, kind == kHookDelete);
  return Err();
}

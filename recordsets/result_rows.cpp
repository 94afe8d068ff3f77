#include "recordsets/result_rows.h"

#include "recordsets/result_builder.h"

ReadTable::~ReadTable() {
  for (auto& record : records)
    for (size_t i = 0; i < types.size(); ++i) value_release(types[i], &record[i], Err()).ignore();
}

namespace result_build {

// The rows of a part.  `pending` are conditions of parts above that read
// this part's one table alone: they are run as each record is read.
Err Builder::rows_of(const QueryPart* p, std::vector<CodeBlock*> pending, std::vector<Row>* rows) {
  if (!p) return not_built("An empty query");
  if (part_reads_item(p)) return read_table(index_of(p), pending, rows, p);
  if (p->flags & kPartGrouping) {
    QB_TRY(group(p, rows));
    for (const CodeBlock* chain : pending) QB_TRY(filter(chain, rows));
    return Err();
  }
  if (p->right) return join(p, pending, rows);
  // A query read as a table below the root (a derived table): its rows,
  // its own conditions (a HAVING over its groups among them), then its
  // DISTINCT over its own result list.  Its groups come from the grouping
  // part below it; conditions from above never reach into it.
  if (p->flags & (kDistinctFlags | kPartAggregateList)) {
    QB_TRY(rows_of(p->left, {}, rows));
    if (p->condition) QB_TRY(filter(p->condition, rows));
    if (p->flags & kDistinctFlags) QB_TRY(distinct_over(p->fields, rows));
    for (const CodeBlock* chain : pending) QB_TRY(filter(chain, rows));
    return Err();
  }
  // A filter, an alias, a select or a temporary ordering: its conditions,
  // then the part below.
  if (one_table(p)) {
    if (p->condition) pending.push_back(p->condition);
    return rows_of(p->left, std::move(pending), rows);
  }
  QB_TRY(rows_of(p->left, std::move(pending), rows));
  return p->condition ? filter(p->condition, rows) : Err();
}

// Works out the root's computed fields for every row into a table of
// their own.
Err Builder::compute(int32_t index, std::vector<Row>* rows) {
  ReadTable& computed = *out->tables[static_cast<size_t>(index)];
  for (Row& row : *rows) {
    auto values = std::make_unique<TypedValue[]>(computed.fields.size());
    for (size_t i = 0; i < computed.fields.size(); ++i) value_init_text(&values[i]);
    Err e;
    for (size_t i = 0; !e && i < computed.fields.size(); ++i)
      e = field_value(computed.fields[i], row, computed.types[i], &values[i], true);
    if (e) {
      for (size_t i = 0; i < computed.fields.size(); ++i) value_release(computed.types[i], &values[i], Err()).ignore();
      return e;
    }
    row[static_cast<size_t>(index)] = static_cast<int32_t>(computed.records.size());
    computed.records.push_back(std::move(values));
  }
  return Err();
}

int order_compare(const SortKey& key, const TypedValue* a, const TypedValue* b) {
  const bool na = !a || value_is_null(key.type, *a), nb = !b || value_is_null(key.type, *b);
  if (na || nb) {
    if (na == nb) return 0;
    return (key.descending ? na : nb) ? -1 : 1;
  }
  const int c = value_compare(key.type, key.collation, *a, *b);
  return key.descending ? (c > 0 ? -1 : c < 0 ? 1 : 0) : (c > 0 ? 1 : c < 0 ? -1 : 0);
}

int Builder::compare_columns(const Row& a, const Row& b) const {
  for (const auto& [t, i] : out->columns) {
    const ReadTable& read = *out->tables[static_cast<size_t>(t)];
    SortKey key;
    key.type = read.types[static_cast<size_t>(i)];
    key.collation = field_territory(read.fields[static_cast<size_t>(i)]);
    if (const int c = order_compare(key, value_at(a, t, i), value_at(b, t, i))) return c;
  }
  return 0;
}

// Keeps the first of every run of rows equal in all the view's columns.
void Builder::distinct(std::vector<Row>* rows) const {
  std::vector<size_t> order(rows->size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return compare_columns((*rows)[a], (*rows)[b]) < 0; });
  std::vector<char> repeated(rows->size(), 0);
  for (size_t k = 1; k < order.size(); ++k)
    if (compare_columns((*rows)[order[k - 1]], (*rows)[order[k]]) == 0) repeated[order[k]] = 1;
  std::vector<Row> kept;
  for (size_t i = 0; i < rows->size(); ++i)
    if (!repeated[i]) kept.push_back(std::move((*rows)[i]));
  *rows = std::move(kept);
}

// The values of a derived table's result list over each row, compared as
// the root's DISTINCT compares its columns; the first of equal rows stays.
Err Builder::distinct_over(const TableDesc* list, std::vector<Row>* rows) {
  std::vector<FieldDesc*> fields;
  std::vector<SortKey> keys;
  for (const TableDesc* node = list; node; node = node->next)
    for (FieldDesc* f = node->fields; f; f = f->next) {
      SortKey k;
      k.type = field_value_type(f);
      k.collation = field_territory(f);
      fields.push_back(f);
      keys.push_back(k);
    }
  const size_t width = fields.size();
  std::vector<TypedValue> values(rows->size() * width);
  for (TypedValue& v : values) value_init_text(&v);
  const auto release = [&](Err e) {
    for (size_t r = 0; r < rows->size(); ++r)
      for (size_t i = 0; i < width; ++i) e = value_release(keys[i].type, &values[r * width + i], e);
    return e;
  };
  for (size_t r = 0; r < rows->size(); ++r)
    for (size_t i = 0; i < width; ++i)
      if (Err e = field_value(fields[i], (*rows)[r], keys[i].type, &values[r * width + i])) return release(e);
  const auto compare = [&](size_t a, size_t b) {
    for (size_t i = 0; i < width; ++i)
      if (const int c = order_compare(keys[i], &values[a * width + i], &values[b * width + i])) return c;
    return 0;
  };
  std::vector<size_t> order(rows->size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return compare(a, b) < 0; });
  std::vector<char> repeated(rows->size(), 0);
  for (size_t k = 1; k < order.size(); ++k)
    if (compare(order[k - 1], order[k]) == 0) repeated[order[k]] = 1;
  Err e = release(Err());
  std::vector<Row> kept;
  for (size_t i = 0; i < rows->size(); ++i)
    if (!repeated[i]) kept.push_back(std::move((*rows)[i]));
  *rows = std::move(kept);
  return e;
}

bool Builder::ordering_keys(const TableDesc* ordering, std::vector<SortKey>* keys,
                            std::vector<FieldDesc*>* worked) const {
  keys->clear();
  if (worked) worked->clear();
  for (const TableDesc* node = ordering; node; node = node->next)
    for (FieldDesc* f = node->fields; f; f = f->next) {
      SortKey k;
      if (!locate(f, &k.table, &k.field) && !summary_named(f, &k.table, &k.field) &&
          !shown_above(f, &k.table, &k.field)) {
        if (!worked || !worked_field(f)) return false;
        // Compared as the in-memory sort compares its worked-out table.
        k.table = kWorkedKey;
        k.field = static_cast<int32_t>(worked->size());
        k.type = field_value_type(f);
        k.collation = field_territory(f);
        k.descending = (f->flags & kFieldDescending) != 0;
        worked->push_back(f);
        keys->push_back(k);
        continue;
      }
      const ReadTable& read = *out->tables[static_cast<size_t>(k.table)];
      k.type = read.types[static_cast<size_t>(k.field)];
      k.collation = field_territory(read.fields[static_cast<size_t>(k.field)]);
      k.descending = (f->flags & kFieldDescending) != 0;
      // Above a grouping a group key's field is read from its group.
      const auto alias = key_alias.find({k.table, k.field});
      if (alias != key_alias.end()) std::tie(k.table, k.field) = alias->second;
      keys->push_back(k);
    }
  return true;
}

Err Builder::sort(const TableDesc* ordering, std::vector<Row>* rows) {
  // Ordering fields that show no field of the rows and name no summary of
  // the grouping are worked out first into a table of their own.
  auto worked = std::make_unique<ReadTable>();
  for (const TableDesc* node = ordering; node; node = node->next)
    for (FieldDesc* f = node->fields; f; f = f->next) {
      int32_t t = 0, i = 0;
      if (locate(f, &t, &i) || summary_named(f, &t, &i)) continue;
      if (!worked_field(f)) return not_built("Ordering by a field neither shown nor worked out");
      worked->fields.push_back(f);
      worked->shown.push_back(f);
      worked->types.push_back(field_value_type(f));
    }
  if (!worked->fields.empty()) {
    out->tables.push_back(std::move(worked));
    const auto index = static_cast<int32_t>(out->tables.size() - 1);
    for (Row& row : *rows) row.resize(out->tables.size(), -1);
    QB_TRY(compute(index, rows));
  }
  std::vector<SortKey> keys;
  if (!ordering_keys(ordering, &keys)) return not_built("Ordering by a field worked out by the query");
  std::stable_sort(rows->begin(), rows->end(), [&](const Row& a, const Row& b) {
    for (const SortKey& k : keys)
      if (const int c = order_compare(k, value_at(a, k.table, k.field), value_at(b, k.table, k.field))) return c < 0;
    return false;
  });
  return Err();
}

}  // namespace result_build

using namespace result_build;

Err result_rows_build(QueryPart* root, RecordBuffer* parameters, ResultRows* out) {
  if (!root || !root->fields) return not_built("A query without a result");
  Builder b;
  b.out = out;
  b.root = root;
  b.parameters = parameters;
  out->view = root->fields;
  QB_TRY(b.collect(root->left));
  b.bare.assign(out->tables.size(), 1);
  b.note_reads(root->left);
  b.note_key_aliases();
  for (const auto& read : out->tables)
    if (read->table) b.to_read += std::max(tabledesc_record_count(read->table), 0);
  // The root's fields that show no field of the tables are worked out.
  auto computed = std::make_unique<ReadTable>();
  for (TableDesc* node = root->fields; node; node = node->next)
    for (FieldDesc* f = node->fields; f; f = f->next) {
      int32_t t = 0, i = 0;
      if (b.locate(f, &t, &i)) continue;
      if (!worked_field(f)) return not_built("A result field that is neither shown nor worked out");
      computed->fields.push_back(f);
      computed->shown.push_back(f);
      computed->types.push_back(field_value_type(f));
    }
  const int32_t computed_index = computed->fields.empty() ? -1 : static_cast<int32_t>(out->tables.size());
  if (computed_index >= 0) out->tables.push_back(std::move(computed));
  for (TableDesc* node = root->fields; node; node = node->next)
    for (FieldDesc* f = node->fields; f; f = f->next) {
      int32_t t = 0, i = 0;
      b.locate(f, &t, &i);
      // Above a grouping a group key's field shows the group's value.
      const auto alias = b.key_alias.find({t, i});
      if (alias != b.key_alias.end()) std::tie(t, i) = alias->second;
      out->columns.emplace_back(t, i);
    }
  std::vector<CodeBlock*> pending;
  const bool direct = root->condition && b.one_table(root->left);
  if (direct) pending.push_back(root->condition);
  QB_TRY(b.rows_of(root->left, pending, &out->rows));
  if (root->condition && !direct) QB_TRY(b.filter(root->condition, &out->rows));
  if (computed_index >= 0) QB_TRY(b.compute(computed_index, &out->rows));
  if (root->flags & kDistinctFlags) b.distinct(&out->rows);
  if (root->ordering) QB_TRY(b.sort(root->ordering, &out->rows));
  // What the files are now: reading changes no block, so this is what the
  // rows were read from.
  for (auto& stamp : out->stamps) result_stamp_renew(&stamp);
  QB_TRY(request_escape_poll(100));
  return request_escape_poll(101);
}

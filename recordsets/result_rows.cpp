#include "recordsets/result_rows.h"

#include <algorithm>

#include "catalogue/catalogue_item.h"
#include "catalogue/catalogue_numbers.h"
#include "catalogue/table_list.h"
#include "fields/value_compare.h"
#include "language/code_block.h"
#include "language/vm_entries.h"
#include "sql/query_part.h"
#include "sql/query_plan.h"
#include "storage/cursor_states.h"
#include "storage/field_values.h"
#include "storage/record_cursor.h"

ReadTable::~ReadTable() {
  for (auto& record : records)
    for (size_t i = 0; i < types.size(); ++i) value_release(types[i], &record[i], Err()).ignore();
}

namespace {

using Row = std::vector<int32_t>;

Err not_built(const char* what) { return err_make(1, "ErNotImp", what); }

// The table a part that reads an item reads: the item itself, or the table
// below an ordering of the catalogue.
Err table_read_by(const QueryPart* p, TableDesc** table_out) {
  const QueryPart* leaf = p;
  if (!cat_is_table_number(leaf->number)) {
    const QueryPart* root = p->item && p->item->compiled ? p->item->compiled->root : nullptr;
    if (!(p->flags & kPartConditionsPlaced) || !root) return not_built("Queries read as tables");
    leaf = root->left;
    while (leaf && !part_reads_item(leaf)) leaf = leaf->left;
    if (!leaf || !cat_is_table_number(leaf->number)) return not_built("Queries read as tables");
  }
  *table_out = cat_find_table(part_catalogue(leaf), leaf->number);
  return *table_out ? Err() : err_make(1, "ErNotImp", "A table the catalogue does not hold");
}

struct Builder {
  ResultRows* out;
  std::vector<std::pair<const QueryPart*, int32_t>> leaves;  // part -> table index

  int32_t index_of(const QueryPart* p) const {
    for (const auto& [part, index] : leaves)
      if (part == p) return index;
    return -1;
  }

  // Every part that reads an item gets a table; a table read twice cannot
  // tell its two records apart by field, which this slice does not do.
  Err collect(const QueryPart* p) {
    for (int steps = 0; p && steps < 10000; ++steps) {
      if (part_reads_item(p)) {
        TableDesc* t = nullptr;
        QB_TRY(table_read_by(p, &t));
        for (const auto& r : out->tables)
          if (r->table == t) return not_built("A table read twice by one query");
        auto read = std::make_unique<ReadTable>();
        read->table = t;
        for (TableDesc* node = t; node; node = node->next)
          for (FieldDesc* f = node->fields; f; f = f->next) {
            read->fields.push_back(f);
            read->types.push_back(field_value_type(f));
          }
        leaves.emplace_back(p, static_cast<int32_t>(out->tables.size()));
        out->tables.push_back(std::move(read));
        return Err();
      }
      if (p->right) QB_TRY(collect(p->right));
      p = p->left;
    }
    return Err();
  }

  int leaf_count(const QueryPart* p) const {
    if (!p) return 0;
    if (part_reads_item(p)) return 1;
    return leaf_count(p->left) + leaf_count(p->right);
  }

  // Where a field of the tree shows its value: a table and field index.
  bool locate(FieldDesc* f, int32_t* table_out, int32_t* field_out) const {
    FieldDesc* base = field_base_field(f);
    for (size_t t = 0; t < out->tables.size(); ++t) {
      const auto& fields = out->tables[t]->fields;
      for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i] == base) {
          *table_out = static_cast<int32_t>(t);
          *field_out = static_cast<int32_t>(i);
          return true;
        }
    }
    return false;
  }

  // Reads every record of a table, keeping those that pass the conditions.
  Err read_table(int32_t index, const std::vector<CodeBlock*>& conditions, std::vector<Row>* rows) {
    ReadTable& read = *out->tables[static_cast<size_t>(index)];
    RecordCursor* c = nullptr;
    QB_TRY(cursor_open_on_table(read.table, nullptr, kLockNone, kCursorKindTable, &c));
    Err e;
    RecordBuffer* b = cursor_record_buffer(c);
    for (int32_t request = kMoveFirst;; request = kMoveNext) {
      int32_t position = request;
      e = cursor_locate(c, &position, nullptr, nullptr);
      if (e || position < 0) break;
      int pass = 1;
      for (CodeBlock* chain : conditions) {
        e = expr_evaluate_as_type(chain, b, 0, &pass);
        if (e || !pass) break;
      }
      if (e) break;
      if (!pass) continue;
      auto values = std::make_unique<TypedValue[]>(read.fields.size());
      for (size_t i = 0; !e && i < read.fields.size(); ++i) {
        TypedValue shown;
        e = field_get_value_ex(read.fields[i], b, 0, &shown);
        if (!e) e = value_copy(read.types[i], &values[i], &shown);
      }
      if (e) {
        for (size_t i = 0; i < read.fields.size(); ++i) value_release(read.types[i], &values[i], Err()).ignore();
        break;
      }
      Row row(out->tables.size(), -1);
      row[static_cast<size_t>(index)] = static_cast<int32_t>(read.records.size());
      read.records.push_back(std::move(values));
      rows->push_back(std::move(row));
    }
    return cursor_close(c, e);
  }

  const TypedValue* value_at(const Row& row, int32_t table, int32_t field) const {
    const int32_t record = row[static_cast<size_t>(table)];
    if (record < 0) return nullptr;
    return &out->tables[static_cast<size_t>(table)]->records[static_cast<size_t>(record)][field];
  }

  // One condition block over a row that spans tables: a simple comparison
  // compared here.
  Err compare_holds(const CodeBlock* block, const Row& row, bool* holds) {
    plan::SimpleCompare sc;
    if (!plan::read_simple_compare(block, &sc) || !sc.left || sc.op == kOpLike)
      return not_built("Conditions across joined tables other than simple comparisons");
    int32_t lt = 0, lf = 0;
    if (!locate(sc.left, &lt, &lf)) return not_built("A condition on a field worked out by the query");
    const FieldType type = out->tables[static_cast<size_t>(lt)]->types[static_cast<size_t>(lf)];
    const TypedValue* left = value_at(row, lt, lf);
    const TypedValue* right = nullptr;
    if (sc.right) {
      int32_t rt = 0, rf = 0;
      if (!locate(sc.right, &rt, &rf)) return not_built("A condition on a field worked out by the query");
      if (out->tables[static_cast<size_t>(rt)]->types[static_cast<size_t>(rf)] != type)
        return not_built("Comparing fields of different types across joined tables");
      right = value_at(row, rt, rf);
    } else {
      if (sc.value_type != type) return not_built("Comparing a field with a value of another type");
      right = &sc.value;
    }
    *holds = false;
    if (!left || !right || value_is_null(type, *left) || value_is_null(type, *right)) return Err();
    const int collation = static_cast<int>((sc.left->flags >> 16) & 0xFF);
    const int c = value_compare(type, collation, *left, *right);
    switch (sc.op) {
      case kOpLess: *holds = c < 0; break;
      case kOpLessEqual: *holds = c <= 0; break;
      case kOpEqual: *holds = c == 0; break;
      case kOpGreaterEqual: *holds = c >= 0; break;
      case kOpGreater: *holds = c > 0; break;
      default: return not_built("A comparison the record sets do not yet work out");
    }
    return Err();
  }

  Err filter(const CodeBlock* chain, std::vector<Row>* rows) {
    std::vector<Row> kept;
    for (Row& row : *rows) {
      bool holds = true;
      for (const CodeBlock* b = chain; b && holds; b = b->next) QB_TRY(compare_holds(b, row, &holds));
      if (holds) kept.push_back(std::move(row));
    }
    *rows = std::move(kept);
    return Err();
  }

  // The rows of a part.  `pending` are conditions of parts above that read
  // this part's one table alone: they are run as each record is read.
  Err rows_of(const QueryPart* p, std::vector<CodeBlock*> pending, std::vector<Row>* rows) {
    if (!p) return not_built("An empty query");
    if (part_reads_item(p)) return read_table(index_of(p), pending, rows);
    if (p->flags & (kPartDistinct | kPartDistinctRow | kPartGrouping | kPartGroupedResult | kPartAggregateList))
      return not_built("Grouped and distinct record sets");
    if (p->right) {
      const int32_t type = p->join_type;
      if (type != kJoinInner && type != kJoinLeftDrives && type != kJoinRightDrives)
        return not_built("Outer joins in record sets");
      std::vector<Row> left, right;
      QB_TRY(rows_of(p->left, {}, &left));
      QB_TRY(rows_of(p->right, {}, &right));
      for (const Row& l : left)
        for (const Row& r : right) {
          Row row = l;
          for (size_t i = 0; i < row.size(); ++i)
            if (r[i] >= 0) row[i] = r[i];
          bool holds = true;
          for (const CodeBlock* b = p->condition; b && holds; b = b->next) QB_TRY(compare_holds(b, row, &holds));
          for (const CodeBlock* chain : pending)
            for (const CodeBlock* b = chain; b && holds; b = b->next) QB_TRY(compare_holds(b, row, &holds));
          if (holds) rows->push_back(std::move(row));
        }
      return Err();
    }
    // A filter, an alias, a select or a temporary ordering: its conditions,
    // then the part below.
    if (leaf_count(p) == 1) {
      if (p->condition) pending.push_back(p->condition);
      return rows_of(p->left, std::move(pending), rows);
    }
    QB_TRY(rows_of(p->left, std::move(pending), rows));
    return p->condition ? filter(p->condition, rows) : Err();
  }

  Err sort(const TableDesc* ordering, std::vector<Row>* rows) {
    struct Key {
      int32_t table, field;
      FieldType type;
      int collation;
      bool descending;
    };
    std::vector<Key> keys;
    for (const TableDesc* node = ordering; node; node = node->next)
      for (FieldDesc* f = node->fields; f; f = f->next) {
        Key k{};
        if (!locate(f, &k.table, &k.field)) return not_built("Ordering by a field worked out by the query");
        FieldDesc* base = out->tables[static_cast<size_t>(k.table)]->fields[static_cast<size_t>(k.field)];
        k.type = out->tables[static_cast<size_t>(k.table)]->types[static_cast<size_t>(k.field)];
        k.collation = static_cast<int>((base->flags >> 16) & 0xFF);
        k.descending = (f->flags & kFieldDescending) != 0;
        keys.push_back(k);
      }
    std::stable_sort(rows->begin(), rows->end(), [&](const Row& a, const Row& b) {
      for (const Key& k : keys) {
        const TypedValue* va = value_at(a, k.table, k.field);
        const TypedValue* vb = value_at(b, k.table, k.field);
        if (!va || !vb) {
          if (va != vb) return (va != nullptr) != k.descending;  // no record sorts as a null: last
          continue;
        }
        const int c = value_compare(k.type, k.collation, *va, *vb);
        if (c) return k.descending ? c > 0 : c < 0;
      }
      return false;
    });
    return Err();
  }
};

}  // namespace

Err result_rows_build(QueryPart* root, ResultRows* out) {
  if (!root || !root->fields) return not_built("A query without a result");
  if (root->flags & (kPartGrouping | kPartGroupedResult | kPartAggregateList | kPartDistinct | kPartDistinctRow))
    return not_built("Grouped and distinct record sets");
  Builder b{out, {}};
  out->view = root->fields;
  QB_TRY(b.collect(root->left));
  for (TableDesc* node = root->fields; node; node = node->next)
    for (FieldDesc* f = node->fields; f; f = f->next) {
      int32_t t = 0, i = 0;
      if (!b.locate(f, &t, &i)) return not_built("Result fields worked out by the query");
      out->columns.emplace_back(t, i);
    }
  std::vector<CodeBlock*> pending;
  if (root->condition && b.leaf_count(root->left) == 1) pending.push_back(root->condition);
  QB_TRY(b.rows_of(root->left, pending, &out->rows));
  if (root->condition && b.leaf_count(root->left) != 1) QB_TRY(b.filter(root->condition, &out->rows));
  if (root->ordering) QB_TRY(b.sort(root->ordering, &out->rows));
  return Err();
}

const TypedValue* result_value(const ResultRows& rows, size_t row, size_t column, FieldType* type_out) {
  const auto [table, field] = rows.columns[column];
  const ReadTable& read = *rows.tables[static_cast<size_t>(table)];
  *type_out = read.types[static_cast<size_t>(field)];
  const int32_t record = rows.rows[row][static_cast<size_t>(table)];
  if (record < 0) return nullptr;
  return &read.records[static_cast<size_t>(record)][field];
}

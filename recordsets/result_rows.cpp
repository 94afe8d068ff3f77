#include "recordsets/result_rows.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <cstring>
#include <map>
#include <tuple>

#include "catalogue/catalogue_item.h"
#include "catalogue/catalogue_numbers.h"
#include "catalogue/table_list.h"
#include "fields/value_compare.h"
#include "language/code_block.h"
#include "language/code_query.h"
#include "language/vm_entries.h"
#include "sql/query_part.h"
#include "sql/query_plan.h"
#include "storage/cursor_states.h"
#include "storage/field_values.h"
#include "storage/file_drivers.h"
#include "storage/record_buffer.h"
#include "storage/record_cursor.h"
#include "storage/request_link.h"
#include "storage/tree_file.h"

ReadTable::~ReadTable() {
  for (auto& record : records)
    for (size_t i = 0; i < types.size(); ++i) value_release(types[i], &record[i], Err()).ignore();
}

namespace {

using Row = std::vector<int32_t>;

constexpr uint32_t kDistinctFlags = kPartDistinct | kPartDistinctRow;

Err not_built(const char* what) { return err_make(1, "ErNotImp", what); }

void word_copy(FieldType type, TypedValue* out, const TypedValue* v) {
  if (field_type_is_text_form(type))
    value_borrow(out, v);
  else
    std::memcpy(static_cast<void*>(out), static_cast<const void*>(v), sizeof(TypedValue));
}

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

struct Builder;

// The cursor the language reads a row through: every field it asks for is
// found among the tables of the rows.
struct EvalState : CursorDriverState {
  Builder* builder = nullptr;
  const Row* row = nullptr;
};

Err eval_field_value(RecordBuffer* b, FieldDesc* field, TypedValue* out);

const FileDriver& eval_driver() {
  static const FileDriver driver = [] {
    FileDriver d;
    d.field_value = eval_field_value;
    return d;
  }();
  return driver;
}

struct Builder {
  ResultRows* out = nullptr;
  QueryPart* root = nullptr;
  RecordBuffer* parameters = nullptr;
  int64_t to_read = 0, records_read = 0;  // records of the tables, for progress
  std::vector<std::pair<const QueryPart*, int32_t>> leaves;  // part -> table index
  RecordCursor* eval = nullptr;
  EvalState* eval_state = nullptr;

  TableDesc* eval_list = nullptr;

  ~Builder() {
    if (eval) cursor_close(eval, Err()).ignore();
    if (eval_list) fieldlist_free(eval_list, Err()).ignore();
  }

  int32_t index_of(const QueryPart* p) const {
    for (const auto& [part, index] : leaves)
      if (part == p) return index;
    return -1;
  }

  int32_t add_table(TableDesc* table, const TableDesc* list) {
    auto read = std::make_unique<ReadTable>();
    read->table = table;
    for (const TableDesc* node = list; node; node = node->next)
      for (FieldDesc* f = node->fields; f; f = f->next) {
        read->fields.push_back(f);
        read->types.push_back(field_value_type(f));
      }
    out->tables.push_back(std::move(read));
    return static_cast<int32_t>(out->tables.size() - 1);
  }

  // Every part that reads an item gets a table, and so does every grouping
  // part; a table read twice cannot tell its two records apart by field,
  // which is not done here.
  Err collect(const QueryPart* p) {
    for (int steps = 0; p && steps < 10000; ++steps) {
      if (part_reads_item(p)) {
        TableDesc* t = nullptr;
        QB_TRY(table_read_by(p, &t));
        for (const auto& r : out->tables)
          if (r->table == t) return not_built("A table read twice by one query");
        leaves.emplace_back(p, add_table(t, t));
        out->tables.back()->part = p;
        return Err();
      }
      if (p->flags & kPartGrouping) leaves.emplace_back(p, add_table(nullptr, p->fields));
      if (p->right) QB_TRY(collect(p->right));
      p = p->left;
    }
    return Err();
  }

  bool is_parameter(const FieldDesc* f) const {
    for (const TableDesc* node = root->parameters; node; node = node->next)
      for (const FieldDesc* p = node->fields; p; p = p->next)
        if (p == f || p == field_base_field(f)) return true;
    return false;
  }
  bool has_parameters() const { return root->parameters && root->parameters->fields; }

  // True when the part's rows come from one table read directly: its
  // conditions can then be run over that table's records as they are read.
  bool one_table(const QueryPart* p) const { return !has_parameters() && leaf_count(p) == 1; }
  int leaf_count(const QueryPart* p) const {
    if (!p) return 0;
    if (part_reads_item(p)) return 1;
    if (p->flags & kPartGrouping) return 2;  // a barrier: its rows are worked out
    return leaf_count(p->left) + leaf_count(p->right);
  }

  // Where a field shows its value: the first field of its source chain that
  // a table of the rows holds.
  bool locate(const FieldDesc* f, int32_t* table_out, int32_t* field_out) const {
    for (int steps = 0; f && steps < 64; ++steps) {
      for (size_t t = 0; t < out->tables.size(); ++t) {
        const auto& fields = out->tables[t]->fields;
        for (size_t i = 0; i < fields.size(); ++i)
          if (fields[i] == f) {
            *table_out = static_cast<int32_t>(t);
            *field_out = static_cast<int32_t>(i);
            return true;
          }
      }
      const int kind = field_kind(f);
      if (kind != kKindPlain && kind != kKindGroup) return false;
      f = f->source;
    }
    return false;
  }

  // A field of a table read below a grouping that is one of its group
  // keys: above the grouping its value is the group's.
  std::map<std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>> key_alias;

  void note_key_aliases() {
    for (const auto& [part, index] : leaves) {
      if (!(part->flags & kPartGrouping)) continue;
      const ReadTable& groups = *out->tables[static_cast<size_t>(index)];
      for (size_t i = 0; i < groups.fields.size(); ++i) {
        const FieldDesc* f = groups.fields[i];
        int32_t t = 0, k = 0;
        if (field_kind(f) == kKindGroup && f->source && locate(f->source, &t, &k) && t != index)
          key_alias.emplace(std::make_pair(t, k), std::make_pair(index, static_cast<int32_t>(i)));
      }
    }
  }

  const TypedValue* value_at(const Row& row, int32_t table, int32_t field) const {
    int32_t record = row[static_cast<size_t>(table)];
    if (record < 0 && !key_alias.empty()) {
      const auto alias = key_alias.find({table, field});
      if (alias == key_alias.end()) return nullptr;
      table = alias->second.first;
      field = alias->second.second;
      record = row[static_cast<size_t>(table)];
    }
    if (record < 0) return nullptr;
    return &out->tables[static_cast<size_t>(table)]->records[static_cast<size_t>(record)][field];
  }

  // --- The language over a row ----------------------------------------------------

  // The language's cursor is over a list of no fields, so that the buffer
  // holds no slot and every field read comes to eval_field_value.
  Err open_eval() {
    if (eval) return Err();
    if (!eval_list) QB_TRY(fieldlist_new(&eval_list));
    QB_TRY(cursor_create(eval_list, kLockNone, &eval));
    auto state = std::make_unique<EvalState>();
    state->builder = this;
    eval_state = state.get();
    eval->driver = &eval_driver();
    eval->driver_state = std::move(state);
    return Err();
  }

  // Runs a chain of conditions over the row.
  Err run_conditions(const CodeBlock* chain, const Row& row, bool* holds) {
    QB_TRY(open_eval());
    eval_state->row = &row;
    int all = 0;
    Err e = expr_evaluate_as_type(const_cast<CodeBlock*>(chain), cursor_record_buffer(eval), 0, &all);
    eval_state->row = nullptr;
    *holds = all != 0;
    return e;
  }

  // A field's value in the row as it comes, owned by *out: found among the
  // tables (*type_out their type), or worked out by its code (the type of
  // its result); a field that is neither is a null of its value type.
  // With `from_input` the field is a grouping part's own: a group key reads
  // its source, a summary works out its code.
  Err raw_value(FieldDesc* f, const Row& row, FieldType* type_out, TypedValue* out_value, bool from_input = false) {
    value_init_text(out_value);
    if (from_input && f->source) return raw_value(f->source, row, type_out, out_value);
    int32_t t = 0, i = 0;
    if (!from_input && locate(f, &t, &i)) {
      const TypedValue* v = value_at(row, t, i);
      *type_out = out->tables[static_cast<size_t>(t)]->types[static_cast<size_t>(i)];
      if (v) return value_copy(*type_out, out_value, v);
      value_set_null(*type_out, out_value);
      return Err();
    }
    *type_out = field_value_type(f);
    if (!f->code) {
      value_set_null(*type_out, out_value);
      return Err();
    }
    QB_TRY(open_eval());
    eval_state->row = &row;
    Err e = expr_evaluate_field(f->code, f, cursor_record_buffer(eval), 0, type_out, out_value);
    eval_state->row = nullptr;
    return e ? value_release(*type_out, out_value, e) : Err();
  }

  // The same, of the type asked for.
  Err field_value(FieldDesc* f, const Row& row, FieldType type, TypedValue* out_value, bool from_input = false) {
    FieldType got = type;
    TypedValue v;
    QB_TRY(raw_value(f, row, &got, &v, from_input));
    if (got == type) {
      std::memcpy(static_cast<void*>(out_value), static_cast<const void*>(&v), sizeof(TypedValue));
      return Err();
    }
    Err e = convert(got, type, &v, out_value);
    return value_release(got, &v, e);
  }

  // A value of one type as another: a number converts; a null stays null;
  // anything else is null.
  static Err convert(FieldType from, FieldType to, const TypedValue* v, TypedValue* out_value) {
    if (value_is_null(from, *v)) {
      value_set_null(to, out_value);
      return Err();
    }
    if (!field_type_is_text_form(from)) {
      std::memcpy(static_cast<void*>(out_value), static_cast<const void*>(v), sizeof(TypedValue));
      if (value_convert(from, to, out_value)) return Err();
    }
    value_init_text(out_value);
    value_set_null(to, out_value);
    return Err();
  }

  // --- Reading and joining --------------------------------------------------------

  // Reads every record of a table, keeping those that pass the conditions.
  // The key pair of the filter right above a table read in its own key
  // order: where its first key field's records begin (the condition still
  // decides each record).
  const JoinPair* start_pair = nullptr;
  const QueryPart* start_leaf = nullptr;
  const QueryPart* start_filter = nullptr;

  // A block of the filter's condition that bounds the key field from above
  // by a literal: past it nothing more can pass.  *inclusive for "<=".
  bool end_bound(const JoinPair& pair, TypedValue* bound, bool* inclusive) const {
    for (const CodeBlock* b = start_filter ? start_filter->condition : nullptr; b; b = b->next) {
      plan::SimpleCompare sc;
      if (!plan::read_simple_compare(b, &sc) || sc.right || !sc.left || field_base_field(sc.left) != pair.key) continue;
      if (sc.value_type != pair.value_type || field_type_is_text_form(sc.value_type)) continue;
      if (sc.op != kOpLess && sc.op != kOpLessEqual) continue;
      std::memcpy(static_cast<void*>(bound), static_cast<const void*>(&sc.value), sizeof(TypedValue));
      *inclusive = sc.op == kOpLessEqual;
      return true;
    }
    return false;
  }

  // The first key field and the pair's value when the pair bounds it from
  // below (4 or 9) by a literal, in ascending order.
  const JoinPair* usable_start(const QueryPart* leaf, TableDesc* table) const {
    if (!start_pair || leaf != start_leaf || !cat_is_table_number(leaf->number)) return nullptr;
    FieldDesc* first = field_first(table);
    const JoinPair& pair = *start_pair;
    if (!first || !(first->flags & kFieldKey) || (first->flags & kFieldDescending) || pair.descending) return nullptr;
    if (pair.other || pair.key != first || pair.value_type != field_value_type(first)) return nullptr;
    return pair.comparator == kPairEqual || pair.comparator == kPairAbove ? &pair : nullptr;
  }

  // Puts the cursor before the first record whose first key field is not
  // below the value.
  static Err seek_start(RecordCursor* c, TableDesc* table, const JoinPair& pair) {
    RecordBuffer* key = nullptr;
    QB_TRY(recbuf_create(table, &key));
    recbuf_set_nulls(key);
    Err e;
    for (FieldDesc* f = field_first(table); !e && f && (f->flags & kFieldKey); f = f->next) {
      if (f == pair.key) {
        TypedValue v;
        word_copy(pair.value_type, &v, &pair.value);
        e = recbuf_store_copy(f, key, &v);
        continue;
      }
      const FieldType type = field_value_type(f);
      TypedValue v;
      value_init_text(&v);
      value_set_start_bound(type, &v);
      e = recbuf_store_copy(f, key, &v);
      if (field_type_is_text_form(type)) value_free_text(&v, Err()).ignore();
    }
    bool found = false;
    if (!e) e = cursor_seek_record(c, key, 0, &found);
    return recbuf_free(&key, e);
  }

  Err read_table(int32_t index, const std::vector<CodeBlock*>& conditions, std::vector<Row>* rows,
                 const QueryPart* leaf = nullptr) {
    ReadTable& read = *out->tables[static_cast<size_t>(index)];
    RecordCursor* c = nullptr;
    QB_TRY(cursor_open_on_table(read.table, nullptr, kLockNone, kCursorKindTable, &c));
    Err e;
    RecordBuffer* b = cursor_record_buffer(c);
    const JoinPair* start = usable_start(leaf, read.table);
    if (start) e = seek_start(c, read.table, *start);
    TypedValue end;
    bool inclusive = false;
    const bool bounded = start && start->comparator == kPairAbove && end_bound(*start, &end, &inclusive);
    for (int32_t request = start ? kMoveCurrent : kMoveFirst; !e; request = kMoveNext) {
      int32_t position = request;
      e = cursor_locate(c, &position, nullptr, nullptr);
      if (e || position < 0) break;
      if (start && start->comparator == kPairEqual) {
        // Past the equal keys nothing more can pass.
        TypedValue have;
        e = field_get_value(start->key, b, &have);
        if (e || value_compare(start->value_type, field_territory(start->key), have, start->value) > 0) break;
      }
      if (bounded) {
        TypedValue have;
        e = field_get_value(start->key, b, &have);
        const int c_end = e ? 0 : value_compare(start->value_type, field_territory(start->key), have, end);
        if (e || c_end > 0 || (c_end == 0 && !inclusive)) break;
      }
      ++records_read;
      e = request_escape_poll(to_read > records_read ? static_cast<int>(records_read * 100 / to_read) : 99);
      if (e) break;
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
    if (TreeFile* f = cursor_database_file(c)) {
      bool known = false;
      for (const auto& stamp : out->stamps) known = known || stamp.file == f;
      if (!known) out->stamps.push_back({f, f->serial, 0});
    }
    return cursor_close(c, e);
  }

  // One condition block as a simple comparison over the row; *simple false
  // when the block is not one this can compare (the language runs it).
  Err compare_holds(const CodeBlock* block, const Row& row, bool* simple, bool* holds) {
    *simple = false;
    plan::SimpleCompare sc;
    if (!plan::read_simple_compare(block, &sc) || !sc.left || sc.op == kOpLike) return Err();
    int32_t lt = 0, lf = 0;
    if (!locate(sc.left, &lt, &lf)) return Err();
    const FieldType type = out->tables[static_cast<size_t>(lt)]->types[static_cast<size_t>(lf)];
    const TypedValue* left = value_at(row, lt, lf);
    const TypedValue* right = nullptr;
    if (sc.right) {
      int32_t rt = 0, rf = 0;
      if (!locate(sc.right, &rt, &rf)) return Err();
      if (out->tables[static_cast<size_t>(rt)]->types[static_cast<size_t>(rf)] != type) return Err();
      right = value_at(row, rt, rf);
    } else {
      if (sc.value_type != type) return Err();
      right = &sc.value;
    }
    switch (sc.op) {
      case kOpLess: case kOpLessEqual: case kOpEqual: case kOpGreaterEqual: case kOpGreater: break;
      default: return Err();
    }
    *simple = true;
    *holds = false;
    if (!left || !right || value_is_null(type, *left) || value_is_null(type, *right)) return Err();
    const int collation = static_cast<int>((sc.left->flags >> 16) & 0xFF);
    const int c = value_compare(type, collation, *left, *right);
    switch (sc.op) {
      case kOpLess: *holds = c < 0; break;
      case kOpLessEqual: *holds = c <= 0; break;
      case kOpEqual: *holds = c == 0; break;
      case kOpGreaterEqual: *holds = c >= 0; break;
      default: *holds = c > 0; break;
    }
    return Err();
  }

  // Whether every block of the chain holds for the row.
  Err chain_holds(const CodeBlock* chain, const Row& row, bool* holds) {
    *holds = true;
    bool by_language = false;
    for (const CodeBlock* b = chain; b && *holds; b = b->next) {
      bool simple = false, held = true;
      QB_TRY(compare_holds(b, row, &simple, &held));
      if (!simple) by_language = true;
      else if (!held) *holds = false;
    }
    if (*holds && by_language) return run_conditions(chain, row, holds);
    return Err();
  }

  Err filter(const CodeBlock* chain, std::vector<Row>* rows) {
    std::vector<Row> kept;
    for (Row& row : *rows) {
      bool holds = true;
      QB_TRY(chain_holds(chain, row, &holds));
      if (holds) kept.push_back(std::move(row));
    }
    *rows = std::move(kept);
    return Err();
  }

  // A relation's query checks its constraint: the root's item is numbered
  // as a join constraint.
  bool integrity_mode() const {
    return root->item && root->item->number >= 0x40000 && root->item->number <= 0x4FFFF;
  }

  // Every record of the related (driving) side whose link fields are all
  // set must have a partner on the primary side: "ErIntegrity1" names the
  // primary table, the related table, the related table and the primary
  // table.
  Err check_integrity(const QueryPart* p, const std::vector<Row>& related, const std::vector<Row>& primary,
                      bool left_related) {
    const QueryPart* related_part = left_related ? p->left : p->right;
    const QueryPart* primary_part = left_related ? p->right : p->left;
    for (const Row& r : related) {
      // Link values of the related record: a null one asks for no partner.
      bool any_null = false;
      for (const CodeBlock* b = p->condition; b && !any_null; b = b->next) {
        plan::SimpleCompare sc;
        if (!plan::read_simple_compare(b, &sc) || !sc.left || !sc.right) continue;
        for (const FieldDesc* f : {sc.left, sc.right}) {
          int32_t t = 0, i = 0;
          if (!locate(f, &t, &i) || r[static_cast<size_t>(t)] < 0) continue;
          const TypedValue* v = value_at(r, t, i);
          if (!v || value_is_null(out->tables[static_cast<size_t>(t)]->types[static_cast<size_t>(i)], *v))
            any_null = true;
        }
      }
      if (any_null) continue;
      bool partnered = false;
      for (size_t k = 0; k < primary.size() && !partnered; ++k) {
        Row row = r;
        for (size_t i = 0; i < row.size(); ++i)
          if (primary[k][i] >= 0) row[i] = primary[k][i];
        QB_TRY(chain_holds(p->condition, row, &partnered));
      }
      if (partnered) continue;
      auto name_of = [](const QueryPart* q) {
        while (q && q->right && !part_reads_item(q)) q = q->left;  // a join: its first input
        const char* name = q ? query_table_name(q) : nullptr;
        return name ? name : "";
      };
      const char* primary_name = name_of(primary_part);
      const char* related_name = name_of(related_part);
      return err_make(0, "ErIntegrity1", primary_name, related_name, related_name, primary_name);
    }
    return Err();
  }

  struct EqualityKey {
    int32_t left_table = 0, left_field = 0, right_table = 0, right_field = 0;
    FieldType type = 0;
    int collation = 0;
  };

  // The first block of the join's condition that equates a field of the
  // left rows with a field of the right rows of one type.
  bool equality_key(const QueryPart* p, const Row& some_left, const Row& some_right, EqualityKey* key) const {
    for (const CodeBlock* b = p->condition; b; b = b->next) {
      plan::SimpleCompare sc;
      if (!plan::read_simple_compare(b, &sc) || !sc.left || !sc.right || sc.op != kOpEqual) continue;
      int32_t at = 0, af = 0, bt = 0, bf = 0;
      if (!locate(sc.left, &at, &af) || !locate(sc.right, &bt, &bf)) continue;
      const FieldType type = out->tables[static_cast<size_t>(at)]->types[static_cast<size_t>(af)];
      if (out->tables[static_cast<size_t>(bt)]->types[static_cast<size_t>(bf)] != type) continue;
      const auto on = [](const Row& row, int32_t t) { return row[static_cast<size_t>(t)] >= 0; };
      if (on(some_left, bt) && on(some_right, at)) {
        std::swap(at, bt);
        std::swap(af, bf);
      }
      if (!on(some_left, at) || !on(some_right, bt) || on(some_left, bt) || on(some_right, at)) continue;
      *key = {at, af, bt, bf, type, static_cast<int>((sc.left->flags >> 16) & 0xFF)};
      return true;
    }
    return false;
  }

  Err join(const QueryPart* p, const std::vector<CodeBlock*>& pending, std::vector<Row>* rows) {
    const int32_t type = p->join_type;
    if (type != kJoinInner && type != kJoinLeftDrives && type != kJoinRightDrives && type != kJoinLeft &&
        type != kJoinRight && type != kJoinOuter)
      return not_built("A join of this kind in record sets");
    const bool keep_left = type == kJoinLeft || type == kJoinOuter;
    const bool keep_right = type == kJoinRight || type == kJoinOuter;
    std::vector<Row> left, right;
    QB_TRY(rows_of(p->left, {}, &left));
    QB_TRY(rows_of(p->right, {}, &right));
    if (integrity_mode() && (type == kJoinLeftDrives || type == kJoinRightDrives))
      QB_TRY(check_integrity(p, type == kJoinLeftDrives ? left : right, type == kJoinLeftDrives ? right : left,
                             type == kJoinLeftDrives));
    std::vector<char> right_paired(right.size(), 0);
    std::vector<Row> joined;
    // With an equality of a left field and a right field the right rows
    // are sorted by theirs, and each left row meets only its equals.
    EqualityKey key;
    std::vector<size_t> order;
    const bool keyed = !left.empty() && !right.empty() && equality_key(p, left[0], right[0], &key);
    if (keyed) {
      for (size_t k = 0; k < right.size(); ++k)
        if (const TypedValue* v = value_at(right[k], key.right_table, key.right_field); v && !value_is_null(key.type, *v))
          order.push_back(k);
      std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return value_compare(key.type, key.collation, *value_at(right[a], key.right_table, key.right_field),
                             *value_at(right[b], key.right_table, key.right_field)) < 0;
      });
    }
    std::vector<size_t> all(keyed ? 0 : right.size());
    for (size_t k = 0; k < all.size(); ++k) all[k] = k;
    for (const Row& l : left) {
      bool paired = false;
      auto first = all.begin(), last = all.end();
      if (keyed) {
        const TypedValue* v = value_at(l, key.left_table, key.left_field);
        first = last = order.end();
        if (v && !value_is_null(key.type, *v)) {
          auto below = [&](size_t k, const TypedValue* x) {
            return value_compare(key.type, key.collation, *value_at(right[k], key.right_table, key.right_field), *x) < 0;
          };
          auto above = [&](const TypedValue* x, size_t k) {
            return value_compare(key.type, key.collation, *x, *value_at(right[k], key.right_table, key.right_field)) < 0;
          };
          first = std::lower_bound(order.begin(), order.end(), v, below);
          last = std::upper_bound(first, order.end(), v, above);
        }
      }
      for (auto at = first; at != last; ++at) {
        const size_t k = *at;
        const Row& r = right[k];
        Row row = l;
        for (size_t i = 0; i < row.size(); ++i)
          if (r[i] >= 0) row[i] = r[i];
        bool holds = true;
        QB_TRY(chain_holds(p->condition, row, &holds));
        if (!holds) continue;
        paired = true;
        right_paired[k] = 1;
        joined.push_back(std::move(row));
      }
      if (!paired && keep_left) joined.push_back(l);
    }
    if (keep_right)
      for (size_t k = 0; k < right.size(); ++k)
        if (!right_paired[k]) joined.push_back(right[k]);
    for (const CodeBlock* chain : pending) QB_TRY(filter(chain, &joined));
    for (Row& row : joined) rows->push_back(std::move(row));
    return Err();
  }

  // --- Grouping -------------------------------------------------------------------

  Err group(const QueryPart* p, std::vector<Row>* rows) {
    const int32_t index = index_of(p);
    ReadTable& groups = *out->tables[static_cast<size_t>(index)];
    std::vector<Row> input;
    QB_TRY(rows_of(p->left, {}, &input));
    std::vector<size_t> keys, sums;
    for (size_t i = 0; i < groups.fields.size(); ++i) {
      const int kind = field_kind(groups.fields[i]);
      if (kind == kKindGroup) keys.push_back(i);
      else if (kind >= kKindSum && kind <= kKindMax && kind != kKindAverage) sums.push_back(i);
      else return not_built("A field of a grouping part that is neither a group key nor a summary");
    }
    // Every input row's key values, owned.
    struct Keyed {
      size_t row;
      std::unique_ptr<TypedValue[]> values;
    };
    std::vector<Keyed> keyed;
    Err e;
    auto release_keys = [&](Keyed& k) {
      for (size_t j = 0; j < keys.size(); ++j) value_release(groups.types[keys[j]], &k.values[j], Err()).ignore();
    };
    for (size_t r = 0; !e && r < input.size(); ++r) {
      Keyed k{r, std::make_unique<TypedValue[]>(keys.size())};
      bool all_null = !keys.empty();
      for (size_t j = 0; j < keys.size(); ++j) value_init_text(&k.values[j]);
      for (size_t j = 0; !e && j < keys.size(); ++j) {
        const FieldType type = groups.types[keys[j]];
        e = field_value(groups.fields[keys[j]], input[r], type, &k.values[j], true);
        if (!e && !value_is_null(type, k.values[j])) all_null = false;
      }
      if (e || all_null) {
        release_keys(k);
        continue;
      }
      keyed.push_back(std::move(k));
    }
    auto compare_keys = [&](const Keyed& a, const Keyed& b) {
      for (size_t j = 0; j < keys.size(); ++j) {
        FieldDesc* f = groups.fields[keys[j]];
        const int c = value_compare(groups.types[keys[j]], field_territory(f), a.values[j], b.values[j]);
        if (c) return (f->flags & kFieldDescending) ? -c : c;
      }
      return 0;
    };
    if (!e)
      std::stable_sort(keyed.begin(), keyed.end(),
                       [&](const Keyed& a, const Keyed& b) { return compare_keys(a, b) < 0; });
    for (size_t start = 0; !e && start < keyed.size();) {
      size_t end = start + 1;
      while (end < keyed.size() && compare_keys(keyed[start], keyed[end]) == 0) ++end;
      e = fold(groups, keys, sums, input, keyed, start, end);
      start = end;
    }
    for (Keyed& k : keyed) release_keys(k);
    QB_TRY(e);
    for (size_t g = 0; g < groups.records.size(); ++g) {
      Row row(out->tables.size(), -1);
      row[static_cast<size_t>(index)] = static_cast<int32_t>(g);
      rows->push_back(std::move(row));
    }
    return Err();
  }

  // The field a summary's code only reads (its text one quoted name, its
  // code one field read of that field's type), or none.
  FieldDesc* direct_field(const FieldDesc* f) const {
    if (!f->code || f->expression.empty()) return nullptr;
    std::string text;
    for (const char* p = f->expression.bytes(); *p; ++p)
      if (*p != ' ' && *p != '(' && *p != ')') text += *p;
    if (text.size() < 3 || text.front() != '\'' || text.back() != '\'' ||
        text.find('\'', 1) != text.size() - 1)
      return nullptr;
    FieldDesc* only = nullptr;
    int reads = 0;
    code_for_each_field(f->code, [&](FieldDesc* read) {
      only = read;
      return ++reads < 2;
    });
    int32_t t = 0, i = 0;
    if (reads != 1 || !only || !locate(only, &t, &i)) return nullptr;
    return out->tables[static_cast<size_t>(t)]->types[static_cast<size_t>(i)] == field_value_type(only) ? only
                                                                                                        : nullptr;
  }

  // One group's record: its keys, then every summary over its rows.
  template <class Keyed>
  Err fold(ReadTable& groups, const std::vector<size_t>& keys, const std::vector<size_t>& sums,
           const std::vector<Row>& input, const std::vector<Keyed>& keyed, size_t start, size_t end) {
    auto values = std::make_unique<TypedValue[]>(groups.fields.size());
    for (size_t i = 0; i < groups.fields.size(); ++i) value_init_text(&values[i]);
    auto discard = [&](Err e) {
      for (size_t i = 0; i < groups.fields.size(); ++i) value_release(groups.types[i], &values[i], Err()).ignore();
      return e;
    };
    for (size_t j = 0; j < keys.size(); ++j)
      if (Err e = value_copy(groups.types[keys[j]], &values[keys[j]], &keyed[start].values[j])) return discard(e);
    for (size_t i : sums) {
      FieldDesc* f = groups.fields[i];
      const FieldType type = groups.types[i];
      const int kind = field_kind(f);
      // A summary of one field read as it is takes the field's values
      // without running its code.
      FieldDesc* direct = direct_field(f);
      TypedValue& sum = values[i];
      if (kind == kKindSum || kind == kKindCount) {
        if (type != kTypeInteger && type != kTypeReal) return discard(not_built("A Sum of other than numbers"));
        value_set_zero(type, &sum);
      } else {
        value_set_null(type, &sum);
      }
      int64_t whole = 0;
      for (size_t k = start; k < end; ++k) {
        const Row& row = input[keyed[k].row];
        if (kind == kKindCount && !f->code) {
          ++whole;
          continue;
        }
        TypedValue v;
        FieldType vt = type;
        Err got;
        if (direct) got = kind == kKindCount ? raw_value(direct, row, &vt, &v) : field_value(direct, row, type, &v);
        else got = kind == kKindCount ? raw_value(f, row, &vt, &v, true) : field_value(f, row, type, &v, true);
        if (got) return discard(got);
        if (value_is_null(vt, v)) {
          value_release(vt, &v, Err()).ignore();
          continue;
        }
        if (kind == kKindCount) {
          ++whole;
        } else if (kind == kKindSum) {
          if (type == kTypeInteger) whole += v.word;
          else sum.real += v.real;
        } else {
          const int c = value_is_null(type, sum) ? 0 : value_compare(type, field_territory(f), v, sum);
          if (value_is_null(type, sum) || (kind == kKindMin ? c < 0 : c > 0)) {
            value_release(type, &sum, Err()).ignore();
            if (Err e = value_copy(type, &sum, &v)) {
              value_release(vt, &v, Err()).ignore();
              return discard(e);
            }
          }
        }
        value_release(vt, &v, Err()).ignore();
      }
      if (kind == kKindCount || (kind == kKindSum && type == kTypeInteger)) {
        // The Integer null and deleted marks lie at the top of the range.
        if (whole >= kIntDeleted || whole < -static_cast<int64_t>(kIntDeleted))
          return discard(err_make(0, "ArithS"));
        if (type == kTypeInteger) sum.word = static_cast<int32_t>(whole);
        else sum.real = static_cast<double>(whole);
      }
    }
    groups.records.push_back(std::move(values));
    return Err();
  }

  // The rows of a part.  `pending` are conditions of parts above that read
  // this part's one table alone: they are run as each record is read.
  Err rows_of(const QueryPart* p, std::vector<CodeBlock*> pending, std::vector<Row>* rows) {
    if (!p) return not_built("An empty query");
    if (part_reads_item(p)) return read_table(index_of(p), pending, rows, p);
    if (p->flags & kPartGrouping) {
      QB_TRY(group(p, rows));
      for (const CodeBlock* chain : pending) QB_TRY(filter(chain, rows));
      return Err();
    }
    if (p->flags & (kDistinctFlags | kPartAggregateList))
      return not_built("Grouped and distinct queries read as tables");
    if (p->right) return join(p, pending, rows);
    // A filter, an alias, a select or a temporary ordering: its conditions,
    // then the part below.
    if (one_table(p)) {
      if (p->condition) pending.push_back(p->condition);
      if (p->join_pairs && p->left && part_reads_item(p->left)) {
        start_pair = p->join_pairs;
        start_leaf = p->left;
        start_filter = p;
      }
      return rows_of(p->left, std::move(pending), rows);
    }
    QB_TRY(rows_of(p->left, std::move(pending), rows));
    return p->condition ? filter(p->condition, rows) : Err();
  }

  // --- The root ---------------------------------------------------------------------

  // Works out the root's computed fields for every row into a table of
  // their own.
  Err compute(int32_t index, std::vector<Row>* rows) {
    ReadTable& computed = *out->tables[static_cast<size_t>(index)];
    for (Row& row : *rows) {
      auto values = std::make_unique<TypedValue[]>(computed.fields.size());
      for (size_t i = 0; i < computed.fields.size(); ++i) value_init_text(&values[i]);
      Err e;
      for (size_t i = 0; !e && i < computed.fields.size(); ++i)
        e = field_value(computed.fields[i], row, computed.types[i], &values[i], true);
      if (e) {
        for (size_t i = 0; i < computed.fields.size(); ++i)
          value_release(computed.types[i], &values[i], Err()).ignore();
        return e;
      }
      row[static_cast<size_t>(index)] = static_cast<int32_t>(computed.records.size());
      computed.records.push_back(std::move(values));
    }
    return Err();
  }

  int compare_columns(const Row& a, const Row& b) const {
    for (const auto& [t, i] : out->columns) {
      const ReadTable& read = *out->tables[static_cast<size_t>(t)];
      const FieldType type = read.types[static_cast<size_t>(i)];
      const TypedValue* va = value_at(a, t, i);
      const TypedValue* vb = value_at(b, t, i);
      const bool na = !va || value_is_null(type, *va), nb = !vb || value_is_null(type, *vb);
      if (na || nb) {
        if (na != nb) return na ? 1 : -1;
        continue;
      }
      const int c = value_compare(type, field_territory(read.fields[static_cast<size_t>(i)]), *va, *vb);
      if (c) return c;
    }
    return 0;
  }

  // Keeps the first of every run of rows equal in all the view's columns.
  void distinct(std::vector<Row>* rows) const {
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

  // An ordering field written as a Sum, Count, Min or Max call of what a
  // summary of a grouping part sums: that summary.
  bool summary_named(const FieldDesc* f, int32_t* table_out, int32_t* field_out) const {
    auto bare = [](const char* text) {
      std::string s;
      for (const char* p = text ? text : ""; *p; ++p)
        if (*p != ' ') s += *p;
      while (s.size() >= 2 && s.front() == '(' && s.back() == ')') s = s.substr(1, s.size() - 2);
      return s;
    };
    const std::string written = bare(f->expression.empty() ? nullptr : f->expression.bytes());
    static const char* const words[] = {"", "sum", "count", "", "min", "max"};
    const size_t open = written.find('(');
    if (open == std::string::npos || written.back() != ')') return false;
    std::string word = written.substr(0, open);
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string inner = bare(written.substr(open).c_str());
    for (const auto& [part, index] : leaves) {
      if (!(part->flags & kPartGrouping)) continue;
      const ReadTable& groups = *out->tables[static_cast<size_t>(index)];
      for (size_t i = 0; i < groups.fields.size(); ++i) {
        const FieldDesc* g = groups.fields[i];
        const int kind = field_kind(g);
        if (kind < kKindSum || kind > kKindMax || word != words[kind]) continue;
        const std::string sums = bare(g->expression.empty() ? nullptr : g->expression.bytes());
        if (sums == inner || (inner == "*" && sums.empty())) {
          *table_out = index;
          *field_out = static_cast<int32_t>(i);
          return true;
        }
      }
    }
    return false;
  }

  Err sort(const TableDesc* ordering, std::vector<Row>* rows) {
    struct Key {
      int32_t table, field;
      FieldType type;
      int collation;
      bool descending;
    };
    // Ordering fields that show no field of the rows are a summary of the
    // grouping, or are worked out first into a table of their own.
    auto worked = std::make_unique<ReadTable>();
    std::map<const FieldDesc*, std::pair<int32_t, int32_t>> summaries;
    for (const TableDesc* node = ordering; node; node = node->next)
      for (FieldDesc* f = node->fields; f; f = f->next) {
        int32_t t = 0, i = 0;
        if (locate(f, &t, &i)) continue;
        if (summary_named(f, &t, &i)) {
          summaries[f] = {t, i};
          continue;
        }
        if (!f->code) return not_built("Ordering by a field neither shown nor worked out");
        worked->fields.push_back(f);
        worked->types.push_back(field_value_type(f));
      }
    if (!worked->fields.empty()) {
      out->tables.push_back(std::move(worked));
      const auto index = static_cast<int32_t>(out->tables.size() - 1);
      for (Row& row : *rows) row.resize(out->tables.size(), -1);
      QB_TRY(compute(index, rows));
    }
    std::vector<Key> keys;
    for (const TableDesc* node = ordering; node; node = node->next)
      for (FieldDesc* f = node->fields; f; f = f->next) {
        Key k{};
        const auto summary = summaries.find(f);
        if (summary != summaries.end()) std::tie(k.table, k.field) = summary->second;
        else if (!locate(f, &k.table, &k.field)) return not_built("Ordering by a field worked out by the query");
        FieldDesc* base = out->tables[static_cast<size_t>(k.table)]->fields[static_cast<size_t>(k.field)];
        k.type = out->tables[static_cast<size_t>(k.table)]->types[static_cast<size_t>(k.field)];
        k.collation = field_territory(base);
        k.descending = (f->flags & kFieldDescending) != 0;
        keys.push_back(k);
      }
    std::stable_sort(rows->begin(), rows->end(), [&](const Row& a, const Row& b) {
      for (const Key& k : keys) {
        const TypedValue* va = value_at(a, k.table, k.field);
        const TypedValue* vb = value_at(b, k.table, k.field);
        // No record sorts as a null: last, and first when descending.
        const bool na = !va || value_is_null(k.type, *va), nb = !vb || value_is_null(k.type, *vb);
        if (na || nb) {
          if (na == nb) continue;
          return k.descending ? na : nb;
        }
        const int c = value_compare(k.type, k.collation, *va, *vb);
        if (c) return k.descending ? c > 0 : c < 0;
      }
      return false;
    });
    return Err();
  }
};

Err eval_field_value(RecordBuffer* b, FieldDesc* field, TypedValue* out) {
  auto* s = b && b->owner ? dynamic_cast<EvalState*>(b->owner->driver_state.get()) : nullptr;
  const FieldType type = field_value_type(field);
  int32_t t = 0, i = 0;
  if (s && s->row && s->builder->parameters && s->builder->is_parameter(field))
    return field_get_value_ex(field, s->builder->parameters, 0, out);
  if (!s || !s->row || !s->builder->locate(field, &t, &i)) {
    value_init_text(out);
    value_set_null(type, out);
    return Err();
  }
  const TypedValue* v = s->builder->value_at(*s->row, t, i);
  const FieldType held = s->builder->out->tables[static_cast<size_t>(t)]->types[static_cast<size_t>(i)];
  if (!v || held != type) {
    value_init_text(out);
    value_set_null(type, out);
    return Err();
  }
  word_copy(type, out, v);
  return Err();
}

}  // namespace

Err result_rows_build(QueryPart* root, RecordBuffer* parameters, ResultRows* out) {
  if (!root || !root->fields) return not_built("A query without a result");
  Builder b;
  b.out = out;
  b.root = root;
  b.parameters = parameters;
  out->view = root->fields;
  QB_TRY(b.collect(root->left));
  b.note_key_aliases();
  for (const auto& read : out->tables)
    if (read->table) b.to_read += std::max(tabledesc_record_count(read->table), 0);
  // The root's fields that show no field of the tables are worked out.
  auto computed = std::make_unique<ReadTable>();
  for (TableDesc* node = root->fields; node; node = node->next)
    for (FieldDesc* f = node->fields; f; f = f->next) {
      int32_t t = 0, i = 0;
      if (b.locate(f, &t, &i)) continue;
      if (!f->code) return not_built("A result field that is neither shown nor worked out");
      computed->fields.push_back(f);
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
  for (auto& stamp : out->stamps) stamp.block_changes = stamp.file->block_changes;
  QB_TRY(request_escape_poll(100));
  return request_escape_poll(101);
}

const TypedValue* result_value(const ResultRows& rows, size_t row, size_t column, FieldType* type_out) {
  const auto [table, field] = rows.columns[column];
  const ReadTable& read = *rows.tables[static_cast<size_t>(table)];
  *type_out = read.types[static_cast<size_t>(field)];
  const int32_t record = rows.rows[row][static_cast<size_t>(table)];
  if (record < 0) return nullptr;
  return &read.records[static_cast<size_t>(record)][field];
}

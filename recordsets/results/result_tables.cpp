#include <algorithm>
#include <functional>

#include "recordsets/live/key_bounds.h"
#include "fields/field_lookup.h"
#include "host/base/internal_fault.h"
#include "recordsets/results/result_builder.h"
#include "storage/records/plain_field_value.h"

ReadTable::~ReadTable() {
  for (auto& record : records)
    for (size_t i = 0; i < types.size(); ++i) value_release(types[i], &record[i], Err()).ignore();
}

namespace result_build {

// The table a part that reads an item reads: the item itself, or the table
// below an ordering of the catalogue.
Err table_read_by(const QueryPart* p, TableDesc** table_out) {
  const QueryPart* leaf = p;
  if (!cat_is_table_number(leaf->number)) {
    const QueryPart* root = p->item && p->item->compiled ? p->item->compiled->root : nullptr;
    // Only an ordering of a table stays a query read in its own order; any
    // other query the planner has put in place of the part reading it.
    const auto unread = [p] { return err_make(0, "ErSQL6", query_table_name(p) ? query_table_name(p) : ""); };
    if (!(p->flags & kPartConditionsPlaced) || !root) return unread();
    leaf = root->left;
    while (leaf && !part_reads_item(leaf)) leaf = leaf->left;
    if (!leaf || !cat_is_table_number(leaf->number)) return unread();
  }
  *table_out = cat_find_table(part_catalogue(leaf), leaf->number);
  return *table_out ? Err() : internal_fault("A table the catalogue does not hold");
}

bool leaf_steps(const QueryPart* p) {
  if (!p || !part_reads_item(p)) return false;
  if (cat_is_table_number(p->number)) return true;
  constexpr uint32_t kNotPlain = kDistinctFlags | kPartGrouping | kPartAggregateList | kPartReverse;
  const QueryPart* own = p->item && p->item->compiled ? p->item->compiled->root : nullptr;
  if (!(p->flags & kPartConditionsPlaced) || !own || own->condition || (own->flags & kNotPlain) || !own->left ||
      own->right)
    return false;
  if (own->parameters && own->parameters->fields) return false;
  return part_reads_item(own->left) && cat_is_table_number(own->left->number);
}

const FileDriver& eval_driver() {
  static const FileDriver driver = [] {
    FileDriver d;
    d.field_value = eval_field_value;
    return d;
  }();
  return driver;
}

namespace {

// Whether Builder::locate finds `f` at the same place whatever the row:
// the first field down its source chain that the tables hold is held in
// one table only (among several, the row chooses).
bool found_alike(const Builder& b, const FieldDesc* f) {
  for (int steps = 0; f && steps < 64; ++steps) {
    if (const auto places = b.places_of(f); !places.empty()) {
      for (const auto& [t, i] : places)
        if (t != places.front().first) return false;
      return true;
    }
    const int kind = field_kind(f);
    if (kind != kKindPlain && kind != kKindGroup) return false;
    f = f->source;
  }
  return false;
}

}  // namespace

Err eval_field_value(RecordBuffer* b, FieldDesc* field, TypedValue* out) {
  // Only the builder's own cursor has this driver (read for every field a
  // calculation reads: no dynamic_cast).
  auto* s = b && b->owner && b->owner->driver == &eval_driver() ? static_cast<EvalState*>(b->owner->driver_state.get())
                                                                 : nullptr;
  const FieldType type = field_value_type(field);
  int32_t t = 0, i = 0;
  if (s && s->row && s->builder->parameters)
    if (FieldDesc* parameter = s->builder->parameter_of(field))
      return field_get_value_ex(parameter, s->builder->parameters, 0, out);
  if (!s || !s->row) {
    value_init_text(out);
    value_set_null(type, out);
    return Err();
  }
  const auto& tables = s->builder->out->tables;
  EvalState::Found& memo = s->found[(reinterpret_cast<uintptr_t>(field) >> 4) % EvalState::kFound];
  if (memo.asked == field && memo.rows == s->builder->out && memo.tables == tables.size() &&
      tables[static_cast<size_t>(memo.table)]->fields.size() > static_cast<size_t>(memo.index) &&
      tables[static_cast<size_t>(memo.table)]->fields[static_cast<size_t>(memo.index)] == memo.found) {
    t = memo.table;
    i = memo.index;
  } else {
    if (!s->builder->locate(field, &t, &i, s->row)) {
      value_init_text(out);
      value_set_null(type, out);
      return Err();
    }
    // Found in one table of the rows: the same place in every row.
    if (found_alike(*s->builder, field))
      memo = EvalState::Found{field, tables[static_cast<size_t>(t)]->fields[static_cast<size_t>(i)], t, i,
                              s->builder->out, tables.size()};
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

bool Builder::eval_place(const FieldDesc* f, int32_t* table_out, int32_t* field_out) const {
  // A stored field's value type is its declared one for good.
  if (parameters || has_parameters() || f->type == kTypeFormula) return false;
  const FieldType type = field_value_type(const_cast<FieldDesc*>(f));
  if (type != kTypeInteger && type != kTypeReal) return false;
  if (!locate(f, table_out, field_out) || !found_alike(*this, f)) return false;
  const ReadTable& read = *out->tables[static_cast<size_t>(*table_out)];
  return read.types[static_cast<size_t>(*field_out)] == type;
}

Builder::~Builder() {
  if (eval) cursor_close(eval, Err()).ignore();
  if (eval_list) fieldlist_free(eval_list, Err()).ignore();
  if (kept_parameters) recbuf_free(&kept_parameters, Err()).ignore();
}

Err Builder::keep_parameters(RecordBuffer* given) {
  parameters = nullptr;
  if (kept_parameters) QB_TRY(recbuf_free(&kept_parameters, Err()));
  if (!has_parameters() || !given) return Err();
  QB_TRY(recbuf_create(root->parameters, &kept_parameters));
  recbuf_set_nulls(kept_parameters);
  for (const TableDesc* node = root->parameters; node; node = node->next)
    for (FieldDesc* f = node->fields; f; f = f->next) {
      TypedValue v;
      QB_TRY(field_get_value(f, given, &v));
      QB_TRY(recbuf_store_copy(f, kept_parameters, &v));
    }
  parameters = kept_parameters;
  return Err();
}

Err Builder::own_conditions_hold(const std::vector<CodeBlock*>& chains, RecordBuffer* b, int32_t table, bool* holds) {
  *holds = true;
  if (!has_parameters()) {
    int pass = 1;
    for (CodeBlock* chain : chains) {
      const RecordChain& read = record_chain(chain, table);
      if (read.native) {
        bool held = true;
        QB_TRY(record_chain_holds(read, b, &held));
        pass = held ? 1 : 0;
      } else {
        QB_TRY(expr_evaluate_as_type(chain, b, 0, &pass));
      }
      if (!pass) break;
    }
    *holds = pass != 0;
    return Err();
  }
  Row row(out->tables.size(), -1);
  row[static_cast<size_t>(table)] = 0;
  for (const CodeBlock* chain : chains) {
    QB_TRY(chain_holds(chain, row, holds));
    if (!*holds) break;
  }
  return Err();
}

int32_t Builder::index_of(const QueryPart* p) const {
  for (const auto& [part, index] : leaves)
    if (part == p) return index;
  return -1;
}

int32_t Builder::add_table(TableDesc* table, const TableDesc* list) {
  auto read = std::make_unique<ReadTable>();
  read->table = table;
  size_t count = 0;
  for (const TableDesc* node = list; node; node = node->next)
    for (FieldDesc* f = node->fields; f; f = f->next) ++count;
  read->fields.reserve(count);
  read->types.reserve(count);
  for (const TableDesc* node = list; node; node = node->next)
    for (FieldDesc* f = node->fields; f; f = f->next) {
      read->fields.push_back(f);
      read->types.push_back(field_value_type(f));
    }
  out->tables.push_back(std::move(read));
  return static_cast<int32_t>(out->tables.size() - 1);
}

// Every part that reads an item gets a table, and so does every grouping
// part; a table read twice gets a table per read.
Err Builder::collect(const QueryPart* p) {
  for (int steps = 0; p && steps < 10000; ++steps) {
    if (part_reads_item(p)) {
      TableDesc* t = nullptr;
      QB_TRY(table_read_by(p, &t));
      leaves.emplace_back(p, add_table(t, t));
      out->tables.back()->part = p;
      return Err();
    }
    if (derived_leaves && p != root && derived_part(p)) {
      leaves.emplace_back(p, add_table(nullptr, p->fields));
      out->tables.back()->part = p;
      return Err();
    }
    if (p->flags & kPartGrouping) leaves.emplace_back(p, add_table(nullptr, p->fields));
    if (p->right) QB_TRY(collect(p->right));
    p = p->left;
  }
  return Err();
}

FieldDesc* Builder::parameter_of(const FieldDesc* f) const {
  if (!f) return nullptr;
  for (const TableDesc* node = root->parameters; node; node = node->next)
    for (FieldDesc* p = node->fields; p; p = p->next)
      if (p == f || p == field_base_field(f)) return p;
  // A parameter of a query read as a table (the planner keeps the query's
  // own parameters as its part's extra list): the query above hands it the
  // value of its own parameter of that name.
  const QueryPart* part = f->owner ? part_of_list(f->owner) : nullptr;
  bool inner = false;
  for (const TableDesc* node = part ? part->extra_fields : nullptr; node && !inner; node = node->next)
    inner = node == f->owner;
  if (!inner || !field_name(f)) return nullptr;
  for (const TableDesc* node = root->parameters; node; node = node->next)
    for (FieldDesc* p = node->fields; p; p = p->next)
      if (field_names_equal(field_name(p), field_name(f))) return p;
  return nullptr;
}

bool Builder::is_parameter(const FieldDesc* f) const { return parameter_of(f) != nullptr; }

int32_t Builder::note_reads(const QueryPart* p, int depth) {
  if (!p || depth > 10000) return -1;
  if (part_reads_item(p)) return index_of(p);
  const int32_t a = note_reads(p->left, depth + 1), b = note_reads(p->right, depth + 1);
  if (p->flags & kPartGrouping) return -2;  // its rows are groups, not records of a read
  const int32_t one = a == -1 ? b : (b == -1 ? a : -2);
  if (one < 0) return one;
  // A part may borrow the list of a read below it (the table's own fields,
  // shared by every read of the table): such a list names no read.
  std::vector<const TableDesc*> own;
  std::function<void(const QueryPart*, int)> reads_below = [&](const QueryPart* q, int d) {
    if (!q || d > 10000) return;
    if (part_reads_item(q))
      for (const TableDesc* node = q->fields; node; node = node->next) own.push_back(node);
    reads_below(q->left, d + 1);
    reads_below(q->right, d + 1);
  };
  reads_below(p, 0);
  for (const auto& [part, index] : leaves)
    if (const TableDesc* t = out->tables[static_cast<size_t>(index)]->table) own.push_back(t);
  const auto shared = [&](const TableDesc* node) { return std::find(own.begin(), own.end(), node) != own.end(); };
  for (const TableDesc* list : {p->fields, p->linked_fields, p->ordering, p->extra_fields})
    for (const TableDesc* node = list; node; node = node->next)
      if (!shared(node)) read_lists.emplace(node, one);
  if (static_cast<size_t>(one) < bare.size()) bare[static_cast<size_t>(one)] = 0;
  return one;
}

std::span<const std::pair<int32_t, int32_t>> Builder::places_of(const FieldDesc* f) const {
  size_t fields = 0;
  for (const auto& table : out->tables) fields += table->fields.size();
  if (places_rows_ != out || places_tables_ != out->tables.size() || places_fields_ != fields) {
    std::vector<std::pair<const FieldDesc*, std::pair<int32_t, int32_t>>> entries;
    entries.reserve(fields);
    for (size_t t = 0; t < out->tables.size(); ++t) {
      const auto& list = out->tables[t]->fields;
      // A query read as a table with groups or DISTINCT of its own holds,
      // in each field of its result list, the field that field shows: a
      // field of the query above that names the one below (its ordering by
      // a group key) reads the result's.
      const bool derived = !out->tables[t]->table && out->tables[t]->part && derived_part(out->tables[t]->part);
      for (size_t i = 0; i < list.size(); ++i) {
        const std::pair<int32_t, int32_t> place{static_cast<int32_t>(t), static_cast<int32_t>(i)};
        entries.emplace_back(list[i], place);
        if (derived && list[i]->source && list[i]->source != list[i]) entries.emplace_back(list[i]->source, place);
      }
    }
    // By field, each field's places in table order (as they were added).
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      if (a.first != b.first) return std::less<const FieldDesc*>()(a.first, b.first);
      return a.second < b.second;
    });
    places_fields_of_.clear();
    places_.clear();
    places_fields_of_.reserve(entries.size());
    places_.reserve(entries.size());
    for (const auto& [field, place] : entries) {
      places_fields_of_.push_back(field);
      places_.push_back(place);
    }
    places_rows_ = out;
    places_tables_ = out->tables.size();
    places_fields_ = fields;
  }
  const auto [from, to] = std::equal_range(places_fields_of_.begin(), places_fields_of_.end(), f,
                                           std::less<const FieldDesc*>());
  return {places_.data() + (from - places_fields_of_.begin()), static_cast<size_t>(to - from)};
}

bool Builder::locate(const FieldDesc* f, int32_t* table_out, int32_t* field_out, const Row* row) const {
  int32_t named = -1;  // the read the chain has named so far
  for (int steps = 0; f && steps < 64; ++steps) {
    if (named < 0 && f->owner && !read_lists.empty()) {
      const auto read = read_lists.find(f->owner);
      if (read != read_lists.end()) named = read->second;
    }
    int best = -1;
    int32_t last_table = -1;
    for (const auto& [t, i] : places_of(f)) {
      if (t == last_table) continue;  // a table's first place of the field
      last_table = t;
      const auto at = static_cast<size_t>(t);
      const int score = (t == named ? 4 : 0) + (row && at < row->size() && (*row)[at] >= 0 ? 2 : 0) +
                        (at < bare.size() && bare[at] ? 1 : 0);
      if (score > best) {
        best = score;
        *table_out = t;
        *field_out = i;
      }
    }
    if (best >= 0) return true;
    const int kind = field_kind(f);
    if (kind != kKindPlain && kind != kKindGroup) return false;
    f = f->source;
  }
  return false;
}

bool Builder::shown_above(const FieldDesc* f, int32_t* table_out, int32_t* field_out) const {
  // The chain below f; a field of the rows whose own chain meets it
  // nearest to f shows f's value.
  std::vector<const FieldDesc*> below;
  for (int steps = 0; f && steps < 64; ++steps) {
    below.push_back(f);
    const int kind = field_kind(f);
    f = kind == kKindPlain || kind == kKindGroup ? f->source : nullptr;
  }
  size_t nearest = below.size();
  int found = 0;
  for (size_t t = 0; t < out->tables.size(); ++t) {
    const auto& fields = out->tables[t]->fields;
    for (size_t i = 0; i < fields.size(); ++i) {
      const FieldDesc* g = fields[i];
      for (int steps = 0; g && steps < 64; ++steps) {
        const auto at = static_cast<size_t>(std::find(below.begin(), below.end(), g) - below.begin());
        if (at < below.size()) {
          if (at < nearest) nearest = at, found = 0;
          if (at == nearest) {
            *table_out = static_cast<int32_t>(t);
            *field_out = static_cast<int32_t>(i);
            ++found;
          }
          break;
        }
        const int kind = field_kind(g);
        g = kind == kKindPlain || kind == kKindGroup ? g->source : nullptr;
      }
    }
  }
  return found == 1;
}

bool Builder::locate_fixed(const FieldDesc* f, int32_t* table_out, int32_t* field_out) const {
  if (!locate(f, table_out, field_out)) return false;
  const FieldDesc* found = out->tables[static_cast<size_t>(*table_out)]->fields[static_cast<size_t>(*field_out)];
  return places_of(found).size() == 1;
}

Err Builder::fixed_value(int32_t table, int32_t field, const Row& row, FieldType type, TypedValue* out_value) const {
  value_init_text(out_value);
  const FieldType have = out->tables[static_cast<size_t>(table)]->types[static_cast<size_t>(field)];
  const TypedValue* v = value_at(row, table, field);
  if (!v) {
    value_set_null(type, out_value);
    return Err();
  }
  if (have == type) return value_copy(type, out_value, v);
  return convert(have, type, v, out_value);
}

const Builder::RecordChain& Builder::record_chain(const CodeBlock* chain, int32_t table) {
  for (const auto& read : record_chains)
    if (read->chain == chain && read->table == table) return *read;
  auto read = std::make_unique<RecordChain>();
  read->chain = chain;
  read->table = table;
  read->native = true;
  for (const CodeBlock* block = chain; block && read->native; block = block->next) {
    RecordCompare rc;
    rc.literal = std::make_unique<plan::SimpleCompare>();
    plan::SimpleCompare& sc = *rc.literal;
    read->native = false;
    if (!plan::read_simple_compare(block, &sc) || !sc.left) break;
    if (sc.op != kOpLess && sc.op != kOpLessEqual && sc.op != kOpEqual && sc.op != kOpGreaterEqual &&
        sc.op != kOpGreater)
      break;
    int32_t t = 0, i = 0;
    if (!locate_fixed(sc.left, &t, &i) || t != table) break;
    const ReadTable& at = *out->tables[static_cast<size_t>(t)];
    rc.left = at.fields[static_cast<size_t>(i)];
    rc.type = at.types[static_cast<size_t>(i)];
    if (sc.right) {
      if (!locate_fixed(sc.right, &t, &i) || t != table || at.types[static_cast<size_t>(i)] != rc.type) break;
      rc.right = at.fields[static_cast<size_t>(i)];
    } else if (sc.value_type != rc.type || value_is_null(sc.value_type, sc.value)) {
      // A comparison with the Null literal is the language's to decide.
      break;
    }
    rc.collation = static_cast<int>((sc.left->flags >> 16) & 0xFF);
    rc.op = sc.op;
    rc.block = block;
    read->compares.push_back(std::move(rc));
    read->native = true;
  }
  if (!read->native) read->compares.clear();
  record_chains.push_back(std::move(read));
  return *record_chains.back();
}

Err Builder::record_chain_holds(const RecordChain& chain, RecordBuffer* b, bool* holds) {
  *holds = true;
  for (const RecordCompare& rc : chain.compares) {
    QB_TRY(record_compare_holds(rc, b, holds));
    if (!*holds) break;
  }
  return Err();
}

Err Builder::record_compare_holds(const RecordCompare& rc, RecordBuffer* b, bool* holds) {
  *holds = false;
  // A stored field straight from its slot (most are); anything else the
  // general way.
  TypedValue left, right_value;
  if (!field_get_plain_value(rc.left, b, 0, &left)) QB_TRY(field_get_value(rc.left, b, &left));
  const TypedValue* right = &rc.literal->value;
  if (rc.right) {
    if (!field_get_plain_value(rc.right, b, 0, &right_value)) QB_TRY(field_get_value(rc.right, b, &right_value));
    right = &right_value;
  }
  // A null field compared with another field or a value is Maybe.
  // (Integers and Reals, most compared, in place.)
  int c = 0;
  if (rc.type == kTypeInteger) {
    if (left.word == kIntNull || right->word == kIntNull) return Err();
    c = left.word < right->word ? -1 : left.word > right->word ? 1 : 0;
  } else if (rc.type == kTypeReal) {
    const double null = real_null();
    if (left.real == null || right->real == null) return Err();
    c = left.real < right->real ? -1 : right->real < left.real ? 1 : 0;
  } else {
    if (value_is_null(rc.type, left) || value_is_null(rc.type, *right)) return Err();
    c = value_compare(rc.type, rc.collation, left, *right);
  }
  switch (rc.op) {
    case kOpLess: *holds = c < 0; break;
    case kOpLessEqual: *holds = c <= 0; break;
    case kOpEqual: *holds = c == 0; break;
    case kOpGreaterEqual: *holds = c >= 0; break;
    default: *holds = c > 0; break;
  }
  return Err();
}

void Builder::note_key_aliases() {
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

const TypedValue* Builder::value_at(const Row& row, int32_t table, int32_t field) const {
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

// The language's cursor is over a list of no fields, so that the buffer
// holds no slot and every field read comes to eval_field_value.
Err Builder::open_eval() {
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

// A field's value in the row as it comes, owned by *out: found among the
// tables (*type_out their type), or worked out by its code (the type of
// its result); a field that is neither is a null of its value type.
// With `from_input` the field is a grouping part's own: a group key reads
// its source, a summary works out its code.
Err Builder::raw_value(FieldDesc* f, const Row& row, FieldType* type_out, TypedValue* out_value, bool from_input) {
  value_init_text(out_value);
  if (from_input && f->source) return raw_value(f->source, row, type_out, out_value);
  int32_t t = 0, i = 0;
  if (!from_input && locate(f, &t, &i, &row)) {
    const TypedValue* v = value_at(row, t, i);
    *type_out = out->tables[static_cast<size_t>(t)]->types[static_cast<size_t>(i)];
    if (v) return value_copy(*type_out, out_value, v);
    value_set_null(*type_out, out_value);
    return Err();
  }
  *type_out = field_value_type(f);
  FieldDesc* worked = worked_field(f);
  if (!worked) {
    value_set_null(*type_out, out_value);
    return Err();
  }
  QB_TRY(open_eval());
  eval_state->row = &row;
  Err e = expr_evaluate_field(worked->code, worked, cursor_record_buffer(eval), 0, type_out, out_value);
  eval_state->row = nullptr;
  return e ? value_release(*type_out, out_value, e) : Err();
}

// The same, of the type asked for.
Err Builder::field_value(FieldDesc* f, const Row& row, FieldType type, TypedValue* out_value, bool from_input) {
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
Err Builder::convert(FieldType from, FieldType to, const TypedValue* v, TypedValue* out_value) {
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

}  // namespace result_build

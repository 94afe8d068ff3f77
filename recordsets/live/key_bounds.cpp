// The key range of a table read, from the comparisons its rows must pass
// (recordsets/live/key_bounds.h).
#include "recordsets/live/key_bounds.h"

#include <algorithm>

#include "recordsets/results/result_builder.h"
#include "storage/records/plain_field_value.h"

namespace result_build {

namespace {

// The key fields of a table, in key order.
std::vector<FieldDesc*> key_fields_of(TableDesc* table) {
  std::vector<FieldDesc*> keys;
  for (FieldDesc* f = field_first(table); f && (f->flags & kFieldKey); f = f->next) keys.push_back(f);
  return keys;
}

// Types whose order in the key is value_compare's and whose comparison in
// a condition is the same.
bool key_bound_type(FieldType type) { return type == kTypeInteger || type == kTypeReal || type == kTypeText; }

// One comparison read as "key field OP value".
struct KeyCompareRead {
  uint32_t op = 0;
  bool literal = false, parameter = false, row = false;
  const TypedValue* value = nullptr;
  FieldType value_type = 0;
  FieldDesc* other = nullptr;
  int32_t table = -1, field = -1;
};

}  // namespace

KeyBounds::KeyBounds(KeyBounds&& other) noexcept
    : fields_(std::move(other.fields_)), key_(other.key_), key_table_(other.key_table_) {
  other.key_ = nullptr;
  other.key_table_ = nullptr;
}

KeyBounds& KeyBounds::operator=(KeyBounds&& other) noexcept {
  if (this != &other) {
    release();
    fields_ = std::move(other.fields_);
    key_ = other.key_;
    key_table_ = other.key_table_;
    other.key_ = nullptr;
    other.key_table_ = nullptr;
  }
  return *this;
}

KeyBounds::~KeyBounds() { release(); }

void KeyBounds::release_values() {
  for (auto& f : fields_)
    for (Source* s : {&f->eq, &f->low, &f->high, &f->prefix})
      if (s->resolved) {
        value_release(f->type, &s->value, Err()).ignore();
        value_init_text(&s->value);
        s->resolved = false;
      }
}

void KeyBounds::release() {
  release_values();
  for (auto& f : fields_)
    for (Source* s : {&f->eq, &f->low, &f->high, &f->prefix})
      if (s->literal_type) {
        value_release(s->literal_type, &s->literal, Err()).ignore();
        value_init_text(&s->literal);
        s->literal_type = 0;
      }
  fields_.clear();
  if (key_) recbuf_free(&key_, Err()).ignore();
  key_table_ = nullptr;
}

bool KeyBounds::reads_row() const {
  for (const auto& f : fields_)
    for (const Source* s : {&f->eq, &f->low, &f->high, &f->prefix})
      if (s->set && s->from == From::kRow) return true;
  return false;
}

bool KeyBounds::integer_link() const {
  return fields_.size() == 1 && fields_[0]->equal && fields_[0]->type == kTypeInteger &&
         fields_[0]->eq.from == From::kRow;
}

bool KeyBounds::one_record(const TableDesc* table) const {
  if (!table || !table->key_unique || fields_.empty()) return false;
  size_t keys = 0;
  for (FieldDesc* k = field_first(const_cast<TableDesc*>(table)); k && (k->flags & kFieldKey); k = k->next) ++keys;
  if (keys == 0 || fields_.size() != keys) return false;
  for (const auto& f : fields_)
    if (!f->equal) return false;
  return true;
}

void KeyBounds::decided_blocks(std::vector<const CodeBlock*>* out) const {
  out->clear();
  if (fields_.size() != 1) return;
  const Field& f = *fields_[0];
  if (f.type != kTypeInteger || f.descending || f.prefix.set) return;
  auto literal = [](const Source& s) { return s.set && s.from == From::kLiteral && s.block; };
  if (f.equal) {
    if (literal(f.eq)) out->push_back(f.eq.block);
    return;
  }
  if (!literal(f.high)) return;
  out->push_back(f.high.block);
  // A lower bound that excludes its value is passed by the seek only when
  // the key has fields after this one.
  if (literal(f.low) && f.low.inclusive) out->push_back(f.low.block);
}

int32_t KeyBounds::first_word() const { return fields_.empty() ? 0 : fields_[0]->eq.value.word; }

bool KeyBounds::row_link(int32_t* table, int32_t* field) const {
  if (!integer_link()) return false;
  const Field& f = *fields_[0];
  if (f.low.set || f.high.set || f.prefix.set) return false;
  *table = f.eq.table;
  *field = f.eq.field;
  return true;
}

void KeyBounds::plan(const Builder& b, TableDesc* table, int32_t self, const std::vector<CodeBlock*>& chains,
                     const std::function<bool(int32_t)>& earlier) {
  release();
  if (!table || self < 0) return;
  const ReadTable& read = *b.out->tables[static_cast<size_t>(self)];
  // Every simple comparison of the chains, read once.
  std::vector<std::unique_ptr<plan::SimpleCompare>> compares;
  std::vector<const CodeBlock*> blocks;  // each one's block
  for (const CodeBlock* chain : chains)
    for (const CodeBlock* block = chain; block; block = block->next) {
      auto sc = std::make_unique<plan::SimpleCompare>();
      if (!plan::read_simple_compare(block, sc.get())) continue;
      compares.push_back(std::move(sc));
      blocks.push_back(block);
    }
  // Whether f is key field `key` of this read (as a condition names it).
  auto is_key = [&](FieldDesc* f, FieldDesc* key) {
    if (!f || b.is_parameter(f)) return false;
    int32_t t = 0, i = 0;
    if (!b.locate(f, &t, &i) || t != self) return false;
    return read.fields[static_cast<size_t>(i)] == key && field_territory(f) == field_territory(key);
  };
  // The other operand as a value for `key`, or false.
  auto other_side = [&](const plan::SimpleCompare& sc, FieldDesc* other, FieldDesc* key, KeyCompareRead* out) {
    const FieldType type = field_value_type(key);
    if (!other) {
      // A literal: a null one compares in its own way, and bounds nothing.
      if (sc.value_type != type || value_is_null(type, sc.value)) return false;
      out->literal = true;
      out->value = &sc.value;
      out->value_type = sc.value_type;
      return true;
    }
    if (b.is_parameter(other)) {
      if (field_value_type(other) != type) return false;
      out->other = b.parameter_of(other);
      out->parameter = out->other != nullptr && field_value_type(out->other) == type;
      return out->parameter;
    }
    if (!earlier) return false;
    int32_t t = 0, i = 0;
    if (!b.locate(other, &t, &i) || t == self || !earlier(t)) return false;
    FieldDesc* theirs = b.out->tables[static_cast<size_t>(t)]->fields[static_cast<size_t>(i)];
    if (field_value_type(theirs) != type || field_territory(theirs) != field_territory(key) ||
        field_territory(other) != field_territory(key))
      return false;
    out->row = true;
    out->table = t;
    out->field = i;
    return true;
  };
  auto take = [&](Source* s, const KeyCompareRead& r, FieldType type, bool inclusive) -> bool {
    s->set = true;
    s->inclusive = inclusive;
    if (r.literal) {
      s->from = From::kLiteral;
      value_init_text(&s->literal);
      if (value_copy(type, &s->literal, r.value)) {
        s->set = false;
        return false;
      }
      s->literal_type = type;
    } else if (r.parameter) {
      s->from = From::kParameter;
      s->parameter = r.other;
    } else {
      s->from = From::kRow;
      s->table = r.table;
      s->field = r.field;
    }
    return true;
  };
  for (FieldDesc* key : key_fields_of(table)) {
    const FieldType type = field_value_type(key);
    if (!key_bound_type(type)) break;
    auto f = std::make_unique<Field>();
    f->key = key;
    f->type = type;
    f->collation = field_territory(key);
    f->descending = (key->flags & kFieldDescending) != 0;
    for (size_t n = 0; n < compares.size(); ++n) {
      const auto& sc = compares[n];
      KeyCompareRead r;
      uint32_t op = sc->op;
      if (sc->left && is_key(sc->left, key) && !(sc->right && is_key(sc->right, key))) {
        if (!other_side(*sc, sc->right, key, &r)) continue;
      } else if (sc->right && is_key(sc->right, key) && op != kOpLike) {
        if (!other_side(*sc, sc->left, key, &r)) continue;
        op = plan::mirror_op(op);
      } else {
        continue;
      }
      Source* s = nullptr;
      bool inclusive = true;
      switch (op) {
        case kOpEqual: s = &f->eq; break;
        case kOpGreater: inclusive = false; [[fallthrough]];
        case kOpGreaterEqual: s = &f->low; break;
        case kOpLess: inclusive = false; [[fallthrough]];
        case kOpLessEqual: s = &f->high; break;
        case kOpLike: s = type == kTypeText && r.literal ? &f->prefix : nullptr; break;
        default: break;
      }
      if (!s || s->set) continue;
      if (!take(s, r, type, inclusive)) continue;
      s->block = blocks[n];
      if (s == &f->eq) break;  // an equality decides the field
    }
    f->equal = f->eq.set;
    const bool ranged = f->low.set || f->high.set || f->prefix.set;
    if (!f->equal && !ranged) break;
    fields_.push_back(std::move(f));
    if (!fields_.back()->equal) break;  // a range ends the bounded fields
  }
}

Err KeyBounds::value_from(const Builder& b, const RowValue& row, FieldType type, Source* s, bool* null_out) {
  if (!s->set) return Err();
  value_init_text(&s->value);
  const TypedValue* from = nullptr;
  TypedValue read;
  switch (s->from) {
    case From::kLiteral: from = &s->literal; break;
    case From::kParameter:
      if (!b.parameters) break;
      QB_TRY(field_get_value_ex(s->parameter, b.parameters, 0, &read));
      from = &read;
      break;
    case From::kRow: from = row ? row(s->table, s->field) : nullptr; break;
  }
  if (!from || value_is_null(type, *from)) {
    *null_out = true;
    return Err();
  }
  QB_TRY(value_copy(type, &s->value, from));
  s->resolved = true;
  return Err();
}

Err KeyBounds::resolve(const Builder& b, const RowValue& row, bool* empty) {
  release_values();
  *empty = false;
  for (auto& f : fields_)
    for (Source* s : {&f->eq, &f->low, &f->high, &f->prefix}) {
      bool null = false;
      QB_TRY(value_from(b, row, f->type, s, &null));
      if (null) *empty = true;
    }
  if (*empty) return Err();
  // A Like pattern's fixed beginning bounds only when it is some text.
  for (auto& f : fields_)
    if (f->prefix.resolved && f->prefix.value.text.length <= 0) *empty = true;
  return Err();
}

Err KeyBounds::seek(RecordCursor* c, TableDesc* table) {
  if (key_ && key_table_ != table) QB_TRY(recbuf_free(&key_, Err()));
  if (!key_) QB_TRY(recbuf_create(table, &key_));
  key_table_ = table;
  recbuf_set_nulls(key_);
  size_t n = 0;
  bool after = false;  // past a start that excludes its own value: the rest from their last
  for (FieldDesc* k : key_fields_of(table)) {
    const FieldType type = field_value_type(k);
    const Field* f = n < fields_.size() ? fields_[n].get() : nullptr;
    ++n;
    const bool down = (k->flags & kFieldDescending) != 0;
    // The value the range begins with in key order: the lower end, or the
    // higher when the field sorts descending.
    const Source* from = nullptr;
    if (f && f->equal)
      from = &f->eq;
    else if (f && down)
      from = f->high.set ? &f->high : nullptr;
    else if (f)
      from = f->low.set ? &f->low : f->prefix.set ? &f->prefix : nullptr;
    TypedValue v;
    value_init_text(&v);
    if (from && from->resolved) {
      word_copy(type, &v, &from->value);
      QB_TRY(recbuf_store_copy(k, key_, &v));
      after = !from->inclusive;
      continue;
    }
    // Unbounded: from the first value in key order (a null sorts last, so
    // it is the first of a descending field), or from the last after a
    // start that excludes its value.
    if (down != after)
      value_set_end_bound(type, &v);
    else
      value_set_start_bound(type, &v);
    Err e = recbuf_store_copy(k, key_, &v);
    if (field_type_is_text_form(type)) value_free_text(&v, Err()).ignore();
    QB_TRY(e);
  }
  bool found = false;
  return cursor_seek_record(c, key_, 0, &found);
}

// Whether the record lies beyond the range's end (`at_end`) or before its
// start, in key order: an equality must hold; the ranged field is compared
// with the bound on that side (its higher bound at the end, or its lower
// when it sorts descending); a Like pattern's fixed beginning with the
// record's text cut to its length (a null sorts after every text).
Err KeyBounds::outside(RecordBuffer* record, bool at_end, bool* out) const {
  *out = false;
  for (const auto& f : fields_) {
    TypedValue have;
    if (!field_get_plain_value(f->key, record, 0, &have)) QB_TRY(field_get_value(f->key, record, &have));
    if (f->equal) {
      if (value_compare(f->type, f->collation, have, f->eq.value) != 0) *out = true;
      if (*out) return Err();
      continue;
    }
    const Source& bound = at_end == f->descending ? f->low : f->high;
    const int away = at_end ? 1 : -1;  // the sign of a comparison beyond that side
    if (bound.resolved) {
      int c = value_compare(f->type, f->collation, have, bound.value);
      if (f->descending) c = -c;
      if (c * away > 0 || (c == 0 && !bound.inclusive)) *out = true;
    }
    if (f->prefix.resolved && !value_is_null(f->type, have)) {
      // Texts that begin with the prefix come together in key order.
      TypedValue start;
      value_borrow(&start, &have);
      start.text.length = std::min(have.text.length, f->prefix.value.text.length);
      int c = value_compare(f->type, f->collation, start, f->prefix.value);
      if (f->descending) c = -c;
      if (c * away > 0) *out = true;
    } else if (f->prefix.resolved && at_end != f->descending) {
      *out = true;  // a null sorts after every text
    }
    return Err();
  }
  return Err();
}

Err KeyBounds::seek_end(RecordCursor* c, TableDesc* table) {
  if (key_ && key_table_ != table) QB_TRY(recbuf_free(&key_, Err()));
  if (!key_) QB_TRY(recbuf_create(table, &key_));
  key_table_ = table;
  recbuf_set_nulls(key_);
  // A Like pattern's fixed beginning gives no key its texts end before:
  // from the range's start, on through it.
  bool from_start = false;
  for (const auto& f : fields_) from_start = from_start || f->prefix.resolved;
  size_t n = 0;
  bool after = true;   // the fields after the range's end from their last
  bool ended = false;  // the range's end is fixed: the rest follow `after`
  for (FieldDesc* k : key_fields_of(table)) {
    if (from_start) break;
    const FieldType type = field_value_type(k);
    const Field* f = !ended && n < fields_.size() ? fields_[n].get() : nullptr;
    ++n;
    const bool down = (k->flags & kFieldDescending) != 0;
    // The value the range ends with in key order: the higher end, or the
    // lower when the field sorts descending.
    const Source* to = nullptr;
    if (f && f->equal)
      to = &f->eq;
    else if (f)
      to = down ? (f->low.set ? &f->low : nullptr) : (f->high.set ? &f->high : nullptr);
    TypedValue v;
    value_init_text(&v);
    if (to && to->resolved) {
      word_copy(type, &v, &to->value);
      QB_TRY(recbuf_store_copy(k, key_, &v));
      if (!f->equal) {
        after = to->inclusive;
        ended = true;
      }
      continue;
    }
    ended = true;
    if (down != after)
      value_set_end_bound(type, &v);
    else
      value_set_start_bound(type, &v);
    Err e = recbuf_store_copy(k, key_, &v);
    if (field_type_is_text_form(type)) value_free_text(&v, Err()).ignore();
    QB_TRY(e);
  }
  bool found = false;
  if (from_start)
    QB_TRY(seek(c, table));
  else
    QB_TRY(cursor_seek_record(c, key_, 0, &found));
  // Records whose key equals the end (nulls after it) are still inside.
  for (int32_t request = kMoveCurrent;; request = kMoveNext) {
    int32_t position = request;
    QB_TRY(cursor_locate(c, &position, nullptr, nullptr));
    if (position < 0) return Err();
    bool past = false;
    QB_TRY(past_end(cursor_record_buffer(c), &past));
    if (past) return Err();
  }
}

}  // namespace result_build

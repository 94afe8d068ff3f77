// Reading conditions for the planner: simple comparisons, field references
// remapped, conditions rewritten to read below a part.
#include <cstring>
#include <vector>

#include "language/compiler/code_block.h"
#include "language/compiler/code_emit.h"
#include "language/vm/interpreter.h"
#include "sql/planner/query_plan.h"

namespace plan {

namespace {

struct Instr {
  uint32_t offset;
  uint32_t end;
  uint32_t word;
  int depth;  // after it
};

// The instructions of a block, or false when some is outside the length rule.
bool instructions(const CodeBlock* block, std::vector<Instr>* out) {
  int depth = 0;
  // A condition is a few instructions: one allocation, not one per doubling.
  out->reserve(16);
  for (uint32_t offset = 0; offset < block->code_length;) {
    uint32_t words = 0;
    int effect = 0;
    if (!code_instr_arity(block, offset, &words, &effect) || words == 0) return false;
    depth += effect;
    out->push_back({offset, offset + words * 4, code_word_at(block, offset), depth});
    offset += words * 4;
  }
  return true;
}

bool is_comparison_op(uint32_t op) {
  return op == kOpLess || op == kOpLessEqual || op == kOpEqual || op == kOpLike || op == kOpGreaterEqual ||
         op == kOpGreater;
}

// The field an operand of one instruction reads, or none.
FieldDesc* single_field(const CodeBlock* block, const std::vector<Instr>& code, size_t from, size_t to) {
  if (to != from + 1 || instr_class(code[from].word) != ic::kField) return nullptr;
  return code_ref_field(block, code_reference_at(block, code[from].offset));
}

// A run of literals, operators and conversions only.
bool field_free(const std::vector<Instr>& code, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    const uint32_t c = instr_class(code[i].word);
    if (c > ic::kDate || c == ic::kField) return false;
  }
  return to > from;
}

// A number literal read as the interpreter pushes it, without a block made
// to run it; false for any other run.
bool number_literal(const CodeBlock* block, const std::vector<Instr>& code, size_t from, size_t to,
                    FieldType* type_out, TypedValue* value_out) {
  if (to != from + 1) return false;
  const Instr& in = code[from];
  switch (instr_class(in.word)) {
    case ic::kShortInteger: value_out->word = instr_signed_operand(in.word); *type_out = kTypeInteger; return true;
    case ic::kInteger:
      if (in.end != in.offset + 8) return false;
      value_out->word = static_cast<int32_t>(code_word_at(block, in.offset + 4));
      *type_out = kTypeInteger;
      return true;
    case ic::kReal: {
      if (in.end != in.offset + 12) return false;
      const uint64_t bits = static_cast<uint64_t>(code_word_at(block, in.offset + 4)) |
                            (static_cast<uint64_t>(code_word_at(block, in.offset + 8)) << 32);
      std::memcpy(&value_out->real, &bits, sizeof bits);
      *type_out = kTypeReal;
      return true;
    }
    default: return false;
  }
}

// Works out a field-free run into an owned value.
bool fold(const CodeBlock* block, uint32_t start, uint32_t end, FieldType* type_out, TypedValue* value_out) {
  CodeBlock* run = nullptr;
  if (code_block_new(nullptr, kBlockFormula, block->database, &run)) return false;
  bool ok = false;
  if (!code_copy_into(run, block, start, end)) {
    FieldType type = 0;
    TypedValue v;
    if (!search_evaluate2(run, nullptr, nullptr, nullptr, 0, &type, &v)) {
      if (field_type_is_text_form(type)) {
        value_init_text(value_out);
        ok = !value_copy_text(value_out, &v);
      } else {
        ok = !value_copy(type, value_out, &v);
      }
      if (ok) *type_out = type;
    }
  }
  code_block_delete(run);
  return ok;
}

// The text before the first wildcard of a Like pattern.
size_t like_prefix(const TypedValue& v) {
  const char* p = v.text.bytes();
  size_t n = 0;
  while (n < static_cast<size_t>(v.text.length) && p[n] != '*' && p[n] != '?' && p[n] != '#') ++n;
  return n;
}

}  // namespace

SimpleCompare::~SimpleCompare() {
  if (field_type_is_text_form(value_type)) value_free_text(&value, Err()).ignore();
}

namespace {

// A comparison's code and the index where its right operand begins; false
// when the block is no comparison of two operands.
bool comparison_split(const CodeBlock* block, std::vector<Instr>* code_out, size_t* split_out) {
  std::vector<Instr>& code = *code_out;
  if (!block || !instructions(block, &code) || code.size() < 3) return false;
  const Instr& last = code.back();
  if (instr_class(last.word) != ic::kBinary || !is_comparison_op(instr_operand(last.word))) return false;
  if (last.depth != 1 || code[code.size() - 2].depth != 2) return false;
  // The left operand ends at the last point before the comparison where one
  // value is on the stack and the rest only adds to it.
  size_t split = code.size() - 2;
  while (split > 0 && code[split - 1].depth >= 2) --split;
  if (split == 0 || code[split - 1].depth != 1) return false;
  for (size_t i = 0; i + 1 < split; ++i)
    if (code[i].depth < 1) return false;
  *split_out = split;
  return true;
}

// The one field an operand reads, with nothing but literals, operators and
// conversions around it; null otherwise.
FieldDesc* converted_field(const CodeBlock* block, const std::vector<Instr>& code, size_t from, size_t to) {
  FieldDesc* found = nullptr;
  for (size_t i = from; i < to; ++i) {
    const uint32_t c = instr_class(code[i].word);
    if (c == ic::kField) {
      if (found) return nullptr;
      found = code_ref_field(block, code_reference_at(block, code[i].offset));
      if (!found) return nullptr;
    } else if (c > ic::kDate) {
      return nullptr;
    }
  }
  return found;
}

}  // namespace

bool read_field_pair(const CodeBlock* block, FieldDesc** left, FieldDesc** right) {
  std::vector<Instr> code;
  size_t split = 0;
  if (!comparison_split(block, &code, &split)) return false;
  *left = converted_field(block, code, 0, split);
  *right = converted_field(block, code, split, code.size() - 1);
  return *left && *right;
}

bool read_simple_compare(const CodeBlock* block, SimpleCompare* out) {
  std::vector<Instr> code;
  size_t split = 0;
  if (!comparison_split(block, &code, &split)) return false;
  const Instr& last = code.back();
  const size_t end = code.size() - 1;
  const uint32_t op = instr_operand(last.word);
  FieldDesc* a = single_field(block, code, 0, split);
  FieldDesc* b = single_field(block, code, split, end);
  if (!a && !b) return false;
  if (a && b) {
    if (op == kOpLike) return false;
    out->left = a;
    out->right = b;
    out->op = op;
    return true;
  }
  FieldType type = 0;
  TypedValue v;
  if (a) {
    if (!field_free(code, split, end)) return false;
    if (!number_literal(block, code, split, end, &type, &v) &&
        !fold(block, code[split].offset, code[end - 1].end, &type, &v))
      return false;
  } else {
    if (!field_free(code, 0, split)) return false;
    if (!number_literal(block, code, 0, split, &type, &v) && !fold(block, 0, code[split - 1].end, &type, &v))
      return false;
  }
  out->value_type = type;
  std::memcpy(static_cast<void*>(&out->value), static_cast<const void*>(&v), sizeof v);
  out->left = a;
  out->right = b;
  out->op = op;
  if (op == kOpLike) {
    // Only a Text field against a pattern with a fixed beginning bounds a key.
    FieldDesc* f = a ? a : b;
    if (!a || field_value_type(f) != kTypeText || !field_type_is_text_form(type)) return false;
    const size_t n = like_prefix(out->value);
    if (n == 0) return false;
    out->value.text.length = static_cast<int32_t>(n);
  }
  return true;
}

uint32_t mirror_op(uint32_t op) {
  switch (op) {
    case kOpLess: return kOpGreater;
    case kOpLessEqual: return kOpGreaterEqual;
    case kOpGreater: return kOpLess;
    case kOpGreaterEqual: return kOpLessEqual;
    default: return op;
  }
}

bool is_parameter(const PlanContext&, const FieldDesc* field) {
  if (!field || !field->owner) return false;
  const QueryPart* p = part_of_list(field->owner);
  if (!p) return false;
  for (const TableDesc* list : {p->parameters, p->extra_fields})
    for (const TableDesc* t = list; t; t = t->next)
      if (field->owner == t) return true;
  return false;
}

void code_map_fields(CodeBlock* block, const std::function<FieldDesc*(FieldDesc*)>& map) {
  for (; block; block = nullptr) {
    CodeRef* refs = block->references.as<CodeRef>();
    for (uint32_t i = 0; refs && i < block->reference_count; ++i) {
      if (refs[i].kind != CodeRefKind::kField) continue;
      FieldDesc* to = map(static_cast<FieldDesc*>(const_cast<void*>(refs[i].target)));
      if (to) refs[i].target = to;
    }
  }
}

Err code_copy_block(const CodeBlock* block, CodeBlock** copy_out) {
  *copy_out = nullptr;
  CodeBlock* copy = nullptr;
  QB_TRY(code_block_new(nullptr, kBlockCondition, block->database, &copy));
  if (Err e = code_copy_into(copy, block, 0, block->code_length)) {
    code_block_delete(copy);
    return e;
  }
  copy->result_type = block->result_type;
  *copy_out = copy;
  return Err();
}

namespace {

bool in_lists(const FieldDesc* f, const QueryPart* part) {
  for (const TableDesc* list : {part->fields, part->linked_fields})
    for (const TableDesc* t = list; t; t = t->next)
      if (f->owner == t) return true;
  return false;
}

bool has_jumps(const std::vector<Instr>& code) {
  for (const Instr& i : code) {
    const uint32_t c = instr_class(i.word);
    if (c == ic::kJump || c == ic::kJumpIfNot) return true;
  }
  return false;
}

}  // namespace

Err substitute_through(CodeBlock* block, QueryPart* part, bool* done) {
  *done = false;
  std::vector<Instr> code;
  if (!instructions(block, &code)) return Err();
  // Fields shown by the part's lists become what they show; calculated ones
  // are spliced in (only where no jump could be thrown off).
  bool splice = false;
  for (const Instr& i : code) {
    if (instr_class(i.word) != ic::kField) continue;
    FieldDesc* f = code_ref_field(block, code_reference_at(block, i.offset));
    if (!f || !in_lists(f, part)) continue;
    if (f->source && field_kind(f) == kKindPlain) continue;
    if (!f->code || field_kind(f) != kKindPlain || has_jumps(code)) return Err();
    std::vector<Instr> inner;
    if (!instructions(f->code, &inner) || has_jumps(inner) || inner.empty() || inner.back().depth != 1) return Err();
    splice = true;
  }
  if (splice) {
    CodeBlock* rebuilt = nullptr;
    QB_TRY(code_block_new(nullptr, kBlockCondition, block->database, &rebuilt));
    Err e;
    uint32_t copied = 0;
    for (const Instr& i : code) {
      if (e) break;
      if (instr_class(i.word) != ic::kField) continue;
      FieldDesc* f = code_ref_field(block, code_reference_at(block, i.offset));
      if (!f || !in_lists(f, part) || f->source) continue;
      e = code_copy_into(rebuilt, block, copied, i.offset);
      if (!e) e = code_copy_into(rebuilt, f->code, 0, f->code->code_length);
      copied = i.end;
    }
    if (!e) e = code_copy_into(rebuilt, block, copied, block->code_length);
    if (e) {
      code_block_delete(rebuilt);
      return e;
    }
    // The rebuilt words and references take the block's place.
    std::swap(block->code, rebuilt->code);
    std::swap(block->code_length, rebuilt->code_length);
    std::swap(block->capacity, rebuilt->capacity);
    std::swap(block->references, rebuilt->references);
    std::swap(block->reference_count, rebuilt->reference_count);
    std::swap(block->string_pool, rebuilt->string_pool);
    std::swap(block->literals, rebuilt->literals);
    std::swap(block->literals_used, rebuilt->literals_used);
    std::swap(block->file_data, rebuilt->file_data);
    std::swap(block->file_generation, rebuilt->file_generation);
    code_block_delete(rebuilt);
  }
  code_map_fields(block, [&](FieldDesc* f) -> FieldDesc* {
    if (in_lists(f, part) && f->source && field_kind(f) == kKindPlain) return f->source;
    return nullptr;
  });
  *done = true;
  return Err();
}

void chain_append(CodeBlock** chain, CodeBlock* more) {
  while (*chain) chain = &(*chain)->next;
  *chain = more;
}

}  // namespace plan

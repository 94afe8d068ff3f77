// Formulas worked out without the interpreter: the plan made from the
// code, and its run.
#include "language/compiler/quick_formula.h"

#include <cmath>
#include <cstring>

#include "host/text/territory.h"
#include "language/keywords/keywords.h"
#include "language/scripts/script_value.h"
#include "language/vm/vm_operators.h"
#include "storage/records/plain_field_value.h"

namespace {

// Deeper formulas than this go through the interpreter.
constexpr uint32_t kToReal = static_cast<uint32_t>(kTypeReal) << 8 | op::kConvert;

bool same_code(const CodeBlock* block) {
  const uint32_t count = code_word_count(block);
  return block->quick_source.size() == count &&
         (count == 0 || std::memcmp(block->quick_source.data(), code_words(block), count * 4) == 0);
}

bool planned_operator(uint32_t operand) {
  switch (operand) {
    case op::kAnd:
    case op::kOr:
    case op::kLess:
    case op::kLessEqual:
    case op::kEqual:
    case op::kLike:
    case op::kLikeIn:
    case op::kNotEqual:
    case op::kGreaterEqual:
    case op::kGreater:
    case op::kMultiply:
    case op::kDivide:
    case op::kAdd:
    case op::kSubtract: return true;
    default: return false;
  }
}

// Reads the code into steps; false for code the plan does not take.
bool make_plan(const CodeBlock* block, std::vector<QuickStep>* steps) {
  const uint32_t* words = code_words(block);
  const uint32_t count = code_word_count(block);
  uint32_t depth = 0;
  for (uint32_t pc = 0; pc < count;) {
    const uint32_t word = words[pc++];
    QuickStep step;
    step.kind = instr_class(word);
    step.operand = instr_operand(word);
    switch (step.kind) {
      case ic::kField:
      case ic::kBareText:
      case ic::kQuotedText:
        // The reference is the operand, or (an operand of 0) the next word.
        if (step.operand == 0) {
          if (pc >= count) return false;
          step.operand = words[pc++];
        }
        if (step.kind == ic::kBareText) step.kind = ic::kQuotedText;
        ++depth;
        break;
      case ic::kShortInteger:
        step.kind = ic::kInteger;
        step.word = instr_signed_operand(word);
        ++depth;
        break;
      case ic::kInteger:
        if (pc >= count) return false;
        step.word = static_cast<int32_t>(words[pc++]);
        ++depth;
        break;
      case ic::kReal: {
        if (pc + 2 > count) return false;
        const uint64_t bits = words[pc] | (uint64_t{words[pc + 1]} << 32);
        pc += 2;
        std::memcpy(&step.real, &bits, sizeof bits);
        ++depth;
        break;
      }
      case ic::kUnary:
        if ((step.operand != kToReal && step.operand != op::kNot) || depth < 1) return false;
        break;
      case ic::kBinary:
        if (!planned_operator(step.operand) || depth < 2) return false;
        --depth;
        break;
      default: return false;
    }
    if (depth > kQuickDepth) return false;
    steps->push_back(step);
  }
  return depth == 1;
}

enum class Kind : uint8_t { kInteger, kReal, kBoolean, kText };

// One operand as the interpreter's slot would hold it.  A text is its
// bytes' block (none: the block's scratch bytes), their offset and length,
// and the collation that orders it.
struct Item {
  Kind kind;
  int32_t word;
  double value;
  const FlexAnchor* anchor;
  uint32_t offset;
  uint32_t length;
  int32_t collation;
};

const uint8_t* text_bytes(const CodeBlock* block, const Item& item) {
  return item.anchor ? reinterpret_cast<const uint8_t*>(item.anchor->bytes()) + item.offset
                     : block->quick_text.data() + item.offset;
}

// A stored field of the record's own table, read in place as the
// interpreter's field instruction reads it; false for anything else, and
// for a null, which the interpreter's operators know.
bool read_field(CodeBlock* block, uint32_t reference, RecordBuffer* record, int which, Item* item) {
  FieldDesc* field = code_ref_field(block, reference);
  if (!field || field_owner(field) != recbuf_table(record)) return false;
  const FieldType type = field_value_type(field);
  if (type != kTypeInteger && type != kTypeReal && type != kTypeBoolean && type != kTypeText) return false;
  TypedValue v;
  if (!field_get_plain_value(field, record, which, &v)) return false;
  switch (type) {
    case kTypeInteger:
      if (v.word == kIntNull) return false;
      item->kind = Kind::kInteger;
      item->word = v.word;
      return true;
    case kTypeBoolean:
      if (v.word != 0 && v.word != 1) return false;
      item->kind = Kind::kBoolean;
      item->word = v.word;
      return true;
    case kTypeReal:
      if (v.real == real_null()) return false;
      item->kind = Kind::kReal;
      item->value = v.real;
      return true;
    default:
      if (v.text.length <= 0 || v.text.content_type != kContentText) return false;
      item->kind = Kind::kText;
      item->anchor = v.text.anchor_ref();
      item->offset = v.text.offset;
      item->length = static_cast<uint32_t>(v.text.length);
      item->collation = static_cast<int32_t>((field->flags >> 16) & 0xFF);
      return true;
  }
}

// As the interpreter joins two plain texts: the left's bytes and then the
// right's, in the scratch bytes (the left stays where it is when it ends
// them).  `used` counts the scratch bytes in use; the vector only grows.
// False for a text longer than a value holds, which is the interpreter's.
bool join_texts(CodeBlock* block, uint32_t* used, Item* left, const Item& right) {
  std::vector<uint8_t>& scratch = block->quick_text;
  const bool in_place = !left->anchor && left->offset + left->length == *used;
  const size_t need = size_t{*used} + right.length + (in_place ? 0 : left->length);
  if (size_t{left->length} + right.length > 0x7FFFFFFF) return false;
  if (need > scratch.size()) scratch.resize(need > 2 * scratch.size() ? need : 2 * scratch.size());
  if (!in_place) {
    std::memcpy(scratch.data() + *used, text_bytes(block, *left), left->length);
    left->anchor = nullptr;
    left->offset = *used;
  }
  // Scratch bytes of the right lie before the used end: the copy cannot
  // overlap.
  std::memcpy(scratch.data() + left->offset + left->length, text_bytes(block, right), right.length);
  left->length += right.length;
  *used = static_cast<uint32_t>(need);
  return true;
}

// -1, 0, 1: the order of two operands of one kind, as vm_compare gives it.
int order_of(const CodeBlock* block, const Item& left, const Item& right) {
  switch (left.kind) {
    case Kind::kInteger:
    case Kind::kBoolean: return left.word < right.word ? -1 : right.word < left.word ? 1 : 0;
    case Kind::kReal: return left.value < right.value ? -1 : right.value < left.value ? 1 : 0;
    default: {
      const int collation = left.collation ? left.collation : right.collation;
      const int c = territory_collate(collation, text_bytes(block, left), left.length, text_bytes(block, right),
                                      right.length);
      return (c > 0) - (c < 0);
    }
  }
}

// Whether two operands are equal (or the left is like the pattern on the
// right), as the interpreter's =, Like and LikeIn test them.
bool equal_or_like(const CodeBlock* block, uint32_t op, const Item& left, const Item& right) {
  if (left.kind != Kind::kText) return order_of(block, left, right) == 0;
  const uint8_t* fold = vm_text_fold_table(block);
  const uint8_t* x = text_bytes(block, left);
  const uint8_t* y = text_bytes(block, right);
  if (op == op::kEqual || op == op::kNotEqual) {
    if (left.length != right.length) return false;
    for (uint32_t i = 0; i < left.length; ++i)
      if (fold[x[i]] != fold[y[i]]) return false;
    return true;
  }
  return vm_like_match(x, left.length, y, right.length, fold, op == op::kLikeIn) == 0;
}

// A comparison, And or Or, leaving a Boolean in the left; false where the
// interpreter must.
bool logic_step(const CodeBlock* block, uint32_t op, Item* left, const Item& right) {
  if (op == op::kAnd || op == op::kOr) {
    if (left->kind != Kind::kBoolean || right.kind != Kind::kBoolean) return false;
    left->word = op == op::kAnd ? (left->word & right.word) : (left->word | right.word);
    return true;
  }
  // A literal may be a null, which compares by the interpreter's rules.
  if ((left->kind == Kind::kInteger && (left->word == kIntNull || right.word == kIntNull)) ||
      (left->kind == Kind::kReal && (left->value == real_null() || right.value == real_null())))
    return false;
  bool yes;
  switch (op) {
    case op::kEqual:
    case op::kLike:
    case op::kLikeIn: yes = equal_or_like(block, op, *left, right); break;
    case op::kNotEqual: yes = !equal_or_like(block, op, *left, right); break;
    case op::kLess: yes = order_of(block, *left, right) < 0; break;
    case op::kLessEqual: yes = order_of(block, *left, right) < 1; break;
    case op::kGreaterEqual: yes = order_of(block, *left, right) >= 0; break;
    default: yes = order_of(block, *left, right) >= 1; break;
  }
  left->kind = Kind::kBoolean;
  left->word = yes ? 1 : 0;
  return true;
}

// + - * / of two numbers of one kind; false where the interpreter must.
bool arithmetic_step(uint32_t op, Item* left, const Item& right) {
  if (left->kind == Kind::kReal) return quick_real_step(op, &left->value, right.value, real_null());
  return left->kind == Kind::kInteger && quick_integer_step(op, &left->word, right.word);
}

// The result into the destination, as the interpreter's run leaves it.
bool give_result(CodeBlock* block, const Item& result, FieldType* type_out, TypedValue* value_out) {
  if (result.kind == Kind::kText) {
    // The destination's own block is kept when it is large enough.
    const long need = static_cast<long>(result.length) + 1;
    if (!value_out->text.owns()) value_init_text(value_out);
    FlexAnchor* own = value_out->text.own_anchor();
    if (flex_size(own) < need && (own->empty() ? flex_alloc(need, own) : flex_realloc(need, own)))
      return false;
    auto* to = reinterpret_cast<uint8_t*>(own->bytes());
    std::memcpy(to, text_bytes(block, result), result.length);
    to[result.length] = '\0';
    value_out->text.offset = 0;
    value_out->text.length = static_cast<int32_t>(result.length);
    value_out->text.content_type = kContentText;
    *type_out = kTypeText;
    return true;
  }
  value_free_text(value_out, Err()).ignore();
  value_init_text(value_out);
  switch (result.kind) {
    case Kind::kReal:
      *type_out = kTypeReal;
      value_out->real = result.value;
      break;
    case Kind::kBoolean:
      *type_out = kTypeBoolean;
      value_out->word = result.word;
      break;
    default:
      *type_out = kTypeInteger;
      value_out->word = result.word;
      break;
  }
  return true;
}

// Whether a plan is of numbers alone: fields, number literals, + - * /
// and the Integer-to-Real conversion.
bool numbers_only(const std::vector<QuickStep>& steps) {
  for (const QuickStep& step : steps) {
    switch (step.kind) {
      case ic::kField:
      case ic::kInteger:
      case ic::kReal: break;
      case ic::kUnary:
        if (step.operand != kToReal) return false;
        break;
      case ic::kBinary:
        if (step.operand != op::kMultiply && step.operand != op::kDivide && step.operand != op::kAdd &&
            step.operand != op::kSubtract)
          return false;
        break;
      default: return false;
    }
  }
  return true;
}

// A plan of numbers alone over Integer and Real fields, run on a stack of
// numbers; false (nothing changed) for anything else, which the general
// run below takes on as before.
bool run_numbers(CodeBlock* block, RecordBuffer* record, int which, FieldType* type_out, TypedValue* value_out) {
  const TableDesc* table = recbuf_table(record);
  auto read = [&](const QuickStep& step, QuickNumber* n) {
    FieldDesc* field = code_ref_field(block, step.operand);
    if (!field || field_owner(field) != table) return false;
    const FieldType type = field_value_type(field);
    TypedValue v;
    if ((type != kTypeInteger && type != kTypeReal) || !field_get_plain_value(field, record, which, &v)) return false;
    if (type == kTypeInteger) {
      n->real = false;
      n->word = v.word;
      return v.word != kIntNull;
    }
    n->real = true;
    n->value = v.real;
    return v.real != real_null();
  };
  FieldType type = 0;
  TypedValue result;
  if (!quick_plan_run(block->quick_steps, real_null(), read, &type, &result)) return false;
  value_free_text(value_out, Err()).ignore();
  value_init_text(value_out);
  if (type == kTypeReal)
    value_out->real = result.real;
  else
    value_out->word = result.word;
  *type_out = type;
  return true;
}

}  // namespace

bool quick_formula_usable(CodeBlock* block) {
  if (!block->quick_known || !same_code(block)) {
    block->quick_steps.clear();
    block->quick_usable = block->code_length > 0 && make_plan(block, &block->quick_steps);
    if (!block->quick_usable) block->quick_steps.clear();
    block->quick_numbers = block->quick_usable && numbers_only(block->quick_steps);
    block->quick_source.assign(code_words(block), code_words(block) + code_word_count(block));
    block->quick_known = true;
  }
  return block->quick_usable;
}

bool quick_formula_run(CodeBlock* block, RecordBuffer* record, int which, FieldType* type_out, TypedValue* value_out) {
  if (!record || !quick_formula_usable(block)) return false;
  if (block->quick_numbers && run_numbers(block, record, which, type_out, value_out)) return true;
  Item stack[kQuickDepth];
  uint32_t top = 0, scratch_used = 0;
  for (const QuickStep& step : block->quick_steps) {
    switch (step.kind) {
      case ic::kField:
        if (!read_field(block, step.operand, record, which, &stack[top])) return false;
        ++top;
        break;
      case ic::kQuotedText: {
        // An empty text is a null: the interpreter's.
        uint32_t offset = 0, length = 0;
        if (!code_ref_literal(block, step.operand, &offset, &length) || length == 0) return false;
        Item& t = stack[top++];
        t.kind = Kind::kText;
        t.anchor = &block->literals;
        t.offset = offset;
        t.length = length;
        t.collation = 0;
        break;
      }
      case ic::kInteger:
        stack[top].kind = Kind::kInteger;
        stack[top++].word = step.word;
        break;
      case ic::kReal:
        stack[top].kind = Kind::kReal;
        stack[top++].value = step.real;
        break;
      case ic::kUnary: {
        Item& n = stack[top - 1];
        if (step.operand == op::kNot) {
          if (n.kind != Kind::kBoolean) return false;  // the operator's error
          n.word ^= 1;
          break;
        }
        // The conversion of anything but an Integer, or of a null, is the
        // interpreter's.
        if (n.kind != Kind::kInteger || n.word == kIntNull) return false;
        n.kind = Kind::kReal;
        n.value = static_cast<double>(n.word);
        break;
      }
      default: {  // ic::kBinary
        Item& left = stack[top - 2];
        const Item& right = stack[top - 1];
        if (left.kind != right.kind) return false;  // converted by the interpreter
        const uint32_t op = step.operand;
        if (op <= op::kGreater) {
          if (!logic_step(block, op, &left, right)) return false;
        } else if (left.kind == Kind::kText) {
          if (op != op::kAdd) return false;
          if (!join_texts(block, &scratch_used, &left, right)) return false;
        } else if (!arithmetic_step(op, &left, right)) {
          return false;
        }
        --top;
        break;
      }
    }
  }
  return give_result(block, stack[0], type_out, value_out);
}

bool quick_formula_fields(CodeBlock* block, std::vector<FieldDesc*>* fields_out) {
  fields_out->clear();
  // Texts, comparisons and logic are the block's own run's.
  if (!quick_formula_usable(block) || !numbers_only(block->quick_steps)) return false;
  for (const QuickStep& step : block->quick_steps) {
    if (step.kind != ic::kField) continue;
    FieldDesc* field = code_ref_field(block, step.operand);
    if (!field) return false;
    fields_out->push_back(field);
  }
  return true;
}

// Formulas of numbers alone: the plan made from the code, and its run.
#include "language/quick_formula.h"

#include <cmath>
#include <cstring>

#include "language/keywords.h"
#include "language/script_value.h"
#include "storage/file_drivers.h"
#include "storage/plain_field_value.h"

namespace {

// Deeper formulas than this go through the interpreter.
constexpr uint32_t kQuickDepth = 16;
constexpr uint32_t kToReal = static_cast<uint32_t>(kTypeReal) << 8 | op::kConvert;

bool same_code(const CodeBlock* block) {
  const uint32_t count = code_word_count(block);
  return block->quick_source.size() == count &&
         (count == 0 || std::memcmp(block->quick_source.data(), code_words(block), count * 4) == 0);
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
        // The reference is the operand, or (an operand of 0) the next word.
        if (step.operand == 0) {
          if (pc >= count) return false;
          step.operand = words[pc++];
        }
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
        if (step.operand != kToReal || depth < 1) return false;
        break;
      case ic::kBinary:
        if (step.operand != op::kMultiply && step.operand != op::kDivide && step.operand != op::kAdd &&
            step.operand != op::kSubtract)
          return false;
        if (depth < 2) return false;
        --depth;
        break;
      default: return false;
    }
    if (depth > kQuickDepth) return false;
    steps->push_back(step);
  }
  return depth == 1;
}

struct Number {
  bool real;
  int32_t word;
  double value;
};

// Runs the plan, each field's value read by `read(step, number)` (false:
// the interpreter's to work out).
template <class Read>
bool run_plan(const CodeBlock* block, Read read, FieldType* type_out, TypedValue* value_out) {
  const double null_real = real_null();
  Number stack[kQuickDepth];
  uint32_t top = 0;
  for (const QuickStep& step : block->quick_steps) {
    switch (step.kind) {
      case ic::kField: {
        Number& n = stack[top];
        if (!read(step, &n)) return false;
        ++top;
        break;
      }
      case ic::kInteger:
        stack[top].real = false;
        stack[top++].word = step.word;
        break;
      case ic::kReal:
        stack[top].real = true;
        stack[top++].value = step.real;
        break;
      case ic::kUnary: {
        Number& n = stack[top - 1];
        // The conversion of a Real or of a null is the interpreter's.
        if (n.real || n.word == kIntNull) return false;
        n.real = true;
        n.value = static_cast<double>(n.word);
        break;
      }
      default: {  // ic::kBinary
        Number& left = stack[top - 2];
        const Number& right = stack[top - 1];
        if (left.real != right.real) return false;  // converted by the interpreter
        if (left.real) {
          const double x = left.value, y = right.value;
          // A literal may be a null; a division by zero is the operator's error.
          if (x == null_real || y == null_real || (step.operand == op::kDivide && y == 0)) return false;
          const double z = step.operand == op::kMultiply ? x * y
                           : step.operand == op::kDivide ? x / y
                           : step.operand == op::kAdd    ? x + y
                                                         : x - y;
          if (std::isinf(z)) return false;  // the operator reports the overflow
          left.value = vm_real_result(z);
        } else {
          if (left.word == kIntNull || right.word == kIntNull) return false;
          // Integers wrap as the interpreter's operators make them.
          const auto a = static_cast<uint32_t>(left.word), b = static_cast<uint32_t>(right.word);
          if (step.operand == op::kDivide) return false;  // a Real, made by the operator
          left.word = static_cast<int32_t>(step.operand == op::kMultiply ? a * b
                                           : step.operand == op::kAdd    ? a + b
                                                                         : a - b);
        }
        --top;
        break;
      }
    }
  }
  const Number& result = stack[0];
  if (result.real) {
    *type_out = kTypeReal;
    value_out->real = result.value;
  } else {
    *type_out = kTypeInteger;
    value_out->word = result.word;
  }
  return true;
}

}  // namespace

bool quick_formula_usable(CodeBlock* block) {
  if (!block->quick_known || !same_code(block)) {
    block->quick_steps.clear();
    block->quick_usable = block->code_length > 0 && make_plan(block, &block->quick_steps);
    if (!block->quick_usable) block->quick_steps.clear();
    block->quick_source.assign(code_words(block), code_words(block) + code_word_count(block));
    block->quick_known = true;
  }
  return block->quick_usable;
}

bool quick_formula_run(CodeBlock* block, RecordBuffer* record, int which, FieldType* type_out, TypedValue* value_out) {
  if (!record || !quick_formula_usable(block)) return false;
  const auto read = [&](const QuickStep& step, Number* n) {
    // As the interpreter's field instruction: a stored field read in
    // place; a null goes to the interpreter, whose operators know them.
    // Only a field of the record's own table is read from its slot.  A
    // record whose cursor's driver gives every field's value (a query's
    // row, a calculation's row) is asked as the interpreter asks it; a
    // value it cannot give is left to the interpreter to report.
    FieldDesc* field = code_ref_field(block, step.operand);
    if (!field) return false;
    const FieldType type = field_value_type(field);
    if (type != kTypeInteger && type != kTypeReal) return false;
    TypedValue v;
    if (field_owner(field) != recbuf_table(record) || !field_get_plain_value(field, record, which, &v)) {
      const RecordCursor* owner = record->owner;
      if (!owner || !owner->driver || !owner->driver->field_value || record->damaged) return false;
      if (owner->driver->field_value(record, field, &v)) return false;
    }
    n->real = type == kTypeReal;
    if (n->real) {
      if (v.real == real_null()) return false;
      n->value = v.real;
    } else {
      if (v.word == kIntNull) return false;
      n->word = v.word;
    }
    return true;
  };
  return run_plan(block, read, type_out, value_out);
}

bool quick_formula_fields(CodeBlock* block, std::vector<FieldDesc*>* fields_out) {
  fields_out->clear();
  if (!quick_formula_usable(block)) return false;
  for (const QuickStep& step : block->quick_steps) {
    if (step.kind != ic::kField) continue;
    FieldDesc* field = code_ref_field(block, step.operand);
    if (!field) return false;
    fields_out->push_back(field);
  }
  return true;
}

bool quick_formula_run_values(CodeBlock* block, const FieldDesc* const* fields, const TypedValue* const* values,
                              size_t count, FieldType* type_out, TypedValue* value_out) {
  if (!quick_formula_usable(block)) return false;
  const double null_real = real_null();
  size_t k = 0;
  const auto read = [&](const QuickStep& step, Number* n) {
    // The plan made again since the fields were listed reads others.
    FieldDesc* field = code_ref_field(block, step.operand);
    if (k >= count || !field || field != fields[k]) return false;
    const TypedValue* v = values[k++];
    if (!v) return false;
    // The field's type as the interpreter's field instruction gives it.
    const FieldType type = field_value_type(field);
    if (type != kTypeInteger && type != kTypeReal) return false;
    n->real = type == kTypeReal;
    if (n->real) {
      if (v->real == null_real) return false;
      n->value = v->real;
    } else {
      if (v->word == kIntNull) return false;
      n->word = v->word;
    }
    return true;
  };
  return run_plan(block, read, type_out, value_out);
}

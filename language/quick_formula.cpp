// Formulas of numbers alone: the plan made from the code, and its run.
#include "language/quick_formula.h"

#include <cmath>
#include <cstring>

#include "language/keywords.h"
#include "language/script_value.h"
#include "storage/file_drivers.h"
#include "storage/plain_field_value.h"

namespace {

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
  const double null_real = real_null();
  const auto read = [&](const QuickStep& step, QuickNumber* n) {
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
  return quick_plan_run(block->quick_steps, null_real, read, type_out, value_out);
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

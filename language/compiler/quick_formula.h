// Formulas worked out without the interpreter.
//
// A formula whose code is only stored fields of its record's table
// (Integer, Real, Boolean, Text), literals (numbers and texts), the
// arithmetic operators + - * /, the joining of texts by +, the comparisons
// (< <= = Like LikeIn <> >= >), And, Or, Not and the Integer-to-Real
// conversion (the commonest kinds: 'Price' * 'Qty' + 1, 'First' + " " +
// 'Last', 'Qty' > 500 And 'Name' Like "A*") is kept beside its code as a
// short plan of steps, made once for the code words as they are and made
// again when they change.  Working a record out through the plan gives what
// the interpreter gives; whatever the plan does not take on as the
// interpreter would (a null, a field that is not a stored field of those
// types of the record, a division by zero, an overflow, operands of two
// types, a text that is not plain text) makes it give up before the
// destination is changed, and the interpreter works the formula out as
// always, with its own result or error.
#pragma once

#include <vector>

#include <cstdint>

#include <cmath>

#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "language/compiler/code_block.h"
#include "language/scripts/script_value.h"
#include "language/keywords/keywords.h"
#include "storage/records/record_buffer.h"

// True when the plan of the block worked the formula out for the record:
// the result's type is in *type_out, and *value_out (which may own a
// block, which is reused or freed) holds it as the interpreter's run of a
// field's formula leaves it: a number or Boolean in the part of the value
// its type uses, a text as an owned block with a NUL after the text.
// False when the interpreter must: nothing then was changed but the plan
// and its scratch bytes kept with the block.
bool quick_formula_run(CodeBlock* block, RecordBuffer* record, int which, FieldType* type_out, TypedValue* value_out);

// Deeper formulas than this go through the interpreter.
inline constexpr uint32_t kQuickDepth = 16;

// Whether the block's code has a plan (made now if it is not yet known).
bool quick_formula_usable(CodeBlock* block);

// The fields the block's plan reads, in the order of its steps, when the
// plan is of numbers alone (fields, number literals, + - * / and the
// Integer-to-Real conversion), which quick_plan_run below takes on; false
// (and none) for any other plan or none.
bool quick_formula_fields(CodeBlock* block, std::vector<FieldDesc*>* fields_out);

// ---- The run of a plan ----

// + - * / of two Reals as the interpreter's operators give it, into *x;
// false where the interpreter must (a null, which a literal may be, a
// division by zero or an overflow: the operator's error).
inline bool quick_real_step(uint32_t op, double* x, double y, double null_real) {
  if (*x == null_real || y == null_real || (op == op::kDivide && y == 0)) return false;
  const double z = op == op::kMultiply ? *x * y : op == op::kDivide ? *x / y : op == op::kAdd ? *x + y : *x - y;
  if (std::isinf(z)) return false;
  *x = vm_real_result(z);
  return true;
}

// + - * of two Integers into *a; false for a null, a division (whose Real
// the operator makes) or a result an Integer cannot hold (the operator's
// overflow error).
inline bool quick_integer_step(uint32_t op, int32_t* a, int32_t b) {
  if (*a == kIntNull || b == kIntNull || op == op::kDivide) return false;
  const int64_t x = *a, y = b;
  const int64_t z = op == op::kMultiply ? x * y : op == op::kAdd ? x + y : x - y;
  if (z <= INT32_MIN || z >= kIntDeleted) return false;
  *a = static_cast<int32_t>(z);
  return true;
}

// One number on a plan's stack.
struct QuickNumber {
  bool real;
  int32_t word;
  double value;
};

// Runs a plan of numbers alone (one quick_formula_fields accepted),
// each field's value read by `read(step, &number)`, which sets the number
// or returns false; false when the interpreter must work the formula out.
// `null_real` is real_null().  Every run of a plan goes through here.
template <class Read>
inline bool quick_plan_run(const std::vector<QuickStep>& steps, double null_real, Read read, FieldType* type_out,
                           TypedValue* value_out) {
  QuickNumber stack[kQuickDepth];
  uint32_t top = 0;
  for (const QuickStep& step : steps) {
    switch (step.kind) {
      case ic::kField: {
        QuickNumber& n = stack[top];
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
        QuickNumber& n = stack[top - 1];
        // The conversion of a Real or of a null is the interpreter's.
        if (n.real || n.word == kIntNull) return false;
        n.real = true;
        n.value = static_cast<double>(n.word);
        break;
      }
      default: {  // ic::kBinary
        QuickNumber& left = stack[top - 2];
        const QuickNumber& right = stack[top - 1];
        if (left.real != right.real) return false;  // converted by the interpreter
        if (left.real ? !quick_real_step(step.operand, &left.value, right.value, null_real)
                      : !quick_integer_step(step.operand, &left.word, right.word))
          return false;
        --top;
        break;
      }
    }
  }
  const QuickNumber& result = stack[0];
  if (result.real) {
    *type_out = kTypeReal;
    value_out->real = result.value;
  } else {
    *type_out = kTypeInteger;
    value_out->word = result.word;
  }
  return true;
}

// Operators of the interpreter: the table of binary operators with their
// operand type masks, three-valued logic, comparisons (with the rules for
// nulls), Like and LikeIn, arithmetic per type, and the unary operators.
//
// A binary operator's handler gets the left and right slot after
// vm_convert has brought them to a type of the operator's mask; the result
// replaces the left slot.  Nulls: a Boolean null is Maybe; a comparison with
// a null that is not a literal is Maybe; arithmetic with a null gives a
// null.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/base/error.h"
#include "language/scripts/script_value.h"

struct CodeBlock;

inline constexpr uint32_t kBinaryOperators = 17;
// The operand type mask of each binary operator (0 And .. 16 ^).
extern const uint32_t kOperatorMasks[kBinaryOperators];

// Applies binary operator `op` (0..16) to slots already converted.
Err vm_binary(CodeBlock* block, uint32_t op, ScriptValue* left, ScriptValue* right);

// Applies unary operator `operand` (low 8 bits 17 Not, 18 NotTrue, 19
// negation, 20 conversion to the type in bits 8-15) in place.
Err vm_unary(CodeBlock* block, uint32_t operand, ScriptValue* v);

// -1, 0, 1: the order of two slots of one type (links resolved; a link
// that cannot be resolved is reported and compares 0), under the left's
// collation, else the right's.
int vm_compare(CodeBlock* block, ScriptValue* left, ScriptValue* right);

// The table through which = and Like compare the bytes of texts: each
// byte as itself for a block that keeps case, else the territory's fold.
const uint8_t* vm_text_fold_table(const CodeBlock* block);

// 0 when the text matches the pattern ("*" any run, "?" and "#" one byte,
// other bytes through the fold table), 1 otherwise; with `in` the pattern
// may match anywhere in the text.  One backtrack point: the last "*".
int vm_like_match(const uint8_t* text, size_t text_length, const uint8_t* pattern, size_t pattern_length,
                  const uint8_t* fold, bool in);

// Divides an interval by an integer (not null, not 0): each of its groups
// (years and months; days, hours, minutes and seconds) as one count of its
// smallest unit, rounded half away from zero, then spread back over the
// components from the first one set; components after the last one set
// stay unset when they come out 0.
void interval_divide(IntervalValue* interval, int32_t divisor);

// Conversions of script values: one slot to a type (value_cast), and the
// operands of an operator, built-in or statement to a type their mask
// accepts (vm_convert).
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "language/scripts/script_value.h"

struct CodeBlock;

// Converts the slot in place to `target`:
//   - an object converts only to Boolean (whether it refers to an object);
//     any other target is "ErVariantConvert";
//   - Boolean, Integer and Real convert directly where fields/typed_value.h's
//     value_convert applies (a Real that is not a whole number does not
//     become an Integer this way);
//   - otherwise the value's text form (built in `block`'s workspace) is
//     read as the target type, failing with the value parser's error.
// A failure leaves the slot unchanged.
Err value_cast(CodeBlock* block, ScriptValue* v, FieldType target);

// Brings `value` (other null), or the pair, to a type whose bit is in the
// mask, trying Integer, Real, Boolean, Interval, Date, Text, Graphic, File
// in that order (Date and Interval only when a slot already has that
// type).  Mask bit 31 lets a Date pair with an Interval as they stand, and
// with bit 30 with a Date as well.  Fails with "ErJITconvert" (a pair) or
// "ErJITconvert2", both slots unchanged.
// (Operands already of an accepted type, by far the commonest case, are
// told apart here without a call.)
Err vm_convert_other(CodeBlock* block, ScriptValue* value, ScriptValue* other, uint32_t mask);
inline Err vm_convert(CodeBlock* block, ScriptValue* value, ScriptValue* other, uint32_t mask) {
  if (!other ? (mask & type_bit(value->type)) != 0
             : value->type == other->type && (mask & type_bit(value->type)) != 0)
    return {};
  return vm_convert_other(block, value, other, mask);
}

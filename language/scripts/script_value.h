// Script values: the slots of the interpreter's value stack.
//
// A slot is a type code, a collation, a literal flag and a TypedValue
// (fields/typed_value.h).  The type is a FieldType (1 Text .. 9 Interval,
// 32..36 the script objects) or one of the interpreter's own marks below.
// Texts (Text, Graphic, File) either borrow their bytes (from a record
// buffer, a literal of the code, the string workspace, a variable) or own
// them; a slot never copies bytes when it is pushed.
//
// Slots are moved between places of the stack by their bytes (see
// vm_slot_move); whoever drops a slot releases it (vm_slot_release).
#pragma once

#include <cstdint>
#include <cstring>

#include "fields/typed_value.h"
#include "host/base/error.h"

// The interpreter's own slot types.
enum : FieldType {
  kSlotLink = 0,        // a word of a frame: a code block, an offset, a base, a mark
  kSlotStatement = 19,  // a statement mark
  kSlotTry = 20,        // the first slot of a Try frame
};

struct ScriptValue {
  FieldType type = kTypeBoolean;
  int32_t collation = 0;  // a field's format byte; 0 for literals and computed values
  int32_t literal = 0;    // 1 when pushed from a constant of the code
  int32_t spare = 0;
  TypedValue value;
};

// Bits of operand type masks: 1 << type, and the two marks of operators
// that pair a Date with an Interval ("+", "/") or with a Date too ("-").
inline constexpr uint32_t kMaskDateInterval = 1u << 31;
inline constexpr uint32_t kMaskDateDate = 1u << 30;
inline constexpr uint32_t type_bit(FieldType type) { return type >= 0 && type < 30 ? 1u << type : 0; }

inline bool vm_is_text(const ScriptValue& v) { return field_type_is_text_form(v.type); }
inline bool vm_value_is_null(const ScriptValue& v) { return value_is_null(v.type, v.value); }

// Copies a slot's bytes into another place (the source must be forgotten
// or overwritten afterwards: an owned text moves with the bytes).
inline void vm_slot_move(ScriptValue* to, const ScriptValue* from) {
  std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), sizeof(ScriptValue));
}

// Makes `to` a copy of `from` that borrows a text instead of owning it.
inline void vm_slot_borrow(ScriptValue* to, const ScriptValue* from) {
  vm_slot_move(to, from);
  if (vm_is_text(*from) && from->value.text.owns()) value_borrow(&to->value, &from->value);
}

// type := type, literal := 0, the null of the type (an owned empty text
// for the text types).  Nothing the slot held is released.
void vm_value_set_null(ScriptValue* v, FieldType type);
void vm_set_integer(ScriptValue* v, int32_t n);
void vm_set_real(ScriptValue* v, double d);
void vm_set_boolean(ScriptValue* v, int32_t b);

// The value as a double (Integer converted; a null gives the Real null).
double vm_as_real(const ScriptValue& v);
// The value as an Integer (a Real truncated toward zero; a null, or a Real
// out of range or not a number, gives the Integer null).
int32_t vm_as_integer(const ScriptValue& v);
// A double as an Integer: truncated toward zero, the Integer null when it
// is out of range or not a number.
int32_t vm_real_to_integer(double d);
// A Real result: infinite or not a number becomes the null Real.
double vm_real_result(double d);
// A Real result of arithmetic on finite numbers: one too large for a Real
// (infinite) is the run time error "ErExpr1" (arithmetic overflow), as a
// division by zero is an error, never a quiet null that a condition or a
// calculated field would pass over; not a number is the null Real.
Err vm_real_arithmetic(double d, double* out);
// An Integer result of arithmetic, worked out wider: one that an Integer
// cannot hold (beyond 32 bits, or one of the top words that mark the null
// and a deleted value, or the bottom saturation word) is the run time
// error "ErExpr1", never a wrapped number that would be stored or shown.
Err vm_integer_arithmetic(int64_t n, int32_t* out);
// A Real made an Integer by arithmetic (Int, Div, Mod, ^): truncated toward
// zero; not a number gives the Integer null; one out of range is "ErExpr1".
Err vm_integer_from_real(double d, int32_t* out);

// Copies a text value into `buffer`, cut to size - 1 bytes and terminated;
// a null or non-text value gives "".
void vm_text_cstr(const ScriptValue& v, char* buffer, size_t size);

// The name of the lowest type of bits 0-9 of the mask ("(don't know)" for
// none).
const char* vm_type_mask_name(uint32_t mask);

// Adds (add true) or releases a reference of an object value
// (language/scripts/querydef_object.h); texts: a release frees an owned block.
// Returns the first error, later steps still running.
Err vm_value_reference(ScriptValue* v, bool add);
// The same for `count` slots from `top` downward; returns `pending` when
// it is an error, else the first error met.
Err vm_values_reference(ScriptValue* top, uint32_t count, bool add, Err pending);
// Releases what a slot holds (owned text, object reference) and leaves it
// a Boolean null.
Err vm_slot_release(ScriptValue* v, Err pending);

// Formulas of numbers alone, worked out without the interpreter.
//
// A formula whose code is only stored fields, number literals, the
// arithmetic operators + - * / and the Integer-to-Real conversion (the
// commonest kind: 'Price' * 'Qty' + 1) is kept beside its code as a short
// plan of steps, made once for the code words as they are and made again
// when they change.  Working a record out through the plan gives what the
// interpreter gives; whatever the plan does not take on as the interpreter
// would (a null, a field that is neither a stored Integer or Real of the
// record nor an Integer or Real that the record's cursor's driver gives, a
// division by zero, an overflow, mixed operand types) makes it
// give up before anything is changed, and the interpreter works the
// formula out as always, with its own result or error.
#pragma once

#include <cstddef>
#include <vector>

#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "language/code_block.h"
#include "storage/record_buffer.h"

// True with the result (Integer or Real, in the part of the value its type
// uses) when the plan of the block worked the formula out for the record;
// false when the interpreter must (nothing then was changed but the plan
// kept with the block).
bool quick_formula_run(CodeBlock* block, RecordBuffer* record, int which, FieldType* type_out, TypedValue* value_out);

// Whether the block's code has a plan (made now if it is not yet known).
bool quick_formula_usable(CodeBlock* block);

// The fields the block's plan reads, in the order of its steps; false (and
// none) when the block has no plan.
bool quick_formula_fields(CodeBlock* block, std::vector<FieldDesc*>* fields_out);

// As quick_formula_run, with each field's value read beforehand by the
// caller where the interpreter's field instruction would find it:
// values[k] (null for none) is that of fields[k], the k-th field of
// quick_formula_fields, of `count`.  False, as there, whenever the
// interpreter must work the formula out (also when the plan has been made
// again since and reads other fields).
bool quick_formula_run_values(CodeBlock* block, const FieldDesc* const* fields, const TypedValue* const* values,
                              size_t count, FieldType* type_out, TypedValue* value_out);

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

#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "language/code_block.h"
#include "storage/record_buffer.h"

// True when the plan of the block worked the formula out for the record:
// the result's type is in *type_out, and *value_out (which may own a
// block, which is reused or freed) holds it as the interpreter's run of a
// field's formula leaves it: a number or Boolean in the part of the value
// its type uses, a text as an owned block with a NUL after the text.
// False when the interpreter must: nothing then was changed but the plan
// and its scratch bytes kept with the block.
bool quick_formula_run(CodeBlock* block, RecordBuffer* record, int which, FieldType* type_out, TypedValue* value_out);

// Whether the block's code has a plan (made now if it is not yet known).
bool quick_formula_usable(CodeBlock* block);

// How the rest of the system runs compiled code: a formula for a value, a
// field's formula over a record, a chain of conditions, and the section of
// a layout object's script that a mouse event starts.
#pragma once

#include <cstdint>

#include "fields/field_type.h"
#include "fields/typed_value.h"
#include "host/base/error.h"
#include "language/vm/interpreter.h"

struct CodeBlock;
struct FieldDesc;
struct RecordBuffer;

// Runs the block (search_evaluate2) and then tidies its workspace: a text
// result that lies in the workspace keeps it (moved to its start, and the
// block cut down, when the block is more than 16 KB larger than the text);
// otherwise the workspace is freed.  A text result borrows, valid until the
// block runs again.
Err vm_run(CodeBlock* block, ScriptContext* context, FieldDesc* field, RecordBuffer* record, int which,
           FieldType* type_out, TypedValue* value_out);

// Runs a field's compiled code over a record (which 0 the current values,
// 1 the stored ones) for its value.  *value_out must hold a text on entry
// (value_init_text): a block it owns is reused as the workspace; the result's text is owned by
// *value_out (free it with value_release).  An error block whose text is
// shorter than 128 bytes comes back as "ErFi" naming the field.
Err expr_evaluate_field(CodeBlock* code, FieldDesc* field, RecordBuffer* record, int which, FieldType* type_out,
                        TypedValue* value_out);

// Runs every non-empty block of a chain of conditions over a record:
// *all_true is 1 when each gives Yes, 0 at the first that does not (No or
// Maybe); a result that is not Boolean is "ErExprType".
Err expr_evaluate_as_type(CodeBlock* chain, RecordBuffer* record, int which, int* all_true);

// Runs the first section of a script's chain whose events share a bit with
// the context's; when none does, Adjust and Select double clicks (1 and 4)
// are tried again as single clicks (256 and 1024).  *handled becomes 1 when
// a section ran, and is left alone otherwise.
Err vm_run_event(CodeBlock* chain, ScriptContext* context, RecordBuffer* record, int* handled);

// Script database objects: the methods of Database, QueryDef, RecordSet and
// Field values (built-in functions 91 to 138) and CurrentRecSet (141).
//
// Values of the object types hold (TypedValue words):
//   Database   the open DatabaseHandle
//   QueryDef   a QueryDefObject (language/scripts/querydef_object.h)
//   RecordSet  the RecordCursor it reads
//   Field      the FieldDesc, and the RecordCursor of its record set
// Every value holds its own references: a RecordSet (or a Field, for its
// record set) one use of the cursor, one open reference of the query or
// table item it reads and one use of the database; a QueryDef one
// reference of its object and one use of the database.
//
// A method works on its operands as the interpreter leaves them on the
// stack (the first is the object, for OpenDatabase the name) and makes its
// result, which holds references of its own; the caller releases the
// operands after every call, also after an error.  A RecordSet over a
// query reads through the record-set layer; until that layer is there,
// opening one is "NoHook", while one over a table works.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "language/scripts/script_value.h"

namespace qb::dbwindows { struct DocumentWindow; }
using qb::dbwindows::DocumentWindow;
struct RecordCursor;
struct VmRun;

// Runs the method (91-138, or 141) on `count` operands.  *has_result says
// whether *result holds a result.
Err script_method(VmRun& run, uint32_t number, ScriptValue* operands, uint32_t count, ScriptValue* result,
                  bool* has_result);

// Querydef_KeepIndex (class 29): read (argument null: *result the
// Boolean) or assigned.
Err querydef_keep_index(VmRun& run, ScriptValue* object, ScriptValue* argument, ScriptValue* result);

// Instruction class 11 for numbers 91 to 138 and 141: takes the operands
// from the stack (Seek: the number of its key values follows the call),
// runs the method, releases the operands and leaves the result in the
// object's slot; a failure leaves the stack as it was.
Err vm_object_call(VmRun& run, uint32_t number);

// The record cursor a Field value's record set reads (its second word).
RecordCursor* field_value_cursor(const TypedValue& value);
void field_value_set_cursor(TypedValue* value, RecordCursor* cursor);

// Adds or releases the references a RecordSet value over the cursor holds.
Err recordset_reference(RecordCursor* cursor, bool add);

// What CurrentRecSet asks of the windows: the record set of the window a
// script runs in (null: the window shows no table).  Installed once at
// start-up by the shell; until then CurrentRecSet says the hook is missing.
struct ScriptObjectHost {
  RecordCursor* (*current_record_set)(DocumentWindow* window) = nullptr;
};
ScriptObjectHost& script_object_host();

// What the files of the script objects share (language/scripts/script_objects.h
// is the entry).
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"
#include "language/scripts/script_value.h"

struct CatalogueItem;
struct DatabaseCatalogue;
struct DatabaseHandle;
struct FieldDesc;
struct QueryDefObject;
struct RecordCursor;
struct VmRun;

namespace sobj {

// Room for a name or a file name and its terminator.
inline constexpr size_t kNameSize = 256;

// --- Operands ------------------------------------------------------------------------

// The operand as text (converted to Text in place first).
Err text_of(VmRun& run, ScriptValue* v, std::string* out);
// The operand as a Boolean: true only for Yes (a null is no).
Err boolean_of(VmRun& run, ScriptValue* v, bool* out);
Err integer_of(VmRun& run, ScriptValue* v, int32_t* out);
// "ErNullObject" for a null object value.
Err require_object(const ScriptValue& v);
// "ErNoCurrentRecord" unless the cursor is on a record (or a new one).
Err require_current_record(RecordCursor* c);

// --- Results -----------------------------------------------------------------------

void set_boolean(ScriptValue* out, bool yes);
void set_integer(ScriptValue* out, int32_t n);
// A Text result in the run's string workspace.
Err set_text(VmRun& run, ScriptValue* out, const char* bytes, size_t length);
inline Err set_text(VmRun& run, ScriptValue* out, const std::string& s) { return set_text(run, out, s.data(), s.size()); }
// An object result of the type over `object` (none: a null object).
void set_object(ScriptValue* out, FieldType type, void* object);

// --- Objects -----------------------------------------------------------------------

// The open database behind a catalogue (its primary handle), or none.
DatabaseHandle* database_of(const DatabaseCatalogue* catalogue);
// The database a run works in: the context's, else its block's.
DatabaseCatalogue* run_database(const VmRun& run);
// A QueryDef result over the item (none: a null QueryDef), holding a use
// of the database.
Err querydef_result(CatalogueItem* item, ScriptValue* out);
// A RecordSet result over a cursor whose one use it takes over; adds the
// open reference of the cursor's item and a use of the database.
Err recordset_result(RecordCursor* cursor, ScriptValue* out);
// A Field result over the field of the record set, with one more reference
// of the record set.
Err field_result(FieldDesc* field, RecordCursor* cursor, ScriptValue* out);
// The item a record cursor reads (its table's item, or the query of its
// view), and that item's name for messages ("" when none).
CatalogueItem* cursor_item(const RecordCursor* cursor);
const char* cursor_name(const RecordCursor* cursor);

// --- The methods by object ----------------------------------------------------------

Err database_method(VmRun& run, uint32_t number, ScriptValue* ops, uint32_t count, ScriptValue* result,
                    bool* has_result);
Err querydef_method(VmRun& run, uint32_t number, ScriptValue* ops, uint32_t count, ScriptValue* result,
                    bool* has_result);
Err recordset_method(VmRun& run, uint32_t number, ScriptValue* ops, uint32_t count, ScriptValue* result,
                     bool* has_result);
Err field_method(VmRun& run, uint32_t number, ScriptValue* ops, uint32_t count, ScriptValue* result,
                 bool* has_result);
Err current_record_set(VmRun& run, ScriptValue* ops, uint32_t count, ScriptValue* result);

}  // namespace sobj

// Field values: the methods 134 to 138.
#include <cstring>
#include <string>

#include "fields/field_desc.h"
#include "language/scripts/script_objects.h"
#include "language/scripts/script_objects_internal.h"
#include "language/vm/vm_convert.h"
#include "language/vm/vm_run.h"
#include "language/vm/vm_workspace.h"
#include "storage/cursors/cursor_states.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"

namespace sobj {

namespace {

// Needs the cursor on a record, because the value is read from the cursor's record buffer; the
// result takes the field's own type and collation.
Err get_value(VmRun& run, FieldDesc* field, RecordCursor* c, ScriptValue* result) {
  QB_TRY(require_current_record(c));
  TypedValue v;
  QB_TRY(field_get_value(field, cursor_record_buffer(c), &v));
  const FieldType type = field_value_type(field);
  // The type goes in before the data: value_copy below is handed the value words alone and cannot
  // set it.
  vm_value_set_null(result, type);
  result->collation = field_territory(field);
  if (field_type_is_text_form(type)) {
    // The record's bytes change with the record: the value gets a copy.
    return vm_workspace_text(run.root, result, v.text.content_type, v.text.anchor_ref(), v.text.offset,
                             static_cast<uint32_t>(v.text.length), false, type != kTypeText);
  }
  return value_copy(type, &result->value, &v);
}

Err set_value(VmRun& run, FieldDesc* field, RecordCursor* c, ScriptValue* value) {
  QB_TRY(require_current_record(c));
  const FieldType type = field_value_type(field);
  // The refusal comes before the conversion, so a read-only field leaves the operand as it was. A
  // formula type, a field with code or a kind other than kKindPlain each give ErFldRd.
  if (type == kTypeFormula || field->code || field_kind(field) != kKindPlain) {
    char name[kNameSize];
    field_qualified_name(field, name, sizeof name);
    return err_make(1, "ErFldRd", name);
  }
  // The mask holds the one bit of the field's type. The store gets the bare value words without
  // their type, so they must already be in that form.
  QB_TRY(vm_convert(run.root, value, nullptr, type_bit(type)));
  // Over a query the value goes into the record of the field's own table.
  return cursor_store_field(c, field, &value->value);
}

}  // namespace

Err field_method(VmRun& run, uint32_t number, ScriptValue* ops, uint32_t count, ScriptValue* result,
                 bool* has_result) {
  auto* field = static_cast<FieldDesc*>(ops[0].value.object);
  RecordCursor* c = field_value_cursor(ops[0].value);
  // A Field value carries two pointers, the field and its cursor. A null cursor is refused here
  // for all the methods, even 136, which reads the field alone.
  if (!c) return err_make(1, "ErNullObject");
  switch (number) {
    case 134:
      *has_result = true;
      return get_value(run, field, c, result);
    case 135:
      if (count < 2) return err_make(1, "ErVmStack");
      return set_value(run, field, c, &ops[1]);
    case 136:
      *has_result = true;
      set_integer(result, field_value_type(field));
      return {};
    case 137: {
      char name[kNameSize];
      field_display_name(field, cursor_table(c), name, sizeof name);
      *has_result = true;
      return set_text(run, result, name, std::strlen(name));
    }
    case 138: {
      // Whether the field can be written now: asked of the cursor, no error.
      bool yes = cursor_set_mode(c, field, kStateEditing).is_error() == false;
      // The cursor's consent is not enough: set_value refuses a formula type or a field with code
      // whatever the cursor says, so both answer No.
      if (yes) yes = field_value_type(field) != kTypeFormula && !field->code;
      *has_result = true;
      set_boolean(result, yes);
      return {};
    }
    default: return err_make(1, "ErVmStack");
  }
}

}  // namespace sobj

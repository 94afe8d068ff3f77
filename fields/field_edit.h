// Field edits: which parts of a field definition an edit changes, and the
// texts an edit shows for a field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fields/display_format.h"
#include "fields/field_type.h"
#include "host/base/error.h"

struct FieldDesc;

// Change mask bits of an edit.
enum : uint32_t {
  kEditName = 0x1,
  kEditType = 0x2,
  kEditFlags = 0x4,
  kEditExpression = 0x8,
  kEditCheck = 0x10,
  kEditText3 = 0x20,
  kEditFormat = 0x40,
  // The parts of a plain aggregate call the editor may change.
  kEditAggregateParts = kEditType | kEditFlags | kEditExpression | kEditCheck | kEditText3,
  // What a new summary field sets.
  kEditSummary = kEditName | kEditType | kEditExpression | kEditFormat,
};

// Bytes an edit holds of an expression, check or third text, NUL included.
constexpr size_t kEditTextCapacity = 1024;

// Appends " For '<item>'" to an aggregate column's expression, naming the
// item its aggregate reads; false, the text unchanged, when the result and
// its NUL would not fit kEditTextCapacity or there is no name.
bool field_edit_add_for(std::string* expression, const char* item_name);

// A field definition as an editor holds it: the parts of a field that
// editing can change.  Texts are cut to their capacities.
struct FieldEdit {
  char name[256] = {};
  FieldType type = kTypeText;
  uint32_t flag_value = 0;
  uint32_t flag_mask = 0;       // which flag bits flag_value sets; ~0 when read from a field
  FieldDesc* source = nullptr;  // the base field's source
  char expression[kEditTextCapacity] = {};
  char check[kEditTextCapacity] = {};
  char text3[kEditTextCapacity] = {};
  DisplayFormat format;
  uint32_t aggregate_parts = 0;
};

// Reads a field into an edit: walking down its source chain while the
// field is derived, the name is the first name met and the expression the
// first expression met; type, check, third text, format and source are
// those of the walk's end, whose flags give the flag value (bits 28-30 the
// field's own).  The mask is ~0.  When the field that gave the expression is
// an aggregate column, " For '<item>'" is added as field_edit_add_for says,
// naming the item FieldServices::aggregate_item_name gives.
void field_to_edit(const FieldDesc* field, FieldEdit* edit);
// Applies the parts of an edit that `mask` names (kEdit* bits).  With
// kEditType every field walked down the derived chain takes the type.  At
// the walk's end B: without a source the kind bits of the edit's flags are
// not applied, with one the type is not; flags become (old & ~mask) ^
// value; the name is made unique (given by the user unless B's name was
// generated); expression, check and third text are replaced (an empty text
// removes one, an equal one changes nothing); the format is copied.  Every
// step runs; the last error met is returned.
Err field_apply_changes(FieldDesc* field, const FieldEdit& edit, uint32_t mask);

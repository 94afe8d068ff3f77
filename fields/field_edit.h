// Field edits: which parts of a field definition an edit changes, and the
// texts an edit shows for a field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

#include "fields/field_edit.h"

#include <cstring>

bool field_edit_add_for(std::string* expression, const char* item_name) {
  if (!item_name || !*item_name) return false;
  static constexpr char kFor[] = " For '";
  const size_t length = expression->size() + (sizeof kFor - 1) + std::strlen(item_name) + 1;
  if (length + 1 > kEditTextCapacity) return false;
  *expression += kFor;
  *expression += item_name;
  *expression += '\'';
  return true;
}

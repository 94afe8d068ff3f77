// The items of a statement's SELECT list as places in its text, and
// changes to one item that keep the rest of the text as the user wrote it
// (spacing, comments, the other items, everything after From).
//
// The list is the one of the first Select met outside parentheses; it runs
// from after Select (and Distinct, DistinctRow, All or Subview) to the From
// at the same depth.  Items part at commas outside parentheses.  An item's
// name is the name after its As, else, when it ends in a field name (a
// quoted name or a bare word, "T.Name" included), that name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/error.h"

struct SelectItem {
  size_t begin = 0;       // first character of the item
  size_t end = 0;         // after its last character
  size_t value_end = 0;   // after its expression (before As); end without As
  std::string name;       // empty when the item has none
};

struct SelectList {
  size_t begin = 0;       // where the first item starts (after the words that lead it)
  size_t end = 0;         // after the last item's last character
  std::vector<SelectItem> items;
};

// False, *list untouched, when the text has no SELECT list (another
// statement, or text the lexer refuses).
bool sql_select_list_find(std::string_view text, SelectList* list);

// The item named `name` (without regard to case), or -1.
int sql_select_list_item(const SelectList& list, std::string_view name);

// Writes into *out the text with the named item replaced by `item` (the
// item's expression kept when `item` starts with no expression, see
// below), or added after the last item when no item has that name.  With
// `item` null the named item is removed with the comma that parted it;
// a name no item has leaves the text as it is.  "ErSQLCol" when the
// change would leave the list without an item; "ErSQL10" when the text has
// no SELECT list.
//
// `keep_value`: the named item keeps its expression text and only its name
// becomes `item` (an "As <name>" text, or "" for no name).
Err sql_select_list_put(std::string_view text, std::string_view name, const std::string* item, bool keep_value,
                        std::string* out);

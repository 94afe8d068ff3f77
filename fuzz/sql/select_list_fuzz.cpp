// Any text searched for its SELECT list gives places inside it, in order;
// a column written into a list that was found is found there afterwards.
#include <cstdint>
#include <string>

#include "sql/statements/sql_select_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  SelectList list;
  if (!sql_select_list_find(text, &list)) return 0;
  size_t at = list.begin;
  if (list.items.empty() || list.end > text.size()) __builtin_trap();
  for (const SelectItem& i : list.items) {
    if (i.begin < at || i.end < i.begin || i.value_end > i.end || i.value_end < i.begin || i.end > list.end)
      __builtin_trap();
    at = i.end;
  }
  const std::string item = "1 As 'Zq'";
  std::string out;
  if (sql_select_list_put(text, "Zq", &item, false, &out)) __builtin_trap();
  SelectList after;
  if (!sql_select_list_find(out, &after) || sql_select_list_item(after, "Zq") < 0) __builtin_trap();
  // Removing a found item takes text away, or refuses to empty the list.
  // (What the rest then reads as is the compiler's to judge: the text is
  // compiled before it is stored.)
  const std::string& first = list.items.front().name;
  if (!first.empty()) {
    Err e = sql_select_list_put(text, first, nullptr, false, &out);
    if (e ? std::string(e.token()) != "ErSQLCol" : out.size() >= text.size()) __builtin_trap();
  }
  return 0;
}

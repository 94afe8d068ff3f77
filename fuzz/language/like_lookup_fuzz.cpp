// Like patterns, look-up tables and separators from anywhere: the routines
// read only inside their texts, and what they give holds.
//
// The input is a control byte, then two texts split at the first 0xFF
// byte: a text and a pattern for Like (the first a table and the second a
// key for Lookup, a text and a separator for the item routines).  Bits 0-3
// of the control byte are the Lookup column, bits 4-7 the item number.
// Checked: a pattern without wildcards matches exactly the texts equal to
// it without regard to case; what Like matches LikeIn matches too, and
// every text is LikeIn "*"; a Lookup result lies in the table or the
// workspace and holds no TAB or line end unless it was unescaped; an item
// lies inside its text.
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

#include "host/text/territory.h"
#include "language/compiler/code_block.h"
#include "language/vm/vm_operators.h"
#include "language/vm/vm_text.h"
#include "language/vm/vm_workspace.h"

namespace {

struct Texts {
  CodeBlock* block = nullptr;
  std::deque<FlexAnchor> anchors;

  Texts() {
    if (code_block_new(nullptr, kBlockFormula, nullptr, &block)) __builtin_trap();
  }
  ~Texts() {
    for (FlexAnchor& a : anchors) flex_free(&a).ignore();
    code_block_delete(block);
  }
  // A Text value that borrows an exact copy of the bytes (no spare byte, so
  // a read past the end is caught).
  void value(ScriptValue* v, const std::string& bytes) {
    anchors.emplace_back();
    if (!bytes.empty() && flex_alloc(static_cast<long>(bytes.size()), &anchors.back())) __builtin_trap();
    if (!bytes.empty()) std::memcpy(anchors.back().bytes(), bytes.data(), bytes.size());
    v->type = kTypeText;
    v->collation = 0;
    v->literal = 0;
    value_borrow_bytes(&v->value, &anchors.back(), 0, static_cast<int32_t>(bytes.size()), kContentText);
  }
};

bool folded_equal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  const uint8_t* fold = territory_casefold_table(territory_current());
  for (size_t i = 0; i < a.size(); ++i)
    if (fold[static_cast<uint8_t>(a[i])] != fold[static_cast<uint8_t>(b[i])]) return false;
  return true;
}

int like(const std::string& text, const std::string& pattern, bool in) {
  return vm_like_match(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                       reinterpret_cast<const uint8_t*>(pattern.data()), pattern.size(),
                       territory_casefold_table(territory_current()), in);
}

// The value's bytes lie within [begin, begin + size) of the anchor.
bool inside(const ScriptValue& v, const FlexAnchor* anchor, uint32_t size) {
  if (v.value.text.length == 0) return true;
  return v.value.text.anchor_ref() == anchor && uint64_t{v.value.text.offset} + v.value.text.length <= size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t split = input.find('\xff');
  const std::string a = input.substr(0, split);
  const std::string b = split == std::string::npos ? std::string() : input.substr(split + 1);

  // Like and LikeIn.
  const int plain = like(a, b, false), within = like(a, b, true);
  if (b.find_first_of("*?#") == std::string::npos && (plain == 0) != folded_equal(a, b)) __builtin_trap();
  if (plain == 0 && within != 0) __builtin_trap();
  if (like(a, "*", false) != 0 || like(a, "", true) != 0) __builtin_trap();

  Texts texts;
  // Lookup: the table a, the key b.
  ScriptValue table, key;
  texts.value(&table, a);
  texts.value(&key, b);
  const FlexAnchor* table_anchor = table.value.text.anchor_ref();
  if (!vm_lookup(texts.block, &table, key, control & 15)) {
    const bool unescaped = vm_text_in_workspace(texts.block, table);
    if (!unescaped && !inside(table, table_anchor, static_cast<uint32_t>(a.size()))) __builtin_trap();
    if (unescaped && !inside(table, &texts.block->workspace, texts.block->workspace_used)) __builtin_trap();
    const std::string found = table.value.text.length ? std::string(table.value.text.bytes(), table.value.text.length) : "";
    if (!unescaped && found.find_first_of("\t\r\n") != std::string::npos) __builtin_trap();
  }

  // Items of a, separated by b.
  ScriptValue text, separator, item;
  texts.value(&text, a);
  texts.value(&separator, b);
  const FlexAnchor* text_anchor = text.value.text.anchor_ref();
  const int32_t separators = vm_incount(text, separator);
  if (separators < 0 || static_cast<size_t>(separators) > a.size()) __builtin_trap();
  vm_item(&text, control >> 4, 1 + (control & 3), separator);
  if (!inside(text, text_anchor, static_cast<uint32_t>(a.size()))) __builtin_trap();
  texts.value(&text, a);
  texts.value(&item, b.substr(0, b.size() / 2));
  const int32_t number = vm_itemno(text, item, separator);
  if (number != kIntNull && (number < 1 || number > separators + 1)) __builtin_trap();
  return 0;
}

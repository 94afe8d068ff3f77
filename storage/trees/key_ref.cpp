/*
 * Ties the place of a packed key to the functions that order and describe it. key_ref_for_table
 * picks the comparer once, and the compare and describe calls then go through the stored pointers.
 * The bytes are looked up through the anchor at each call, so the block may move between calls.
 * The table is held as a bare pointer and must outlive the key.
 */
#include "storage/trees/key_ref.h"

#include "storage/trees/key_compare.h"

#include "host/base/bytes.h"

namespace {

int compare_table_keys(const uint8_t* a, uint32_t a_length, const uint8_t* b, uint32_t b_length,
                       const void* context) {
  return key_compare(a, a_length, b, b_length, static_cast<const TableDesc*>(context));
}

// A key of one Integer field: its word at offset 0, when the key holds
// all four bytes of it.  A key that ends before its word sorts first, as
// key_compare has it; trailing bytes are no part of the key.
template <bool kDescending>
int compare_integer_keys(const uint8_t* a, uint32_t a_length, const uint8_t* b, uint32_t b_length, const void*) {
  const bool has_a = a_length >= 4, has_b = b_length >= 4;
  // Not negated for a descending field: a key without its word sorts first either way, as in
  // key_compare.
  if (!has_a || !has_b) return has_a ? 1 : has_b ? -1 : 0;
  const int32_t x = get_le32s(a), y = get_le32s(b);
  // Two comparisons rather than x - y, which could overflow. For 3 and 7 this is 0 - 1 = -1, and 1
  // when descending.
  const int c = (x > y) - (x < y);
  return kDescending ? -c : c;
}

const char* describe_table_key(const uint8_t* key, uint32_t length, const void* context) {
  return key_describe(key, length, static_cast<const TableDesc*>(context));
}

}  // namespace

KeyRef key_ref_for_table(const TableDesc* table, FlexAnchor* anchor, uint32_t offset, uint32_t length) {
  KeyRef key;
  key.anchor = anchor;
  key.offset = offset;
  key.length = length;
  const FieldDesc* single = key_single_integer_field(table);
  key.compare = !single ? compare_table_keys
                : (single->flags & kFieldDescending) ? compare_integer_keys<true>
                                                      : compare_integer_keys<false>;
  // Describing needs the table even where the integer comparer ignores its context.
  key.describe = describe_table_key;
  key.context = table;
  return key;
}

const uint8_t* key_ref_bytes(const KeyRef& key) {
  if (!key.anchor || key.anchor->empty() || key.length == 0) return nullptr;
  return reinterpret_cast<const uint8_t*>(key.anchor->bytes()) + key.offset;
}

int key_ref_compare(const KeyRef& search, const uint8_t* stored, uint32_t length) {
  // The search key is the left side, so -1 means it sorts before the stored key.
  return search.compare(key_ref_bytes(search), search.length, stored, length, search.context);
}

const char* key_ref_describe(const KeyRef* key) {
  if (!key || !key->describe) return "<null>";
  return key->describe(key_ref_bytes(*key), key->length, key->context);
}

const FieldDesc* key_single_integer_field(const TableDesc* table) {
  const FieldDesc* first = field_first(table);
  if (!first || !(first->flags & kFieldKey) || first->type != kTypeInteger) return nullptr;
  const FieldDesc* second = field_next(first);
  // Looking at the second field is enough, as key fields lead the chain. An Integer followed by a
  // Text key field gives null, and such keys take the full walk.
  return second && (second->flags & kFieldKey) ? nullptr : first;
}

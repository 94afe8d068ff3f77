/*
 * Pairs a key's bytes with the functions that compare and describe it, so code holding a KeyRef
 * needs no knowledge of tables. The table travels as an untyped context pointer, which the two
 * adapters cast back.
 */
#include "storage/key_ref.h"

#include "storage/key_compare.h"

namespace {

int compare_table_keys(const uint8_t* a, uint32_t a_length, const uint8_t* b, uint32_t b_length,
                       const void* context) {
  return key_compare(a, a_length, b, b_length, static_cast<const TableDesc*>(context));
}

const char* describe_table_key(const uint8_t* key, uint32_t length, const void* context) {
  return key_describe(key, length, static_cast<const TableDesc*>(context));
}

}  // namespace

// Only pointers are stored, so the table and the anchor must outlive the KeyRef.
KeyRef key_ref_for_table(const TableDesc* table, FlexAnchor* anchor, uint32_t offset, uint32_t length) {
  KeyRef key;
  key.anchor = anchor;
  key.offset = offset;
  key.length = length;
  key.compare = compare_table_keys;
  key.describe = describe_table_key;
  key.context = table;
  return key;
}

const uint8_t* key_ref_bytes(const KeyRef& key) {
  // The zero-length test makes an empty key null whatever its offset.
  if (!key.anchor || key.anchor->empty() || key.length == 0) return nullptr;
  return reinterpret_cast<const uint8_t*>(key.anchor->bytes()) + key.offset;
}

int key_ref_compare(const KeyRef& search, const uint8_t* stored, uint32_t length) {
  return search.compare(key_ref_bytes(search), search.length, stored, length, search.context);
}

const char* key_ref_describe(const KeyRef* key) {
  if (!key || !key->describe) return "<null>";
  return key->describe(key_ref_bytes(*key), key->length, key->context);
}

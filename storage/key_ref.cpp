#include "storage/key_ref.h"

const uint8_t* key_ref_bytes(const KeyRef& key) {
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

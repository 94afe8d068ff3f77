// Stand-in for the record codec's search keys until the codec lands; the same declarations, without the table binding.
//
// A KeyRef says where a packed key lies (an anchored block, an offset and a
// length) and how keys of its table compare and read in messages.  The
// record store compares keys only through it.
#pragma once

#include <cstdint>

#include "host/flex.h"

// -1, 0 or 1 as key `a` sorts before, with or after key `b`.
using KeyCompareFn = int (*)(const uint8_t* a, uint32_t a_length, const uint8_t* b, uint32_t b_length,
                             const void* context);
// A text of the key for messages (a static buffer).
using KeyDescribeFn = const char* (*)(const uint8_t* key, uint32_t length, const void* context);

struct KeyRef {
  FlexAnchor* anchor = nullptr;  // the block that holds the key's bytes
  uint32_t offset = 0;           // where the key starts in it
  uint32_t length = 0;           // bytes of the key
  KeyCompareFn compare = nullptr;
  KeyDescribeFn describe = nullptr;
  const void* context = nullptr;  // passed to both functions
};

// The key's bytes (null for an empty key).  Valid until the block moves.
const uint8_t* key_ref_bytes(const KeyRef& key);

// Compares the search key with a stored key of `length` bytes.
int key_ref_compare(const KeyRef& search, const uint8_t* stored, uint32_t length);

// The description of a key for messages; "<null>" for none.
const char* key_ref_describe(const KeyRef* key);

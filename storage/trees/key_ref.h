// Search keys as the record store takes them.
//
// A KeyRef says where a packed key lies (an anchored block, an offset and a
// length) and how keys of its table compare and read in messages.  The
// record store compares keys only through it, so a table's order is the
// order the record codec gives its packed keys (storage/trees/key_compare.h).
#pragma once

#include <cstdint>

#include "fields/field_desc.h"
#include "host/base/flex.h"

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

// A key of `table` at `offset` of `*anchor`, compared and described by the
// record codec with the table node as context.  A table keyed by one
// Integer field alone gets a comparer of that word (the order key_compare
// gives such keys, without a walk of the field chain at every probe).
KeyRef key_ref_for_table(const TableDesc* table, FlexAnchor* anchor, uint32_t offset, uint32_t length);

// The key field of a table whose key is one Integer field and nothing
// more, or null.
const FieldDesc* key_single_integer_field(const TableDesc* table);

// The key's bytes (null for an empty key).  Valid until the block moves.
const uint8_t* key_ref_bytes(const KeyRef& key);

// Compares the search key with a stored key of `length` bytes.
int key_ref_compare(const KeyRef& search, const uint8_t* stored, uint32_t length);

// The description of a key for messages; "<null>" for none.
const char* key_ref_describe(const KeyRef* key);

// A field list of one table built for a test, freed with the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fields/field_desc.h"
#include "host/base/flex.h"

// The object owns the field list and frees it in its destructor. Copying is deleted because two
// owners would free the same list.
class TestTable {
 public:
  TestTable() { EXPECT_FALSE(fieldlist_new(&table_)); }
  ~TestTable() { EXPECT_FALSE(fieldlist_free(table_, Err())); }
  TestTable(const TestTable&) = delete;
  TestTable& operator=(const TestTable&) = delete;

  FieldDesc* add(FieldType type, uint32_t flags = 0, const char* name = nullptr) {
    FieldDesc* f = nullptr;
    EXPECT_FALSE(fieldlist_append_new(table_, &f));
    f->type = f->result_type = type;
    // The caller's flags are kept, and the territory bits are set to 1 on top of them.
    f->flags = flags | (1u << kFieldTerritoryShift);
    if (name) {
      EXPECT_FALSE(field_set_name(f, name));
    }
    return f;
  }
  TableDesc* get() const { return table_; }

 private:
  TableDesc* table_ = nullptr;
};

// An anchored block that frees itself.
struct Block {
  FlexAnchor anchor;
  Block() = default;
  explicit Block(const std::vector<uint8_t>& bytes) { set(bytes); }
  ~Block() { flex_free(&anchor).ignore(); }
  // The old block goes first, so set can be called again on the same object. Empty input leaves
  // the anchor without a block.
  void set(const std::vector<uint8_t>& bytes) {
    flex_free(&anchor).ignore();
    if (!bytes.empty()) {
      EXPECT_FALSE(flex_alloc(static_cast<long>(bytes.size()), &anchor));
      std::copy(bytes.begin(), bytes.end(), reinterpret_cast<uint8_t*>(anchor.bytes()));
    }
  }
  // Nothing checks n against the block's size; the caller must pass a length the block really has.
  std::vector<uint8_t> first(uint32_t n) const {
    const auto* b = reinterpret_cast<const uint8_t*>(anchor.bytes());
    return std::vector<uint8_t>(b, b + n);
  }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(anchor.bytes()); }
};

inline std::string text_of(const TypedValue& v) {
  return v.text.length > 0 ? std::string(v.text.bytes(), static_cast<size_t>(v.text.length)) : std::string();
}

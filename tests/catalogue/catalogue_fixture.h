// Shared helpers of the catalogue tests: a free-standing catalogue that is
// released after each test, and small builders of blocks and items.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/chunk_block.h"
#include "catalogue/database/database_catalogue.h"
#include "host/base/bytes.h"

// A byte block built word by word, for hand-made (and damaged) input.
class Bytes {
 public:
  Bytes& word(uint32_t w) {
    uint8_t b[4];
    put_le32(b, w);
    data_.insert(data_.end(), b, b + 4);
    return *this;
  }
  Bytes& text(const std::string& s, bool pad = true) {
    data_.insert(data_.end(), s.begin(), s.end());
    data_.push_back(0);
    while (pad && data_.size() % 4) data_.push_back(0);
    return *this;
  }
  Bytes& raw(const std::vector<uint8_t>& b) {
    data_.insert(data_.end(), b.begin(), b.end());
    return *this;
  }
  void set_word(size_t at, uint32_t w) { put_le32(data_.data() + at, w); }
  size_t size() const { return data_.size(); }
  ChunkSpan span() const { return {data_.data(), static_cast<long>(data_.size())}; }
  std::vector<uint8_t>& data() { return data_; }

 private:
  std::vector<uint8_t> data_;
};

// A written block kept as a vector, so tests can compare and re-read it.
struct Block {
  std::vector<uint8_t> bytes;
  ChunkSpan span() const { return {bytes.data(), static_cast<long>(bytes.size())}; }
  uint32_t word(size_t at) const { return get_le32(bytes.data() + at); }
};

inline Block take_block(FlexAnchor* anchor, long length) {
  Block b;
  if (length > 0) b.bytes.assign(anchor->bytes(), anchor->bytes() + length);
  flex_free(anchor).ignore();
  return b;
}

// A catalogue without a database, released after the test.
class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(cat_derive(nullptr, &cat_)); }
  void TearDown() override {
    if (cat_) {
      EXPECT_FALSE(cat_release(cat_, Err()));
    }
  }

  CatalogueItem* add_item(int32_t number, const char* name, uint32_t flags = 0) {
    CatalogueItem* item = nullptr;
    EXPECT_FALSE(cat_item_new(&item));
    item->number = number;
    item->flags = flags;
    if (name) {
      EXPECT_FALSE(cat_item_set_name(item, name));
    }
    cat_item_link(cat_, item);
    return item;
  }

  int live_count() const {
    int n = 0;
    for (CatalogueItem* i = cat_->items; i; i = i->next) ++n;
    return n;
  }

  DatabaseCatalogue* cat_ = nullptr;
};

inline void set_bytes(ItemBytes* b, const std::string& text) {
  flex_free(&b->data).ignore();
  b->length = static_cast<long>(text.size());
  if (text.empty()) return;
  ASSERT_FALSE(flex_alloc(b->length, &b->data));
  std::memcpy(b->data.bytes(), text.data(), text.size());
}

inline std::string bytes_of(const ItemBytes& b) {
  return b.length > 0 ? std::string(b.data.bytes(), static_cast<size_t>(b.length)) : std::string();
}

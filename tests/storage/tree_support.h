// Helpers for the record store's tests: byte-order keys, record images,
// and a small driver that stores and reads records of one table.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "storage/records/byte_buffer.h"
#include "storage/trees/key_ref.h"
#include "storage/records/record_compress.h"
#include "storage/trees/tree.h"
#include "storage/trees/tree_check.h"

namespace treetest {

using Bytes = std::vector<uint8_t>;

// Keys compare as plain bytes, shorter first on a tie.
inline int byte_compare(const uint8_t* a, uint32_t al, const uint8_t* b, uint32_t bl, const void*) {
  const uint32_t n = std::min(al, bl);
  const int c = n ? std::memcmp(a, b, n) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  return al < bl ? -1 : (al > bl ? 1 : 0);
}

inline const char* byte_describe(const uint8_t* key, uint32_t length, const void*) {
  static char text[64];
  size_t at = 0;
  for (uint32_t i = 0; i < length && at + 3 < sizeof text; ++i)
    at += std::snprintf(text + at, sizeof text - at, "%02X", key[i]);
  text[at] = '\0';
  return text;
}

// A key of `length` bytes (a multiple of 4) that sorts as `n`.
inline Bytes key_of(uint32_t n, uint32_t length = 4) {
  Bytes k(length, 0x20);
  k[0] = static_cast<uint8_t>(n >> 24);
  k[1] = static_cast<uint8_t>(n >> 16);
  k[2] = static_cast<uint8_t>(n >> 8);
  k[3] = static_cast<uint8_t>(n);
  return k;
}

// A record part of `length` bytes made from a seed; `plain` parts repeat
// (and compress well), others do not.
inline Bytes part_of(uint32_t seed, uint32_t length, bool repetitive = false) {
  Bytes p(length);
  uint32_t x = seed * 2654435761u + 1;
  for (uint32_t i = 0; i < length; ++i) {
    if (repetitive) {
      p[i] = static_cast<uint8_t>('a' + (seed + i / 8) % 5);
    } else {
      x = x * 1103515245u + 12345u;
      p[i] = static_cast<uint8_t>(x >> 16);
    }
  }
  return p;
}

struct Record {
  Bytes key;
  Bytes part;
  bool operator==(const Record&) const = default;
};

// Stores and reads records of one table of a TreeFile.
class TableDriver {
 public:
  TableDriver(TreeFile* f, uint32_t table) : f_(f), table_(table) {
    Err e = buffer_create(64, &image_);
    EXPECT_FALSE(e);
    e = buffer_create(64, &old_);
    EXPECT_FALSE(e);
  }
  ~TableDriver() {
    buffer_free(&image_, Err()).ignore();
    buffer_free(&old_, Err()).ignore();
  }

  void set_file(TreeFile* f) { f_ = f; }

  KeyRef key_in(ByteBuffer* b, uint32_t length) const {
    KeyRef k;
    k.anchor = &b->data;
    k.offset = 0;
    k.length = length;
    k.compare = byte_compare;
    k.describe = byte_describe;
    return k;
  }

  // Loads the image key + part into a buffer and returns its key.
  KeyRef load(ByteBuffer* b, const Bytes& key, const Bytes& part) {
    Err e = buffer_ensure(b, static_cast<uint32_t>(key.size() + part.size()));
    EXPECT_FALSE(e);
    b->offset = 0;
    b->flags = 0;
    b->key_length = static_cast<uint32_t>(key.size());
    if (!key.empty()) std::memcpy(buffer_bytes(b), key.data(), key.size());
    if (!part.empty()) std::memcpy(buffer_bytes(b) + key.size(), part.data(), part.size());
    return key_in(b, static_cast<uint32_t>(key.size()));
  }

  Err insert(const Bytes& key, const Bytes& part, uint32_t* flags_io = nullptr, uint32_t flags = 0) {
    KeyRef k = load(image_, key, part);
    uint32_t fl = flags_io ? *flags_io : flags;
    Err e = index_store_record(f_, table_, nullptr, &k, image_, nullptr, &fl);
    if (flags_io) *flags_io = fl;
    return e;
  }

  Err replace(const Bytes& key, const Bytes& part, uint32_t* flags_io = nullptr) {
    KeyRef k = load(image_, key, part);
    KeyRef o = load(old_, key, {});
    uint32_t fl = flags_io ? *flags_io : 0;
    Err e = index_store_record(f_, table_, &o, &k, image_, nullptr, &fl);
    if (flags_io) *flags_io = fl;
    return e;
  }

  Err rekey(const Bytes& old_key, const Bytes& key, const Bytes& part, uint32_t* flags_io = nullptr) {
    KeyRef k = load(image_, key, part);
    KeyRef o = load(old_, old_key, {});
    uint32_t fl = flags_io ? *flags_io : 0;
    Err e = index_store_record(f_, table_, &o, &k, image_, nullptr, &fl);
    if (flags_io) *flags_io = fl;
    return e;
  }

  Err remove(const Bytes& key, uint32_t flags = 0) {
    KeyRef o = load(old_, key, {});
    return index_delete(f_, table_, o, nullptr, flags);
  }

  // The record at a record number, through the running counts.
  Err at(uint32_t record, Record* out) {
    uint32_t leaf, slot, position;
    QB_TRY(index_find_position(f_, table_, record, &leaf, &slot, &position));
    if (leaf == 0) return err_make(1, "ErBadRec");
    QB_TRY(index_read_entry(f_, leaf, slot, image_));
    QB_TRY(record_expand(image_));
    const uint8_t* p = buffer_bytes(image_);
    out->key.assign(p, p + image_->key_length);
    out->part.assign(p + image_->key_length, p + image_->length);
    return {};
  }

  // Every record in key order, along the leaf chain.
  std::vector<Record> scan() {
    std::vector<Record> all;
    Err e = tree_for_each_entry(f_, table_, [&](uint32_t, const ByteBuffer& b) {
      const uint8_t* p = buffer_bytes(&b);
      all.push_back({Bytes(p, p + b.key_length), Bytes(p + b.key_length, p + b.length)});
      return Err();
    });
    EXPECT_FALSE(e) << e.text();
    return all;
  }

  uint32_t count() {
    uint32_t n = 0;
    Err e = index_record_count(f_, table_, &n);
    EXPECT_FALSE(e);
    return n;
  }

  // The whole tree checked, keys compared as bytes.
  ::testing::AssertionResult sound() {
    TreeCheckResult r;
    Err e = tree_check(f_, table_, byte_compare, nullptr, &r);
    if (e) return ::testing::AssertionFailure() << e.text() << ": " << r.fault << " at block " << r.fault_block;
    return ::testing::AssertionSuccess();
  }

  const TableSlot& slot() {
    const TableSlot* s = nullptr;
    Err e = f_->slot(table_, &s);
    EXPECT_FALSE(e);
    return *s;
  }

  ByteBuffer* image() { return image_; }

 private:
  TreeFile* f_;
  uint32_t table_;
  ByteBuffer* image_ = nullptr;
  ByteBuffer* old_ = nullptr;
};

}  // namespace treetest

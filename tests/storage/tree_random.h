// Random work on one table, mirrored in a model, for the randomised tests
// over memory and over database files.
#pragma once

#include <map>
#include <random>

#include "tree_support.h"

namespace treetest {

// The model is a std::map over byte vectors, whose order is byte by byte with the shorter first on
// a tie. That is the order byte_compare gives the tree, so a scan and a walk of the model can be
// compared record by record.
class RandomWork {
 public:
  RandomWork(TreeFile* f, uint32_t table, uint32_t seed) : driver_(f, table), rng_(seed) {}

  void set_file(TreeFile* f) { driver_.set_file(f); }
  const std::map<Bytes, Bytes>& model() const { return model_; }
  TableDriver& driver() { return driver_; }

  Bytes random_key() {
    // Lengths are 4, 8, 12 or 16 bytes over 5000 numbers, so the same key comes up again now and
    // then and the duplicate path gets used.
    const uint32_t length = 4 * (1 + rng_() % 4);
    return key_of(rng_() % 5000, length);
  }

  Bytes random_part() {
    // About 3 in 100 parts are long, 2000 to 11996 bytes, and 7 in 100 are empty by choice; the
    // rest run from 0 to 196 bytes.
    const uint32_t roll = rng_() % 100;
    uint32_t length;
    if (roll < 3)
      length = 4 * (500 + rng_() % 2500);  // long: spans blocks
    else if (roll < 10)
      length = 0;
    else
      length = 4 * (rng_() % 50);
    return part_of(rng_(), length, rng_() % 3 == 0);
  }

  // The model must not be empty, or there is no record to refer to. A random key past the last one
  // wraps round to the first. The reference points into the map, so callers copy the key before
  // they erase it.
  const Bytes& existing_key() {
    auto it = model_.lower_bound(random_key());
    if (it == model_.end()) it = model_.begin();
    return it->first;
  }

  // `n` operations; every expected failure is checked, every other must
  // succeed.
  void run(int n) {
    for (int i = 0; i < n; ++i) {
      const uint32_t op = rng_() % 10;
      // Of ten rolls four insert, two replace, two rekey and two remove. An empty model forces an
      // insert, because the other branches need an existing key.
      if (model_.empty() || op < 4) {
        insert();
      } else if (op < 6) {
        const Bytes key = existing_key();
        const Bytes part = random_part();
        Err e = driver_.replace(key, part);
        ASSERT_FALSE(e) << e.text();
        model_[key] = part;
      } else if (op < 8) {
        rekey();
      } else {
        remove();
      }
    }
  }

  void insert() {
    const Bytes key = random_key();
    const Bytes part = random_part();
    const bool sequential = rng_() % 4 == 0;
    Err e = driver_.insert(key, part, nullptr, sequential ? kStoreSequential : 0);
    // The model still shows the state before the call here, so it tells whether the key was a
    // duplicate; a refused insert leaves it unchanged.
    if (model_.count(key)) {
      ASSERT_EQ(e.number(), 0x81A06u) << e.text();
    } else {
      ASSERT_FALSE(e) << e.text();
      model_[key] = part;
    }
  }

  void rekey() {
    const Bytes old_key = existing_key();
    const Bytes key = random_key();
    const Bytes part = random_part();
    Err e = driver_.rekey(old_key, key, part);
    // This case must be tested first: the model holds old_key itself, so the next branch would
    // take an unchanged key for a duplicate.
    if (key == old_key) {
      ASSERT_FALSE(e) << e.text();
      model_[key] = part;
    } else if (model_.count(key)) {
      ASSERT_EQ(e.number(), 0x81A06u) << e.text();
    } else {
      ASSERT_FALSE(e) << e.text();
      model_.erase(old_key);
      model_[key] = part;
    }
  }

  void remove() {
    // One removal in five aims at a random key, which may be absent and must then give the
    // not-found error.
    if (rng_() % 5 == 0) {
      const Bytes key = random_key();
      Err e = driver_.remove(key);
      if (model_.count(key)) {
        ASSERT_FALSE(e) << e.text();
        model_.erase(key);
      } else {
        ASSERT_EQ(e.number(), 0x81A05u) << e.text();
      }
      return;
    }
    const Bytes key = existing_key();
    Err e = driver_.remove(key);
    ASSERT_FALSE(e) << e.text();
    model_.erase(key);
  }

  void delete_all() {
    while (!model_.empty()) {
      const Bytes key = existing_key();
      Err e = driver_.remove(key);
      ASSERT_FALSE(e) << e.text();
      model_.erase(key);
    }
  }

  // Key order, record-number access, counts, leaf links, the whole check.
  ::testing::AssertionResult matches() {
    // The size checks come before the loop, which indexes the scan by the model's position. The
    // probes draw from the same generator as the work, so an extra call to matches() changes the
    // operations that follow.
    auto sound = driver_.sound();
    if (!sound) return sound;
    if (driver_.count() != model_.size())
      return ::testing::AssertionFailure() << "count " << driver_.count() << " model " << model_.size();
    std::vector<Record> all = driver_.scan();
    if (all.size() != model_.size()) return ::testing::AssertionFailure() << "scan " << all.size();
    size_t i = 0;
    for (const auto& [key, part] : model_) {
      if (all[i].key != key || all[i].part != part) return ::testing::AssertionFailure() << "record " << i;
      ++i;
    }
    // The empty test also keeps the remainder below from dividing by zero.
    for (int probe = 0; probe < 50 && !all.empty(); ++probe) {
      const uint32_t r = rng_() % all.size();
      Record rec;
      Err e = driver_.at(r, &rec);
      if (e) return ::testing::AssertionFailure() << "at " << r << ": " << e.text();
      if (!(rec == all[r])) return ::testing::AssertionFailure() << "record number " << r;
    }
    return ::testing::AssertionSuccess();
  }

 private:
  TableDriver driver_;
  std::mt19937 rng_;
  std::map<Bytes, Bytes> model_;
};

}  // namespace treetest

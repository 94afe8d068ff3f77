// Records of bytes put in any order and read back sorted, in bounded
// memory: records are kept in memory up to a budget; beyond it each full
// batch is sorted and written as a run to a temporary file of the user's
// own, and the runs are merged as they are read back.  The file goes when
// the sorter does.
//
// The caller's comparison sees each record where it lies: a block and the
// offset of the record's first byte in it (a text of the record may borrow
// the block with value_borrow_bytes).  It must be a total order (a caller
// that wants equal records kept in the order they were put makes their
// sequence number part of the comparison): equal records come back in no
// particular order.
//
// Also here: the file the sort of a record set keeps its sorted rows in
// when they outgrow memory (SpillFile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "host/base/flex.h"

class FsFile;

namespace sort_runs {

// The bytes the program lets one sort keep in memory: QB_SORT_MEMORY_KB
// in the environment (at least 1), else 16 MiB.  A sort over more spills.
size_t memory_budget();

// A temporary file of the user's own, made when first written and removed
// when this goes.
class SpillFile {
 public:
  SpillFile() = default;
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  // Appends `n` bytes; *at_out (optional) their offset.
  Err append(const void* bytes, size_t n, uint64_t* at_out = nullptr);
  // Reads `n` bytes at `at`, all of them or an error.
  Err read(uint64_t at, void* bytes, size_t n) const;
  uint64_t size() const { return size_; }

 private:
  std::unique_ptr<FsFile> file_;
  std::string path_;
  uint64_t size_ = 0;
};

// Compares the record at `a_at` of block `a` with the one at `b_at` of `b`:
// below 0 when a comes first.
using Compare = int (*)(const void* context, const FlexAnchor* a, uint32_t a_at, const FlexAnchor* b, uint32_t b_at);
// Works out the prefix of the record at `record` (as Sorter::add's), when
// a batch is sorted: for a key whose prefix is known only once records
// are in (texts that all begin alike, ordered by what follows).
using Prefixer = void (*)(const void* context, const uint8_t* record, uint64_t* prefix, uint32_t* second);

class Sorter {
 public:
  Sorter(Compare compare, const void* context, size_t budget = memory_budget());
  ~Sorter();
  Sorter(const Sorter&) = delete;
  Sorter& operator=(const Sorter&) = delete;

  // Puts a record of `n` bytes (n > 0).  Only before finish.
  Err add(const void* bytes, uint32_t n) { return add(bytes, n, 0, 0); }
  // The same with a prefix of its sort key, as a number and a second word:
  // records are ordered by their prefixes, in memory and as runs are
  // merged, and by the comparison only where those are equal, so most
  // comparisons read no record.  The caller's prefixes agree with its
  // comparison: a record before another has a prefix no greater (the
  // number first, then the word), and equal records have equal prefixes
  // (records without one all have 0).
  Err add(const void* bytes, uint32_t n, uint64_t prefix, uint32_t second);
  // The prefixes of the records are worked out by `prefixer` as each
  // batch is sorted (those given to add are then not used), and again for
  // each record of a run as runs are merged.  It must agree with the
  // comparison as add's prefixes do, over the batch it is asked, and over
  // every record put once finish is called.  `basis`, when given, is a
  // word the caller changes whenever the prefixes it would work out now
  // could differ from those worked out before: a run sorted under the
  // basis there is at the end keeps its records' prefixes as they were.
  void set_prefixer(Prefixer prefixer, const uint64_t* basis = nullptr) {
    prefixer_ = prefixer;
    basis_ = basis;
  }
  // No more records: readies reading them in order.
  Err finish();
  // The next record in order: its block and offset, and its length;
  // *end true after the last.  Only after finish; the record stays where it
  // is until the next call.
  Err next(const FlexAnchor** block, uint32_t* at, uint32_t* length, bool* end);

  int64_t count() const { return count_; }
  bool spilled() const { return !runs_.empty(); }

 private:
  struct Run;
  Err sort_batch();
  Err spill_batch();
  bool less_in_batch(uint32_t a, uint32_t b) const;
  // A run's next record read, with its prefix; whether run a's record
  // comes after run b's (the merge's heap keeps the least on top).
  Err advance(Run* run);
  bool later(size_t a, size_t b) const;

  Compare compare_;
  Prefixer prefixer_ = nullptr;
  const uint64_t* basis_ = nullptr;
  const void* context_;
  size_t budget_;
  int64_t count_ = 0;
  // The batch in memory: records (a length word, then the bytes) one after
  // another in `batch_`, and where each begins.
  FlexAnchor batch_;
  size_t used_ = 0, capacity_ = 0;
  // A record of the batch: where it begins, and its key's prefix.
  struct Start {
    uint64_t prefix;
    uint32_t second;  // the prefix's second word
    uint32_t at;
  };
  std::vector<Start> starts_;
  size_t next_in_batch_ = 0;
  // Runs written to the file, and the merge over them.
  SpillFile file_;
  std::vector<std::unique_ptr<Run>> runs_;
  std::vector<size_t> heap_;  // runs with a record, least first
  bool gave_ = false;         // the least run's record was given
};

}  // namespace sort_runs

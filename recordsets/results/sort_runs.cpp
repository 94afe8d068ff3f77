#include "recordsets/results/sort_runs.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/files/host_files.h"
#include "host/files/windfile.h"
#include "platform/fs.h"
#include "recordsets/results/temporary_names.h"
#include "storage/remote/request_link.h"

namespace sort_runs {

namespace {

constexpr size_t kDefaultBudget = size_t{16} << 20;
// What each run reads from the file at a time while merging.
constexpr size_t kRunWindow = size_t{64} << 10;
// Before each record of a run: its length, its prefix and the prefix's
// second word.
constexpr size_t kRunHead = 4 + 8 + 4;

// A write that found no room says so in the system's words ("Disc full"),
// as every write of the program does.
Err write_error(const FsStatus& status) {
  if (windfile_no_room(status.code())) return err_make(1, "DiscFull");
  return err_make(1, "Couldn't write the rows of a sort to a temporary file");
}
Err read_error() { return err_make(1, "Couldn't read the rows of a sort back from their temporary file"); }

}  // namespace

size_t memory_budget() {
  if (const char* kb = std::getenv("QB_SORT_MEMORY_KB")) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(kb, &end, 10);
    if (end != kb && v > 0) return static_cast<size_t>(v) << 10;
  }
  return kDefaultBudget;
}

// ---- The file ----

SpillFile::~SpillFile() {
  if (!file_) return;
  file_->close().ignore();
  file_.reset();
  host_files()->remove(path_).ignore();
}

Err SpillFile::append(const void* bytes, size_t n, uint64_t* at_out) {
  if (!file_) {
    QB_TRY(temporary_name("Srt", &path_));
    if (FsStatus st = host_files()->open(path_, FsOpenMode::kCreate, &file_)) {
      file_.reset();
      return write_error(st);
    }
  }
  if (at_out) *at_out = size_;
  size_t put = 0;
  if (n) {
    const FsStatus st = file_->write_at(size_, bytes, n, &put);
    if (st || put != n) return write_error(st ? st : FsStatus::error(ENOSPC));
  }
  size_ += n;
  return Err();
}

Err SpillFile::read(uint64_t at, void* bytes, size_t n) const {
  size_t got = 0;
  if (!file_ || (n && (file_->read_at(at, bytes, n, &got) || got != n))) return read_error();
  return Err();
}

// ---- A run in the file, read back a window at a time ----

struct Sorter::Run {
  uint64_t at = 0, end = 0;  // the run's bytes still to read
  std::vector<uint8_t> window;
  size_t window_at = 0;
  FlexAnchor record;  // the record the run stands on
  long record_capacity = 0;
  uint32_t length = 0;
  bool has = false;
  // The record's prefix, as it was given with it (or worked out again by
  // the prefixer): most merges are decided by it without the comparison.
  uint64_t prefix = 0;
  uint32_t second = 0;
  uint64_t basis = 0;  // the prefixer's basis as the run was sorted

  ~Run() { flex_free(&record).ignore(); }

  Err take(const SpillFile& file, void* out, size_t n) {
    auto* to = static_cast<uint8_t*>(out);
    while (n > 0) {
      if (window_at == window.size()) {
        const size_t size = static_cast<size_t>(std::min<uint64_t>(kRunWindow, end - at));
        if (size == 0) return read_error();
        window.resize(size);
        QB_TRY(file.read(at, window.data(), size));
        at += size;
        window_at = 0;
      }
      const size_t part = std::min(n, window.size() - window_at);
      std::memcpy(to, window.data() + window_at, part);
      window_at += part;
      to += part;
      n -= part;
    }
    return Err();
  }

  // Reads the next record into `record`; has false after the last.
  Err advance(const SpillFile& file) {
    has = false;
    if (window_at == window.size() && at == end) return Err();
    QB_TRY(take(file, &length, sizeof length));
    QB_TRY(take(file, &prefix, sizeof prefix));
    QB_TRY(take(file, &second, sizeof second));
    if (static_cast<long>(length) > record_capacity) {
      QB_TRY(flex_extend(&record, static_cast<long>(length)));
      record_capacity = static_cast<long>(length);
    }
    QB_TRY(take(file, record.bytes(), length));
    has = true;
    return Err();
  }
};

// ---- The sorter ----

Sorter::Sorter(Compare compare, const void* context, size_t budget)
    : compare_(compare), context_(context), budget_(std::max<size_t>(budget, 4096)) {}

Sorter::~Sorter() { flex_free(&batch_).ignore(); }

Err Sorter::add(const void* bytes, uint32_t n, uint64_t prefix, uint32_t second) {
  const size_t need = sizeof(uint32_t) + n;
  // A full batch goes to the file first (a batch holds one record at least).
  if (!starts_.empty() && used_ + need + (starts_.size() + 1) * sizeof(Start) > budget_) QB_TRY(spill_batch());
  if (used_ + need > capacity_) {
    size_t grown = std::max<size_t>(capacity_ * 2, 64 << 10);
    while (grown < used_ + need) grown *= 2;
    grown = std::min(grown, std::max(budget_, used_ + need));
    if (grown > UINT32_MAX) return err_make(1, "flex2");
    QB_TRY(flex_extend(&batch_, static_cast<long>(grown)));
    capacity_ = grown;
  }
  starts_.push_back(Start{prefix, second, static_cast<uint32_t>(used_)});
  std::memcpy(batch_.bytes() + used_, &n, sizeof n);
  std::memcpy(batch_.bytes() + used_ + sizeof n, bytes, n);
  used_ += need;
  ++count_;
  return Err();
}

bool Sorter::less_in_batch(uint32_t a, uint32_t b) const {
  return compare_(context_, &batch_, a + static_cast<uint32_t>(sizeof(uint32_t)), &batch_,
                  b + static_cast<uint32_t>(sizeof(uint32_t))) < 0;
}

Err Sorter::sort_batch() {
  if (prefixer_)
    for (Start& start : starts_)
      prefixer_(context_, reinterpret_cast<const uint8_t*>(batch_.bytes()) + start.at + sizeof(uint32_t),
                &start.prefix, &start.second);
  // A batch takes a while: the desktop is polled every so many
  // comparisons (a counter, not a clock), at the percentage the caller
  // last gave.  A sort cannot stop half-way: an Escape seen ends it at the
  // batch's end.
  uint32_t compared = 0;
  Err stopped;
  std::sort(starts_.begin(), starts_.end(), [this, &compared, &stopped](const Start& a, const Start& b) {
    if ((++compared & 0x3FFF) == 0 && !stopped) stopped = request_escape_poll(request_last_percent());
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (a.second != b.second) return a.second < b.second;
    return less_in_batch(a.at, b.at);
  });
  return stopped;
}

Err Sorter::spill_batch() {
  QB_TRY(sort_batch());
  auto run = std::make_unique<Run>();
  if (basis_) run->basis = *basis_;
  // The records in their order, each after its length and its prefix.
  std::vector<uint8_t> out;
  out.reserve(std::min<size_t>(used_, size_t{1} << 20));
  bool first = true;
  for (const Start& entry : starts_) {
    const uint32_t start = entry.at;
    uint32_t n = 0;
    std::memcpy(&n, batch_.bytes() + start, sizeof n);
    const uint8_t* from = reinterpret_cast<const uint8_t*>(batch_.bytes()) + start;
    const size_t at = out.size();
    out.resize(at + kRunHead);
    std::memcpy(out.data() + at, &n, sizeof n);
    std::memcpy(out.data() + at + 4, &entry.prefix, sizeof entry.prefix);
    std::memcpy(out.data() + at + 12, &entry.second, sizeof entry.second);
    out.insert(out.end(), from + sizeof n, from + sizeof n + n);
    if (out.size() >= (size_t{1} << 20)) {
      uint64_t at = 0;
      QB_TRY(file_.append(out.data(), out.size(), &at));
      if (first) run->at = at;
      first = false;
      out.clear();
    }
  }
  uint64_t at = 0;
  QB_TRY(file_.append(out.data(), out.size(), &at));
  if (first) run->at = at;
  run->end = file_.size();
  runs_.push_back(std::move(run));
  starts_.clear();
  used_ = 0;
  return Err();
}

Err Sorter::finish() {
  if (runs_.empty()) return sort_batch();
  if (!starts_.empty()) QB_TRY(spill_batch());
  // The batch's memory is not needed while merging.
  flex_free(&batch_).ignore();
  capacity_ = 0;
  std::vector<size_t>().swap(heap_);
  for (size_t r = 0; r < runs_.size(); ++r) {
    QB_TRY(advance(runs_[r].get()));
    if (runs_[r]->has) heap_.push_back(r);
  }
  std::make_heap(heap_.begin(), heap_.end(), [this](size_t a, size_t b) { return later(a, b); });
  return Err();
}

Err Sorter::advance(Run* run) {
  QB_TRY(run->advance(file_));
  // A prefixer's prefixes hold within the batch they were worked out for:
  // the records of a run sorted under another basis are given theirs
  // again, now that every record is in.
  if (run->has && prefixer_ && (!basis_ || run->basis != *basis_))
    prefixer_(context_, reinterpret_cast<const uint8_t*>(run->record.bytes()), &run->prefix, &run->second);
  return Err();
}

bool Sorter::later(size_t a, size_t b) const {
  const Run& x = *runs_[a];
  const Run& y = *runs_[b];
  if (x.prefix != y.prefix) return y.prefix < x.prefix;
  if (x.second != y.second) return y.second < x.second;
  return compare_(context_, &y.record, 0, &x.record, 0) < 0;
}

Err Sorter::next(const FlexAnchor** block, uint32_t* at, uint32_t* length, bool* end) {
  *end = false;
  if (runs_.empty()) {
    if (next_in_batch_ >= starts_.size()) {
      *end = true;
      return Err();
    }
    const uint32_t start = starts_[next_in_batch_++].at;
    std::memcpy(length, batch_.bytes() + start, sizeof *length);
    *block = &batch_;
    *at = start + static_cast<uint32_t>(sizeof(uint32_t));
    return Err();
  }
  // The least run goes to the back of the heap; its record was given last
  // time and is replaced by its next one now.
  const auto later = [this](size_t a, size_t b) { return this->later(a, b); };
  if (gave_ && !heap_.empty()) {
    std::pop_heap(heap_.begin(), heap_.end(), later);
    Run& given = *runs_[heap_.back()];
    QB_TRY(advance(&given));
    if (given.has)
      std::push_heap(heap_.begin(), heap_.end(), later);
    else
      heap_.pop_back();
  }
  if (heap_.empty()) {
    *end = true;
    return Err();
  }
  gave_ = true;
  Run& least = *runs_[heap_.front()];
  *block = &least.record;
  *at = 0;
  *length = least.length;
  return Err();
}

}  // namespace sort_runs

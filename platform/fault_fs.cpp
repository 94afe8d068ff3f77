/*
 * Turns planned faults, stops and power cuts into results of ordinary file calls. An operation
 * first goes through enter, which counts it and may answer with an error; calls on an open file
 * also pass FaultFile::check, which refuses files from before the last cut. Changes reach the base
 * at once, while durable_ and names_ keep the old contents as undo records. A successful sync
 * drops the records it covers, and cut writes back what is left. mutex_ guards this state and is
 * not recursive, so it is released before any helper that locks it.
 */
#include "platform/fault_fs.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

// Reads a whole file through `fs`; nullopt when it is not there.
std::optional<std::string> read_whole(FileSystem* fs, const std::string& path) {
  std::unique_ptr<FsFile> f;
  if (fs->open(path, FsOpenMode::kRead, &f)) return std::nullopt;
  std::string data;
  char chunk[4096];
  uint64_t at = 0;
  // A short read marks the end: 5000 bytes take reads of 4096 and 904, while exactly 4096 bytes
  // take a second read that gets 0.
  for (;;) {
    size_t got = 0;
    if (f->read_at(at, chunk, sizeof chunk, &got)) break;
    data.append(chunk, got);
    at += got;
    if (got < sizeof chunk) break;
  }
  f->close().ignore();
  return data;
}

bool write_whole(FileSystem* fs, const std::string& path, const std::string& data) {
  std::unique_ptr<FsFile> f;
  if (fs->open(path, FsOpenMode::kCreate, &f)) return false;
  size_t put = 0;
  bool ok = !f->write_at(0, data.data(), data.size(), &put) && !f->sync();
  // close comes first in the condition so that it runs even when the write or the sync failed.
  return !f->close() && ok;
}

}  // namespace

// Wraps one base file and remembers the epoch it was opened in. It reports to its FaultFs even
// from its destructor, so the FaultFs must outlive it.
class FaultFile final : public FsFile {
 public:
  FaultFile(FaultFs* fs, std::string path, std::unique_ptr<FsFile> base, int epoch)
      : fs_(fs), path_(std::move(path)), base_(std::move(base)), epoch_(epoch) {
    std::lock_guard<std::mutex> lock(fs_->mutex_);
    fs_->files_.insert(this);
  }
  ~FaultFile() override {
    std::lock_guard<std::mutex> lock(fs_->mutex_);
    fs_->files_.erase(this);
  }

  FsStatus read_at(uint64_t offset, void* buffer, size_t n, size_t* got) override {
    *got = 0;
    if (FsStatus s = check(FsOp::kRead)) return s;
    return base_->read_at(offset, buffer, n, got);
  }

  FsStatus write_at(uint64_t offset, const void* buffer, size_t n, size_t* put) override {
    *put = 0;
    // check has already answered any planned error, so a write that fails there does not count
    // towards the planned stop.
    if (FsStatus s = check(FsOp::kWrite)) return s;
    size_t torn = 0;
    const bool stops = fs_->take_stop(&torn);
    // Must come before the base write, because it reads the old content from the base.
    fs_->note_change(path_);
    // With 4096 bytes to write, a stop with 100 torn bytes puts 100 and gives EIO; without a stop,
    // a space budget of 1000 puts 1000 and gives ENOSPC. A stopping write takes nothing from the
    // budget.
    size_t allowed = stops ? std::min(torn, n) : fs_->take_space(n);
    FsStatus s = base_->write_at(offset, buffer, allowed, put);
    if (stops) return FsStatus::error(EIO);
    if (s) return s;
    if (allowed < n) return FsStatus::error(ENOSPC);
    return {};
  }

  FsStatus size(uint64_t* size_out) override {
    *size_out = 0;
    if (FsStatus s = check(FsOp::kSize)) return s;
    return base_->size(size_out);
  }

  FsStatus truncate(uint64_t size) override {
    if (FsStatus s = check(FsOp::kTruncate)) return s;
    fs_->note_change(path_);
    return base_->truncate(size);
  }

  FsStatus sync() override {
    if (FsStatus s = check(FsOp::kSync)) return s;
    FsStatus s = base_->sync();
    // Only a successful sync makes the present content the one a cut returns to; after a failure
    // the older record stays.
    if (!s) fs_->note_synced(path_);
    return s;
  }

  FsStatus close() override {
    if (closed_) return FsStatus::error(EBADF);
    closed_ = true;
    // Uses enter rather than check, so a file from an older epoch can still be closed.
    FsStatus fault = fs_->enter(FsOp::kClose);
    FsStatus s = base_->close();  // the descriptor goes whatever the fault says
    return fault ? fault : s;
  }

  FsStatus lock(FsLock kind) override {
    if (FsStatus s = check(FsOp::kLock)) return s;
    return base_->lock(kind);
  }

  FsStatus lock_commit(FsLock kind) override {
    if (FsStatus s = check(FsOp::kLock)) return s;
    return base_->lock_commit(kind);
  }

  // The process that opened this file has ended: its locks go with it.
  void drop_locks_of_dead() {
    // The caller holds mutex_ and has already raised epoch_. The locks are dropped through base_
    // directly, since going through check would lock mutex_ again.
    if (epoch_ != fs_->epoch_) {
      base_->lock(FsLock::kNone).ignore();
      base_->lock_commit(FsLock::kNone).ignore();
    }
  }

 private:
  FsStatus check(FsOp op) {
    // A call on a closed file is neither counted nor able to use up a planned fault; a call on a
    // file of an older epoch does both, as the epoch is compared after enter.
    if (closed_) return FsStatus::error(EBADF);
    FsStatus s = fs_->enter(op);
    if (s) return s;
    std::lock_guard<std::mutex> lock(fs_->mutex_);
    if (epoch_ != fs_->epoch_) return FsStatus::error(EIO);
    return {};
  }

  FaultFs* fs_;
  std::string path_;
  std::unique_ptr<FsFile> base_;
  int epoch_;
  bool closed_ = false;
};

FaultFs::FaultFs(FileSystem* base) : base_(base) {}
FaultFs::~FaultFs() = default;

void FaultFs::fail_nth(FsOp op, int skip, int errno_value) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces any fault already planned for this operation; a skip of 0 fails the very next call.
  faults_[static_cast<int>(op)] = Fault{skip, errno_value, false};
}

void FaultFs::fail_always(FsOp op, int errno_value) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_[static_cast<int>(op)] = Fault{-1, errno_value, true};
}

void FaultFs::set_space_left(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  space_left_ = bytes;
}

void FaultFs::clear_faults() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stops planned by stop_at_write or stop_at_sync stay in force, as does a stop that has already
  // happened.
  for (Fault& f : faults_) f = Fault{};
  space_left_.reset();
}

void FaultFs::stop_at_write(int skip, size_t torn_bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_skip_ = skip;
  stop_torn_bytes_ = torn_bytes;
}

bool FaultFs::stopped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

bool FaultFs::take_stop(size_t* torn_bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // With a skip of 2, two writes pass and lower it to 0, and the third is the stop. A negative
  // value returns before the decrement, so it stays "no stop".
  if (stop_skip_ < 0 || stop_skip_-- > 0) return false;
  stop_skip_ = -1;
  stopped_ = true;
  *torn_bytes = stop_torn_bytes_;
  return true;
}

bool FaultFs::restart(bool lose_unsynced) {
  bool ok = true;
  if (lose_unsynced) {
    // crash takes mutex_ itself, so the lock may only be taken in the other branch and after both.
    ok = crash();
  } else {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the process ended, so its writes stay; dropping the records makes them the state that a
    // later cut returns to.
    durable_.clear();
    names_.clear();
    // Raised before the loop, because drop_locks_of_dead acts only on files whose epoch differs.
    ++epoch_;
    for (FaultFile* f : files_) f->drop_locks_of_dead();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = false;
  stop_skip_ = -1;
  sync_stop_skip_ = -1;
  return ok;
}

void FaultFs::stop_at_sync(int skip) {
  std::lock_guard<std::mutex> lock(mutex_);
  sync_stop_skip_ = skip;
}

bool FaultFs::power_cut(Cut how, uint32_t seed) {
  // Works even while stopped_ is set, since cut uses base_ directly and never goes through enter.
  const bool ok = cut(how, seed);
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = false;
  stop_skip_ = -1;
  sync_stop_skip_ = -1;
  return ok;
}

int FaultFs::calls(FsOp op) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_[static_cast<int>(op)];
}

FsStatus FaultFs::enter(FsOp op) {
  std::lock_guard<std::mutex> lock(mutex_);
  int i = static_cast<int>(op);
  ++calls_[i];
  // Tested before the faults, so calls made after a stop leave planned faults unused for later.
  if (stopped_) return FsStatus::error(EIO);
  // File and folder syncs share one countdown: with a skip of 1, a file sync passes and the folder
  // sync after it stops the process. The operation is tested first so that other calls do not
  // lower the counter.
  if ((op == FsOp::kSync || op == FsOp::kSyncDir) && sync_stop_skip_ >= 0 && sync_stop_skip_-- == 0) {
    stopped_ = true;
    return FsStatus::error(EIO);
  }
  Fault& f = faults_[i];
  if (f.always) return FsStatus::error(f.errno_value);
  if (f.skip < 0) return {};
  // With a skip of 2, calls pass at 2 and at 1, and the call that finds 0 fails. Resetting the
  // entry afterwards makes the fault happen once.
  if (f.skip-- > 0) return {};
  int e = f.errno_value;
  f = Fault{};
  return FsStatus::error(e);
}

void FaultFs::note_change(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first record since the last sync wins; a later one would save unsynced bytes as if they
    // were durable.
    if (durable_.count(path)) return;
  }
  std::optional<std::string> before = read_whole(base_, path);
  std::lock_guard<std::mutex> lock(mutex_);
  durable_.emplace(path, std::move(before));
}

void FaultFs::note_synced(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  durable_.erase(path);
}

size_t FaultFs::take_space(size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!space_left_) return n;
  // The comparison is made in 64 bits, and the result is at most n, so the cast loses nothing.
  size_t allowed = *space_left_ < n ? static_cast<size_t>(*space_left_) : n;
  *space_left_ -= allowed;
  return allowed;
}

bool FaultFs::crash() { return cut(Cut::kLoseAll, 0); }

std::optional<std::string> FaultFs::durable_content(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = durable_.find(path);
    // Made and never synced: its name may last, its bytes do not.
    if (it != durable_.end()) return it->second ? it->second : std::string();
  }
  return read_whole(base_, path);
}

void FaultFs::note_names(std::vector<std::string> paths) {
  // Must run before the base is changed, as it saves what each name holds now. paths may not be
  // empty: the first one gives the folder under which sync_dir finds the change.
  NameChange change;
  change.dir = fs_dir_of(paths.front());
  for (std::string& path : paths) {
    std::optional<std::string> before = durable_content(path);
    change.before.emplace_back(std::move(path), std::move(before));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  names_.push_back(std::move(change));
}

namespace {

// A small generator of its own, so that a seed gives the same cut on every
// machine.
uint32_t next_random(uint64_t* state) {
  *state = *state * 6364136223846793005ull + 1442695040888963407ull;
  // Takes the high bits, because the low bits of such a generator repeat after short periods.
  return static_cast<uint32_t>(*state >> 33);
}

// Each 512-byte sector from the file as written or as last synced (zeros
// past the end of either), the length of the one or the other.
std::string mixed_sectors(const std::string& now, const std::string& synced, uint64_t* state) {
  constexpr size_t kSector = 512;
  const size_t length = next_random(state) % 2 ? now.size() : synced.size();
  std::string out(length, '\0');
  for (size_t at = 0; at < length; at += kSector) {
    const std::string& from = next_random(state) % 2 ? now : synced;
    if (at < from.size()) out.replace(at, std::min(kSector, length - at), from, at, std::min(kSector, length - at));
  }
  return out;
}

}  // namespace

bool FaultFs::cut(Cut how, uint32_t seed) {
  std::map<std::string, std::optional<std::string>> lost;
  std::vector<NameChange> names;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both records are taken and the epoch raised under one lock; the file work below then runs
    // without the mutex on private copies.
    lost.swap(durable_);
    names.swap(names_);
    ++epoch_;
    for (FaultFile* f : files_) f->drop_locks_of_dead();
  }
  // The base already holds every write, so forgetting the records is enough.
  if (how == Cut::kKeepAll) return true;
  uint64_t state = (uint64_t{seed} << 1) | 1;
  // The name changes kept: the first `kept` of them.
  const size_t kept = how == Cut::kLoseAll ? 0 : next_random(&state) % (names.size() + 1);
  // What each name takes back: as before the first change not kept.
  std::map<std::string, std::optional<std::string>> named;
  // emplace keeps the oldest value for a name. If a new file a is renamed to b, undoing both
  // changes leaves neither name; undoing only the rename brings back an empty a and removes b.
  for (size_t i = kept; i < names.size(); ++i)
    for (auto& [path, before] : names[i].before) named.emplace(path, before);
  bool ok = true;
  for (auto& [path, synced] : lost) {
    // The value saved for the name is already its durable content, so the loop below restores it.
    if (named.count(path)) continue;
    if (how == Cut::kLoseAll) {
      ok = write_whole(base_, path, synced.value_or(std::string())) && ok;
    } else {
      std::optional<std::string> now = read_whole(base_, path);
      if (now) ok = write_whole(base_, path, mixed_sectors(*now, synced.value_or(std::string()), &state)) && ok;
    }
  }
  for (auto& [path, before] : named) {
    if (before) ok = write_whole(base_, path, *before) && ok;
    else {
      FsStatus s = base_->remove(path);
      // A name that is already gone is the wanted result, so ENOENT counts as success.
      ok = (!s || s.code() == ENOENT) && ok;
    }
  }
  return ok;
}

FsStatus FaultFs::open(const std::string& path, FsOpenMode mode, std::unique_ptr<FsFile>* file_out) {
  file_out->reset();
  if (FsStatus s = enter(FsOp::kOpen)) return s;
  // Creating truncates: remember the file as it was before.
  std::optional<std::string> before;
  bool creating = mode == FsOpenMode::kCreate;
  // Read before the base open truncates the file, but stored only once that open has succeeded.
  if (creating) before = read_whole(base_, path);
  FsStat was;
  const bool made = creating && base_->stat(path, &was).code() == ENOENT;
  // Must precede the entry in durable_: durable_content would otherwise report an empty file
  // instead of no file.
  if (made) note_names({path});
  std::unique_ptr<FsFile> base;
  if (FsStatus s = base_->open(path, mode, &base)) return s;
  int epoch;
  {
    // This lock ends before the FaultFile is made, because its constructor takes mutex_ too.
    std::lock_guard<std::mutex> lock(mutex_);
    if (creating) durable_.emplace(path, std::move(before));
    epoch = epoch_;
  }
  *file_out = std::make_unique<FaultFile>(this, path, std::move(base), epoch);
  return {};
}

FsStatus FaultFs::stat(const std::string& path, FsStat* stat_out) {
  *stat_out = FsStat{};
  if (FsStatus s = enter(FsOp::kStat)) return s;
  return base_->stat(path, stat_out);
}

FsStatus FaultFs::remove(const std::string& path) {
  if (FsStatus s = enter(FsOp::kRemove)) return s;
  FsStat st;
  if (!base_->stat(path, &st)) note_names({path});
  FsStatus s = base_->remove(path);
  // The name record now holds the old content. An entry left in durable_ would make a cut after
  // the folder's sync create the file again.
  if (!s) note_synced(path);
  return s;
}

FsStatus FaultFs::rename(const std::string& from, const std::string& to) {
  if (FsStatus s = enter(FsOp::kRename)) return s;
  FsStat st;
  if (!base_->stat(from, &st)) note_names({from, to});
  FsStatus s = base_->rename(from, to);
  if (!s) {
    // What was unsynced under the old name stays unsynced under the new one.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = durable_.find(from);
    // This entry describes the replaced file; if it stayed, a cut could write that file's bytes
    // over the renamed one.
    durable_.erase(to);
    if (it != durable_.end()) {
      durable_.emplace(to, std::move(it->second));
      durable_.erase(it);
    }
  }
  return s;
}

FsStatus FaultFs::list_dir(const std::string& dir, std::vector<std::string>* names_out) {
  names_out->clear();
  if (FsStatus s = enter(FsOp::kListDir)) return s;
  return base_->list_dir(dir, names_out);
}

FsStatus FaultFs::make_dir(const std::string& path) {
  if (FsStatus s = enter(FsOp::kMakeDir)) return s;
  return base_->make_dir(path);
}

FsStatus FaultFs::sync_dir(const std::string& dir) {
  if (FsStatus s = enter(FsOp::kSyncDir)) return s;
  FsStatus s = base_->sync_dir(dir);
  if (!s) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Folders are compared as text, so dir must be spelled as fs_dir_of gives it: "/d" for "/d/f",
    // not "/d/".
    std::erase_if(names_, [&](const NameChange& c) { return c.dir == dir; });
  }
  return s;
}

// Times, permissions and attributes get no undo record; cut puts back only contents and names.
FsStatus FaultFs::set_mtime(const std::string& path, int64_t unix_ns) {
  if (FsStatus s = enter(FsOp::kSetMtime)) return s;
  return base_->set_mtime(path, unix_ns);
}

FsStatus FaultFs::set_read_only(const std::string& path, bool read_only) {
  if (FsStatus s = enter(FsOp::kSetReadOnly)) return s;
  return base_->set_read_only(path, read_only);
}

FsStatus FaultFs::set_permissions(const std::string& path, uint32_t bits) {
  if (FsStatus s = enter(FsOp::kSetPermissions)) return s;
  return base_->set_permissions(path, bits);
}

FsStatus FaultFs::get_attribute(const std::string& path, const std::string& name, std::string* value_out) {
  value_out->clear();
  if (FsStatus s = enter(FsOp::kGetAttribute)) return s;
  return base_->get_attribute(path, name, value_out);
}

FsStatus FaultFs::set_attribute(const std::string& path, const std::string& name, const std::string& value) {
  if (FsStatus s = enter(FsOp::kSetAttribute)) return s;
  return base_->set_attribute(path, name, value);
}

FsStatus FaultFs::create_unique(const std::string& dir, const std::string& prefix, std::string* path_out) {
  path_out->clear();
  if (FsStatus s = enter(FsOp::kCreateUnique)) return s;
  FsStatus s = base_->create_unique(dir, prefix, path_out);
  if (!s) {
    // Made empty: its name is not durable before its folder is synced.
    note_names({*path_out});
    std::lock_guard<std::mutex> lock(mutex_);
    // The base picks the name, so note_names could run only after the file existed and saved it as
    // empty. Clearing that value makes a cut remove the file.
    names_.back().before.front().second.reset();
  }
  return s;
}

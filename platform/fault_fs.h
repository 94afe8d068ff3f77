// A FileSystem for tests that fails on purpose.
//
// It passes every call to a base file system (the host's by default) and can
//   - fail the n-th next call of one kind of operation, or every call of it,
//     with a chosen errno;
//   - make writes come up short: after a budget of bytes is spent, a write
//     puts what still fits and fails with ENOSPC (a full disc);
//   - simulate a machine that stops: crash() puts every file that was
//     written since its last sync back as it was at that sync, and every
//     name made, removed or renamed since its folder's last sync back as
//     it was (a file created and never synced disappears, a file removed
//     comes back), and makes every file opened before the crash fail with
//     EIO from then on;
//   - simulate a power cut (power_cut): as crash(), or with every write not
//     synced kept, or with a part of them kept: each 512-byte sector of a
//     file written since its sync holds its old or its new bytes (so that
//     a write may be torn at any sector), and the name changes of a folder
//     since its sync are kept up to one of them (in order, as a journaled
//     file system keeps them);
//   - stop the process at a chosen sync (of a file or a folder), so that a
//     power cut can follow at every sync boundary of a workload;
//   - simulate a process that ends in the middle of its work: from a chosen
//     write on, nothing more reaches the files (that write may put a first
//     part of its bytes, a torn write), until restart().
// The files of a process that stopped or crashed lose their locks, as the
// files of an ended process do.
// It counts the calls of each kind, so that a test can also check that a
// layer synced or renamed when it should.
//
// Install it with fs_install(&fault_fs) and put the old one back after.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/fs.h"

enum class FsOp {
  kOpen, kRead, kWrite, kTruncate, kSize, kSync, kClose,
  kStat, kRemove, kRename, kListDir, kMakeDir, kSyncDir, kSetMtime, kSetReadOnly, kCreateUnique,
  kSetPermissions, kGetAttribute, kSetAttribute, kLock,
  kCount
};

class FaultFile;

class FaultFs final : public FileSystem {
 public:
  explicit FaultFs(FileSystem* base = fs_posix());
  ~FaultFs() override;

  // The call of `op` after `skip` more successful ones fails with `errno_value`
  // (once).  A write that fails this way puts no byte.
  void fail_nth(FsOp op, int skip, int errno_value);
  // Every call of `op` fails with `errno_value` until clear_faults().
  void fail_always(FsOp op, int errno_value);
  // From now on at most `bytes` more bytes are written; the write that
  // crosses the limit puts what fits and fails with ENOSPC.
  void set_space_left(uint64_t bytes);
  // Removes every fault and the space limit.
  void clear_faults();

  // The process stops at the write after `skip` more successful ones: that
  // write puts at most `torn_bytes` of its bytes, and it and every later
  // call of any kind fail with EIO.
  void stop_at_write(int skip, size_t torn_bytes = 0);
  // True once a planned stop has happened.
  bool stopped() const;
  // After a stop, another process starts: calls work again, and every file
  // opened before is dead (EIO), as after crash().  With `lose_unsynced`
  // the machine stopped too: what was not synced is lost, as crash() does.
  // Returns false when a file could not be put back.
  bool restart(bool lose_unsynced);

  // Calls of `op` so far (failed ones included).
  int calls(FsOp op) const;

  // Loses every write that was not synced, as a machine that stops does.
  // Returns false when a file could not be put back.
  bool crash();

  // The process stops at the sync (of a file or a folder) after `skip`
  // more: that sync and every later call fail with EIO.
  void stop_at_sync(int skip);
  // What a power cut keeps of what was not synced.
  enum class Cut { kLoseAll, kKeepAll, kKeepSome };
  // The power goes: what was not synced is lost, kept, or kept in part
  // (chosen from `seed`); every file opened before is dead, and calls work
  // again (a new boot).  Returns false when a file could not be put back.
  bool power_cut(Cut how, uint32_t seed = 0);

  // FileSystem
  FsStatus open(const std::string& path, FsOpenMode mode, std::unique_ptr<FsFile>* file_out) override;
  FsStatus stat(const std::string& path, FsStat* stat_out) override;
  FsStatus remove(const std::string& path) override;
  FsStatus rename(const std::string& from, const std::string& to) override;
  FsStatus list_dir(const std::string& dir, std::vector<std::string>* names_out) override;
  FsStatus make_dir(const std::string& path) override;
  FsStatus sync_dir(const std::string& dir) override;
  FsStatus set_mtime(const std::string& path, int64_t unix_ns) override;
  FsStatus set_read_only(const std::string& path, bool read_only) override;
  FsStatus set_permissions(const std::string& path, uint32_t bits) override;
  FsStatus get_attribute(const std::string& path, const std::string& name, std::string* value_out) override;
  FsStatus set_attribute(const std::string& path, const std::string& name, const std::string& value) override;
  FsStatus create_unique(const std::string& dir, const std::string& prefix, std::string* path_out) override;

 private:
  friend class FaultFile;
  struct Fault {
    int skip = -1;  // -1: no counted fault
    int errno_value = 0;
    bool always = false;
  };

  // Counts the call and answers the fault planned for it, if any.
  FsStatus enter(FsOp op);
  // Before the first change to a file since its last sync: remember how it
  // was (nullopt: it did not exist).
  void note_change(const std::string& path);
  void note_synced(const std::string& path);
  // True when the write being made is the planned stop (its torn bytes
  // in *torn_bytes).
  bool take_stop(size_t* torn_bytes);
  // How many of `n` bytes may still be written.
  size_t take_space(size_t n);
  // What the disc holds durably under `path` now: its content as of its
  // last sync, or nullopt when nothing is there.  Not under the mutex.
  std::optional<std::string> durable_content(const std::string& path);
  // Before a name in a folder changes: remember what the name held.
  void note_names(std::vector<std::string> paths);
  bool cut(Cut how, uint32_t seed);

  FileSystem* base_;
  mutable std::mutex mutex_;
  Fault faults_[static_cast<int>(FsOp::kCount)];
  int calls_[static_cast<int>(FsOp::kCount)] = {};
  std::optional<uint64_t> space_left_;
  int stop_skip_ = -1;  // -1: no stop planned
  size_t stop_torn_bytes_ = 0;
  bool stopped_ = false;
  std::map<std::string, std::optional<std::string>> durable_;  // unsynced files
  // Name changes not yet made durable by a sync of their folder, in order:
  // each with what its names held durably before it.
  struct NameChange {
    std::string dir;
    std::vector<std::pair<std::string, std::optional<std::string>>> before;
  };
  std::vector<NameChange> names_;
  int sync_stop_skip_ = -1;  // -1: no stop planned at a sync
  int epoch_ = 0;  // raised by every crash; files of older epochs are dead
  std::set<FaultFile*> files_;  // open now; a dead one's locks are dropped at the crash
};

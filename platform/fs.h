// The file system under the file layer.
//
// Everything the program does to host files goes through a FileSystem, so
// that tests can put a fault-injecting one (platform/fault_fs.h) in place of
// the host's and see how the layers above behave when a disc fills, a write
// comes up short, a sync or a rename fails, or the machine stops before data
// was synced.  The POSIX implementation is the default.
//
// Contract of every call: it returns an FsStatus, success or the errno value
// that describes the failure (ENOENT, EACCES, ENOSPC, EIO ...).  Paths are
// host paths with "/" separators, in the host's own bytes (UTF-8 on disc),
// names compared as the host compares them (case matters).  The program's
// Latin-1 names reach it through host/files/host_files.h, which converts them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Success (code 0) or an errno value.  Converts to true on failure, as Err
// does, so that `if (FsStatus s = ...)` reads "if it failed".
class [[nodiscard]] FsStatus {
 public:
  constexpr FsStatus() noexcept = default;
  static constexpr FsStatus error(int errno_value) noexcept { return FsStatus(errno_value ? errno_value : -1); }
  bool ok() const noexcept { return code_ == 0; }
  explicit operator bool() const noexcept { return code_ != 0; }
  // The errno value, or 0 for success (-1 when the failure had no errno).
  int code() const noexcept { return code_; }
  void ignore() const noexcept {}

 private:
  constexpr explicit FsStatus(int code) noexcept : code_(code) {}
  int code_ = 0;
};

enum class FsOpenMode {
  kRead,    // existing file, reading only
  kCreate,  // created or truncated to 0, reading and writing
  kUpdate,  // existing file, reading and writing
};

enum class FsObject { kNone, kFile, kDirectory };

// An advisory lock on a whole open file, as processes that share the file
// agree to honour them: any number of shared holders, or one exclusive one.
enum class FsLock { kNone, kShared, kExclusive };

struct FsStat {
  FsObject type = FsObject::kNone;
  uint64_t size = 0;
  int64_t mtime_ns = 0;    // last modification, ns since 1970 UTC
  bool read_only = false;  // the owner may not write it
  // Read, write and execute bits for owner, group and others (within 0777).
  uint32_t permissions = 0;
};

// One open file.  Reads and writes are at explicit offsets; an FsFile has no
// position of its own.
class FsFile {
 public:
  virtual ~FsFile() = default;
  // Reads up to `n` bytes at `offset`; `*got` is the number read, fewer than
  // `n` only at the end of the file (or on failure).
  virtual FsStatus read_at(uint64_t offset, void* buffer, size_t n, size_t* got) = 0;
  // Writes all `n` bytes at `offset` or fails; `*put` is the number of bytes
  // that reached the file, which is less than `n` after a failure (a short
  // write).  Writing past the end extends the file.
  virtual FsStatus write_at(uint64_t offset, const void* buffer, size_t n, size_t* put) = 0;
  virtual FsStatus size(uint64_t* size_out) = 0;
  // Sets the length, cutting or extending with zeros.
  virtual FsStatus truncate(uint64_t size) = 0;
  // Makes the data written so far durable.
  virtual FsStatus sync() = 0;
  // Closes the file; any later call fails with EBADF.  Destroying an open
  // FsFile closes it and drops the status.
  virtual FsStatus close() = 0;
  // Takes, changes or lets go of this open file's advisory lock, without
  // waiting.  The lock belongs to this open file: another open of the same
  // file conflicts with it as another process's would, and it goes when the
  // file closes (or its process ends).  EAGAIN: another open holds a lock
  // that conflicts, or the name no longer leads to this file (it was
  // replaced while it was being opened); ENOLCK or ENOTSUP: the file system
  // keeps no locks.
  virtual FsStatus lock(FsLock kind) = 0;
  // The same for the file's second lock, apart from the first: a writer
  // holds it exclusively while it changes what it last committed, readers
  // hold it shared while they read, so that a reader never meets a change
  // half made.  The two never conflict with each other.
  virtual FsStatus lock_commit(FsLock kind) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual FsStatus open(const std::string& path, FsOpenMode mode, std::unique_ptr<FsFile>* file_out) = 0;
  // Nothing at the path is ENOENT, with `type` kNone.
  virtual FsStatus stat(const std::string& path, FsStat* stat_out) = 0;
  // Removes a file (not a directory).
  virtual FsStatus remove(const std::string& path) = 0;
  // Renames `from` to `to`, replacing `to` in one atomic step when it
  // exists: at every moment one of the two files is there under `to`.
  virtual FsStatus rename(const std::string& from, const std::string& to) = 0;
  // The names in a directory, "." and ".." left out, sorted bytewise.
  virtual FsStatus list_dir(const std::string& dir, std::vector<std::string>* names_out) = 0;
  virtual FsStatus make_dir(const std::string& path) = 0;
  // Makes the directory's entries (created, renamed, removed files) durable.
  virtual FsStatus sync_dir(const std::string& dir) = 0;
  virtual FsStatus set_mtime(const std::string& path, int64_t unix_ns) = 0;
  // Clears or gives back the owner's (and, when clearing, everyone's) write
  // permission.
  virtual FsStatus set_read_only(const std::string& path, bool read_only) = 0;
  // Sets the read, write and execute bits for owner, group and others to
  // `bits` (within 0777, as FsStat::permissions gives them).
  virtual FsStatus set_permissions(const std::string& path, uint32_t bits) = 0;
  // Creates a new empty file in `dir` whose name begins with `prefix` and
  // gives its path.
  virtual FsStatus create_unique(const std::string& dir, const std::string& prefix, std::string* path_out) = 0;
  // Extended attributes of a file (names in the "user." namespace).  A
  // file system without them answers ENOTSUP; an attribute the file does
  // not have is ENODATA.  A rename keeps a file's attributes.
  virtual FsStatus get_attribute(const std::string& path, const std::string& name, std::string* value_out);
  virtual FsStatus set_attribute(const std::string& path, const std::string& name, const std::string& value);
};

// The host's own file system.
FileSystem* fs_posix();
// The file system that the program uses: the host's unless a test put
// another in place.
FileSystem* fs_current();
// Puts `fs` in place (null for the host's) and returns the one it replaces.
// The caller keeps ownership; it must outlive its use.
FileSystem* fs_install(FileSystem* fs);

// The host's directory for temporary files: $TMPDIR, else "/tmp".
std::string fs_temp_dir();
// The user's folder for files that live no longer than the session:
// $XDG_RUNTIME_DIR, else the cache folder ($XDG_CACHE_HOME, else
// $HOME/.cache); "" when none is known.  Only absolute paths count.
std::string fs_session_dir();
// Makes a folder that only its owner may enter (mode 0700); an existing
// folder is taken only when it is the owner's and no one else may enter it
// (EEXIST otherwise).  Start-up folders, outside the FileSystem in place.
FsStatus fs_make_private_dir(const std::string& path);
// Removes an empty folder.
FsStatus fs_remove_dir(const std::string& path);

// The directory part of a path (up to its last "/", without it; "." when
// there is none, "/" for a file in the root) and its leaf (after the last
// "/").
std::string fs_dir_of(const std::string& path);
std::string fs_leaf_of(const std::string& path);

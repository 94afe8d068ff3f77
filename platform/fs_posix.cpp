// The FileSystem of the host, on POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/fs.h"

namespace {

// Reads errno, so it has to run straight after the failed call, before anything else can overwrite
// the number.
FsStatus last_error() { return FsStatus::error(errno); }

// Owns one descriptor. After close() fd_ is -1, and every operation then answers EBADF instead of
// reaching the kernel with a stale number.
class PosixFile final : public FsFile {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  // A file already closed by its user makes close() answer EBADF here, which ignore() drops.
  ~PosixFile() override { close().ignore(); }

  // Loops because pread may deliver fewer bytes than asked. End of file is a success with *got
  // below n: with 10 bytes in the file, offset 6 and n 8, the first call gives 4, the next gives
  // 0, and *got is 4. After an error *got still tells how many bytes arrived before it.
  FsStatus read_at(uint64_t offset, void* buffer, size_t n, size_t* got) override {
    *got = 0;
    if (fd_ < 0) return FsStatus::error(EBADF);
    auto* p = static_cast<char*>(buffer);
    while (*got < n) {
      ssize_t r = ::pread(fd_, p + *got, n - *got, static_cast<off_t>(offset + *got));
      if (r < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      if (r == 0) break;  // end of file
      *got += static_cast<size_t>(r);
    }
    return {};
  }

  FsStatus write_at(uint64_t offset, const void* buffer, size_t n, size_t* put) override {
    *put = 0;
    if (fd_ < 0) return FsStatus::error(EBADF);
    const auto* p = static_cast<const char*>(buffer);
    // A short write goes on from where it stopped, at offset + *put. When an error ends the loop,
    // *put bytes are already in the file and are not taken back.
    while (*put < n) {
      ssize_t r = ::pwrite(fd_, p + *put, n - *put, static_cast<off_t>(offset + *put));
      if (r < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      // No progress without an error would make this loop run forever, so it is reported as a full
      // disk.
      if (r == 0) return FsStatus::error(ENOSPC);
      *put += static_cast<size_t>(r);
    }
    return {};
  }

  FsStatus size(uint64_t* size_out) override {
    *size_out = 0;
    if (fd_ < 0) return FsStatus::error(EBADF);
    struct stat st;
    if (::fstat(fd_, &st) != 0) return last_error();
    *size_out = static_cast<uint64_t>(st.st_size);
    return {};
  }

  FsStatus truncate(uint64_t size) override {
    if (fd_ < 0) return FsStatus::error(EBADF);
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
      if (errno != EINTR) return last_error();
    return {};
  }

  FsStatus sync() override {
    if (fd_ < 0) return FsStatus::error(EBADF);
    // fdatasync writes the data and the metadata needed to read it back, such as a new size, but
    // may leave out timestamps.
    if (::fdatasync(fd_) != 0) return last_error();
    return {};
  }

  FsStatus close() override {
    if (fd_ < 0) return FsStatus::error(EBADF);
    // fd_ is cleared before the system call, so that a second close() or the destructor cannot
    // close a number the kernel has meanwhile given to another file.
    int fd = fd_;
    fd_ = -1;
    // The descriptor is gone after close whatever it answers; EINTR is no
    // reason to try again.
    if (::close(fd) != 0 && errno != EINTR) return last_error();
    return {};
  }

  // Takes the lock first and compares afterwards: device and inode of the open descriptor must
  // equal those the path names now. A path that no longer exists counts as replaced too. The
  // answer is then EAGAIN, as for a lock held by someone else, and the caller has to open the path
  // anew.
  FsStatus lock(FsLock kind) override {
    FsStatus s = lock_range(kind, 0, kCommitLockAt);
    if (s || kind == FsLock::kNone) return s;
    // A file renamed over this one between the open and the lock: the lock
    // guards a file that nobody will open by this name again.
    struct stat held, named;
    if (::fstat(fd_, &held) != 0 || ::stat(path_.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino) {
      // The lock is given back first, so that a caller told EAGAIN holds nothing.
      lock_range(FsLock::kNone, 0, kCommitLockAt).ignore();
      return FsStatus::error(EAGAIN);
    }
    return {};
  }

  // The byte at 2^62 lies just past the range of lock(), so the two locks never conflict with each
  // other and can be held independently.
  FsStatus lock_commit(FsLock kind) override { return lock_range(kind, kCommitLockAt, 1); }

 private:
  // The first lock covers the file's bytes as far as any file of this
  // program reaches; the second is the one byte past them.
  static constexpr off_t kCommitLockAt = off_t{1} << 62;

  // Does not wait: a conflicting lock makes fcntl fail at once. Both public lock methods and the
  // unlocking go through here.
  FsStatus lock_range(FsLock kind, off_t start, off_t length) {
    if (fd_ < 0) return FsStatus::error(EBADF);
    // The zeroed structure matters: the kernel refuses descriptor locks with EINVAL unless l_pid
    // is 0.
    struct flock fl = {};
    fl.l_type = kind == FsLock::kExclusive ? F_WRLCK : kind == FsLock::kShared ? F_RDLCK : F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    // Locks of the open file description, not of the process: a process's
    // own second open of the file conflicts too, and closing some other
    // descriptor of the file does not drop this lock.
    int r;
    do r = ::fcntl(fd_, F_OFD_SETLK, &fl);
    while (r != 0 && errno == EINTR);
    if (r != 0 && errno == EINVAL) {
      // A kernel without descriptor locks: the process's locks are the
      // nearest there is.
      do r = ::fcntl(fd_, F_SETLK, &fl);
      while (r != 0 && errno == EINTR);
    }
    // POSIX lets a conflict be reported as EACCES or EAGAIN; callers see just EAGAIN.
    if (r != 0) return FsStatus::error(errno == EACCES ? EAGAIN : errno);
    return {};
  }

  int fd_;
  // Kept for lock(), which looks up what the name refers to now.
  std::string path_;
};

// Has no fields of its own, so the single object in fs_posix() serves all callers.
class PosixFileSystem final : public FileSystem {
 public:
  FsStatus open(const std::string& path, FsOpenMode mode, std::unique_ptr<FsFile>* file_out) override {
    // Drops whatever file the caller's pointer held, closing it, before the new open; after a
    // failure the pointer is null.
    file_out->reset();
    int flags = O_CLOEXEC;
    switch (mode) {
      case FsOpenMode::kRead: flags |= O_RDONLY; break;
      // kCreate empties a file that exists, while kUpdate keeps the contents and fails when there
      // is no file.
      case FsOpenMode::kCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
      case FsOpenMode::kUpdate: flags |= O_RDWR; break;
    }
    int fd;
    do fd = ::open(path.c_str(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_error();
    struct stat st;
    // Opening a directory for reading succeeds in the kernel, while opening it for writing gives
    // EISDIR. This check makes both answer alike.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return FsStatus::error(EISDIR);
    }
    *file_out = std::make_unique<PosixFile>(fd, path);
    return {};
  }

  FsStatus stat(const std::string& path, FsStat* out) override {
    *out = FsStat{};
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return last_error();
    // stat follows symbolic links, and whatever is not a directory, a device or a pipe included,
    // counts as a file.
    out->type = S_ISDIR(st.st_mode) ? FsObject::kDirectory : FsObject::kFile;
    out->size = static_cast<uint64_t>(st.st_size);
    // The seconds are widened to 64 bits before the multiplication: 1 s and 500000000 ns become
    // 1500000000.
    out->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // Looks at the owner's write bit alone: 0444 is read-only, 0644 is not.
    out->read_only = (st.st_mode & S_IWUSR) == 0;
    out->permissions = static_cast<uint32_t>(st.st_mode & 0777);
    return {};
  }

  FsStatus remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return last_error();
    return {};
  }

  FsStatus rename(const std::string& from, const std::string& to) override {
    // rename(2) replaces `to` atomically.
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
  }

  FsStatus list_dir(const std::string& dir, std::vector<std::string>* names) override {
    names->clear();
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return last_error();
    // readdir returns null both at the end and on an error; errno tells them apart only if it was
    // zero before.
    errno = 0;
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names->push_back(std::move(name));
    }
    // Saved before closedir, which may change errno. On an error the names read so far stay in the
    // list, unsorted.
    int err = errno;
    ::closedir(d);
    if (err != 0) return FsStatus::error(err);
    // The kernel gives entries in no particular order; sorting makes the result repeatable.
    std::sort(names->begin(), names->end());
    return {};
  }

  FsStatus make_dir(const std::string& path) override {
    if (::mkdir(path.c_str(), 0777) != 0) return last_error();
    return {};
  }

  // Makes changes to the directory's entries durable, such as a file created or renamed in it;
  // syncing the file itself need not cover its name.
  FsStatus sync_dir(const std::string& dir) override {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    int r = ::fsync(fd);
    int err = errno;
    ::close(fd);
    // Some file systems cannot sync a directory; that is no failure to report.
    if (r != 0 && err != EINVAL && err != EROFS) return FsStatus::error(err);
    return {};
  }

  FsStatus set_mtime(const std::string& path, int64_t unix_ns) override {
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is; the seconds beside it are then ignored.
    times[0].tv_nsec = UTIME_OMIT;
    int64_t sec = unix_ns / 1000000000, nsec = unix_ns % 1000000000;
    // Division rounds toward zero, but tv_nsec must lie in 0 to 999999999. For unix_ns = -1 the
    // parts are 0 and -1, which become second -1 and 999999999 ns.
    if (nsec < 0) {
      nsec += 1000000000;
      --sec;
    }
    times[1].tv_sec = static_cast<time_t>(sec);
    times[1].tv_nsec = static_cast<long>(nsec);
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return last_error();
    return {};
  }

  FsStatus set_read_only(const std::string& path, bool read_only) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return last_error();
    mode_t mode = st.st_mode & 07777;
    // Setting takes away all three write bits, clearing gives back just the owner's: 0664 becomes
    // 0444 and then 0644. The set-id and sticky bits pass through.
    mode = read_only ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    if (::chmod(path.c_str(), mode) != 0) return last_error();
    return {};
  }

  FsStatus set_permissions(const std::string& path, uint32_t bits) override {
    // chmod replaces the whole mode, so the mask also clears any set-id and sticky bits.
    if (::chmod(path.c_str(), static_cast<mode_t>(bits & 0777)) != 0) return last_error();
    return {};
  }

  // mkstemp picks an unused name and creates the file in one step. The empty file stays behind to
  // reserve the name, and the caller has to remove it when done.
  FsStatus create_unique(const std::string& dir, const std::string& prefix, std::string* path_out) override {
    path_out->clear();
    std::string pattern = dir;
    if (pattern.empty() || pattern.back() != '/') pattern += '/';
    pattern += prefix;
    pattern += "XXXXXX";
    // mkstemp writes the chosen letters over the X's, so it needs a writable buffer that ends in a
    // NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return last_error();
    ::close(fd);
    *path_out = name.data();
    return {};
  }

  FsStatus get_attribute(const std::string& path, const std::string& name, std::string* value_out) override {
    value_out->clear();
    // The first call asks for the size, the second fetches the value. The value may change between
    // them, so the result is cut to what really came, or the round starts again.
    for (;;) {
      const ssize_t size = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
      if (size < 0) return attribute_error();
      value_out->resize(static_cast<size_t>(size));
      const ssize_t got = ::getxattr(path.c_str(), name.c_str(), value_out->data(), value_out->size());
      if (got >= 0) {
        value_out->resize(static_cast<size_t>(got));
        return {};
      }
      if (errno != ERANGE) return attribute_error();  // grown in between: ask again
    }
  }

  FsStatus set_attribute(const std::string& path, const std::string& name, const std::string& value) override {
    // Flags of 0 create the attribute or replace it, whichever applies.
    if (::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) return attribute_error();
    return {};
  }

 private:
  // The kernel says "no such attribute" as ENODATA and "no attributes
  // here" as ENOTSUP (EOPNOTSUPP on some systems).
  static FsStatus attribute_error() {
    if (errno == EOPNOTSUPP) return FsStatus::error(ENOTSUP);
    return last_error();
  }
};

// Null stands for the POSIX file system. The pointer is not owned: an installed object must
// outlive its use.
std::atomic<FileSystem*> g_installed{nullptr};

}  // namespace

// A file system without attributes inherits these two, which give the same status as a host file
// system that has none.
FsStatus FileSystem::get_attribute(const std::string&, const std::string&, std::string* value_out) {
  value_out->clear();
  return FsStatus::error(ENOTSUP);
}

FsStatus FileSystem::set_attribute(const std::string&, const std::string&, const std::string&) {
  return FsStatus::error(ENOTSUP);
}

FileSystem* fs_posix() {
  static PosixFileSystem fs;
  return &fs;
}

FileSystem* fs_current() {
  FileSystem* fs = g_installed.load();
  return fs ? fs : fs_posix();
}

// Returns the one in force before, never null, so that handing the result back to fs_install
// restores it. Installing null goes back to the POSIX one.
FileSystem* fs_install(FileSystem* fs) {
  FileSystem* old = g_installed.exchange(fs);
  return old ? old : fs_posix();
}

std::string fs_temp_dir() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

// Takes the first variable that holds an absolute path. With only HOME=/home/u set the result is
// /home/u/.cache, which is not created here. An empty result means that there is no such
// directory, and callers must check for it.
std::string fs_session_dir() {
  const auto absolute = [](const char* v) { return v && v[0] == '/'; };
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); absolute(run)) return run;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); absolute(cache)) return cache;
  if (const char* home = std::getenv("HOME"); absolute(home)) return std::string(home) + "/.cache";
  return "";
}

FsStatus fs_make_private_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return {};
  // Kept because lstat may overwrite errno; the error reported is the one of mkdir.
  const int error = errno;
  struct stat st {};
  // A directory already there will do only if it belongs to this user and gives group and others
  // no rights. lstat does not follow a symbolic link, so a link to a directory is refused.
  if (error == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
      (st.st_mode & 077) == 0)
    return {};
  return FsStatus::error(error);
}

FsStatus fs_remove_dir(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return FsStatus::error(errno);
  return {};
}

// "a/b" gives "a", "b" gives ".", and "/b" gives "/", where cutting at the slash would leave
// nothing.
std::string fs_dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A path that ends in a slash has an empty leaf.
std::string fs_leaf_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

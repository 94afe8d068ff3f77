// A FileSystem for tests that passes every call to the host's and calls a
// function before each read or write of an open file, so that a test can
// look at the program's state while a long piece of work goes on (the
// blocks an update bracket holds, say) without a hook in the program.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs.h"

// Wraps a base file system: open() hands out File objects that run the watch and then forward the
// read or write, while calls on paths go straight to the base. The watch is stored once, here, and
// every File points at it, so this object must outlive the files it opened. A watch that itself
// reads or writes through one of those files runs itself again.
class WatchFs final : public FileSystem {
 public:
  using Watch = std::function<void()>;
  // The watch must hold a function, since an empty std::function throws when a File calls it. The
  // base is not owned and must live as long as this object.
  explicit WatchFs(Watch watch, FileSystem* base = fs_posix()) : watch_(std::move(watch)), base_(base) {}

  FsStatus open(const std::string& path, FsOpenMode mode, std::unique_ptr<FsFile>* out) override {
    std::unique_ptr<FsFile> file;
    FsStatus s = base_->open(path, mode, &file);
    // Only a successful open is wrapped; after a failure *out stays as the caller had it.
    if (!s) *out = std::make_unique<File>(std::move(file), &watch_);
    return s;
  }
  FsStatus stat(const std::string& p, FsStat* s) override { return base_->stat(p, s); }
  FsStatus remove(const std::string& p) override { return base_->remove(p); }
  FsStatus rename(const std::string& a, const std::string& b) override { return base_->rename(a, b); }
  FsStatus list_dir(const std::string& d, std::vector<std::string>* n) override { return base_->list_dir(d, n); }
  FsStatus make_dir(const std::string& p) override { return base_->make_dir(p); }
  FsStatus sync_dir(const std::string& d) override { return base_->sync_dir(d); }
  FsStatus set_mtime(const std::string& p, int64_t t) override { return base_->set_mtime(p, t); }
  FsStatus set_read_only(const std::string& p, bool r) override { return base_->set_read_only(p, r); }
  FsStatus set_permissions(const std::string& p, uint32_t b) override { return base_->set_permissions(p, b); }
  FsStatus create_unique(const std::string& d, const std::string& p, std::string* o) override {
    return base_->create_unique(d, p, o);
  }
  FsStatus get_attribute(const std::string& p, const std::string& n, std::string* v) override {
    return base_->get_attribute(p, n, v);
  }
  FsStatus set_attribute(const std::string& p, const std::string& n, const std::string& v) override {
    return base_->set_attribute(p, n, v);
  }

 private:
  class File final : public FsFile {
   public:
    File(std::unique_ptr<FsFile> base, Watch* watch) : base_(std::move(base)), watch_(watch) {}
    // The watch runs once a call, whatever the length, and even when the read then fails.
    FsStatus read_at(uint64_t offset, void* buffer, size_t n, size_t* got) override {
      (*watch_)();
      return base_->read_at(offset, buffer, n, got);
    }
    // The watch sees the file before this write: at the third write, only the first two have been
    // passed on.
    FsStatus write_at(uint64_t offset, const void* buffer, size_t n, size_t* put) override {
      (*watch_)();
      return base_->write_at(offset, buffer, n, put);
    }
    // From here on the calls skip the watch, so two writes and a sync run it twice, not three
    // times.
    FsStatus size(uint64_t* size_out) override { return base_->size(size_out); }
    FsStatus truncate(uint64_t size) override { return base_->truncate(size); }
    FsStatus sync() override { return base_->sync(); }
    FsStatus close() override { return base_->close(); }
    FsStatus lock(FsLock kind) override { return base_->lock(kind); }
    FsStatus lock_commit(FsLock kind) override { return base_->lock_commit(kind); }

   private:
    std::unique_ptr<FsFile> base_;
    Watch* watch_;
  };

  Watch watch_;
  FileSystem* base_;
};

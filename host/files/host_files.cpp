/*
 * Wraps the current file system in an adapter that takes Latin-1 paths, converts them to UTF-8 and
 * forwards the call. It keeps no state and asks fs_current() anew in each call, so a file system
 * swapped in later takes effect at once. Names come back up from folder lists, unique paths and
 * the temporary folder; that direction can fail, since UTF-8 has characters that Latin-1 lacks.
 */
#include "host/files/host_files.h"

#include <cerrno>

#include "host/text/utf8.h"

namespace {

std::string down(const std::string& name) { return latin1_to_utf8(name); }

class Latin1Files final : public FileSystem {
 public:
  // The file handed out is the lower file system's own object, so reads and writes on it don't
  // pass through this class.
  FsStatus open(const std::string& path, FsOpenMode mode, std::unique_ptr<FsFile>* file_out) override {
    return fs_current()->open(down(path), mode, file_out);
  }
  FsStatus stat(const std::string& path, FsStat* stat_out) override { return fs_current()->stat(down(path), stat_out); }
  FsStatus remove(const std::string& path) override { return fs_current()->remove(down(path)); }
  FsStatus rename(const std::string& from, const std::string& to) override {
    return fs_current()->rename(down(from), down(to));
  }
  FsStatus list_dir(const std::string& dir, std::vector<std::string>* names_out) override {
    std::vector<std::string> names;
    FsStatus s = fs_current()->list_dir(down(dir), &names);
    // The list is cleared and filled whatever the status, so after an error it holds just the
    // names the lower call gave, if there were some.
    names_out->clear();
    for (const std::string& n : names) {
      std::string name;
      if (!utf8_to_latin1(n, &name)) names_out->push_back(std::move(name));
    }
    return s;
  }
  FsStatus make_dir(const std::string& path) override { return fs_current()->make_dir(down(path)); }
  FsStatus sync_dir(const std::string& dir) override { return fs_current()->sync_dir(down(dir)); }
  FsStatus set_mtime(const std::string& path, int64_t unix_ns) override {
    return fs_current()->set_mtime(down(path), unix_ns);
  }
  FsStatus set_read_only(const std::string& path, bool read_only) override {
    return fs_current()->set_read_only(down(path), read_only);
  }
  FsStatus set_permissions(const std::string& path, uint32_t bits) override {
    return fs_current()->set_permissions(down(path), bits);
  }
  // The path is converted, but attribute names and values pass through unchanged, here and in
  // set_attribute.
  FsStatus get_attribute(const std::string& path, const std::string& name, std::string* value_out) override {
    return fs_current()->get_attribute(down(path), name, value_out);
  }
  FsStatus set_attribute(const std::string& path, const std::string& name, const std::string& value) override {
    return fs_current()->set_attribute(down(path), name, value);
  }
  FsStatus create_unique(const std::string& dir, const std::string& prefix, std::string* path_out) override {
    std::string made;
    FsStatus s = fs_current()->create_unique(down(dir), down(prefix), &made);
    if (s) return s;
    // The folder and the prefix came as Latin-1, and the rest of the name
    // is the file system's own plain characters.
    if (utf8_to_latin1(made, path_out)) {
      // The caller can't be told this name, so what was made would be left behind. `made` is
      // already UTF-8 and goes down as it is; down() would convert it twice.
      fs_current()->remove(made).ignore();
      return FsStatus::error(EILSEQ);
    }
    return {};
  }
};

}  // namespace

FileSystem* host_files() {
  static Latin1Files files;
  return &files;
}

Err host_temp_dir(std::string* dir_out) { return utf8_to_latin1(fs_temp_dir(), dir_out); }

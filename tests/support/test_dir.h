// A folder of a test's own under the test directory, emptied when made and
// removed with everything in it afterwards.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/fs.h"

// Construction and destruction both go through remove_tree(), so what an earlier run left behind
// does not reach the test. Two live objects with the same name would share one folder, and each
// would wipe the other's files. Copying is deleted because a copy's destructor would remove the
// folder under the original.
class TestDir {
 public:
  explicit TestDir(const std::string& name) : root_(std::string(QB_TEST_TMP) + "/" + name) {
    remove_tree(root_);
    ::mkdir(root_.c_str(), 0777);
  }
  ~TestDir() { remove_tree(root_); }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& leaf) const { return root_ + "/" + leaf; }

  static void remove_tree(const std::string& dir) {
    std::vector<std::string> names;
    // A status tests true on failure, so a folder that cannot be listed, such as one not made yet,
    // ends the call here.
    if (fs_posix()->list_dir(dir, &names)) return;
    for (const std::string& n : names) {
      std::string p = dir + "/" + n;
      FsStat st;
      if (!fs_posix()->stat(p, &st) && st.type == FsObject::kDirectory) {
        remove_tree(p);
        continue;
      }
      fs_posix()->set_read_only(p, false).ignore();
      ::unlink(p.c_str());
    }
    ::chmod(dir.c_str(), 0777);
    ::rmdir(dir.c_str());
  }

 private:
  std::string root_;
};

#include "net/sharing/share_confinement.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include "net/layer.h"

namespace qb::net {

std::string share_real_path(const std::string& path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return {};
  std::string r(resolved);
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r;
}

bool share_path_inside(const std::string& root, const std::string& path) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          (root == "/" || path[root.size()] == '/'));
}

Err share_path_confined(const std::string& folder, const std::string& path, const char* name) {
  const std::string root = share_real_path(folder);
  // A share whose folder is missing holds nothing: the open says so.
  if (root.empty()) return {};
  // The deepest part of the path that is there (a link counts, dangling or
  // not): whatever lies below it does not exist and so holds no link.
  std::string deepest;
  size_t end = 0;
  while (end < path.size()) {
    size_t next = path.find('/', end + 1);
    if (next == std::string::npos) next = path.size();
    const std::string prefix = path.substr(0, next);
    struct stat st {};
    if (!prefix.empty() && ::lstat(prefix.c_str(), &st) != 0) break;
    deepest = prefix;
    end = next;
  }
  if (deepest.empty()) return {};
  const std::string real = share_real_path(deepest);
  if (real.empty() || !share_path_inside(root, real)) return err_make(1, "ErShPath", name);
  return {};
}

}  // namespace qb::net

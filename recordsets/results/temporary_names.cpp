/*
 * Builds candidate names from the prefix, the process id and a counter, and gives the first that
 * neither the disk nor the open block files hold. After 1000 names passed over it gives up with
 * "NoTmpDir".
 */
#include "recordsets/results/temporary_names.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "host/files/file_ops.h"
#include "host/files/host_files.h"
#include "platform/fs.h"
#include "storage/files/open_files.h"

Err temporary_name(const char* prefix, std::string* out) {
  static std::atomic<uint32_t> counter{0};
  std::string dir;
  QB_TRY(host_temp_dir(&dir));
  const std::string own = "/Quillbase-" + std::to_string(getuid());
  if (fs_make_private_dir(fs_temp_dir() + own)) return err_make(1, "NoTmpDir");
  dir += own;
  for (int tries = 0; tries < 1000; ++tries) {
    char leaf[64];
    // The counter is shared by every call, so calls on several threads try different names: "Psc"
    // in process 812 first gives /Psc812_1.
    std::snprintf(leaf, sizeof leaf, "/%s%ld_%u", prefix, static_cast<long>(getpid()), counter.fetch_add(1) + 1);
    std::string path = dir + leaf;
    int type = 0;
    if (file_object_type(path.c_str(), &type) || type != -1) continue;
    if (blockfile_find_by_name(path.c_str())) continue;
    *out = std::move(path);
    return Err();
  }
  // As the host says when it can make no temporary file of its own.
  return err_make(1, "NoTmpDir");
}

// Names from other stations reach the name translations: no input may make
// them write outside their output buffers or read outside their inputs.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/services/network.h"
#include "host/files/riscos_ea.h"
#include "host/files/riscos_names.h"
#include "platform/fault_fs.h"

namespace {

// Every look-up of the host finds nothing, so the run never touches files.
FaultFs* quiet_fs() {
  static FaultFs fs;
  static bool set = [] {
    fs.fail_always(FsOp::kStat, ENOENT);
    fs.fail_always(FsOp::kListDir, ENOENT);
    fs.fail_always(FsOp::kOpen, ENOENT);
    fs_install(&fs);
    net_set_served_shares({{"data", "/srv/data"}});
    return true;
  }();
  (void)set;
  return &fs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quiet_fs();
  if (size < 1) return 0;
  size_t out_size = 1 + data[0] % 64;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t split = text.find('|');
  std::string base = split == std::string::npos ? "/data/db/x.qb1" : text.substr(0, split);
  std::string ref = split == std::string::npos ? text : text.substr(split + 1);

  // Exactly sized buffers, so that the sanitizer sees any write past them.
  std::vector<char> out(out_size, '\0');
  riscos_name_translate(ref.data(), ref.size(), out.data(), out.size(), data[0] & 1).ignore();
  out.assign(out_size, '\0');
  path_canonicalise(base.c_str(), ref, out.data(), out.size()).ignore();
  path_make_relative(base.c_str(), ref, out.data(), out.size()).ignore();
  path_expand_variables(ref.c_str(), out.data(), out.size()).ignore();
  path_expand(ref.c_str(), out.data(), out.size()).ignore();
  bool long_names = false;
  netfs_name_to_host(ref.c_str(), out.data(), out.size(), &long_names).ignore();
  unc_from_share_path(ref.c_str(), out.data(), out.size()).ignore();
  uint32_t fs = 0;
  net_path_translate(0, 0, ref.c_str(), out.data(), out.size(), &fs).ignore();

  // The same bytes as a RISCOS.EA table.
  std::string table = text;
  long at = ea_find(table, base.substr(0, 20));
  if (at >= 0) ea_get(table, static_cast<size_t>(at));
  return 0;
}

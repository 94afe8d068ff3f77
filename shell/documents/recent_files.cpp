/*
 * Keeps the recent files in the profile, one string to a slot, and rewrites all the slots when a
 * path is added.
 */
#include "shell/documents/recent_files.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "host/services/profile.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {
constexpr const char* kRecentFilesSection = "Recent File List";

std::string key(int slot) { return "File" + std::to_string(slot + 1); }
}  // namespace

std::string recent_file(int slot) {
  if (slot < 0 || slot >= kRecentFileSlots) return {};
  return profile_read_string(kRecentFilesSection, key(slot).c_str(), "");
}

void recent_file_add(const std::string& path) {
  if (path.empty()) return;
  std::vector<std::string> list{path};
  for (int i = 0; i < kRecentFileSlots; ++i) {
    std::string p = recent_file(i);
    if (!p.empty() && p != path) list.push_back(p);
  }
  // With four other paths stored the list holds five, and the oldest falls off; with fewer, empty
  // strings fill it up and clear the slots left over.
  list.resize(kRecentFileSlots);
  for (int i = 0; i < kRecentFileSlots; ++i) profile_put_string(kRecentFilesSection, key(i).c_str(), list[i].c_str());
}

}  // namespace qb::shell

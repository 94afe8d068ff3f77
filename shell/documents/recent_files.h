// The recent-file list: four slots, kept in the profile section
// "Recent File List" as File1 to File4 (Latin-1 paths), the newest first.
#pragma once

#include <string>
#include "shell/layer.h"

namespace qb::shell {

constexpr int kRecentFileSlots = 4;

// The path in slot 0 to 3, "" for an empty slot.
std::string recent_file(int slot);
// Puts the path first, moving it up when it is in the list already.
void recent_file_add(const std::string& path);

}  // namespace qb::shell

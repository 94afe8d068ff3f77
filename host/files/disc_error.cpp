#include "host/files/disc_error.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

const char* verb(DiscAction action) {
  switch (action) {
    case DiscAction::kOpening: return "open";
    case DiscAction::kCreating: return "create";
    case DiscAction::kReading: return "read";
    case DiscAction::kWriting: return "write";
    case DiscAction::kSyncing: return "save to the disc";
    case DiscAction::kRemoving: return "remove";
    case DiscAction::kRenaming: return "rename";
    case DiscAction::kResizing: return "change the length of";
    case DiscAction::kLocking: return "lock";
  }
  return "use";
}

}  // namespace

std::string disc_errno_text(int errno_value) {
  if (errno_value <= 0) return "the host gave no reason";
  char buffer[256];
  // The GNU form returns the text (which may not be the buffer).
  return strerror_r(errno_value, buffer, sizeof buffer);
}

Err disc_error(int errno_value, DiscAction action, const char* path) {
  // The full disc keeps the file layer's own words ("Disc full").
  if (errno_value == ENOSPC || errno_value == EDQUOT || errno_value == EFBIG) return err_make(1, "DiscFull");
  return err_make(0, "DiscErr", verb(action), path, disc_errno_text(errno_value).c_str());
}

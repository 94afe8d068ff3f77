// Errors of the disc in the system's words: which file, what the program
// was doing to it, and what the host said (its errno text).  A full disc
// (or an exhausted quota, or a file past the host's largest) is "Disc
// full", the file layer's own words, whatever was being done.
#pragma once

#include <string>

#include "host/base/error.h"

enum class DiscAction { kOpening, kCreating, kReading, kWriting, kSyncing, kRemoving, kRenaming, kResizing, kLocking };

// "Could not write 'PATH': Input/output error", "Could not save to the
// disc 'PATH': ...", "Disc full".
Err disc_error(int errno_value, DiscAction action, const char* path);

// The host's words for an errno value.
std::string disc_errno_text(int errno_value);

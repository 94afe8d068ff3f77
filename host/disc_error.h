// Errors of the disc in the system's words: which file, what the program
// was doing to it, and what the host said (its errno text).  A full disc
// (or an exhausted quota) is said as such, whatever was being done.
#pragma once

#include "host/error.h"

enum class DiscAction { kOpening, kCreating, kReading, kWriting, kSyncing, kRemoving, kRenaming, kResizing, kLocking };

// "Could not write 'PATH': Input/output error", "The disc is full:
// 'PATH' could not be written", ...
Err disc_error(int errno_value, DiscAction action, const char* path);

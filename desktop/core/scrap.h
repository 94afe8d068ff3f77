// The scrap file "<Wimp$Scrap>": where a data transfer puts the data when
// the receiver cannot take it in memory.
//
// It lies in a folder that belongs to this process alone ("quillbase-PID",
// mode 0700, in the user's session folder: platform/fs.h fs_session_dir),
// made at start-up, and it is deleted whenever a transfer that used it
// ends.  The path variable "Wimp$Scrap" (host/files/riscos_names.h) names it.
#pragma once

#include <string>

#include "host/base/error.h"

inline constexpr const char* kScrapPath = "<Wimp$Scrap>";

// Makes the process's folder and sets "Wimp$Scrap"; the folder and what
// is left in it go at exit.  Folders left by processes that no longer run
// (a program that was killed) are removed first.  A second call does
// nothing.
Err scrap_start();
// Removes the "quillbase-PID" folders in `session` whose process no longer
// runs (scrap_start calls it; tests call it on a folder of their own).
void scrap_sweep_stale(const std::string& session);
// Empties and removes the folder that scrap_start made, and forgets it
// (at exit; tests that start again).
void scrap_stop();
// The scrap file in `folder` (program text), which the caller made and
// keeps (tests).
void scrap_use_folder(const char* folder);
// The scrap file's path as it expands; "" before either of the above.
const char* scrap_file_path();

// Saving through the window system's file dialogue.
//
// A Save box (icon 1: the proposed leaf name, an indirected buffer) is
// answered by the file dialogue: the shell gives the filter list, title
// prompt and proposed name for the file type; the path chosen goes into icon
// 1's buffer and the data is saved there.  Picking another filter changes the
// extension of the name in the name box.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/core/shell_services.h"
#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "platform/common_dialogs.h"

// 0, or the error of reading the Save box.  The save's own error is shown
// in an error box, not returned; cancelling is not an error.  A path that
// does not fit icon 1's buffer (or 256 bytes) is reported and nothing is
// saved: a file is never written under a name cut short.
Err filedlg_run(WindowHandle save_box, int32_t file_type, int32_t unused, SaveProc save, SendProc send,
                int32_t unused2, void* reference);

// What a filter change does (the file dialogue's type change): the filter's
// extension ("*.csv" gives "csv", "*.*" none, at most 3 characters) replaces
// whatever follows the last "." of the name; a name without "." keeps its
// name, and only the default extension changes.  `remembered` is the
// extension remembered from the last change.
void filedlg_type_change(const std::vector<FileFilter>& filters, FileDialogueControl& dialogue,
                         std::string* remembered);

// "Reorganise": the database file of a window is compacted
// (storage/files/file_compact.h) and takes the place of the old file, while its
// windows stay open on it.
//
// Nothing happens for a window without a database, a read-only file, or a
// layout whose rights leave out saving (mask bit 8), as the menus shade
// it.  A failure (a full disc, a file another station serves) leaves the
// old file as it was and is returned for the caller to show.
#pragma once

#include <string>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
struct CompactReport;

namespace qb::shell {

// `report` may be null.
[[nodiscard]] Err window_reorganise(DocumentWindow* window, CompactReport* report);

// What a Reorganise that succeeded did, for the status bar: the file's new
// length and its old one, or that it was left as it was ("" when nothing
// was compacted: no window, a read-only file, no right to save).
std::string reorganise_outcome_text(const CompactReport& report);

}  // namespace qb::shell

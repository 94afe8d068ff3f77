// Import into file (command 32780) and Import into frame (32792) of a
// database document.
//
// Import into file: the open dialogue titled "Import file:" with the
// filters of string 2102 (the program's files, CSV, tab text, all files,
// and, shown first, every file it imports);
// the filter chosen says what the file is read as (CSV and tab text as
// such, the others by the file's own type), and the file is imported into
// the window's database as a file dropped on the window would be.
//
// Import into frame: with a frame bound to a field selected (layout
// design), the open dialogue titled "Import into frame:" with filters by
// the field's kind (text, pictures, or both for a File field); the chosen
// file goes into the frame as a file dropped on it does.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
namespace qb::layouts { struct LayoutObject; }

namespace qb::shell {

inline constexpr int32_t kIdDocImport = 32780, kIdDocImportFrame = 32792;

// The first selected object of the window's layout bound to a field, or
// null: what Import into frame fills.
LayoutObject* document_import_frame(DocumentWindow* window);
Err document_import_file(DocumentWindow* window);
Err document_import_into_frame(DocumentWindow* window);

}  // namespace qb::shell

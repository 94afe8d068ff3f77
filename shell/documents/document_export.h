// Export (command 32781) and Export from frame (32794) of a database
// document.
//
// With a frame selected whose contents are at least one byte, its contents
// are exported: the save dialogue titled "Export frame contents:" (or
// "Export file:" for a frame no object owns) with the filter list of the
// contents' type, written in the form of the filter chosen, as a graph's
// frame is.  Otherwise the window's Save As runs with the export flag set
// (shell/dialogues/save_dialogue.h: "Export as:" and the export list for the data's
// save), cleared again on every path.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
namespace qb::layouts { struct LayoutObject; }

namespace qb::shell {

inline constexpr int32_t kIdDocExport = 32781, kIdDocExportFrame = 32794;

// The first selected object of the window's layout whose frame holds at
// least one byte, or null.
LayoutObject* document_export_frame(DocumentWindow* window);
// Whether the command is offered: a frame with contents selected, or none
// selected and a record view that can be exported from.
bool document_can_export(DocumentWindow* window);
Err document_export(DocumentWindow* window);

}  // namespace qb::shell

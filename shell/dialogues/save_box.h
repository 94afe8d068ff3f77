// The save boxes the database windows' menus open: the save entries
// ("FLsave", "SaveData", "SaveCSV", "SaveTSV", "SaveRprt", "SaveDraw",
// "SaveGrph", and "SvrLogSv" for the server log of this run) each open a
// Save box (shell/dialogues/save_types.h gives its title, proposed name, file type
// and template) answered by the file dialogue, and write the window in
// that form to the path chosen ("SaveRprt": the formatted report,
// shell/printing/text_report.h).
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
namespace qb::dbwindows { struct DocumentViewData; }

namespace qb::shell {

// Without `save_as`, a window whose view has a file name is saved to it at
// once for the layout's and the data's entries; otherwise the Save box is
// made and the file dialogue asked.  The CSV and tab entries open their
// own box instead (shell/dialogues/save_box_fields.h), which asks the file dialogue
// when its Save is pressed.  A cancelled dialogue writes nothing and
// is no error; an entry whose writer is not built yet answers "NoSaveType".
Err appmenu_save_box(DocumentWindow* window, const char* entry_name, bool save_as);
// File > Save (save_as false), File > Save As and F3: the layout's save
// while designing, else the data's when the layout allows it; nothing
// when neither is allowed.
Err appmenu_save_entry(DocumentWindow* window, bool save_as);
// An export's bare name ("CSV.txt") in the folder of the view's file (its
// own, or the one it was read from), so that the file dialogue opens
// there and not wherever the program was started; a name with a folder,
// a view without a file, or a path too long stays as it is.
std::string save_box_beside(const DocumentViewData* view, const std::string& name);

}  // namespace qb::shell

// Files and data dropped on a database window.
//
// While the view shows a layout window (a layout being designed, or a
// query typed over one) nothing is taken: the drop is answered with
// "ErLayImp", which tells the user where a database goes instead.
// Otherwise a DataSave or DataLoad is claimed; a read-only window (its
// head record flagged 0x10000000) beeps and takes nothing.  Else:
//   - the database's own file offered by one of its own windows (a save
//     dragged onto it) is told at once to go to that file, so that it is
//     saved in place; a database offered by any other window is received
//     as any other data, never written over this one's file;
//   - anything else is received through the data transfer protocol, and,
//     unless it is the database's own file (its name matched without case,
//     or the same file under another name), the record being edited is
//     stored first and the file's records are imported into the table the
//     view shows (the import driver reads the format from the file type
//     and asks when it cannot tell).  A file that cannot be read gives the
//     importer's error and adds nothing.
// Other messages are left alone.
#pragma once

#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
struct WimpEvent;

namespace qb::recordviews {

Err dbview_drop_file(DocumentWindow* window, WimpEvent* event, int* claimed);

// Installs dbview_drop_file as the database windows' drop service.
void view_file_drop_install();

}  // namespace qb::recordviews

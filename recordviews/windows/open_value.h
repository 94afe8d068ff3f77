// Opening the value of a picture or file frame with the desktop's
// applications (a double click, or Ctrl and a click, on such a frame).
//
// A moving picture (GIF, film) starts playing instead (play state -1, -2
// with Shift).  A reference to a file (an indirect value) opens that file.
// Any other value's bytes are written to a file of its own type's
// extension ("QBtmp" and a unique tail) in a folder only this user may
// enter (mode 0700, made once per run under the session folder or the
// temporary folder), the file itself mode 0600, and that file is opened.
// A value without bytes only beeps.
//
// The bytes come from the database, so anyone who could write a record
// could otherwise have the desktop run them: a value or a referenced file
// the desktop would run rather than show (a program, a script, a desktop
// entry, judged by the name's extension, the first bytes and, for a
// referenced file, its execute bits) is refused with "ErCmd" and nothing
// is written or opened.  Paths and URLs go to the desktop's opener as they
// are, never through a shell.
#pragma once

#include <cstddef>
#include <string>

#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
namespace qb::layouts { struct LayoutFrame; }

namespace qb::recordviews {

// Opens the frame's value as above; `shift` plays a film the other way.
Err texted_open_value(DocumentWindow* window, LayoutFrame* frame, bool shift);

// Whether the desktop would run a file of this name (its extension is
// judged) and these first bytes rather than show it.
bool open_value_would_run(const std::string& name, const char* bytes, size_t length);

// The desktop opener's answer (0, or the errno of its failure) as the
// error the user sees: none for 0, else "ErCmd" with the command and the
// reason.
Err shell_open_result(const std::string& command, int code);

// The folder values are written into this run ("" before the first).
std::string open_value_folder();

}  // namespace qb::recordviews

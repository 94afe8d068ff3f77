// The field text window: a text editor window of its own in which the user
// edits, at length, the formula (kind 99) or the check formula (kind 96) of
// the fields behind the selected frames of a database window's layout, or
// the script of the first selected layout object (kind 62), or the
// database's global scripts (kind 63).
//
// Contract:
// - At most one such window exists in the program; opening another closes
//   the one open (without saving).  Closing the database window closes it
//   (fieldtext_close_for).
// - The text shown is the fields' common text: when the selected fields
//   hold different texts the window starts empty.
// - Saving (the editor's save, F3, or "Save" in the close question) writes
//   the text into every selected bound field as its formula or check, and
//   forgets their compiled code so that it compiles again when next needed;
//   the layout and the database are marked changed.  A text of 1024 characters or more fails
//   with "ErBig", writes nothing and leaves the window open with its text.
// - Global scripts are stored as the database's own script and compiled
//   again at once; a script that does not compile stays stored, its error
//   returned (and listed by the error list).
// - While a save runs the selection the window was opened on is the one
//   written (the selection is remembered in the objects' flag 0x2000000 when
//   the window opens and restored before the save).
// - Title: "Formula for <names>" / "Check for <names>" (the selected
//   fields' names joined by ", ") / "Script for <object>" (its field's
//   name, else the start of its text) / "Global scripts", with " *" while
//   the text is modified.  Closing a modified window asks "EsvFldDflt" /
//   "EsvFldChck" / "EsvEdScript" / "EsvEdScripts".
// - An object's script is stored as its mouse-event action's text, which
//   compiles afresh at its next mouse event.
// - The "Display" menu's options word only sets the menu's ticks; no other
//   operation reads it.
// - Refusals (no database window, no layout, no selected (bound) frame, no
//   frame for the field, an unknown kind) sound the bell and open nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
struct FieldDesc;
struct TextEditor;
namespace qb::layouts { struct WindowRecord; }
struct ErrorListRecord;

namespace qb::recordviews {

// Window kinds (the numbers of the commands that open them).
inline constexpr int kFieldTextScript = 62;   // "EdScript"
inline constexpr int kFieldTextScripts = 63;  // "EdScripts"
inline constexpr int kFieldTextCheck = 96;    // "FldChck"
inline constexpr int kFieldTextFormula = 99;  // "FldDflt"

// The longest formula or check a field takes, in characters.
inline constexpr size_t kFieldTextMax = 1023;

// Display option bits.
enum : uint32_t {
  kFtShowFormula = 0x1,
  kFtShowCheck = 0x2,
  kFtShowValues = 0x4,
  kFtOneFormula = 0x8,
  kFtReferences = 0x10,
};

struct FieldTextRecord {
  TextEditor* editor = nullptr;   // none when closed
  int kind = 0;
  DocumentWindow* window = nullptr;
  WindowRecord* chain = nullptr;  // the layout whose frames it edits
  bool busy = false;              // a save is running
  uint32_t options = 0;
};
// The one record (read-only use outside this module).
const FieldTextRecord& fieldtext_record();

// Opens the window of a kind on the database window's layout: 96 and 99
// on its selected bound frames, 62 on its first selected object's script,
// 63 on its database's global scripts.
Err fieldtext_open_kind(DocumentWindow* window, int kind);
// Opens the window on a field: the frame bound to the field's id in the
// layout of the database window showing the field's database is selected
// alone (a window showing another view kind switching to the record view
// first), the window opens (check: kind 96, else 99) and the range from
// `start` to `end` is selected.  What the error list calls.
Err fieldtext_open(FieldDesc* field, bool check, size_t start, size_t end);
// The error list's opener: a field formula or check shown in a database
// window opens here; anything else in the plain text editor.
Err fieldtext_open_error(const ErrorListRecord& entry);
// Closes the window when it belongs to `window` (null: whichever it
// belongs to); gives `pending`, else the first error met.
Err fieldtext_close_for(DocumentWindow* window, Err pending);

// The title as it stands now ("" when closed).
std::string fieldtext_title();
// The save question's token ("" when closed).
const char* fieldtext_save_question();

// The "Display" menu: whether an entry ("EdForm", "EdCheck", "EdValues",
// "EdOne", "EdAll", "EdRefs") is ticked, and choosing one.
bool fieldtext_ticked(const char* entry);
void fieldtext_option_chosen(const char* entry);

}  // namespace qb::recordviews

// What the database windows ask of the record views above them: showing
// the current record in the frames of a window's layout, and offering a
// window's keys and clicks to the frame being edited first.  The record
// views install these at start-up (record_views_install); until then a
// window shows no values and every key goes to the window's own handler.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"
#include "dbwindows/layer.h"

struct WimpEvent;
namespace qb::layouts { struct LayoutObject; }

namespace qb::dbwindows {

struct DocumentViewData;
struct DocumentWindow;

struct RecordViewCalls {
  // The window's cursor has moved (or its record changed): its frames show
  // the current record again.
  Err (*show_record)(DocumentWindow* window) = nullptr;
  // Before the window's cursor moves or its record is stored: the value
  // typed into the frame being edited is committed (an error keeps the
  // window where it is, with the typed text).
  Err (*commit_pending)(DocumentWindow* window) = nullptr;
  // A frame's text is changed from outside the editor (text moved out of
  // it by a drag): the frame shows `text` and its field takes it as if
  // typed, stored into the record being edited.
  Err (*store_frame_text)(DocumentWindow* window, struct LayoutObject* object, const std::string& text) = nullptr;
  // An event of the window's main window before its kind's handler sees
  // it; sets *claimed when the record views took it.
  Err (*window_event)(DocumentWindow* window, WimpEvent* event, int* claimed) = nullptr;
  // Lets go of what reads the view's database (its cursor, its active
  // query) before that database closes under the view.
  Err (*release_reading)(DocumentViewData* view, Err pending) = nullptr;
  // The window's delete commands, offered first to a portal of related
  // records that has a current row: sets *done when it took the command.
  Err (*delete_related)(DocumentWindow* window, bool all, bool* done) = nullptr;
  // A new record has just begun in the window: the caret goes into its
  // first field with the value selected, so that what is typed replaces a
  // copied value rather than running on from it.
  Err (*enter_new_record)(DocumentWindow* window) = nullptr;
};
RecordViewCalls& record_view_calls();

}  // namespace qb::dbwindows

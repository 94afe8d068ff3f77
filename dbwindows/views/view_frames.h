// The frames that host database windows in the program's main frame: each
// database window the window manager makes gets a document and a frame of
// its own, made hidden and shown on the next idle pass, when the window's
// contents are ready; the document's title and modified state follow the
// window's title; the frame's background takes the desktop colours.
//
// The shell makes and shows the frames (MDI children) and keeps the
// documents; it installs view_frame_calls() once its start-up succeeded.
// Until then, and for windows of other templates (dialogues, toolboxes),
// no window gets a frame.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

struct DocumentWindow;

struct ViewFrameCalls {
  // Whether the program's start-up has succeeded.
  bool (*started)() = nullptr;
  // A new document for the window and a hidden frame for it (null: none).
  Err (*make_frame)(DocumentWindow* window, void** frame) = nullptr;
  // Shows a frame made hidden.
  Err (*show_frame)(void* frame) = nullptr;
  // The document's title and its modified flag.
  std::string (*document_title)(void* document) = nullptr;
  void (*set_document_title)(void* document, const char* title, bool modified) = nullptr;
  // The window's emulated window was made again (a new view kind): its
  // frame, if it has one, takes the new window in place of the old.
  Err (*window_remade)(DocumentWindow* window) = nullptr;
};
ViewFrameCalls& view_frame_calls();

// Called by the window manager for every window it makes from a template:
// for a database window template, the frame made for the database window
// created last (*frame null when there is none).  Each frame waits,
// hidden, for the next idle pass, with a claim on null events so that the
// pass comes.
Err dbview_create_hook(const char* template_name, void** frame);
// The database window's emulated window was made again from a template:
// the frame it has (when the frames are installed) holds the new one.
Err dbview_window_remade(DocumentWindow* window);
// On every idle pass: shows each waiting frame and releases its claim;
// while a ViewFramesHeld scope lives, the frames go on waiting.
Err dbview_idle_show_frames();
// A database being opened into a window that waits for its frame: opening
// may ask something in a loop of its own (its password), whose idle passes
// would otherwise show the frame empty behind the question.  Scopes nest.
class ViewFramesHeld {
 public:
  ViewFramesHeld();
  ~ViewFramesHeld();
  ViewFramesHeld(const ViewFramesHeld&) = delete;
  ViewFramesHeld& operator=(const ViewFramesHeld&) = delete;
};
// How many frames wait to be shown.
int dbview_frames_waiting();
// The window's title was set: the document takes it, modified when it
// holds " *"; an unchanged title changes nothing.
void dbview_title_changed(DocumentWindow* window, const char* title);
// The palette word of the frame's background: desktop colour 4 for a
// report, else 1; none (-1) when printing.
int32_t dbview_background_colour(const DocumentWindow* window, bool printing);

}  // namespace qb::dbwindows

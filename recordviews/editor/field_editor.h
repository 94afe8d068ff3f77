// The field text editor: typing, deleting, moving the caret, selecting and
// the clipboard in the frame of a database window that has the caret.
//
// There is one caret in the program, so one current editor frame (with the
// database window it belongs to).  Leaving the frame (Tab, Return past its
// last line, another frame taking the caret, the window closing) commits
// its field through the record views (recordviews/frames/frame_commit.h); a
// commit that fails keeps the caret where it was and returns the error,
// which the event dispatch shows.
//
// Keys are the window manager's codes (texted_key): characters 32-255 type
// (127 is Delete), control keys their codes, cursor keys 0x18C-0x18F (Left,
// Right, Down, Up), with Shift 0x19C-0x19F, Ctrl 0x1AC-0x1AD.  Keys the
// editor does not use are left unclaimed for the window.
//
// Return: in a frame not flagged to take line ends (edit flag 2) whose
// caret is on the last line and that shows all its lines, Return moves on
// to the next frame that takes input; past the last such frame the record
// is stored.  Otherwise it types a line end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "desktop/widgets/text_rules.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
namespace qb::layouts { struct LayoutFrame; }
namespace qb::layouts { struct LayoutObject; }
struct WimpEvent;

namespace qb::recordviews {

// Frame edit flags (LayoutFrame::edit_flags).
inline constexpr uint32_t kEditStripOnLeave = 0x1;
inline constexpr uint32_t kEditReturnTypes = 0x2;

// Most bytes one insertion takes (a burst of typing).
inline constexpr int kTypeBurst = 128;

struct TextEditorState {
  LayoutFrame* frame = nullptr;
  DocumentWindow* window = nullptr;
  ClickMemory clicks;
  // In design, the object whose field the caption being typed names: a
  // new field, that no layout has named yet, takes its caption's text as
  // its name while it is typed (null otherwise).
  LayoutObject* naming = nullptr;
  // What the frame held when the caret entered it (or when the record's
  // value was last shown in it): Ctrl+Z with nothing selected puts it back,
  // undoing what was typed, pasted or dropped since.
  std::string entered_text;
};
TextEditorState& texted_state();

// Puts the caret into the frame at the offset (clamped to the text),
// making it the current editor frame; the frame it leaves is committed
// first (a failure keeps the caret there and is returned).
Err texted_set_caret(DocumentWindow* window, LayoutFrame* frame, int32_t offset);
// Selects [from, to) (the caret at its start); equal ends only move the caret.
void texted_select_range(LayoutFrame* frame, int32_t from, int32_t to);
// The selection, or the caret twice when there is none.
void texted_get_selection(const LayoutFrame* frame, int32_t* start, int32_t* end);
// The first frame of the window, in input order, that takes input, and the
// one after (or before) `from`; null when none.
LayoutObject* texted_first_input(DocumentWindow* window);
// Puts the caret into the window's first input with its whole value
// selected, as Tab and Return enter a frame (nothing without one).
Err texted_enter_first_input(DocumentWindow* window);
// Every object of the window's chain in input order (the order of each
// record's input list, else its objects), as one list; reversed when
// `backwards`.  The window must have a view.
std::vector<LayoutObject*> texted_input_order(DocumentWindow* window, bool backwards);
LayoutObject* texted_next_input(DocumentWindow* window, LayoutObject* from, bool backwards);

// The record's value was shown in the frame: when it has the caret, that
// is the text Ctrl+Z goes back to.
void texted_value_shown(const LayoutFrame* frame);

// Inserts `length` bytes at the caret of the current editor frame (any
// length; over the selection when `over_selection`, else the selection is
// kept out of it), stored as typing is.  A frame that takes no input beeps.
Err texted_insert(const char* bytes, long length, bool over_selection);
// The live-field code a key inserts (0x204 the date 2, 0x20E the page
// number 4, 0x210 code 1, 0x214 the time 3), else 0.  In a data-entry
// window the code's text is typed, elsewhere the code byte itself.
int texted_special_code(int32_t key);
// One key for the current editor frame.
Err texted_key(int32_t key, int* claimed);
// Types `length` bytes at the caret (over the selection) in one insertion,
// at most kTypeBurst of them.
Err texted_type(const char* bytes, int32_t length);
// A click (buttons as the window manager gives them: 1024 Select, 4
// double, 256 Adjust) at a text offset of the frame, at (x, y) in layout
// units and time `now` (milliseconds).
Err texted_click(DocumentWindow* window, LayoutFrame* frame, int32_t buttons, int32_t offset, int32_t x, int32_t y,
                 int64_t now, int* claimed);
// Leaves the current editor frame, committing its field, and takes the
// caret mark away (texted_let_go); the frame stays current when the commit
// fails.
Err texted_finish_edit();
// The editor forgets its frame without committing, and the window's caret
// mark goes with it (the window keeps the keys): no caret is left drawn
// where typing no longer goes.
void texted_let_go();
// Commits the value typed into the current editor frame when it belongs to
// the window; the caret stays in the frame.
Err texted_commit_pending(DocumentWindow* window);
// The window is closing: the editor forgets it without committing.
void texted_forget_window(DocumentWindow* window);

// The database window's events for the record views: keys for the current
// editor frame in that window, clicks on its frames.
Err record_view_window_event(DocumentWindow* window, WimpEvent* event, int* claimed);

}  // namespace qb::recordviews

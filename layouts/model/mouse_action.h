// Mouse-event actions: the script a layout object (or a window as a whole)
// runs when the user clicks, double-clicks or drags on it in a data window.
//
// An action is a reference-counted script text, shared between copies of a
// layout and stored with it.  It is compiled on its first run and after
// every change of its text; each compiled section handles the mouse events
// its On line names.  A click starts an action only when its button word
// is made of the seven event bits alone (0x557) and meets the action's
// event mask; a double click that no section handles runs the single
// click's section (the language's event choice).  A run holds its own
// reference, so an action released meanwhile (its object deleted by the
// script) is freed only after the run.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "host/base/flex.h"
#include "layouts/layer.h"

struct RecordBuffer;
struct Script;

namespace qb::layouts {

struct LayoutObject;
struct WindowRecord;

// The event bits (the button word of the click).
enum : uint32_t {
  kEventDoubleClickRight = 1,
  kEventClickMenu = 2,
  kEventDoubleClickLeft = 4,
  kEventDragRight = 16,
  kEventDragLeft = 64,
  kEventClickRight = 256,
  kEventClickLeft = 1024,
  kEventBits = 0x557,
};

struct MouseAction {
  int32_t refs = 1;
  uint32_t event_mask = 0xFFFFFFFF;  // an event runs only when its bits meet this
  Script* code = nullptr;            // compiled on first run; null after each change
  FlexAnchor text;                   // the script, terminated
};

// What a click hands to an action.  The two context words are the
// database window and its record context, set by the window's event
// handling before it dispatches.
struct MouseEvent {
  uint32_t bits = 0;
  void* context[2] = {};
  LayoutObject* object = nullptr;
  WindowRecord* window = nullptr;
  int32_t x = 0, y = 0, x2 = 0, y2 = 0;
};

// A new action with one reference, event mask -1 and a copy of the
// source's text (none: empty).
Err action_new(MouseAction** action_out, const MouseAction* source);
// Drops one reference (at zero frees the code, the text and the action)
// and empties the variable; returns the pending error.
Err action_release(MouseAction** action, Err pending);
// True when both exist and their texts are the same.
bool action_equal(const MouseAction* a, const MouseAction* b);
// The text operations on the action an anchor holds: 0 replaces its text
// by *text, 1 appends *text to it (an absent action is made; a result
// that is empty releases the action and clears the anchor); 2 and 3 give
// its text in *text ("" without an action); other modes do nothing.
Err action_get_set(MouseAction** action, const char** text, int mode);
// The name of an event bit ("ClickLeft", ...), "" for other bits.
const char* action_event_name(int bit);
// A zeroed event with its two context words.
void action_event_init(MouseEvent* event, void* window_context, void* record_context);

// Compiles the text afresh for the event's window (its database and field
// list).
Err action_compile(MouseAction* action, const MouseEvent& event);
// Runs the action for the event: *claimed is 1 when a section ran.
Err action_run(MouseAction* action, MouseEvent* event, RecordBuffer* record, int* claimed);
// Builds the event from a click (pointer block word 2 the buttons) with
// the program's context words and runs the action.
Err action_dispatch(MouseAction* action, WindowRecord* window, RecordBuffer* record, LayoutObject* object,
                    WindowRecord* object_window, int32_t x, int32_t y, const int32_t* pointer, int* claimed);

// What the layers above do around a run: the context words a click takes,
// the frame editor's pending edit stored before a run, and the database
// window refreshed after one.
struct MouseActionCalls {
  void* context[2] = {};
  Err (*store_pending_edit)() = nullptr;
  Err (*after_run)(void* window_context) = nullptr;
};
MouseActionCalls& mouse_action_calls();

}  // namespace qb::layouts

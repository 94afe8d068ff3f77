// Upcalls from the host services to the desktop.
//
// Lower layers never include higher ones.  Where a host service must show
// something to the user (an error box, a question with buttons) it calls a
// hook that the desktop installs at start-up.  Until then the hooks have
// small defaults: the error box writes to standard error, and a question is
// answered with "no button chosen".  Tests replace the hooks to script the
// user's answers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/base/error.h"

// Shows one message with an OK button.
using ErrorBoxHook = std::function<void(const std::string& text)>;
// Shows a message with the given buttons and returns the index of the
// button chosen, or -1 when the box was closed without a choice.
using QuestionBoxHook =
    std::function<int(const std::string& message, const std::vector<std::string>& buttons)>;

// Install a hook; an empty function restores the default.  Each returns the
// hook it replaced, so that a test can put it back.
ErrorBoxHook set_error_box_hook(ErrorBoxHook hook);
bool set_error_box_hook_installed();  // other than the default (the start-up check)
QuestionBoxHook set_question_box_hook(QuestionBoxHook hook);
bool set_question_box_hook_installed();  // other than the default (the start-up check)

// Calls the installed hooks directly: a box with `text` and an OK button,
// and a question with buttons (the index chosen, or -1).
void show_error_box(const std::string& text);
int ask_question_box(const std::string& message, const std::vector<std::string>& buttons);

// The text that an error box shows for an error: a text that begins with the
// byte 1 came from a server and reads "Error from server: <rest>".
std::string error_box_text(const Err& error);

// Whether the error is "Escape" (number 27): the person pressed Escape to
// stop a long operation, here or at a station it was serving.
bool error_is_escape(const Err& error);
// Shows an error block in a plain OK box and returns the same error.
// Success and status codes (1 to 10) pass through without a box, and so
// does "Escape" (error_is_escape): the person stopped the operation.
Err report_error_box(const Err& error);

// One button of a question box and what happens when it is chosen.
struct DboxButton {
  std::string label;
  std::function<Err()> action;  // may be empty: the button only closes the box
};

// Shows a modal question box with up to four buttons; runs the chosen
// button's action and returns its result.  No choice returns success.
Err dbox_show(const std::string& message, const std::vector<DboxButton>& buttons);

// The program's turn.  Program data is touched by one thread at a time: the
// holder of the desktop's one global mutex.  Host services that run code on
// threads of their own (timers) take the turn around it through these
// hooks, which the desktop installs when it makes that mutex; until then
// they do nothing.  Entering is recursive: a thread that holds the turn
// enters again at once.
using TurnHook = void (*)();
void set_program_turn_hooks(TurnHook enter, TurnHook leave);
bool set_program_turn_hooks_installed();  // something is installed (the start-up check)
void program_turn_enter();
void program_turn_leave();

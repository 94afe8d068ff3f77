// Dialogue boxes as the window manager shows them: a title bar whose only
// button closes the box (no minimise, maximise or help button), and, for a
// box laid out at the size of its contents, no resizing either, so that a
// window manager that keeps a maximise button for every window shows it
// disabled.  The application applies this to every dialogue window as it
// is first made ready to show (its polish), the program's own boxes, Qt's
// message boxes and the boxes made from templates alike; a file box keeps
// its resizing, and an editor's frame (a window of its own that stays with
// the main window) its buttons.
#pragma once

class QWidget;

// Sets the window flags (and, for a box with a layout, the fixed size) of
// `widget` when it is a dialogue window; other widgets are left alone.
void qt_make_plain_dialogue(QWidget* widget);
// Some window managers draw a minimise button on every framed window
// whatever the window asks for.  A dialogue minimised through one would
// vanish while the window it belongs to waits for its answer: a plain
// dialogue whose state became minimised is shown again at once.
void qt_keep_dialogue_shown(QWidget* widget);
// Whether `widget` is a dialogue window given the plain frame.
bool qt_is_plain_dialogue(const QWidget* widget);

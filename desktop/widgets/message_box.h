// Message and ask boxes: a formatted message in a small window made from a
// question template ("query": Yes/No, "query_del": Delete/Cancel,
// "query_quit": Cancel/Discard, each of 4 icons; "query_dcs":
// Save/Discard/Cancel, 5 icons), each button tied to a callback.
//
// Choices: 0 the default (Return), 1 the second button, 2 the cancel button
// (Escape); the message icon counts as choice 3.  By the template's icons:
//     fewer than 5   choice 0 icon 2, 1 icon 1, 2 none, message icon 3
//     5 or more      choice 0 icon 1, 1 icon 3, 2 icon 2, message icon 4
// Escape in a box without a cancel button chooses the second button.
//
// One box exists at a time; a new box replaces the old one, whose cancel
// callback runs.  The box opens as a menu dialogue, and deletes itself at
// the next null event once its window was closed by other means; every way
// of closing it other than a choice ends with the cancel callback.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

// A choice's callback: `keep` is 1 when the button was chosen with Adjust;
// the box closes unless it is 1 afterwards.
using DboxProc = Err (*)(void* handle, int32_t* keep);

// Positions: centred on the screen, or an icon's centre (y names it; -1 the
// visible work area) under the pointer; any other x, y is the box's top left.
constexpr int32_t kDboxCentred = -101, kDboxAtPointer = -100;

// Shows a box: the message token's text formatted with the arguments (cut to
// the message icon's buffer, always terminated), opened at once.  Returns
// the errors of making and opening it.
Err dbox_show(int32_t x, int32_t y, uint8_t* definition, const char* token, DboxProc proc0, DboxProc proc1,
              DboxProc proc2, void* handle, ...);
Err dbox_vshow(int32_t x, int32_t y, uint8_t* definition, const char* token, DboxProc proc0, DboxProc proc1,
               DboxProc proc2, void* handle, va_list args);
// Shows a box and polls events, one at a time, until a button is chosen:
// `result` 1, 2 or 3 for choices 0, 1 and 2.  Other windows keep receiving
// events meanwhile.  The poll's error, after which the box is closed.
Err dbox_ask(int32_t x, int32_t y, uint8_t* definition, const char* token, int* result, ...);
// Closes the box (and the menu dialogue it is), deleting its window.
Err dbox_close();
// The box's window, 0 when there is none.
WindowHandle dbox_window();

// The pointer: clicks, auto-repeat, drag detection and drag boxes.
//
// The window classes pass the window system's mouse messages here; this
// keeps the emulated pointer (position in screen OS units, the button word:
// 4 while the left button is held, 1 while the right one is), finds the icon
// under it, and turns presses into Mouse_Click events whose codes follow the
// button type of the icon or work area, pointer entering and leaving events,
// auto-repeating presses, drags (after the pointer moved more than 32 OS
// units or 250 ms passed, reported at the press point) and drag boxes drawn
// inverted that end in User_Drag_Box.  All events are dispatched at once.
//
// Button codes as the window classes send them: left press 1024, left
// double click 4, right press 256, right double click 1.
#pragma once

#include <cstdint>

#include "host/base/error.h"

struct WindowObject;

struct PointerState {
  int32_t x = 0, y = 0;                // screen OS units
  int32_t buttons = 0;                 // 4 left held, 1 right held
  WindowObject* under = nullptr;       // the window under the pointer
  int32_t icon = -1;                   // the icon under it, -1 the work area
  int32_t last_click[2] = {};          // client point of the last press
  WindowObject* over = nullptr;        // the window that last got Pointer_Entering_Window
};
const PointerState& pointer_state();

// A press or double click; `point` (client pixels x, y) or null for the
// pointer's place.  `icon` -1 finds the icon.  Ignored during a drag box.
void window_mouse_event(WindowObject* o, int32_t icon, int32_t code, uint32_t keys, const int32_t* point);
// A move or a release.
void window_mouse_move(WindowObject* o, uint32_t keys, int32_t x, int32_t y);
// Drag detection and auto-repeat, from the application's idle time.
void pointer_idle_poll();
// Ends an auto-repeating press (a menu dialogue opens over it).
void pointer_end_auto_repeat();

// Drag boxes: the box and the box it must stay inside, screen OS units.
// Types as the desktop's: 6 a rubber box (its x0, y1 corner stays), 7 an
// invisible drag, others a box that moves whole.
void window_drag_start(WindowObject* o, int32_t type, const int32_t box[4], const int32_t parent[4]);
// Ends a drag without its User_Drag_Box: capture released, outline erased.
void window_drag_cancel();
WindowObject* pointer_drag_window();

// Moves the pointer to (x, y), screen OS units.  A window system without
// a pointer of its own (the offscreen platform) sends no move message for
// it, so the emulated pointer then moves at once, as a move over the
// window it is over (the drag's window during a drag).
void pointer_move_to(int32_t x, int32_t y);

// Numbers below 32001 name the program's own pointers (the resource
// "Cursors"), others a system pointer.  "Error %d loading cursor %d".
Err pointer_set_shape(int32_t number);
// Dispatches a Null event.
void wimp_post_null();

// A window closes or goes: no pointer, press, repeat or drag state names it.
void pointer_forget_window(WindowObject* o, bool deleting);
void pointer_reset();  // tests

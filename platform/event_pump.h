// The window system's message handling, as the desktop's poll drives it.
//
// The poll never spins: it lets the window system wait for its next message,
// or for a given time, and handles what arrived.  Every message handler that
// may touch program data runs inside the delivery hooks, which the desktop
// sets to take the program's turn.
#pragma once

#include <cstdint>

// The window system's part goes through platform/window_system_calls.h; a
// program without one waits on the clock alone.
//
// Handles the messages that are waiting; when none is and `wait_ms` is not
// 0, first waits up to `wait_ms` milliseconds (-1: without limit) for one.
// False once the program has been asked to quit.
bool event_pump_run(int32_t wait_ms);
// Ends a wait of event_pump_run early.  Any thread may call it.
void event_pump_wake();

// One turn of the window system while a long piece of work runs on the
// main thread (the work's progress poll calls it): the messages waiting are
// handled without waiting for more, so windows keep showing, the status bar
// and the pointer follow the work and key states stay current (Escape is
// seen: keyboard_presses).  What could touch the data the work is changing
// is kept out of the turn: input (keys, the mouse, drops, closing a window)
// is dropped, as it is while a wait pointer shows; timers wait for the end
// of the turn; and a window shows what it last drew, its new drawing and
// its resizing held until event_pump_busy_end.  Off the main thread,
// nothing.
void event_pump_busy_turn();
// The piece of work is over: the windows draw what they were asked to draw
// while it ran.
void event_pump_busy_end();
// Whether a busy turn is under way now.
bool event_pump_in_busy_turn();

// Asks the program to quit: every later event_pump_run says so.
void event_pump_request_quit();
bool event_pump_quitting();
void event_pump_reset_quit();  // tests

// Called around the delivery of every window-system message on the main
// thread (null: nothing).  Entering must be recursive.
using DeliveryHook = void (*)();
void set_event_delivery_hooks(DeliveryHook enter, DeliveryHook leave);
bool set_event_delivery_hooks_installed();  // something is installed (the start-up check)
// The hooks installed, for the window system that delivers the messages.
DeliveryHook event_delivery_enter_hook();
DeliveryHook event_delivery_leave_hook();

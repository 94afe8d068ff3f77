// The handler registry and idle procedures: the program's own event-handling
// layer over the emulated poll.
//
// Every window registers handler procedures here instead of running a poll
// loop of its own.  An event goes to the handlers of the window it concerns,
// newest first, until one claims it or fails; handlers of window 0 see every
// window's events.  Null (idle) events are shared out in turn among the
// handlers that claimed them, and timed idle procedures run when the tick
// count reaches their due time (compared as a signed difference, so the
// tick count may wrap).  A handler may deregister itself or any other
// during a walk.
//
// Only the holder of the program's turn runs the registry.
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

// A handler: sets *claimed to stop the event from reaching others.  Reason
// -2 (wimp::kRemoved) says it is being deregistered (data word 0: the window
// of the deregistration, 0 for any).
using WindHandler = Err (*)(WimpEvent* event, void* handle, int* claimed);
// An idle procedure: sets its next due time through `due`.
using IdleProc = Err (*)(void* handle, uint32_t* due);

// Registers a handler for `window` (0: every window); replaces any record of
// the same window, procedure and handle word.  `reasons` (ended by a
// negative value, or null) limits the null events it is offered: with a
// list, only when the list holds 0.  `actions` is kept with the record.
Err wind_register_event_handler(WindowHandle window, const int32_t* reasons, const int32_t* actions,
                                WindHandler handler, void* handle);
// Removes every record matching the non-zero arguments, telling each
// handler first; the last error they returned.
Err wind_deregister_event_handler(WindowHandle window, WindHandler handler, void* handle);
// Removes the window's handlers and deletes the window; the deletion's
// error wins.
Err wind_delete_window(WindowHandle window);

// While claims are held, null events come no more often than every 10 ms
// (input in between at once).
void wind_claim_null_events();
void wind_release_null_events();  // never below 0
int wind_null_claims();

// Adds an idle procedure, or sets the due time of the same procedure and
// handle word.  "flex2" without memory.
Err wind_idle_claim(IdleProc proc, void* handle, uint32_t due);
// Removes it; error 1 "wind_idle_release failed to find proc %p with handle
// %p" when it is not registered.
Err wind_idle_release(IdleProc proc, void* handle);
// True while null-event claims are held or idle procedures exist.
bool wind_null_events_wanted();
// The earliest due time of the idle procedures; false when there are none.
bool wind_idle_next_due(uint32_t* due);
// Makes every idle procedure due at the next poll, and wakes the poll's
// wait: for news that another thread brings to a procedure that otherwise
// sleeps.  Safe from any thread.
void wind_idle_nudge();
// Long enough that an idle procedure with nothing to do costs no wake-up;
// wind_idle_nudge brings it back when there is.
inline constexpr uint32_t kIdleRestMs = 60 * 60 * 1000;

// Polls and routes events: bit 0 of `flags` asks for one event only.  With
// an event block, returns (0) with the first event nobody claimed in it; an
// error is returned at once.  Without one, only an error ends the loop
// (unless bit 0 is set).
Err wind_poll(uint32_t flags, WimpEvent* event = nullptr);
// One poll and one routing.
Err wind_poll_once(uint32_t flags, WimpEvent* event, int* claimed);
// Routes one event to its handlers.
Err wind_process_event(WimpEvent* event, int* claimed);
// Offers the event to the handlers of `target` (0: all), newest first.
Err wind_call_handlers(WindowHandle target, WimpEvent* event, int* claimed);

// The owners of menu selections, drag boxes and data-transfer
// acknowledgements.
void wind_set_menu_owner(WindowHandle window);
void wind_set_drag_owner(WindowHandle window);
void wind_set_transfer_owner(WindowHandle window);
// The window whose data transfer out is under way (0: none set).
WindowHandle wind_transfer_owner();

// Where the pointer is (screen OS units), for DataSave and DataLoad messages
// that give none; without a hook, the window system's pointer.
using PointerReader = Err (*)(int32_t* x, int32_t* y);
void set_pointer_reader(PointerReader reader);
bool set_pointer_reader_installed();  // something is installed (the start-up check)

// Frees every handler and idle record (at exit; tests).
void wind_free_all();

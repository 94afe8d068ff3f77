// The event queue and the poll.
//
// Events that come from the window system (redraws, open and close
// requests, clicks, keys) are dispatched at once, inside a nesting counter,
// through the handler registry (desktop/core/handlers.h).  Events and user
// messages that the program sends to itself, and everything raised while a
// dispatch runs, wait in a first-in-first-out queue that is drained when the
// outermost dispatch level is left, and by the poll that modal waits run.
//
// The desktop knows one task, the program itself (handle 1).  A user
// message (reasons 17 to 19) is: size in bytes (20 to 252, a multiple of
// 4), sender, my_ref, your_ref, action, data.  Queued messages are stamped
// with the sender and the next my_ref.  A reply (your_ref = a queued
// message's my_ref) cancels that message; a recorded message (18) that
// nobody answers comes back to its sender as an acknowledgement (19).
//
// Only the holder of the program's turn (desktop/core/coroutine.h) touches
// the queue and the counters.
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

// Appends an event.  `data` is the reason's data (for messages, the message
// block, which is stamped with the sender and my_ref; reason 19 only
// cancels).  "flex2" without memory, "BadMsgSize" for a message whose size
// word is not a whole message.
Err wimp_queue_event(int32_t reason, int32_t* data, WindowHandle destination);
// Queues for the program when `destination` (window or task) is non-zero,
// else as a broadcast that only its acknowledgement comes back from.
Err wimp_send_message(int32_t reason, int32_t* data, WindowHandle destination, int32_t icon);
// Takes the next event for the program into `event`; false when none.
bool wimp_take_event(WimpEvent* event);

// One turn of the poll: handles the window system's waiting messages, runs
// the application's idle hook, and takes the next queued event (reason 0,
// Null, when none).  With null events masked (bit 0 of the mask) and nothing
// queued, it first waits for the window system without using the processor.
// 1 when the program has been asked to quit, else 0.
int wimp_poll(uint32_t mask, WimpEvent* event);
// As wimp_poll, but a Null event comes no sooner than the tick `earliest`
// (the wait until then leaves the processor idle).
int wimp_poll_idle(uint32_t mask, WimpEvent* event, uint32_t earliest);

// Dispatches an event at once.  0 when a handler failed (its error has been
// shown); otherwise 1 and *claimed says whether a handler claimed it, or,
// without `claimed`, whether one did.
int wimp_dispatch_event(WimpEvent* event, int* claimed = nullptr);
void wimp_dispatch_enter();
// Leaving the outermost level drains the queue, then runs the outermost-leave
// hooks (the pending menu, the progress display, the frame for new windows).
void wimp_dispatch_leave();
int wimp_dispatch_depth();
void wimp_drain_queue();
// Routes one queued event; whether events remain.
bool wimp_process_queued();
int wimp_drain_one();
// Drops every queued event that concerns the window.
void wimp_purge_window_events(WindowHandle handle);

// Dispatches a key press at once (with the caret's block); Escape also
// disarms the host's escape detection.  The dispatch result.  With no
// caret anywhere the key goes to `no_caret_window` when one is named (the
// window the key was typed in), rather than to no window at all.
int wimp_post_key(int32_t key, int* claimed = nullptr, WindowHandle no_caret_window = 0);
// wimp_post_key unless one is already running; 0.
int wimp_process_key(int32_t key);
// Whether a key is being posted now (wimp_process_key posts none then).
bool wimp_key_posting();
// Polls one event at a time while *flag is non-zero; the first error.
Err wimp_wait_while_set(volatile int* flag);

// Hooks of the parts above.
using OutermostLeaveHook = void (*)();
void wimp_on_outermost_leave(OutermostLeaveHook hook);
using IdleHook = void (*)(int idle_count);
void set_app_idle_hook(IdleHook hook);  // the application's idle processing
bool set_app_idle_hook_installed();  // something is installed (the start-up check)

// Tests: drops everything queued and resets the counters.
void wimp_queue_reset();

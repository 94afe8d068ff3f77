// Coroutines under one global mutex: the program's turn.
//
// The program was written for one thread, yet the multi-user server serves
// each client in a coroutine of its own and the request link waits on the
// network without stopping the desktop.  Coroutines are threads that run
// only while they hold the one global mutex, so exactly one thread at a time
// touches program data.  The main thread holds it from coroutine_init on and
// gives it up while it waits: in the poll, in host modal loops
// (hourglass_on / hourglass_off) and in the request link's network waits.
//
// The mutex is a baton (platform/owned_mutex.h): owned, recursive, released
// only by its owner, waiters served in turn.  A coroutine started with
// coroutine_start first runs on its creator's turn: the creator waits,
// owning the mutex, until the coroutine's first release (or its end), which
// only clears the hand-over flag; the coroutine then waits for the turn like
// any other thread.  Window-system messages and timer callbacks are handled
// inside the turn too (the hooks installed by coroutine_init).
#pragma once

#include <cstddef>

#include "host/base/error.h"

using CoroutineProc = void (*)(void* argument);

// Creates the global mutex, owned by the caller, unless it exists.
void coroutine_init();
// Whether it exists (tests).
bool coroutine_ready();

// Starts `proc(argument)` on a new thread running on the caller's turn;
// returns once it first releases the turn or ends.  "Cannot create
// coroutine" (error number 0) when no thread can be made.
Err coroutine_start(CoroutineProc proc, void* argument, size_t stack_size);
// Starts `proc` on a new thread at once; it must take the turn itself.  With
// a length of 1 or more the block is copied and the copy passed (it lives as
// long as the coroutine); with 0 the caller's pointer is passed as it is.
Err coroutine_spawn(CoroutineProc proc, const void* block, size_t length, size_t stack_size);

// Gives the turn up (during a hand-over: ends the hand-over).
void coroutine_release();
// Waits without time limit for the turn.
void coroutine_acquire();
// Release, let other threads run, acquire.
void coroutine_yield();

// Around host modal loops: give the turn up and take it back.
void hourglass_on();
void hourglass_off();
bool hourglass_state();

// Around a blocking wait of the poll: gives up every level of the turn the
// caller holds and returns them; coroutine_wait_end takes them back.
int coroutine_wait_begin();
void coroutine_wait_end(int levels);
// Whether the calling thread holds the turn (true when there is no mutex).
bool coroutine_turn_held();

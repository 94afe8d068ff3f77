// Mutexes, semaphores, threads, sleeps and window-less timers.
//
// Thin wrappers used by the network transport (its receiver thread, its
// guarded lists and per-connection send semaphores) and by the coroutine
// layer of the desktop.  Each object is held through a word that its owner
// keeps; closing it frees the object and zeroes the word.
//
// Mutexes are recursive and owned: a thread can create one already owning
// it, the owner may wait on it again (and must release it as often), and
// only the owner can release it.  Semaphores count up to 100.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/base/error.h"

struct OsMutex;
struct OsSemaphore;
struct OsThread;
struct OsTimer;

// An unnamed mutex, owned once by the caller when `initially_owned`.
Err os_mutex_create(OsMutex** handle_out, bool initially_owned);
// Waits without time limit.
void os_mutex_wait(OsMutex* handle);
// Releases one level; false when the caller does not own the mutex.
bool os_mutex_release(OsMutex* handle);
// Whether the calling thread owns the mutex.
bool os_mutex_owned(OsMutex* handle);
// Gives up every level the caller holds (a wait that must let others in,
// whatever depth it is called at); returns how many, 0 when none.
int os_mutex_release_all(OsMutex* handle);
// Takes the mutex back with that many levels.
void os_mutex_wait_levels(OsMutex* handle, int levels);
// Frees the mutex and zeroes the word; a zero word is left alone.
void os_mutex_close(OsMutex** handle);

constexpr int kSemaphoreMaximum = 100;

// An unnamed semaphore with maximum count 100, starting at 1 when
// `initially_signalled`, else 0.
Err os_semaphore_create(OsSemaphore** handle_out, bool initially_signalled);
// Adds 1 (nothing at the maximum).
void os_semaphore_signal(OsSemaphore* handle);
inline void os_semaphore_release(OsSemaphore* handle) { os_semaphore_signal(handle); }
// Waits without limit, then takes 1.
void os_semaphore_wait(OsSemaphore* handle);
// True when signalled within `milliseconds`, false on time-out; 0 only looks.
bool os_semaphore_wait_timeout(OsSemaphore* handle, uint32_t milliseconds);
inline bool os_semaphore_wait(OsSemaphore* handle, uint32_t milliseconds) {
  return os_semaphore_wait_timeout(handle, milliseconds);
}
void os_semaphore_close(OsSemaphore** handle);

// Starts `routine(context)` on a new thread (stopped until os_thread_resume
// when `suspended`).  A stack size of 0 takes the host's default.  The
// error "NoThread" when the host cannot make a thread.
using OsThreadRoutine = void (*)(void* context);
Err os_thread_create(OsThreadRoutine routine, void* context, size_t stack_size, bool suspended,
                     OsThread** thread_out);
void os_thread_resume(OsThread* thread);
// Drops the handle and zeroes the word; the thread runs on.
void os_thread_close(OsThread** thread);
// Priority of the calling thread: 0 normal, 1 above normal, 2 highest.
void os_thread_priority(int level);
inline void os_thread_set_priority(int level) { os_thread_priority(level); }
// 0 gives the rest of the time slice to other threads.
void os_sleep(uint32_t milliseconds);

inline void os_handle_close(OsMutex** handle) { os_mutex_close(handle); }
inline void os_handle_close(OsSemaphore** handle) { os_semaphore_close(handle); }
inline void os_handle_close(OsThread** handle) { os_thread_close(handle); }

// A periodic timer not tied to a window: `callback` runs every
// `milliseconds` on the timer's own thread, always inside the program's turn
// (program_turn_enter / program_turn_leave of host/services/upcalls.h), so that it
// may touch program data.  The error "NoThread" when it cannot start.
using OsTimerCallback = void (*)(void* context);
Err os_timer_start(OsTimerCallback callback, void* context, uint32_t milliseconds, OsTimer** timer_out);
// Stops the timer and zeroes the word.  No callback starts after this
// returns; one that is running is waited for (unless it is the caller).  The
// holder of the program's turn may stop a timer whose thread waits for it.
void os_timer_stop(OsTimer** timer);

/*
 * Gives the program mutexes, semaphores, threads and periodic timers as opaque heap objects around
 * the platform classes. A create or start function allocates without throwing and reports a failed
 * allocation as "flex2"; those for threads and timers also report "NoThread" when the platform
 * object does not come up. The handle then belongs to the caller, and the matching close or stop
 * frees it through the address of the caller's word, which becomes null. The other functions that
 * take a handle pass straight through to the platform object, so they need a live one.
 */
#include "host/base/os_threads.h"

#include <memory>
#include <new>

#include "host/services/upcalls.h"
#include "platform/counting_semaphore.h"
#include "platform/host_thread.h"
#include "platform/owned_mutex.h"
#include "platform/periodic_timer.h"

struct OsMutex {
  explicit OsMutex(bool owned) : mutex(owned) {}
  OwnedMutex mutex;
};

// A signalled start is one unit: the first wait passes at once and a second one needs a signal.
struct OsSemaphore {
  explicit OsSemaphore(bool signalled) : semaphore(signalled ? 1 : 0, kSemaphoreMaximum) {}
  CountingSemaphore semaphore;
};

struct OsThread {
  std::unique_ptr<HostThread> thread;
};

struct OsTimer {
  std::unique_ptr<PeriodicTimer> timer;
};

namespace {
Err no_thread() { return err_make(1, "NoThread"); }
}  // namespace

Err os_mutex_create(OsMutex** handle_out, bool initially_owned) {
  *handle_out = new (std::nothrow) OsMutex(initially_owned);
  return *handle_out ? Err() : err_make(1, "flex2");
}

void os_mutex_wait(OsMutex* handle) { handle->mutex.acquire(); }

bool os_mutex_release(OsMutex* handle) { return handle->mutex.release(); }

bool os_mutex_owned(OsMutex* handle) { return handle->mutex.owned_by_caller(); }

int os_mutex_release_all(OsMutex* handle) { return handle->mutex.release_all(); }

void os_mutex_wait_levels(OsMutex* handle, int levels) { handle->mutex.acquire_levels(levels); }

void os_mutex_close(OsMutex** handle) {
  delete *handle;
  *handle = nullptr;
}

Err os_semaphore_create(OsSemaphore** handle_out, bool initially_signalled) {
  *handle_out = new (std::nothrow) OsSemaphore(initially_signalled);
  return *handle_out ? Err() : err_make(1, "flex2");
}

void os_semaphore_signal(OsSemaphore* handle) { handle->semaphore.signal(); }

void os_semaphore_wait(OsSemaphore* handle) { handle->semaphore.wait(); }

bool os_semaphore_wait_timeout(OsSemaphore* handle, uint32_t milliseconds) {
  return handle->semaphore.wait_for(milliseconds);
}

void os_semaphore_close(OsSemaphore** handle) {
  // Deleting null does nothing, so a second close through the same word has no effect.
  delete *handle;
  *handle = nullptr;
}

Err os_thread_create(OsThreadRoutine routine, void* context, size_t stack_size, bool suspended,
                     OsThread** thread_out) {
  *thread_out = nullptr;
  auto* t = new (std::nothrow) OsThread;
  if (!t) return err_make(1, "flex2");
  // Unless suspended, the routine may be running before *thread_out is stored, so it must not
  // count on finding its handle there.
  t->thread = HostThread::start(routine, context, stack_size, suspended);
  if (!t->thread) {
    delete t;
    return no_thread();
  }
  *thread_out = t;
  return Err();
}

void os_thread_resume(OsThread* thread) { thread->thread->resume(); }

void os_thread_close(OsThread** thread) {
  delete *thread;
  *thread = nullptr;
}

void os_thread_priority(int level) { HostThread::set_priority_of_caller(level); }

void os_sleep(uint32_t milliseconds) { HostThread::sleep_ms(milliseconds); }

Err os_timer_start(OsTimerCallback callback, void* context, uint32_t milliseconds, OsTimer** timer_out) {
  *timer_out = nullptr;
  auto* t = new (std::nothrow) OsTimer;
  if (!t) return err_make(1, "flex2");
  // The callback runs on the timer's thread inside the program's turn, as
  // every thread that touches program data must.
  t->timer = PeriodicTimer::start(
      milliseconds, [callback, context] { callback(context); }, program_turn_enter, program_turn_leave);
  if (!t->timer) {
    delete t;
    return no_thread();
  }
  *timer_out = t;
  return Err();
}

void os_timer_stop(OsTimer** timer) {
  if (*timer == nullptr) return;
  // The word is cleared before stop(), which may wait for a running callback, so meanwhile it no
  // longer names a timer about to be freed.
  OsTimer* t = *timer;
  *timer = nullptr;
  t->timer->stop();
  delete t;
}

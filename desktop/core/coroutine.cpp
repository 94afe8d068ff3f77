#include "desktop/core/coroutine.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "host/base/os_threads.h"
#include "host/services/upcalls.h"
#include "platform/event_pump.h"

namespace {

OsMutex* g_mutex = nullptr;
// Set while a coroutine started by coroutine_start runs on its creator's
// turn; the thread that runs so.
std::atomic<bool> g_handover{false};
std::atomic<std::thread::id> g_handover_thread{};
std::atomic<bool> g_modal_release{false};

struct Coroutine {
  CoroutineProc proc;
  void* argument;
  bool handover;  // started by coroutine_start: runs first on its creator's turn
  // For coroutine_spawn, the copy of the caller's block follows.
};

void end_handover() {
  g_handover_thread.store(std::thread::id());
  g_handover.store(false);
  g_handover.notify_all();
}

bool running_on_handover() {
  return g_handover.load() && g_handover_thread.load() == std::this_thread::get_id();
}

void entry(void* context) {
  auto* c = static_cast<Coroutine*>(context);
  if (c->handover) g_handover_thread.store(std::this_thread::get_id());
  c->proc(c->argument);
  if (running_on_handover())
    end_handover();  // ended without ever giving the creator's turn back
  else if (g_mutex)
    os_mutex_release(g_mutex);
  std::free(c);
}

// The turn around window-system messages and timer callbacks: plain
// recursive takes of the mutex.  A coroutine running on its creator's turn
// already has it.
void turn_enter() {
  if (g_mutex && !running_on_handover()) os_mutex_wait(g_mutex);
}
void turn_leave() {
  if (g_mutex && !running_on_handover()) os_mutex_release(g_mutex);
}

Err cannot_create() { return err_make(0, "NoCorout"); }

Coroutine* new_record(CoroutineProc proc, void* argument, size_t extra) {
  auto* c = static_cast<Coroutine*>(std::malloc(sizeof(Coroutine) + extra));
  if (c) *c = {proc, argument, false};
  return c;
}

}  // namespace

void coroutine_init() {
  if (g_mutex) return;
  if (os_mutex_create(&g_mutex, true)) return;  // no memory: the program stays on one thread
  set_program_turn_hooks(turn_enter, turn_leave);
  set_event_delivery_hooks(turn_enter, turn_leave);
}

bool coroutine_ready() { return g_mutex != nullptr; }

Err coroutine_start(CoroutineProc proc, void* argument, size_t stack_size) {
  Coroutine* c = new_record(proc, argument, 0);
  if (c == nullptr) return cannot_create();
  c->handover = true;
  OsThread* thread;
  if (os_thread_create(entry, c, stack_size, true, &thread)) {
    std::free(c);
    return cannot_create();
  }
  g_handover.store(true);
  os_thread_resume(thread);  // c belongs to the coroutine from here on
  os_thread_close(&thread);  // the thread runs on without its handle
  // The creator keeps the mutex and sleeps until the coroutine's first
  // release or its end (no busy wait).
  g_handover.wait(true);
  return Err();
}

Err coroutine_spawn(CoroutineProc proc, const void* block, size_t length, size_t stack_size) {
  Coroutine* c = new_record(proc, const_cast<void*>(block), length);
  if (c == nullptr) return cannot_create();
  if (length > 0) {
    std::memcpy(c + 1, block, length);
    c->argument = c + 1;
  }
  OsThread* thread;
  if (os_thread_create(entry, c, stack_size, false, &thread)) {
    std::free(c);
    return cannot_create();
  }
  os_thread_close(&thread);
  return Err();
}

void coroutine_release() {
  if (running_on_handover()) {
    end_handover();
    return;
  }
  if (g_mutex) os_mutex_release(g_mutex);
}

void coroutine_acquire() {
  if (g_mutex && !running_on_handover()) os_mutex_wait(g_mutex);
}

void coroutine_yield() {
  coroutine_release();
  std::this_thread::yield();
  coroutine_acquire();
}

void hourglass_on() {
  coroutine_release();
  g_modal_release = true;
}

void hourglass_off() {
  coroutine_acquire();
  g_modal_release = false;
}

bool hourglass_state() { return g_modal_release.load(); }

int coroutine_wait_begin() {
  if (!g_mutex || running_on_handover()) return 0;
  return os_mutex_release_all(g_mutex);
}

void coroutine_wait_end(int levels) {
  if (g_mutex) os_mutex_wait_levels(g_mutex, levels);
}

bool coroutine_turn_held() { return !g_mutex || running_on_handover() || os_mutex_owned(g_mutex); }

/*
 * Lets the window system handle its messages when it can, and otherwise puts the calling thread to
 * sleep until a wake, a quit request or the timeout. A quit request stays set until it is reset,
 * so pumping keeps returning false meanwhile.
 */
#include "platform/event_pump.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/window_system_calls.h"

namespace {

std::atomic<bool> g_quitting{false};
// Only the main thread runs busy turns.
int g_busy_turn_depth = 0;

std::atomic<DeliveryHook> g_enter{nullptr};
std::atomic<DeliveryHook> g_leave{nullptr};

// A thread with no window-system messages (any thread but the main one, and
// the main one of a program without windows) sleeps until woken or timed
// out.
std::mutex g_sleep_guard;
std::condition_variable g_sleep;
// A count rather than a flag: each sleeper compares it with the value it saw on entry, so one wake
// releases them all and nobody has to clear it.
uint64_t g_wakes = 0;

void wait_without_messages(int32_t wait_ms) {
  std::unique_lock<std::mutex> lock(g_sleep_guard);
  const uint64_t seen = g_wakes;
  auto woken = [&] { return g_wakes != seen || g_quitting.load(); };
  if (wait_ms < 0)
    g_sleep.wait(lock, woken);
  else
    g_sleep.wait_for(lock, std::chrono::milliseconds(wait_ms), woken);
}

}  // namespace

bool event_pump_run(int32_t wait_ms) {
  const WindowSystemCalls& calls = window_system_calls();
  if (!(calls.run_messages && calls.run_messages(wait_ms)) && wait_ms != 0) wait_without_messages(wait_ms);
  return !g_quitting.load();
}

void event_pump_wake() {
  {
    // Counted under the lock, so a sleeper cannot miss the change between testing the count and
    // starting to wait.
    std::lock_guard<std::mutex> lock(g_sleep_guard);
    ++g_wakes;
  }
  g_sleep.notify_all();
  if (auto wake = window_system_calls().wake_messages) wake();
}

void event_pump_request_quit() {
  g_quitting = true;
  event_pump_wake();
}

bool event_pump_quitting() { return g_quitting.load(); }

void event_pump_reset_quit() { g_quitting = false; }

void event_pump_busy_turn() {
  auto turn = window_system_calls().busy_turn;
  if (!turn) return;  // no windows to keep showing
  ++g_busy_turn_depth;
  turn();
  --g_busy_turn_depth;
}

void event_pump_busy_end() {
  // Does nothing inside a busy turn, whose turn() call is still running.
  if (auto end = window_system_calls().busy_end; end && g_busy_turn_depth == 0) end();
}

bool event_pump_in_busy_turn() { return g_busy_turn_depth > 0; }

void set_event_delivery_hooks(DeliveryHook enter, DeliveryHook leave) {
  // Leave goes first: on a first installation, whoever sees the enter hook also finds the leave
  // hook.
  g_leave.store(leave);
  g_enter.store(enter);
}
bool set_event_delivery_hooks_installed() { return g_enter.load() != nullptr && g_leave.load() != nullptr; }

DeliveryHook event_delivery_enter_hook() { return g_enter.load(); }
DeliveryHook event_delivery_leave_hook() { return g_leave.load(); }

/*
 * Holds the program's own events in a linked list and feeds them to polls and dispatches. Queueing
 * appends a copy of the event, and taking removes events from the front until one is meant for the
 * program; the polls and the drain both take events that way. A poll hands its event to the
 * caller, while a drain routes it through the window handlers. Dispatches share a depth counter,
 * so enter and leave calls must be paired: leaving the outermost level is what empties the queue
 * and runs the leave hooks.
 */
#include "desktop/core/event_queue.h"

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "desktop/core/caret.h"
#include "desktop/core/coroutine.h"
#include "desktop/core/handlers.h"
#include "desktop/core/pointer.h"
#include "host/services/keys.h"
#include "host/services/upcalls.h"
#include "platform/clock.h"
#include "platform/event_pump.h"

namespace {

struct QueueNode {
  QueueNode* next;
  int32_t reason;
  WindowHandle destination;
  int32_t size;  // data bytes
  int32_t data[63];
};

QueueNode* g_head = nullptr;
QueueNode* g_tail = nullptr;
// Starts at 1 because a your_ref of 0 marks a message that answers nothing.
int32_t g_my_ref = 1;
int g_depth = 0;
int g_key_reentry = 0;
std::vector<OutermostLeaveHook> g_leave_hooks;
IdleHook g_idle_hook = nullptr;
// Taken during static initialisation, which runs on the main thread; queueing compares against it
// to decide whether a wake is needed.
const std::thread::id g_main_thread = std::this_thread::get_id();

// Data bytes kept for each reason below 17.
int32_t data_size(int32_t reason) {
  switch (reason) {
    case wimp::kRedrawWindow:
    case wimp::kCloseWindow:
    case wimp::kPointerLeaving:
    case wimp::kPointerEntering:
    case wimp::kLoseCaret:
    case wimp::kGainCaret:
      return 4;
    case wimp::kOpenWindow:
      return 32;
    case wimp::kMouseClick:
      return 24;
    case wimp::kUserDragBox:
      return 16;
    case wimp::kKeyPressed:
      return 28;
    default:
      return 0;
  }
}

bool is_message(int32_t reason) { return reason >= wimp::kUserMessage; }

// The window an event concerns (0 for none).
WindowHandle event_window(const QueueNode* n) {
  switch (n->reason) {
    case 1: case 2: case 3: case 4: case 5: case 8: case 10: case 11: case 12:
      return n->data[0];
    case 6:
      return n->data[3];
    default:
      return 0;
  }
}

// Removes each node the predicate accepts. The successor is read before the node is freed, and the
// tail steps back when the last node goes, so that a later append still joins the list.
void unlink_where(bool (*pred)(const QueueNode*, intptr_t), intptr_t arg) {
  QueueNode* prev = nullptr;
  QueueNode* n = g_head;
  while (n) {
    QueueNode* next = n->next;
    if (pred(n, arg)) {
      (prev ? prev->next : g_head) = next;
      if (g_tail == n) g_tail = prev;
      std::free(n);
    } else {
      prev = n;
    }
    n = next;
  }
}

void show_error(const Err& e) {
  if (e.is_error()) report_error_box(e).ignore();
}

// Routes the queued events until the queue is empty.
void drain() {
  // Handlers may queue more events while this runs; the loop takes those too before it ends. A
  // handler's error is shown and does not stop the rest.
  WimpEvent e;
  while (wimp_take_event(&e)) {
    int claimed = 0;
    show_error(wind_process_event(&e, &claimed));
  }
}

// One poll: host messages, the idle hook, the queue; a wait of `wait_ms`
// (-1: until a message) when nothing was found and no Null is due.
int poll_turn(uint32_t mask, WimpEvent* event, bool has_due, uint32_t due) {
  if (!event_pump_run(0)) return 1;
  // This and the idle hook run before the queue is looked at, so an event they queue can be
  // returned in the same turn.
  pointer_idle_poll();  // drags and auto-repeat are timed at idle time
  if (g_idle_hook) g_idle_hook(0);
  if (wimp_take_event(event)) return 0;
  const bool nulls = !(mask & 1u);
  int32_t wait = -1;
  if (nulls) {
    if (!has_due) {
      event->word[0] = wimp::kNull;
      return 0;
    }
    // The signed difference stays right when the 32-bit tick wraps: a due time of 5 against a
    // clock of 0xFFFFFFFB leaves 10 ms.
    const int32_t left = static_cast<int32_t>(due - clock_tick_ms());
    if (left <= 0) {
      event->word[0] = wimp::kNull;
      return 0;
    }
    wait = left;
  }
  // Nothing to do: wait for the window system without the processor, and
  // without the turn, so that coroutines and timers run meanwhile.
  const int levels = coroutine_wait_begin();
  const bool alive = event_pump_run(wait);
  coroutine_wait_end(levels);
  if (!alive) return 1;
  // The wait can end with nothing for the program, by its timeout or after window system work. The
  // caller then gets a Null even if the mask excludes them, so it must be ready for one.
  if (!wimp_take_event(event)) event->word[0] = wimp::kNull;
  return 0;
}

}  // namespace

Err wimp_queue_event(int32_t reason, int32_t* data, WindowHandle destination) {
  int32_t size;
  if (is_message(reason)) {
    size = data[wimp::kMsgSize];
    // A node's 63 data words set the upper limit of 252 bytes; the lower one covers the five
    // header words. Nothing has been cancelled or stamped yet when this fails.
    if (size < 20 || size > 252 || size % 4 != 0) return err_make(1, "BadMsgSize", size);
    // A reply cancels the message it answers, and its pending acknowledge.
    if (const int32_t your_ref = data[wimp::kMsgYourRef]; your_ref != 0) {
      unlink_where(
          [](const QueueNode* n, intptr_t ref) { return is_message(n->reason) && n->data[wimp::kMsgMyRef] == ref; },
          your_ref);
    }
    data[wimp::kMsgSender] = wimp::kTaskHandle;
    data[wimp::kMsgMyRef] = g_my_ref++;
    if (g_my_ref == 0) g_my_ref = 1;
    if (reason == wimp::kUserMessageAcknowledge) return Err();  // only cancels
  } else {
    size = data_size(reason);
  }
  // The data is copied into the node, so the caller's block may be reused as soon as this returns.
  auto* n = static_cast<QueueNode*>(std::malloc(sizeof(QueueNode)));
  if (n == nullptr) return err_make(1, "flex2");
  n->next = nullptr;
  n->reason = reason;
  n->destination = destination;
  n->size = size;
  if (size > 0) std::memcpy(n->data, data, static_cast<size_t>(size));
  (g_tail ? g_tail->next : g_head) = n;
  g_tail = n;
  // A thread other than the main one wakes the main thread's wait.
  if (std::this_thread::get_id() != g_main_thread) event_pump_wake();
  return Err();
}

Err wimp_send_message(int32_t reason, int32_t* data, WindowHandle destination, int32_t) {
  return wimp_queue_event(reason, data, destination != 0 ? wimp::kTaskHandle : -1);
}

// An event for another destination, such as a broadcast's -1, is dropped here and the loop goes
// on. A recorded broadcast therefore turns into its acknowledgement on the first round and is
// returned as that on the second, within one call.
bool wimp_take_event(WimpEvent* event) {
  while (QueueNode* n = g_head) {
    event->word[0] = n->reason;
    // Only the node's own bytes are written; words of the event beyond them keep what the caller
    // had there.
    std::memcpy(event->data(), n->data, static_cast<size_t>(n->size));
    const WindowHandle destination = n->destination;
    if (n->reason == wimp::kUserMessageRecorded) {
      // It stays, as the acknowledgement that goes back to its sender unless
      // a reply cancels it first.
      n->reason = wimp::kUserMessageAcknowledge;
      // The sender was stamped as this task when the message was queued, so the next take that
      // reaches this node returns it. Its my_ref is unchanged, which lets a reply queued in
      // between still find and remove it.
      n->destination = n->data[wimp::kMsgSender];
    } else {
      g_head = n->next;
      if (g_tail == n) g_tail = nullptr;
      std::free(n);
    }
    if (destination == 0 || destination == wimp::kTaskHandle) return true;
  }
  return false;
}

int wimp_poll(uint32_t mask, WimpEvent* event) { return poll_turn(mask, event, false, 0); }

int wimp_poll_idle(uint32_t mask, WimpEvent* event, uint32_t earliest) { return poll_turn(mask, event, true, earliest); }

int wimp_dispatch_event(WimpEvent* event, int* claimed) {
  wimp_dispatch_enter();
  int local = 0;
  int* word = claimed ? claimed : &local;
  *word = 0;
  Err e = wind_process_event(event, word);
  int result;
  if (e) {
    show_error(e);
    result = 0;
  } else {
    // With a claimed word the result only tells success, and the claim is read from the word;
    // without one the result is the claim itself.
    result = claimed ? 1 : *word;
  }
  wimp_dispatch_leave();
  return result;
}

void wimp_dispatch_enter() { ++g_depth; }

void wimp_dispatch_leave() {
  // The depth stays at 1 during the drain and the hooks. A dispatch made by a handler or hook then
  // goes to 2 and back without starting a second drain. Lowering the depth first would let such
  // calls nest without limit.
  if (g_depth == 1) {
    drain();
    for (OutermostLeaveHook hook : g_leave_hooks) hook();
  }
  if (g_depth > 0) --g_depth;
}

int wimp_dispatch_depth() { return g_depth; }

void wimp_drain_queue() { drain(); }

bool wimp_process_queued() {
  WimpEvent e;
  if (wimp_take_event(&e)) {
    int claimed = 0;
    show_error(wind_process_event(&e, &claimed));
  }
  return g_head != nullptr;
}

int wimp_drain_one() {
  wimp_process_queued();
  return 0;
}

// Call this when a window goes, so that no queued event reaches a handle that no longer stands for
// it. Messages and other events without a window do not match a real handle.
void wimp_purge_window_events(WindowHandle handle) {
  unlink_where([](const QueueNode* n, intptr_t h) { return event_window(n) == static_cast<WindowHandle>(h); },
               handle);
}

int wimp_post_key(int32_t key, int* claimed, WindowHandle no_caret_window) {
  ++g_key_reentry;
  WimpEvent e;
  e.word[0] = wimp::kKeyPressed;
  wimp_get_caret_position(e.data()).ignore();  // the key goes where the caret is
  // A window word below 1 means that no window has the caret. Icon -1 then says that the key
  // belongs to the window and to none of its icons.
  if (e.word[1] < 1 && no_caret_window) {
    e.word[1] = int32_t(no_caret_window);
    e.word[2] = -1;
  }
  // The key is the last of the seven data words, after the caret's block, which makes up the 28
  // bytes kept for a queued key.
  e.word[7] = key;
  const int result = wimp_dispatch_event(&e, claimed);
  if (key == 27) escape_disarm();
  --g_key_reentry;
  return result;
}

int wimp_process_key(int32_t key) {
  // A key that arrives while another is being posted is dropped, not queued.
  if (g_key_reentry == 0) wimp_post_key(key);
  return 0;
}

bool wimp_key_posting() { return g_key_reentry != 0; }

Err wimp_wait_while_set(volatile int* flag) {
  while (*flag) {
    WimpEvent e;
    QB_TRY(wind_poll(1, &e));
  }
  return Err();
}

void wimp_on_outermost_leave(OutermostLeaveHook hook) { g_leave_hooks.push_back(hook); }
void set_app_idle_hook(IdleHook hook) { g_idle_hook = hook; }
bool set_app_idle_hook_installed() { return g_idle_hook != nullptr; }

// The leave hooks, the idle hook and the next my_ref are kept.
void wimp_queue_reset() {
  while (QueueNode* n = g_head) {
    g_head = n->next;
    std::free(n);
  }
  g_tail = nullptr;
  g_depth = 0;
  g_key_reentry = 0;
}

/*
 * Keeps two linked lists, event handlers and timed idle procedures, and routes polled events to
 * them. wind_poll loops over wind_poll_once, which chooses how long the poll may wait;
 * wind_process_event then finds a target window and hands on to wind_call_handlers. A null event
 * instead runs the idle procedures that are due and is then offered round the handlers, starting
 * after the last one that claimed. Callbacks may change both lists, so the loops that call them
 * hold a Walk, and records removed meanwhile are freed when the last Walk ends. The lists have no
 * lock; only the nudge flag is atomic.
 */
#include "desktop/core/handlers.h"

#include <atomic>
#include <cstdlib>
#include <vector>

#include "desktop/core/coords.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/window.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/window_system.h"

namespace {

std::atomic<bool> g_idle_nudged{false};

// The shortest time between two null events while they are claimed.
constexpr uint32_t kNullPaceMs = 10;

// Records removed during a walk are unlinked at once but freed only when no
// walk is running, so that a walk can always step on from the record it is
// at; removed records are marked dead and passed over.
struct HandlerRecord {
  HandlerRecord* next;
  WindowHandle window;
  WindHandler handler;
  void* handle;
  // Borrowed, not copied: the caller's list must stay valid as long as the record.
  const int32_t* reasons;
  const int32_t* actions;
  bool dead;
};

struct IdleRecord {
  IdleRecord* next;
  IdleProc proc;
  void* handle;
  uint32_t due;
  bool dead;
};

HandlerRecord* g_handlers = nullptr;  // newest first
IdleRecord* g_idles = nullptr;        // newest first
HandlerRecord* g_resume = nullptr;    // where the next null event is first offered
std::vector<HandlerRecord*> g_dead_handlers;
std::vector<IdleRecord*> g_dead_idles;
// Walks in progress, nested ones included; free_dead frees nothing until this is 0.
int g_walks = 0;
// A bare count of claims: null events go to handlers by their reason lists, not to whoever
// claimed.
int g_claims = 0;
bool g_redraw_latch = false;
WindowHandle g_menu_owner = 0, g_drag_owner = 0, g_transfer_owner = 0;
PointerReader g_pointer_reader = nullptr;
bool g_atexit_registered = false;

void free_dead() {
  if (g_walks != 0) return;
  for (HandlerRecord* r : g_dead_handlers) std::free(r);
  for (IdleRecord* r : g_dead_idles) std::free(r);
  g_dead_handlers.clear();
  g_dead_idles.clear();
}

// Counts a walk over the lists while it runs.
struct Walk {
  Walk() { ++g_walks; }
  ~Walk() {
    --g_walks;
    free_dead();
  }
};

// A zero window and a null procedure or handle are wildcards, so three zeros match every record.
bool matches(const HandlerRecord* r, WindowHandle window, WindHandler handler, void* handle) {
  return (window == 0 || r->window == window) && (handler == nullptr || r->handler == handler) &&
         (handle == nullptr || r->handle == handle);
}

bool reason_listed(const int32_t* list, int32_t reason) {
  for (; *list >= 0; ++list)
    if (*list == reason) return true;
  return false;
}

// Takes the record out of the list but leaves its own next pointer as it was, because a walk
// standing on it still steps on through it.
void unlink_handler(HandlerRecord* r) {
  for (HandlerRecord** link = &g_handlers; *link; link = &(*link)->next) {
    if (*link == r) {
      *link = r->next;
      break;
    }
  }
  if (g_resume == r) g_resume = r->next;
  r->dead = true;
  try {
    g_dead_handlers.push_back(r);
  } catch (...) {
    // Without memory to remember it, the record stays allocated: a leak,
    // never a dangling record.
  }
}

bool idle_exists() {
  for (IdleRecord* r = g_idles; r; r = r->next)
    if (!r->dead) return true;
  return false;
}

Err default_pointer(int32_t* x, int32_t* y) {
  int32_t px, py;
  window_system_pointer(&px, &py);
  screen_point_to_os(px, py, x, y);
  return Err();
}

void register_exit() {
  if (g_atexit_registered) return;
  g_atexit_registered = true;
  std::atexit(wind_free_all);
}

// Offers a null event in turn to the handlers that take null events.
Err offer_null_event(WimpEvent* event, int* claimed) {
  Walk walk;
  HandlerRecord* start = g_resume;
  while (start && start->dead) start = start->next;
  if (start == nullptr) start = g_handlers;
  auto offer = [&](HandlerRecord* r, bool* done) -> Err {
    if (r->dead || (r->reasons && !reason_listed(r->reasons, 0))) return Err();
    *claimed = 0;
    QB_TRY(r->handler(event, r->handle, claimed));
    if (*claimed) {
      // The claimer's successor gets the first offer next time: with handlers A, B, C and B
      // claiming, the next null event starts at C, then goes to A and B.
      g_resume = r->next;
      *done = true;
    }
    return Err();
  };
  bool done = false;
  for (HandlerRecord* r = start; r && !done; r = r->next) QB_TRY(offer(r, &done));
  for (HandlerRecord* r = g_handlers; r && r != start && !done; r = r->next) QB_TRY(offer(r, &done));
  return Err();
}

Err run_idle_procedures() {
  Walk walk;
  const uint32_t now = clock_tick_ms();
  for (IdleRecord* r = g_idles; r; r = r->next) {
    // The signed difference survives a wrap of the tick count: due 0xFFFFFFFB and now 5 give 10,
    // so it runs; due 15 and now 5 give -10, so it waits.
    if (r->dead || static_cast<int32_t>(now - r->due) < 0) continue;
    // The procedure may release itself here; the write to r->due still lands in allocated memory
    // because the Walk holds back the freeing.
    QB_TRY(r->proc(r->handle, &r->due));
  }
  return Err();
}

// Picks the window a message concerns, 0 meaning every handler. For an acknowledgement the roles
// swap: a DataSave that comes back goes to the transfer owner and a DataSaveAck to the window in
// word 6, the reverse of their arrival as ordinary messages.
WindowHandle message_target(const WimpEvent* e, Err* error) {
  const int32_t reason = e->word[0];
  const int32_t action = e->word[5];
  if (reason == wimp::kUserMessageAcknowledge) {
    if (action == wimp::kActionDataSave || action == wimp::kActionDataLoad) return g_transfer_owner;
    if (action == wimp::kActionDataSaveAck || action == wimp::kActionDataLoadAck) return e->word[6];
    return 0;
  }
  switch (action) {
    case wimp::kActionDataSave:
    case wimp::kActionDataLoad: {
      auto* w = const_cast<WimpEvent*>(e)->word;
      const int32_t x = w[8], y = w[9];
      // A position of exactly 0,0 or beyond 32000 either way counts as not given, while 0,500 is
      // kept. The pointer position is written into the event itself, so the handlers see it.
      if ((x == 0 && y == 0) || x < -32000 || x > 32000 || y < -32000 || y > 32000) {
        *error = (g_pointer_reader ? g_pointer_reader : default_pointer)(&w[8], &w[9]);
      }
      return w[6];
    }
    case wimp::kActionDataSaveAck:
    case wimp::kActionDataLoadAck:
      return g_transfer_owner;
    case wimp::kActionHelpRequest:
      return e->word[9];
    case wimp::kActionWindowInfo:
      return e->word[6];
    default:
      return 0;
  }
}

}  // namespace

Err wind_register_event_handler(WindowHandle window, const int32_t* reasons, const int32_t* actions,
                                WindHandler handler, void* handle) {
  register_exit();
  Err removed = wind_deregister_event_handler(window, handler, handle);
  removed.ignore();  // the old record's farewell is not this registration's concern
  auto* r = static_cast<HandlerRecord*>(std::malloc(sizeof(HandlerRecord)));
  if (r == nullptr) return err_make(1, "flex2");
  *r = {g_handlers, window, handler, handle, reasons, actions, false};
  g_handlers = r;
  return Err();
}

Err wind_deregister_event_handler(WindowHandle window, WindHandler handler, void* handle) {
  Err last;
  Walk walk;
  HandlerRecord* r = g_handlers;
  while (r) {
    HandlerRecord* next = r->next;
    if (!r->dead && matches(r, window, handler, handle)) {
      // Unlinked before the farewell, so a handler that deregisters itself again in reply finds no
      // record and is not called twice.
      unlink_handler(r);
      WimpEvent farewell;
      farewell.word[0] = wimp::kRemoved;
      farewell.word[1] = window;
      int claimed = 0;
      if (Err e = r->handler(&farewell, r->handle, &claimed)) last = e;
    }
    r = next;
  }
  return last;
}

Err wind_delete_window(WindowHandle window) {
  // Window 0 would act as a wildcard and remove every handler, so it is kept out.
  Err handlers = window ? wind_deregister_event_handler(window, nullptr, nullptr) : Err();
  Err deleted = wimp_delete_window(window);
  return deleted ? deleted : handlers;
}

void wind_claim_null_events() { ++g_claims; }
void wind_release_null_events() {
  if (g_claims > 0) --g_claims;
}
int wind_null_claims() { return g_claims; }

Err wind_idle_claim(IdleProc proc, void* handle, uint32_t due) {
  register_exit();
  for (IdleRecord* r = g_idles; r; r = r->next) {
    if (!r->dead && r->proc == proc && r->handle == handle) {
      r->due = due;
      return Err();
    }
  }
  auto* r = static_cast<IdleRecord*>(std::malloc(sizeof(IdleRecord)));
  if (r == nullptr) return err_make(1, "flex2");
  *r = {g_idles, proc, handle, due, false};
  g_idles = r;
  return Err();
}

Err wind_idle_release(IdleProc proc, void* handle) {
  for (IdleRecord** link = &g_idles; *link; link = &(*link)->next) {
    IdleRecord* r = *link;
    if (r->dead || r->proc != proc || r->handle != handle) continue;
    *link = r->next;
    // A walk may be standing on this record, so it is marked and queued; when no walk runs,
    // free_dead below frees it straight away.
    r->dead = true;
    try {
      g_dead_idles.push_back(r);
    } catch (...) {
    }
    free_dead();
    return Err();
  }
  return err_make(1, "IdleRel", reinterpret_cast<void*>(proc), handle);
}

bool wind_null_events_wanted() { return g_claims > 0 || idle_exists(); }

bool wind_idle_next_due(uint32_t* due) {
  bool found = false;
  for (IdleRecord* r = g_idles; r; r = r->next) {
    if (r->dead) continue;
    if (!found || static_cast<int32_t>(r->due - *due) < 0) *due = r->due;
    found = true;
  }
  return found;
}

void wind_idle_nudge() {
  // Flag first, wake second: a poll woken before the flag was set could go back to waiting without
  // noticing it.
  g_idle_nudged.store(true);
  event_pump_wake();
}

Err wind_poll_once(uint32_t flags, WimpEvent* event, int* claimed) {
  int quit;
  // The flag is taken and cleared in one step, so a nudge that arrives just after stays set for
  // the next poll.
  if (g_idle_nudged.exchange(false)) {
    const uint32_t now = clock_tick_ms();
    for (IdleRecord* r = g_idles; r; r = r->next) r->due = now;
  }
  const bool idles = idle_exists();
  if (idles && g_claims == 0) {
    uint32_t earliest = 0;
    wind_idle_next_due(&earliest);
    // Bit 0 keeps null events out of the poll; it is cleared here because the idle procedures run
    // on them, and the wait ends at the earliest due time.
    quit = wimp_poll_idle(flags & ~1u, event, earliest);
  } else if (g_claims > 0) {
    // Null events were claimed (the pointer tracked over a window, a drag):
    // they come at most every few milliseconds, input in between at once,
    // so that a pointer resting over a window does not keep a core busy.
    quit = wimp_poll_idle(flags & ~1u, event, clock_tick_ms() + kNullPaceMs);
  } else {
    // No idle procedure and no claim (claims never go below none): null
    // events are not asked for.
    quit = wimp_poll(flags | 1u, event);
  }
  if (quit) return Err::status(quit);
  return wind_process_event(event, claimed);
}

Err wind_poll(uint32_t flags, WimpEvent* event) {
  WimpEvent local;
  WimpEvent* block = event ? event : &local;
  for (;;) {
    int claimed = 0;
    QB_TRY(wind_poll_once(flags, block, &claimed));
    // To the caller bit 0 means a single round; wind_poll_once sets or clears it itself for the
    // actual poll.
    if (flags & 1u) return Err();
    if (event && !claimed) return Err();
  }
}

Err wind_process_event(WimpEvent* event, int* claimed) {
  *claimed = 0;
  const int32_t reason = event->word[0];
  if (reason == wimp::kNull) {
    if (g_redraw_latch) {
      // This null event only pays back the claim taken by a failed redraw; idle procedures and
      // handlers wait for the next one.
      g_redraw_latch = false;
      wind_release_null_events();
      return Err();
    }
    QB_TRY(run_idle_procedures());
    if (g_claims == 0) return Err();
    return offer_null_event(event, claimed);
  }
  WindowHandle target = 0;
  switch (reason) {
    case wimp::kRedrawWindow:
    case wimp::kOpenWindow:
    case wimp::kCloseWindow:
    case wimp::kPointerLeaving:
    case wimp::kPointerEntering:
    case wimp::kKeyPressed:
    case wimp::kScrollRequest:
    case wimp::kLoseCaret:
    case wimp::kGainCaret:
      target = event->word[1];
      break;
    case wimp::kMouseClick:
      target = event->word[4];
      break;
    case wimp::kUserDragBox:
      // The target is the owner recorded beforehand; with none set, 0 offers the event to every
      // handler.
      target = g_drag_owner;
      break;
    case wimp::kMenuSelection:
      target = g_menu_owner;
      break;
    case wimp::kUserMessage:
    case wimp::kUserMessageRecorded:
    case wimp::kUserMessageAcknowledge: {
      Err pointer;
      target = message_target(event, &pointer);
      QB_TRY(pointer);
      break;
    }
    default:
      break;
  }
  return wind_call_handlers(target, event, claimed);
}

Err wind_call_handlers(WindowHandle target, WimpEvent* event, int* claimed) {
  *claimed = 0;
  Err result;
  {
    Walk walk;
    for (HandlerRecord* r = g_handlers; r; r = r->next) {
      if (r->dead || (target != 0 && r->window != 0 && r->window != target)) continue;
      result = r->handler(event, r->handle, claimed);
      if (result || *claimed) break;
    }
  }
  if (result && event->word[0] == wimp::kRedrawWindow) {
    // A failing redraw reports once, not once per rectangle: the next null
    // event gives the claim back.
    if (g_redraw_latch) return Err();
    // The claim makes the poll ask for null events, the next of which clears the latch; until then
    // further redraw failures return no error.
    g_redraw_latch = true;
    wind_claim_null_events();
  }
  return result;
}

void wind_set_menu_owner(WindowHandle window) { g_menu_owner = window; }
void wind_set_drag_owner(WindowHandle window) { g_drag_owner = window; }
void wind_set_transfer_owner(WindowHandle window) { g_transfer_owner = window; }
WindowHandle wind_transfer_owner() { return g_transfer_owner; }
void set_pointer_reader(PointerReader reader) { g_pointer_reader = reader; }
bool set_pointer_reader_installed() { return g_pointer_reader != nullptr; }

void wind_free_all() {
  // Records are only queued below and are freed once the last Walk ends; handlers get no farewell
  // here.
  Walk walk;
  while (HandlerRecord* r = g_handlers) unlink_handler(r);
  while (IdleRecord* r = g_idles) {
    g_idles = r->next;
    r->dead = true;
    g_dead_idles.push_back(r);
  }
  g_resume = nullptr;
  g_claims = 0;
  g_redraw_latch = false;
  g_menu_owner = g_drag_owner = g_transfer_owner = 0;
}

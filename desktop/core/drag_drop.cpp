/*
 * Runs both ends of a drag between windows: the source that sends Draggings and the receiver that
 * answers them. On the source side drag_start fills g, and drag_event_handler then turns events
 * into Draggings, claims and bounces until drag_finish saves the data. On the receiving side
 * drag_receive clears the claim in r, lets drag_autoscroll and the window's handlers fill it in,
 * and sends the answer. Auto-scroll also reads the source's fixed target. Null events are claimed
 * when a drag becomes active and released when it ends, so the two calls must stay paired.
 */
#include "desktop/core/drag_drop.h"

#include <algorithm>
#include <cstring>

#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/pointer.h"
#include "desktop/core/pointer_shapes.h"
#include "desktop/core/transfer_messages.h"
#include "desktop/core/upper_hooks.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "platform/clock.h"
#include "platform/screen.h"

namespace {

using namespace drag;

// Byte offsets of the type lists in a Dragging and a DragClaim; a message's size is its offset
// plus four bytes a word, the -1 included.
constexpr size_t kDraggingTypes = 56, kClaimTypes = 24;
// How far beyond the screen the pointer may take a drag, how far beyond a
// window's edge auto-scroll still acts, and its steps.
constexpr int32_t kBeyondScreen = 240, kScrollReach = 1280, kFirstStep = 16, kStepGrowth = 8, kLargestStep = 240;
constexpr uint32_t kStepInterval = 66;  // ms: a step comes after more than this
// Pointer shapes that show the direction of auto-scroll.
constexpr int32_t kShapeLeft = 20, kShapeRight = 21, kShapeDown = 22, kShapeUp = 23;

// The drag out of this program (one at a time, as the pointer is one).
struct DragState {
  bool active = false;
  uint32_t flags = 0;
  // One place more than kMaxTypes, for the -1 that ends a full list.
  int32_t types[kMaxTypes + 1] = {-1};
  int32_t chosen_type = -1;
  WindowHandle start_window = 0;
  int32_t offsets[4] = {};
  int32_t message_box[4] = {};
  WindowHandle fixed_target = 0;
  int32_t claimant_task = 0, claimant_ref = 0;
  uint32_t claim_flags = 0;
  // The last Dragging sent.
  int32_t my_ref = 0;
  WindowHandle window = 0;
  int32_t icon = -1, x = 0, y = 0;
  bool done = false, aborted = false;
  int32_t box_type = kBoxShown;
};
DragState g;

// The receiving side: the claim being built for the Dragging at hand, and
// the window scrolling by itself.
struct ReceiverState {
  bool receiving = false;
  bool claim_wanted = false;
  uint32_t claim_flags = 0;
  int32_t claim_types[kMaxTypes + 1] = {-1};
  WindowHandle scroll_window = 0;
  int32_t visible[4] = {};
  uint32_t start = 0, last_step = 0;
  int32_t step = kFirstStep;
};
ReceiverState r;

int list_length(const int32_t* list) {
  int n = 0;
  while (list[n] != -1) ++n;
  return n;
}

// Copies a -1-ended list of at most kMaxTypes types; "ErBuffOv" for a longer one.
Err copy_types(int32_t* to, const int32_t* from) {
  // Reading stops at the 49th word: a list of 48 types has its -1 there and passes, a longer one
  // counts to 49 and is refused before anything is written.
  int n = 0;
  while (n <= kMaxTypes && from[n] != -1) ++n;
  if (n > kMaxTypes) return err_make(484, "ErBuffOv:Buffer overflow");
  std::copy(from, from + n, to);
  to[n] = -1;
  return Err();
}

// The claimant's order decides: with {1, 2} offered and {2, 1} accepted the result is 2. With no
// type in common, or an empty list, the source's first type is used.
int32_t choose_type(const int32_t* accepted) {
  for (const int32_t* t = accepted; *t != -1; ++t)
    if (wordlist_contains(g.types, *t)) return *t;
  return g.types[0];
}

// Runs the drag box for the pointer at (x, y): within the screen widened
// on every side, for type 5 the box and those bounds moved by the offsets.
Err set_box(int32_t type, int32_t x, int32_t y, WindowHandle window) {
  int32_t block[10] = {window_lookup(window) ? window : 0, type, x, y, x, y, -kBeyondScreen, -kBeyondScreen,
                       screen_width_os() + kBeyondScreen, screen_height_os() + kBeyondScreen};
  if (type == kBoxShown)
    for (int i = 0; i < 4; ++i) {
      // Box and bounds move together, so it is the pointer that is held to the widened screen: a
      // left offset of -100 makes the left bound -340, which the box reaches with the pointer at
      // -240.
      block[2 + i] += g.offsets[i];
      block[6 + i] += g.offsets[i];
    }
  g.box_type = type;
  return wimp_drag_box(block);
}

Err send_dragging() {
  int32_t p[5];
  QB_TRY(wimp_get_pointer_info(p));
  const WindowHandle window = g.fixed_target ? g.fixed_target : p[3];
  WimpEvent m;
  // Counts the -1 too: two types make three words and a message of 56 + 12 = 68 bytes.
  const int n = list_length(g.types) + 1;
  xfer::set(&m, 0, static_cast<int32_t>(kDraggingTypes) + 4 * n);
  xfer::set(&m, 12, g.claimant_ref);
  xfer::set(&m, 16, kDragging);
  xfer::set(&m, 20, window);
  xfer::set(&m, 24, p[4]);
  xfer::set(&m, 28, p[0]);
  xfer::set(&m, 32, p[1]);
  xfer::set(&m, 36, static_cast<int32_t>(g.flags | (g.aborted ? kAborted : 0)));
  for (int i = 0; i < 4; ++i) xfer::set(&m, 40 + 4 * static_cast<size_t>(i), g.message_box[i]);
  for (int i = 0; i < n; ++i) xfer::set(&m, kDraggingTypes + 4 * static_cast<size_t>(i), g.types[i]);
  // A recorded message comes back when nobody answers it, which is how a vanished claimant is
  // noticed. Without a claimant only the final Dragging is recorded, since until the drop a window
  // may ignore the drag.
  if (g.claimant_task)
    QB_TRY(wimp_send_message(wimp::kUserMessageRecorded, m.data(), g.claimant_task, 0));
  else
    QB_TRY(wimp_send_message(g.done ? wimp::kUserMessageRecorded : wimp::kUserMessage, m.data(), window, p[4]));
  g.my_ref = xfer::my_ref_of(&m);
  g.window = window;
  g.icon = p[4];
  g.x = p[0];
  g.y = p[1];
  return Err();
}

Err drag_event_handler(WimpEvent* e, void* handle, int* claimed);

// The test of `active` makes a second call do nothing, so each claim on null events is released
// once.
void end_drag() {
  if (!g.active) return;
  g.active = false;
  wind_release_null_events();
}

// The drop: the hook removes the handler, the layout code may cancel, and
// the data is saved to where the last Dragging went.  The last error of
// the steps, as the layout code's finish passes it on.
Err drag_finish() {
  // A drop outside the start window turns the move flag over, 8 to 0 or 0 to 8; a claimant that
  // asks for a move then sets it in either case.
  if (g.window != g.start_window) g.flags ^= kMove;
  if (g.claim_flags & kClaimMove) g.flags |= kMove;
  Err last;
  const auto collect = [&last](Err e) {
    if (e.is_error()) last = e;
  };
  collect(upper().drag_hook(g.start_window, nullptr));
  int cancel = 0;
  collect(upper().drop_confirm(g.aborted ? 1 : 0, &cancel));
  if (!cancel && !g.aborted)
    collect(upper().entity_savetext(g.flags, g.chosen_type, 0, g.window, g.icon, g.x, g.y, g.claimant_ref));
  // drag_autoscroll reads this without asking whether a drag is active, so it must not outlive the
  // drag.
  g.fixed_target = 0;
  end_drag();
  return upper().drop_complete(last);
}

Err claim_received(WimpEvent* e) {
  size_t words = 0;
  QB_TRY(xfer::check_size(e, static_cast<int32_t>(kClaimTypes) + 4));
  QB_TRY(xfer::list_length(e, kClaimTypes, &words));
  const uint32_t flags = static_cast<uint32_t>(xfer::get(e, 20));
  // The last claim changed the pointer and this one does not, so it is put back; g.claim_flags
  // must still hold the old flags here.
  if ((g.claim_flags & kClaimPointer) && !(flags & kClaimPointer)) pointer_restore().ignore();
  const int32_t type = (flags & kClaimHideBox) ? kBoxHidden : kBoxShown;
  if (type != g.box_type && !g.done) {
    int32_t p[5];
    QB_TRY(wimp_get_pointer_info(p));
    QB_TRY(set_box(type, p[0], p[1], g.fixed_target ? g.fixed_target : g.start_window));
  }
  g.claimant_task = xfer::sender_of(e);
  g.claimant_ref = xfer::your_ref_of(e);
  g.claim_flags = flags;
  int32_t accepted[kMaxTypes + 1];
  // `words` counts the -1; types past the 48th are left out.
  const size_t n = std::min(words - 1, static_cast<size_t>(kMaxTypes));
  for (size_t i = 0; i < n; ++i) accepted[i] = xfer::get(e, kClaimTypes + 4 * i);
  accepted[n] = -1;
  g.chosen_type = choose_type(accepted);
  if (!g.done) return Err();
  if (flags & kClaimPointer) pointer_restore().ignore();
  Err dropped = drag_finish();
  if (dropped.is_error()) {
    // The drag has already ended, but the claimant's task and reference are still in g, so this
    // Dragging reaches it with the aborted flag set.
    g.aborted = true;
    send_dragging().ignore();  // the claimant hears that it is over
  }
  return dropped;
}

// Before the drop the box is shown again, in case the claimant had hidden it. When the final
// Dragging bounces and there is no claimant, the drop goes ahead without a claim.
Err bounced() {
  if (!g.done) {
    int32_t p[5];
    QB_TRY(wimp_get_pointer_info(p));
    QB_TRY(set_box(kBoxShown, p[0], p[1], g.start_window));
  }
  if (!g.claimant_task) return g.done ? drag_finish() : Err();
  // The claimant stopped answering: the window under the pointer instead.
  if (g.claim_flags & kClaimPointer) pointer_restore().ignore();
  // With the claimant forgotten, the next Dragging goes to the window instead of the task. After
  // the drop it is recorded too, so it ends in a claim or in a second bounce that finishes the
  // drag.
  g.claimant_task = g.claimant_ref = 0;
  g.claim_flags = 0;
  g.chosen_type = g.types[0];
  return send_dragging();
}

// Neither the drop nor Escape finishes the drag here: each sends a last Dragging, and the claim or
// bounce that follows does.
Err drag_event_handler(WimpEvent* e, void*, int* claimed) {
  if (!g.active) return Err();
  switch (e->word[0]) {
    case wimp::kRemoved:
      // The window the drag began in went before the drop: the drag ends
      // with it, and idle time is no longer taken for Draggings.
      if (!g.done) {
        pointer_set_default().ignore();
        g.fixed_target = 0;
        end_drag();
      }
      return Err();
    case wimp::kNull:
      *claimed = 1;
      return send_dragging();
    case wimp::kUserDragBox:
      *claimed = 1;
      pointer_set_default().ignore();
      g.done = true;
      return send_dragging();
    case wimp::kKeyPressed: {
      int aborted = 0;
      QB_TRY(drag_key_move(e, claimed, &aborted));
      if (!aborted) return Err();
      wimp_drag_box(nullptr).ignore();
      pointer_set_default().ignore();
      g.done = g.aborted = true;
      return send_dragging();
    }
    case wimp::kUserMessage:
    case wimp::kUserMessageRecorded:
      if (xfer::action_of(e) != kDragClaim) return Err();
      *claimed = 1;
      return claim_received(e);
    case wimp::kUserMessageAcknowledge:
      // Only the last Dragging counts; a bounce of an older one says nothing about the present
      // target.
      if (xfer::my_ref_of(e) != g.my_ref || xfer::action_of(e) != kDragging) return Err();
      *claimed = 1;
      return bounced();
    default:
      return Err();
  }
}

void stop_autoscroll() { r.scroll_window = 0; }

}  // namespace

Err drag_start(uint32_t flags, int32_t box_type, const int32_t pointer[5], const int32_t offsets[4],
               const int32_t message_box[4], const int32_t* types, int32_t pointer_shape,
               WindowHandle fixed_target) {
  if (g.active) end_drag();
  DragState s;
  QB_TRY(copy_types(s.types, types));
  if (s.types[0] == -1) return err_make(1, "XferTypes");
  s.flags = flags;
  s.chosen_type = s.types[0];
  s.start_window = pointer[3];
  std::copy(offsets, offsets + 4, s.offsets);
  std::copy(message_box, message_box + 4, s.message_box);
  s.fixed_target = fixed_target;
  s.window = pointer[3];
  s.icon = pointer[4];
  s.x = pointer[0];
  s.y = pointer[1];
  // set_box reads the offsets from g, so the state has to be in place before the box starts.
  g = s;
  QB_TRY(pointer_set(pointer_shape));
  QB_TRY(set_box(box_type == kBoxHidden ? kBoxHidden : kBoxShown, pointer[0], pointer[1], g.start_window));
  wind_set_drag_owner(g.start_window);
  QB_TRY(upper().drag_hook(g.start_window, drag_event_handler));
  // Set after the last step that can fail, so an early return leaves no active drag and no claim
  // on null events.
  g.active = true;
  wind_claim_null_events();  // each null event sends a Dragging
  return Err();
}

bool drag_active() { return g.active; }

Err drag_receive(WimpEvent* event, int* claimed) {
  *claimed = 0;
  if (r.receiving) return Err();  // the task-level handler that called this meets the message again
  size_t words = 0;
  QB_TRY(xfer::check_size(event, static_cast<int32_t>(kDraggingTypes) + 4));
  QB_TRY(xfer::list_length(event, kDraggingTypes, &words));
  // Cleared before auto-scroll runs, because that may itself ask for a claim.
  r.claim_wanted = false;
  r.claim_flags = 0;
  r.claim_types[0] = -1;
  WindowHandle window = xfer::get(event, 20);
  if (const WindowHandle instead = upper().drag_receiver_override()) window = instead;
  if (static_cast<uint32_t>(xfer::get(event, 36)) & kAborted) {
    stop_autoscroll();
  } else {
    // A scrolling window keeps receiving the drag even when the pointer has gone past its edge
    // onto another window.
    if (r.scroll_window) window = r.scroll_window;
    drag_autoscroll(window, xfer::get(event, 28), xfer::get(event, 32), kScrollMargin, kScrollPause).ignore();
  }
  if (window) {
    r.receiving = true;
    Err offered = wind_call_handlers(window, event, claimed);
    // Cleared before an error is passed on, or every later Dragging would be turned away at the
    // top.
    r.receiving = false;
    QB_TRY(offered);
  }
  if (!r.claim_wanted) return Err();
  WimpEvent m;
  const int n = list_length(r.claim_types) + 1;
  xfer::set(&m, 0, static_cast<int32_t>(kClaimTypes) + 4 * n);
  xfer::set(&m, 12, xfer::my_ref_of(event));
  xfer::set(&m, 16, kDragClaim);
  xfer::set(&m, 20, static_cast<int32_t>(r.claim_flags));
  for (int i = 0; i < n; ++i) xfer::set(&m, kClaimTypes + 4 * static_cast<size_t>(i), r.claim_types[i]);
  return wimp_send_message(wimp::kUserMessage, m.data(), xfer::sender_of(event), 0);
}

// Flags from several calls add up, while a later list replaces an earlier one. A list too long for
// copy_types becomes empty instead of leaving the earlier one in force.
void drag_set_flags(uint32_t flags, const int32_t* types) {
  r.claim_wanted = true;
  r.claim_flags |= flags;
  if (types && copy_types(r.claim_types, types)) r.claim_types[0] = -1;
}

int wordlist_contains(const int32_t* list, int32_t value) {
  for (; *list != -1; ++list)
    if (*list == value) return 1;
  return 0;
}

// A window is first armed and scrolls once `pause` ms have passed. A pointer away from the edges
// disarms it in the same call, so the pause counts from the first Dragging near an edge. With a
// fixed target the window stays armed and scrolls sideways only.
Err drag_autoscroll(WindowHandle window, int32_t x, int32_t y, int32_t margin, int32_t pause) {
  const uint32_t now = clock_tick_ms();
  if (!r.scroll_window && window) {
    WindowState s;
    if (wimp_get_window_state(window, &s)) return Err();
    // Only a window with both scroll bars that is not a pane scrolls itself.
    if ((s.flags & 0xD0000020u) != 0xD0000000u) return Err();
    r.scroll_window = window;
    std::copy(s.visible, s.visible + 4, r.visible);
    r.start = r.last_step = now;
    r.step = kFirstStep;
  }
  if (!r.scroll_window) return Err();
  const int32_t* box = r.visible;
  const bool outside = x < box[0] || x >= box[2] || y < box[1] || y >= box[3];
  if (outside) r.step = kFirstStep;
  const bool fixed = g.fixed_target != 0;
  // The unsigned difference stays right when the millisecond clock wraps round.
  const bool waited = static_cast<int32_t>(now - r.start) >= pause;
  if (!fixed && !waited && outside) {
    stop_autoscroll();  // the pointer only passed through
    return Err();
  }
  int32_t dx = 0, dy = 0;
  // The step or the distance beyond the edge, whichever is larger: 10 inside the left edge gives
  // min(-16, 10) = -16, 100 outside gives min(-16, -100) = -100. The right edge is tested second,
  // so it wins in a window narrower than the two margins together.
  if (const int32_t d = x - box[0]; d >= -kScrollReach && d < margin) dx = std::min(-r.step, d);
  if (const int32_t d = x - box[2]; d >= -margin && d < kScrollReach) dx = std::max(r.step, d);
  if (!fixed) {
    if (const int32_t d = y - box[1]; d >= -kScrollReach && d < margin) dy = std::min(-r.step, d);
    if (const int32_t d = y - box[3]; d >= -margin && d < kScrollReach) dy = std::max(r.step, d);
  }
  if (dx || dy) {
    if (waited && now - r.last_step > kStepInterval) {
      WindowState s;
      if (wimp_get_window_state(r.scroll_window, &s)) {
        stop_autoscroll();
        return Err();
      }
      WindowOpen open{s.handle, {s.visible[0], s.visible[1], s.visible[2], s.visible[3]},
                      s.scroll_x + dx, s.scroll_y + dy, s.behind};
      QB_TRY(wimp_send_message(wimp::kOpenWindow, reinterpret_cast<int32_t*>(&open), r.scroll_window, 0));
      r.step = std::min(r.step + kStepGrowth, kLargestStep);
      r.last_step = now;
    }
    if (!fixed) {
      int32_t shape = dx < 0 ? kShapeLeft : kShapeRight;
      if (dy) shape = dy < 0 ? kShapeDown : kShapeUp;
      pointer_set(shape).ignore();
      r.claim_flags |= kClaimPointer;
    }
  }
  // Scrolling ends away from the edges or too far beyond them. Otherwise a claim goes out even if
  // no handler asked for one.
  if (!dx && !dy && !fixed)
    stop_autoscroll();
  else
    r.claim_wanted = true;
  return Err();
}

Err drag_key_move(const WimpEvent* event, int* claimed, int* aborted) {
  *claimed = *aborted = 0;
  if (event->word[0] != wimp::kKeyPressed) return Err();
  const int32_t key = event->word[7];
  if (key == 27) {
    *claimed = *aborted = 1;
    return Err();
  }
  int32_t step = 0;
  if (key >= 396 && key <= 399) step = 1;
  if (key >= 412 && key <= 415) step = 4;
  if (key >= 428 && key <= 431) step = 16;
  if (step == 0) return Err();
  int32_t dx = 0, dy = 0;
  // The low two bits give the direction in all three key groups: 414 is in the second, so step is
  // 4, and 414 & 3 = 2 moves down four pixels.
  switch (key & 3) {
    case 0: dx = -step * kPixelSizeX; break;
    case 1: dx = step * kPixelSizeX; break;
    case 2: dy = -step * kPixelSizeY; break;
    default: dy = step * kPixelSizeY; break;
  }
  int32_t p[5];
  QB_TRY(wimp_get_pointer_info(p));
  pointer_move_to(p[0] + dx, p[1] + dy);
  *claimed = 1;
  return Err();
}

WindowHandle drag_autoscroll_window() { return r.scroll_window; }

void drag_autoscroll_stop() { stop_autoscroll(); }

bool drag_receiving() { return r.receiving; }

void drag_reset() {
  // Must come before the state is wiped: with `active` already false the claim on null events
  // would not be released.
  end_drag();
  g = DragState{};
  r = ReceiverState{};
}

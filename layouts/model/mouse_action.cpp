/*
 * Keeps reference-counted script texts and runs them for mouse events. A click goes through
 * dispatch, which filters its buttons and builds the event, to the run, which compiles the text if
 * no code is held and hands the sections to the interpreter. Setting a text drops the code, so the
 * next run compiles again. One program-wide set of hooks supplies the context words and the work
 * around a run.
 */
#include "layouts/model/mouse_action.h"

#include <cstring>
#include <new>
#include <string>

#include "language/vm/interpreter.h"
#include "language/compiler/script_compile.h"
#include "language/vm/vm_entries.h"
#include "layouts/model/layout_object.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

// The pending error travels through script_free, and the null left in code makes the next run
// compile.
Err free_code(MouseAction* action, Err pending) {
  if (!action->code) return pending;
  pending = script_free(action->code, std::move(pending));
  delete action->code;
  action->code = nullptr;
  return pending;
}

// The pointer belongs to the action's text and holds only until that text is changed or freed.
const char* text_of(const MouseAction* a) { return a && !a->text.empty() ? a->text.bytes() : ""; }

}  // namespace

MouseActionCalls& mouse_action_calls() {
  static MouseActionCalls calls;
  return calls;
}

Err action_new(MouseAction** action_out, const MouseAction* source) {
  *action_out = nullptr;
  auto* action = new (std::nothrow) MouseAction;
  if (!action) return err_make(1, "flex2");
  if (source && !source->text.empty()) {
    if (Err e = flex_set_string(&action->text, source->text.bytes())) {
      delete action;
      return e;
    }
  }
  *action_out = action;
  return Err();
}

Err action_release(MouseAction** action, Err pending) {
  // Other holders keep the action: with refs at 2 this only lowers it to 1 and empties the
  // caller's variable.
  MouseAction* a = *action;
  *action = nullptr;
  if (a && --a->refs <= 0) {
    pending = free_code(a, std::move(pending));
    flex_free(&a->text).ignore();
    delete a;
  }
  return pending;
}

bool action_equal(const MouseAction* a, const MouseAction* b) {
  return a && b && std::strcmp(text_of(a), text_of(b)) == 0;
}

Err action_get_set(MouseAction** action, const char** text, int mode) {
  if (mode == 2 || mode == 3) {
    *text = text_of(*action);
    return Err();
  }
  if (mode != 0 && mode != 1) return Err();
  // Built in a separate string because *text may be the pointer that mode 2 gave out, into the
  // very text being replaced. Appending "cd" to "ab" gives "abcd"; a null *text counts as empty.
  const std::string result = (mode == 1 ? std::string(text_of(*action)) : std::string()) + (*text ? *text : "");
  if (result.empty()) return action_release(action, Err());
  const bool made = !*action;
  if (made) QB_TRY(action_new(action, nullptr));
  if (Err e = flex_set_string(&(*action)->text, result.c_str())) {
    // A new action goes again; an existing one keeps its text.
    return made ? action_release(action, e) : e;
  }
  // Freed only once the new text is in, so a failed set leaves the old text and its code together.
  return free_code(*action, Err());
}

const char* action_event_name(int bit) {
  static const char names[7][17] = {"DoubleClickRight", "ClickMenu", "DoubleClickLeft", "DragRight",
                                    "DragLeft",         "ClickRight", "ClickLeft"};
  // The argument is a bit position, not a mask; the range test comes first to keep the shift
  // defined.
  if (bit < 0 || bit > 10 || !((1u << bit) & kEventBits)) return "";
  // Above 2 only even positions are left: 4, 6, 8 and 10 give indexes 3, 4, 5 and 6.
  return bit <= 2 ? names[bit] : names[bit / 2 + 1];
}

void action_event_init(MouseEvent* event, void* window_context, void* record_context) {
  *event = MouseEvent();
  event->context[0] = window_context;
  event->context[1] = record_context;
}

Err action_compile(MouseAction* action, const MouseEvent& event) {
  QB_TRY(free_code(action, Err()));
  auto* script = new (std::nothrow) Script;
  if (!script) return err_make(1, "flex2");
  ScriptSource source;
  source.text = text_of(action);
  source.name = "";
  if (event.window) {
    WindowRecord* head = event.window->head ? event.window->head : event.window;
    source.database = head->database;
    source.table = head->fields;
  }
  source.key = action;
  if (Err e = script_compile(script, source)) {
    delete script;
    return e;
  }
  // Attached only after a successful compile; after a failure code stays null and a later run
  // tries again.
  action->code = script;
  return Err();
}

Err action_run(MouseAction* action, MouseEvent* event, RecordBuffer* record, int* claimed) {
  if (!action || !(event->bits & action->event_mask)) return Err();
  if (mouse_action_calls().store_pending_edit) QB_TRY(mouse_action_calls().store_pending_edit());
  if (!action->code) QB_TRY(action_compile(action, *event));
  // The run holds a reference of its own.
  ++action->refs;
  ScriptContext context;
  context.events = event->bits;
  context.window = static_cast<DocumentWindow*>(event->context[0]);
  if (event->window) {
    WindowRecord* head = event->window->head ? event->window->head : event->window;
    context.database = head->database;
  }
  int handled = 0;
  Err e = vm_run_event(action->code ? action->code->sections : nullptr, &context, record, &handled);
  MouseAction* held = action;
  // This may free the action, so nothing below touches it.
  e = action_release(&held, std::move(e));
  // Set even when the run returned an error, and never cleared here, so the caller must start it
  // at 0.
  if (handled) *claimed = 1;
  if (!e && handled && mouse_action_calls().after_run) e = mouse_action_calls().after_run(event->context[0]);
  return e;
}

Err action_dispatch(MouseAction* action, WindowRecord* window, RecordBuffer* record, LayoutObject* object,
                    WindowRecord* object_window, int32_t x, int32_t y, const int32_t* pointer, int* claimed) {
  const uint32_t buttons = pointer ? uint32_t(pointer[2]) : 0;
  // 1024 passes; 1032 leaves 8 over after masking and is ignored, as is a click without a pointer
  // block.
  if (buttons == 0 || (buttons & ~kEventBits)) return Err();
  MouseEvent event;
  action_event_init(&event, mouse_action_calls().context[0], mouse_action_calls().context[1]);
  event.bits = buttons;
  event.object = object;
  event.window = object_window ? object_window : window;
  event.x = event.x2 = x;
  event.y = event.y2 = y;
  return action_run(action, &event, record, claimed);
}

}  // namespace qb::layouts

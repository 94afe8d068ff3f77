/*
 * Decides which frames offer a value choice and runs the menu that shows one. value_choice_open
 * sends an object either to the look-up list or to value_menu_open, which builds the menu,
 * registers a handler and shows it. The handler passes a selection to value_menu_choose, which
 * writes the item into the frame and then closes the menu or rebuilds it. The state between these
 * calls lies in one shared ValueMenu, which forget tears down and resets.
 */
#include "recordviews/values/value_menu.h"

#include <vector>

#include "dbwindows/views/document_window.h"
#include "desktop/core/dynamic_menu.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "fields/field_desc.h"
#include "host/text/messages.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "layouts/model/object_menu_button.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/values/lookup_list.h"
#include "recordviews/values/value_choices.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

constexpr int32_t kAdjustHeld = 1;
constexpr uint32_t kWinNoChoices = 0x400, kWinEveryFrameEditable = 0x1;
constexpr uint32_t kObjAlwaysEditable = 0x800000;

// The menu is owned here and deleted by forget, or by build when a new one takes its place. The
// window and object are only borrowed and may be gone by the time an item is chosen, so shows must
// confirm them first.
struct ValueMenu {
  DynamicMenu* menu = nullptr;
  uint32_t opened = 0;               // wimp_menus_opened() when it opened
  DocumentWindow* window = nullptr;
  LayoutObject* object = nullptr;
  int32_t x = 0, y = 0;
  std::vector<std::string> items;
  // True while value_menu_event is registered, so that forget deregisters it just once, and not at
  // all when opening failed before the registration.
  bool handler = false;
};

ValueMenu& vm() {
  static ValueMenu menu;  // one value menu at a time in the program
  return menu;
}

Err value_menu_event(WimpEvent* event, void*, int* claimed);
bool shows(const DocumentWindow* w, const LayoutObject* object);

// The menu built afresh from the list, ticking what the frame's text holds.
Err build(ValueMenu& m) {
  const std::string list = frame_value_list(m.object);
  m.items = value_list_items(list);
  // Worked out from the same list text as m.items, so ticks[i] belongs to m.items[i].
  const std::vector<bool> ticks = value_menu_ticks(list, m.object->frame ? m.object->frame->text : "");
  DynamicMenu* menu = nullptr;
  QB_TRY(menu_new(&menu));
  for (int pass = 0; pass < 2; ++pass) {
    Err e = menu_begin(menu, msgs_lookup("Values"), pass);
    for (size_t i = 0; !e && i < m.items.size(); ++i)
      e = menu_add_item(menu, m.items[i].c_str(), ticks[i] ? menublock::kTicked : 0, 0, pass);
    if (e) return menu_delete(menu, e);
  }
  // The old menu is let go only when the new one is complete; an error before this point leaves
  // m.menu as it was.
  DynamicMenu* old = m.menu;
  m.menu = menu;
  return old ? menu_delete(old, Err()) : Err();
}

Err show(ValueMenu& m) {
  QB_TRY(wimp_create_menu(menu_block_word(m.menu), m.x, m.y));
  // Read after the menu is created, so that the count takes in this opening. Read before, it would
  // make value_menu_event take this menu for another one's.
  m.opened = wimp_menus_opened();
  return Err();
}

// Forgets the menu; closes it too when it is the one open.
Err forget(ValueMenu& m, bool close_open) {
  Err e;
  if (m.handler) {
    m.handler = false;
    e = wind_deregister_event_handler(0, value_menu_event, nullptr);
  }
  if (m.menu) {
    // The screen is cleared only when the current menu is this one, so a menu opened elsewhere
    // stays up.
    if (close_open && wimp_current_menu() == menu_block_word(m.menu)) {
      Err closed = wimp_create_menu(static_cast<uint32_t>(0), 0, 0);
      if (!e) e = closed;
    }
    e = menu_delete(m.menu, e);
  }
  m = ValueMenu();
  return e;
}

// The object is compared by address and never read, so a pointer to one already deleted may be
// passed. The window is checked before its view is followed.
bool shows(const DocumentWindow* w, const LayoutObject* object) {
  if (!dbwin_is_window(w) || !w->view) return false;
  for (const WindowRecord* r = w->view->first_chain; r; r = r->next)
    for (const LayoutObject* o = r->objects; o; o = o->next)
      if (o == object) return true;
  return false;
}

Err value_menu_event(WimpEvent* event, void*, int* claimed) {
  if (event->reason() != wimp::kMenuSelection) return Err();
  ValueMenu& m = vm();
  // Another menu opened since ours: the selection is that menu's.
  if (!m.menu || wimp_menus_opened() != m.opened) return forget(m, false);
  *claimed = 1;
  int32_t pointer[5] = {};
  // When the pointer cannot be read the choice counts as made without Adjust, and the menu closes
  // after it.
  const bool adjust = !wimp_get_pointer_info(pointer) && pointer[2] == kAdjustHeld;
  return value_menu_choose(event->word[1], adjust);
}

}  // namespace

bool frame_has_value_choice(const LayoutObject* o) {
  if (!o || !o->field || !o->frame || o->frame->style.kind != kKindText) return false;
  if (o->owner && (o->owner->flags & kWinNoChoices)) return false;
  return (o->flags & kObjLookupList) || !frame_value_list(o).empty();
}

bool frame_value_choice_allowed(const LayoutObject* o, uint32_t window) {
  if (!frame_has_value_choice(o)) return false;
  // Tested before kObjNeverEditable, so either of these flags wins over it.
  if ((o->owner && (o->owner->flags & kWinEveryFrameEditable)) || (o->flags & kObjAlwaysEditable)) return true;
  if (o->flags & kObjNeverEditable) return false;
  const TextEditorState& editing = texted_state();
  // The first check has ruled out a null o->frame, so an editor with no frame cannot match here.
  // An editor state without a window matches whatever window is asked about.
  return editing.frame == o->frame && (!window || !editing.window || uint32_t(editing.window->handle) == window);
}

void value_choice_button_refresh(const DocumentWindow* w, const LayoutObject* o) {
  // Asks whether the object has a choice, not whether it is allowed now: once the caret has left,
  // the choice may no longer be allowed, yet the button's area still has to be redrawn.
  if (!w || !w->handle || !o || !o->owner || !frame_has_value_choice(o)) return;
  int32_t box[4], out[4];
  layout_object_menu_box(o, box);
  layout_box_to_window_grown(o->owner, box, w->scale > 0 ? w->scale : kLayoutScale100, out, 4);
  wimp_force_redraw(w->handle, out).ignore();
}

Err value_choice_toggle(DocumentWindow* w, LayoutObject* o) {
  // Only a choice open for this very object is closed; one open for another object leads on to
  // value_choice_open.
  if (o->flags & kObjLookupList ? lookup_is_open(o) : (vm().menu && vm().object == o)) {
    if (o->flags & kObjLookupList) return lookup_close();
    return value_menu_close();
  }
  return value_choice_open(w, o);
}

DynamicMenu* value_menu_current() { return vm().menu; }

Err value_menu_close() { return forget(vm(), true); }

Err value_menu_choose(int32_t item, bool adjust) {
  ValueMenu& m = vm();
  if (!m.menu) return Err();
  // An index outside the items kept from the last build writes nothing and closes the menu.
  if (item < 0 || size_t(item) >= m.items.size()) return forget(m, true);
  // The window, or its layout, may have gone since the menu opened.
  if (!shows(m.window, m.object)) return forget(m, true);
  Err e = value_insert(m.window, m.object, m.items[size_t(item)]);
  if (e || !adjust) return forget(m, true);
  // Adjust: the ticks follow the frame's new text, in place.
  QB_TRY(build(m));
  // Uses the stored x and y again and notes the new menu count, so the next selection is still
  // recognised as this menu's.
  return show(m);
}

Err value_menu_open(DocumentWindow* w, LayoutObject* o, int32_t x, int32_t y) {
  // Comes before the fields are filled in, because closing resets the shared ValueMenu to its
  // defaults.
  QB_TRY(value_menu_close());
  if (!frame_has_value_choice(o)) return Err();
  ValueMenu& m = vm();
  m.window = w;
  m.object = o;
  m.x = x;
  m.y = y;
  Err e = build(m);
  // An object flagged for the look-up list passes the check above even with no value list; its
  // empty menu is deleted without being shown.
  if (!e && m.items.empty()) return forget(m, false);
  if (!e) e = wind_register_event_handler(0, nullptr, nullptr, value_menu_event, nullptr);
  if (!e) m.handler = true;
  if (!e) e = show(m);
  return e ? forget(m, true) : Err();
}

Err value_choice_open(DocumentWindow* w, LayoutObject* o) {
  if (!w || !w->view || !w->view->first_chain || !frame_has_value_choice(o)) return Err();
  if (o->flags & kObjLookupList) {
    QB_TRY(lookup_open(w, o));
    // The list follows what is typed over the whole text.
    if (lookup_is_open(o) && texted_state().frame == o->frame)
      texted_select_range(o->frame, 0, int32_t(o->frame->text.size()));
    return Err();
  }
  // Under the frame's box, on the screen.
  int32_t box[4];
  layout_box_to_window(w->view->first_chain, o->box, w->scale > 0 ? w->scale : 0.0025, box);
  WindowState s;
  s.handle = w->handle;
  int32_t x = box[0], y = box[1];
  if (w->handle && !wimp_get_window_state(w->handle, &s)) {
    // Window coordinates become screen ones by adding the visible area's left or top edge and
    // taking off the scroll. With a left edge of 100, box[0] 40 and scroll_x 10, x is 130; with a
    // top of 900, box[1] -200 and scroll_y -50, y is 750. If the state cannot be had, the box's
    // own coordinates stand.
    x = s.visible[0] + box[0] - s.scroll_x;
    y = s.visible[3] + box[1] - s.scroll_y;
  }
  return value_menu_open(w, o, x, y);
}

}  // namespace qb::recordviews

/*
 * Changes a window record's flags word with everything that must follow from it, and answers
 * questions drawn from that word. dbwin_set_mode opens or closes sections first, then settles
 * selection, ruler marks and caret, writes the flags, runs the hooks, copies the flags down the
 * sub-view tree and finally redraws the document windows concerned. The help token and pointer
 * shape depend only on the flags and pointer facts passed in.
 */
#include "dbwindows/views/window_modes.h"

#include "dbwindows/views/document_window.h"
#include "dbwindows/design/ruler_marks.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/core/wimp_blocks.h"
#include "fields/field_desc.h"
#include "layouts/designer/designer_select.h"
#include "layouts/model/layout_object.h"
#include "layouts/designer/designer_place.h"
#include "layouts/drawing/layout_view_click.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

// Members are null until installed, so each call in this file tests its member first.
WindowModeCalls& window_mode_calls() {
  static WindowModeCalls calls;
  return calls;
}

namespace {

// Calls fn for the window and every window shown in a sub-view below it.
template <class Fn>
void each_tree_window(WindowRecord* window, Fn&& fn) {
  // Parents come before their sub-views. Siblings of the starting window are not visited, while a
  // sub-view's chain is walked whole; fn must not unlink anything, as the next links are read
  // after it returns.
  fn(window);
  for (LayoutObject* o = window->objects; o; o = o->next)
    for (WindowRecord* c = object_subview_window(o); c; c = c->next) each_tree_window(c, fn);
}

bool turned_on(uint32_t old_flags, uint32_t new_flags, uint32_t bits) { return (new_flags & ~old_flags & bits) != 0; }
bool turned_off(uint32_t old_flags, uint32_t new_flags, uint32_t bits) { return (old_flags & ~new_flags & bits) != 0; }

// `closed_self` tells that the window itself was the section closed: it is
// gone, and nothing more may be done with it.
Err change_sections(WindowRecord* window, uint32_t value, uint32_t mask, bool* closed_self) {
  const uint32_t current = dbwin_effective_flags(window) & kModeSections;
  // With 0x180000 shown, value 0 and mask 0x100000 give target 0x80000, so only section 0x100000
  // closes.
  const uint32_t target = ((current & ~mask) ^ value) & kModeSections;
  for (uint32_t bit = 0x80000; bit <= 0x400000; bit <<= 1) {
    if ((target & bit) && !(current & bit)) {
      if (window_mode_calls().section_open) QB_TRY(window_mode_calls().section_open(window, bit));
    } else if ((current & bit) && !(target & bit)) {
      for (WindowRecord* r = window->head; r; r = r->next)
        if (r->flags & bit) {
          if (window_mode_calls().section_close) {
            // Compared before the call, because the record may be gone afterwards.
            const bool self = r == window;
            QB_TRY(window_mode_calls().section_close(r));
            if (self) {
              *closed_self = true;
              return Err();
            }
          }
          break;
        }
    }
  }
  return Err();
}

// The windows that show the window's document see its new look: each is
// redrawn (the designer's decorations follow its flags) and, when open,
// re-opened with its panes.
Err mode_refresh_windows(WindowRecord* window) {
  const WindowRecord* head = window->head ? window->head : window;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    if (!w->view || !w->handle) continue;
    // A window may show the chain as its main one or in a pane; both are matched by head record.
    bool shows = w->view->first_chain == head;
    for (WindowRecord* r : w->view->pane_set) shows = shows || (r && r == head);
    if (!shows) continue;
    QB_TRY(dbwin_force_redraw(w));
    WindowState st;
    QB_TRY(wimp_get_window_state(w->handle, &st));
    if (st.flags & wimp::kWindowOpen) QB_TRY(dbwin_open_with_panes(w, nullptr, false));
  }
  return Err();
}

}  // namespace

Err dbwin_set_mode(WindowRecord* window, uint32_t value, uint32_t mask, uint32_t window_handle) {
  if (!window) return Err();
  value &= ~kModeNeverSet;
  mask &= ~kModeNeverSet;
  bool closed_self = false;
  QB_TRY(change_sections(window, value, mask, &closed_self));
  if (closed_self) return Err();
  value &= ~kModeSections;
  // Read after the sections are handled, so flag changes made by the section hooks are not
  // overwritten.
  const uint32_t old_flags = window->flags;
  // Old 0x10 with value 0x8 and mask 0x18 gives 0x8. A value bit outside the mask flips instead:
  // old 0x8, value 0x8, mask 0 gives 0.
  const uint32_t new_flags = (old_flags & ~(mask & ~(kModeSections | kModeNeverSet))) ^ value;
  LayoutFocus& focus = layout_focus();
  if (turned_on(old_flags, new_flags, kModeEntry | kModeTextEdit) || turned_off(old_flags, new_flags, kModeMarking)) {
    const LayoutFrame* selected = focus.selected_frame;
    const WindowRecord* owner = selected && selected->owner ? selected->owner->owner : nullptr;
    // Going into text editing alone keeps a selected frame of this window's own chain; turning on
    // record entry as well clears it.
    const bool keep = turned_on(old_flags, new_flags, kModeTextEdit) && !turned_on(old_flags, new_flags, kModeEntry) &&
                      owner && owner->head == window->head;
    // A selection left from the designer would keep its exclusive-or box
    // over the frames (cancelling a thin border) in the mode that follows.
    if (!keep) QB_TRY(layout_select_frame(window, nullptr));
  }
  const bool under_pointer = focus.pointer_window == window;
  const bool rulers_changed = ((old_flags ^ new_flags) & kModeRulers) != 0;
  // Marks come off while the old flags still stand and return only after the new ones are written;
  // a ruler change does both.
  if ((under_pointer && turned_off(old_flags, new_flags, kModeDesigning)) || rulers_changed) ruler_marks_hide();
  if ((mask & (kModeEntry | kModeTextEdit)) && !(new_flags & (kModeEntry | kModeTextEdit)) &&
      window_mode_calls().texted_set_caret)
    window_mode_calls().texted_set_caret(nullptr);
  window->pointer = (new_flags & kModeTextEdit) ? 16 : 27;
  window->flags = new_flags;
  if (turned_on(old_flags, new_flags, 0x20000078) || rulers_changed) ruler_marks_show(window);
  Err result;
  // What the placing feedback shows follows the tool (its kind and, for a
  // field, its type).
  if ((old_flags ^ new_flags) & (kPlaceAny | 0xF000000u)) result = layout_placing_mode_changed(window);
  if ((value & kModeMarking) && window_mode_calls().marking_refresh) {
    // 0x80 is raised only for the hook. Its error is held in result, not returned at once, so the
    // bit's earlier state is restored on failure too.
    const uint32_t had = window->flags & 0x80;
    window->flags |= 0x80;
    result = window_mode_calls().marking_refresh(window);
    window->flags = (window->flags & ~0x80u) | had;
  }
  // Down the tree: each sub-view window keeps its own 0x798000 and takes
  // the rest; a window of another chain is marked as a sub-view window.
  const uint32_t flags = window->flags;
  each_tree_window(window, [&](WindowRecord* w) {
    if (w == window) return;
    uint32_t f = (w->flags & kModeKeptBelow) | (flags & ~kModeKeptBelow);
    // In a record of another chain the kept 0x8000 is cleared again, so of its own bits only the
    // sections and 0x10000 survive.
    if (w->head != window) f = (f | 0x1000) & ~0xC000u;
    w->flags = f;
  });
  (void)window_handle;
  if (!result && window->flags != old_flags) result = mode_refresh_windows(window);
  return result;
}

// Writes this record's word only: no sections, hooks, sub-views or redraw follow, and 0x2000 is
// not shielded. The window must not be null.
void dbwin_change_flags(WindowRecord* window, uint32_t value, uint32_t mask) {
  window->flags = (window->flags & ~mask) ^ value;
}

uint32_t dbwin_flags(const WindowRecord* window) { return window ? window->flags : 0; }

uint32_t dbwin_effective_flags(WindowRecord* window) {
  if (!window) return 0;
  uint32_t result = window->flags & ~0x790000u;
  each_tree_window(window, [&](WindowRecord* w) { result |= w->flags & kModeSections; });
  // While placing, bits 24 to 27 hold the type to place, so the selection must not replace them.
  if (result & kModePlacing) return result;
  int32_t common = 0;
  each_tree_window(window, [&](WindowRecord* w) {
    for (LayoutObject* o = w->objects; o; o = o->next) {
      if (!(o->flags & kObjSelected) || !o->field) continue;
      result |= 0x10000;
      const int32_t type = field_type(o->field);
      if (common == 0) common = type;
      else if (common != type) common = -1;
    }
  });
  // Two selected fields of type 1 give 0x01000000; types 1 and 3 make common -1, which becomes 0
  // here.
  if (common < 0) common = 0;
  return (result & 0x00FFFFFF) | (uint32_t(common & 0xFF) << 24);
}

// Tests run in order of precedence, so an earlier mode hides a later one.
const char* dbwin_help_token(uint32_t flags, const PointerFacts& f) {
  if (f.drop_feedback) return "hf8";
  if (flags & kModeDividerDrag) return "hf0b";
  if (flags & kModeEntry) return "hf1";
  if (flags & kModeMarking) return "hf2";
  if (flags & kModePaste) return "hf3";
  if (flags & kModeTextEdit) {
    if (f.object && !f.entry_frame) return "hf4";
    return (flags & kModeDoubleClickEdit) ? "hf5a" : "hf5b";
  }
  if (!f.object && f.divider_in_reach) return "hf0a";
  auto four = [&](const char* whole, const char* other, const char* typed, const char* none, bool typed_case) {
    if (f.object) return f.hit_code == 15 ? whole : other;
    return typed_case ? typed : none;
  };
  if (flags & kModePlace) return four("hf6a", "hf6b", "hf6c", "hf6d", (flags & kModeFieldType) != 0);
  if (flags & kModePlacePortal) return four("hf8a", "hf8b", "hf8c", "hf8d", (flags & kModeFieldType) != 0);
  return four("hf7a", "hf7b", "hf7c", "hf7d", (flags & kModeDoubleClickEdit) != 0);
}

int dbwin_pointer_shape(uint32_t flags, const PointerFacts& f, int window_shape) {
  if (flags & kModeEntry) return f.object && f.entry_frame && !f.on_menu_icon ? -1 : window_shape;
  if (flags & kModeTextEdit) return f.object && !f.entry_frame ? -1 : window_shape;
  if (flags & kModeMarking) return 27;
  const uint32_t placing = flags & kModePlacing;
  // With exactly one placing bit, empty space gives shape 9 and an object gives its hit code;
  // paste gives 9 even over an object.
  const bool one_placing_kind = placing == kModePlace || placing == kModePlacePortal;
  if ((!one_placing_kind || f.object) && !(flags & kModePaste)) {
    if (!placing && (((!f.object || f.hit_code == 15) && f.divider_in_reach) || f.subview_divider)) return 2;
    return f.object ? f.hit_code : 27;
  }
  return 9;
}

// Matching by head lets a frame in any record of the chain count.
SubView* dbwin_edit_subview(const WindowRecord* head) {
  const LayoutFrame* f = layout_focus().edit_frame;
  const WindowRecord* w = f && f->owner ? f->owner->owner : nullptr;
  if (!w || !w->head || w->head != head) return nullptr;
  return w->head->parent;
}

}  // namespace qb::dbwindows

/*
 * Turns one key press in a layout window into an action on the selection. Outside data entry, the
 * step, alignment, style and order keys are tried first. Whatever is left must pass the editing
 * check before the switch, which selects directly or goes through the installed hooks. *claimed is
 * set before the action runs, so a key that fails still counts as used.
 */
#include "layouts/designer/designer_keys.h"

#include "layouts/designer/designer_move.h"
#include "layouts/designer/designer_select.h"
#include "layouts/designer/designer_style.h"
#include "layouts/frames/frame_text.h"
#include "layouts/drawing/layout_redraw.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

DesignerKeyHooks g_hooks;

}  // namespace

void layout_set_designer_key_hooks(const DesignerKeyHooks& hooks) { g_hooks = hooks; }
const DesignerKeyHooks& layout_designer_key_hooks() { return g_hooks; }

Err layout_designer_key(WindowRecord* record, uint32_t window, int key, bool ctrl, int* claimed) {
  *claimed = 0;
  if (!record || (record->flags & kWinLiveOnly)) return Err();
  const bool entry = (record->flags & kWinEntryMask) == 4;
  const bool editing = layout_focus().edit_frame != nullptr;
  if (!entry) {
    int32_t dx = 0, dy = 0;
    if (layout_key_step(key, &dx, &dy)) {
      // The key stays unclaimed here, and the later groups are not tried.
      if (editing || (record->flags & 0x404)) return Err();
      *claimed = 1;
      return layout_move_objects(record, window, kEdgeWhole, false, dx, dy);
    }
    if (key >= 421 && key <= 424) {
      *claimed = 1;
      TextStyle s;
      QB_TRY(textstyle_copy(&s, nullptr));
      // Keys 421 to 424 give 0 to 3, so 423 sets align 2.
      s.align = key - 421;
      const Err e = layout_set_selection_style(record, 3, kAttrAlign, &s);
      const Err r = textstyle_release(&s);
      // The style is released even when setting it failed, and the first error wins.
      return e ? e : r;
    }
    if (key == kKeyCtrlB || key == kKeyCtrlI) {
      *claimed = 1;
      return layout_toggle_style_flags(record, key == kKeyCtrlB, key == kKeyCtrlI);
    }
    if (key == kKeyToBack || key == kKeyToFront) {
      *claimed = 1;
      return layout_order_selection(record, key == kKeyToFront, window);
    }
  }
  // The groups above also work while a frame is edited; those below do not. In data entry they
  // further need this record to be the edit window.
  if (editing || (entry && layout_focus().edit_window != record)) return Err();
  switch (key) {
    case kKeyCtrlK:
    case kKeyDelete:
      *claimed = 1;
      return g_hooks.delete_selection ? g_hooks.delete_selection(record, ctrl) : Err();
    case kKeyCtrlA:
      *claimed = 1;
      return layout_set_selection(record, kObjSelected, kObjSelected, window);
    case kKeyCtrlZ:
      *claimed = 1;
      // Same mask as Ctrl-A with a value of 0, which clears the bit.
      return layout_set_selection(record, 0, kObjSelected, window);
    case kKeyCtrlC:
      *claimed = 1;
      return g_hooks.copy_selection ? g_hooks.copy_selection(record) : Err();
    case kKeyCtrlX:
    case kKeyCopy:
      *claimed = 1;
      // A failed copy returns here, before the delete, so the selection is not lost.
      if (g_hooks.copy_selection) QB_TRY(g_hooks.copy_selection(record));
      return g_hooks.delete_selection ? g_hooks.delete_selection(record, false) : Err();
    case kKeyCtrlV:
    case kKeyInsert:
      *claimed = 1;
      return g_hooks.paste_request ? g_hooks.paste_request(record) : Err();
    default:
      return Err();
  }
}

}  // namespace qb::layouts

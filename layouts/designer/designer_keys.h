// The keys of a layout window in design mode: cursor keys move the
// selection by the step table (800, 3200 or 12800 millipoints, never
// snapped), 0x202 and 0x206 send the selection to the back or bring it to
// the front, 421 to 424 align the selected text frames, Ctrl-A selects
// everything and Ctrl-Z nothing; with no frame being edited Ctrl-K and
// Delete delete the selection, Ctrl-C copies it, Ctrl-X and Copy (395) cut
// it, Ctrl-V and Insert (461) paste.  No designer key acts in a window that
// takes no keys (0x400) or in data entry (flag 4); any other key is left
// unclaimed.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "layouts/model/layout_object.h"
#include "layouts/layer.h"

namespace qb::layouts {

// Key codes of the designer.
enum : int {
  kKeyCtrlA = 1,
  kKeyCtrlB = 2,
  kKeyCtrlC = 3,
  kKeyCtrlI = 9,
  kKeyCtrlK = 11,
  kKeyCtrlV = 22,
  kKeyCtrlX = 24,
  kKeyCtrlZ = 26,
  kKeyDelete = 127,
  kKeyTab = 394,
  kKeyCopy = 395,
  kKeyShiftTab = 410,
  kKeyInsert = 461,
  kKeyToBack = 0x202,
  kKeyToFront = 0x206,
};

// What the keys ask of the database windows above (deleting, copying and
// pasting layout objects go through their clipboard).  Unset: the key is
// claimed and does nothing.
struct DesignerKeyHooks {
  Err (*delete_selection)(WindowRecord* record, bool ctrl) = nullptr;
  Err (*copy_selection)(WindowRecord* record) = nullptr;
  Err (*paste_request)(WindowRecord* record) = nullptr;
};
void layout_set_designer_key_hooks(const DesignerKeyHooks& hooks);
const DesignerKeyHooks& layout_designer_key_hooks();

// Handles one key of a layout window; sets *claimed when it was used.
// `window` is the window handle (0xFFFFFFFF: every window of the layout).
Err layout_designer_key(WindowRecord* record, uint32_t window, int key, bool ctrl, int* claimed);

}  // namespace qb::layouts

// The portal settings dialogue (template "hprtl"), opened by a double
// click on a portal in the designer: the relation whose records the
// portal shows (icon 4 its name, "NoRel" when it has none; icon 5 a menu
// of the database's relations), the rows the frame shows (11, arrows 12
// and 13: 1 to 999999) and the columns (19, arrows 20 and 21: 1 to 4096),
// rows down (23) or across (24), may add (6, flag bit 0), may delete (7,
// bit 1), scroll bar (15, bit 2), empty rows (25, bit 16), and the
// alternate row colour (16 on; 17 its colour button, "ColA", shaded while
// off).  OK (1) applies (Adjust keeps the dialogue open), Cancel (2)
// closes; Return and Escape act as OK and Cancel.  Opened on no portal,
// icons 4, 11 and 19 are empty, the options clear and the rest shaded.
//
// One dialogue at a time: opening it on another portal moves it there.
// It closes when its portal's layout goes (portaldlg_forget).
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::layouts { struct LayoutObject; }
namespace qb::layouts { struct SubView; }
namespace qb::layouts { struct WindowRecord; }

namespace qb::recordviews {

// What the dialogue shows and applies.
struct PortalSettings {
  int32_t relation = -1;
  int32_t rows = 1, columns = 1;
  bool across = false, may_add = false, may_delete = false, scroll_bar = false, empty_rows = false;
  bool alternate = false;
  uint32_t colour = 0xEEEEEE00u;  // the alternate colour (0xBBGGRR00)
};
PortalSettings portal_settings_of(const SubView* subview);
// Into the sub-view's words: the row height is the frame's height / rows,
// the columns and options go into the flags.  False when nothing changed.
bool portal_settings_apply(SubView* subview, const PortalSettings& settings);

Err portaldlg_open(LayoutObject* portal);
// On the selected portal of a layout's chain (the first in drawing order),
// or on none.
Err portaldlg_open_selected(WindowRecord* chain);
Err portaldlg_close();
// The dialogue's window (0 when closed) and portal.
uint32_t portaldlg_window();
LayoutObject* portaldlg_portal();
// A click on an icon of the dialogue (buttons: 1024 Select, 256 Adjust),
// and the relation menu's item chosen: what the event handler does.
Err portaldlg_click(int32_t icon, int32_t buttons);
Err portaldlg_choose_relation(int32_t item);
// The portal's layout is going: a dialogue on one of its objects closes.
void portaldlg_forget(const LayoutObject* portal);
// The same for a sub-view about to be freed (its portal deleted while the
// dialogue is open for it): the dialogue closes.
void portaldlg_forget_subview(const SubView* subview);

}  // namespace qb::recordviews

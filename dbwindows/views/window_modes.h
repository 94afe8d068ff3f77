// Window modes: the mode bits of a window record's flags word (record entry
// 0x4, text editing 0x8, placing 0x10 / 0x20000000, divider drag 0x20,
// paste placement 0x40, field marking 0x400, report sections 0x780000, the
// field type to place in bits 24-27, ...), the one operation that changes
// them and keeps a window tree consistent, the flags combined over a tree,
// and the choice of pointer shape and help token by position.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::layouts { struct WindowRecord; }
namespace qb::layouts { struct LayoutObject; }
namespace qb::layouts { struct LayoutFrame; }
namespace qb::layouts { struct SubView; }

namespace qb::dbwindows {

enum : uint32_t {
  kModeEntry = 0x4,
  kModeTextEdit = 0x8,
  kModePlace = 0x10,
  kModeDividerDrag = 0x20,
  kModePaste = 0x40,
  kModeMarking = 0x400,
  kModeNeverSet = 0x2000,  // dbwin_set_mode leaves it alone
  kModeDoubleClickEdit = 0x20000,
  kModeRulers = 0x40000,
  kModeSections = 0x780000,
  kModeSearchUpdate = 0x800000,
  kModeFieldType = 0xF000000,
  kModeReadOnly = 0x10000000,
  kModePlacePortal = 0x20000000,
  kModePlacing = 0x20000010,
  kModeDesigning = 0x20000070,
  kModeKeptBelow = 0x798000,  // bits a sub-view window keeps of its own
};

// What the window modes ask of the record views and the report sections;
// installed by those layers, null means nothing to do.
struct WindowModeCalls {
  void (*texted_set_caret)(LayoutFrame* frame) = nullptr;  // the frame editor's caret
  Err (*marking_refresh)(WindowRecord* window) = nullptr;
  Err (*section_open)(WindowRecord* window, uint32_t section) = nullptr;
  Err (*section_close)(WindowRecord* section) = nullptr;
};
WindowModeCalls& window_mode_calls();

// new = (old & ~mask) ^ value, with 0x2000 never changed, section bits
// opening and closing sections, and the flags copied down the tree.
Err dbwin_set_mode(WindowRecord* window, uint32_t value, uint32_t mask, uint32_t window_handle);
void dbwin_change_flags(WindowRecord* window, uint32_t value, uint32_t mask);
uint32_t dbwin_flags(const WindowRecord* window);
// The flags combined over the window's tree: section bits of every window;
// outside placing 0x10000 when a selected object has a field and bits 24-31
// the common field type of the selected objects (0 when they differ).
uint32_t dbwin_effective_flags(WindowRecord* window);

// What lies under the pointer, as the pointer and help rules see it.
struct PointerFacts {
  LayoutObject* object = nullptr;
  int hit_code = 0;             // the designer's: 15 the whole frame
  bool entry_frame = false;     // the object takes input now
  bool on_menu_icon = false;    // on an editable object's pop-up menu icon
  bool divider_in_reach = false;
  bool subview_divider = false;
  bool drop_feedback = false;   // a drag from elsewhere shows its feedback here
};
// The help token for the position.
const char* dbwin_help_token(uint32_t flags, const PointerFacts& facts);
// The pointer shape for a null event (2 divider, 9 box, 16 I-beam, 27
// arrow, or a hit code); -1 when the event goes to the frame editor and
// the shape is its.
int dbwin_pointer_shape(uint32_t flags, const PointerFacts& facts, int window_shape);

// The sub-view whose window holds the frame under edit, when that window's
// head record is `head`; else null.
SubView* dbwin_edit_subview(const WindowRecord* head);

}  // namespace qb::dbwindows

// The value menu: a frame's value list offered as a menu titled "Values"
// (token "Values"), the items its text holds ticked (value_menu_ticks).
//
// At most one value menu exists; opening another closes the one open.
// Choosing an item writes it into the frame (value_insert); with Adjust
// the ticks are worked out again from the frame's new text and the menu
// reopens in place, else it closes.  When another menu has opened since
// (the menu tree changed), a selection is not the value menu's: the value
// menu is forgotten.  An empty value list opens nothing.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
struct DynamicMenu;
namespace qb::layouts { struct LayoutObject; }

namespace qb::recordviews {

// Object flag: the frame opens its value choice when editing of it begins
// (the caret enters it).
inline constexpr uint32_t kObjChoiceOnEdit = 0x1000000;

// The object offers a value choice: it is bound, shows its field in a text
// frame of a window that allows choices (no flag 0x400), and its field has
// a value list or the object is flagged for the look-up list (0x200000).
bool frame_has_value_choice(const LayoutObject* object);

// The object may offer its choice now, and so shows its value-menu button
// (layouts/model/object_menu_button.h): it has a value choice, and its window
// lets every frame be edited (window flag 0x1) or the object is flagged
// always editable (0x800000); an object flagged never editable (0x400000)
// does not; otherwise only the frame the field text editor is in does, in
// the window it is edited in (handle `window`; 0 for any).
bool frame_value_choice_allowed(const LayoutObject* object, uint32_t window = 0);
// The caret entered or left the object's frame in the window: its button
// there follows.
void value_choice_button_refresh(const DocumentWindow* window, const LayoutObject* object);
// Select on an object's button in record entry: the value choice opens, or
// closes when it is open for the object.
Err value_choice_toggle(DocumentWindow* window, LayoutObject* object);

// Opens the value menu for the object's frame in the window, its top left
// at the screen point (x, y).
Err value_menu_open(DocumentWindow* window, LayoutObject* object, int32_t x, int32_t y);
// Closes the value menu (nothing when none is open).
Err value_menu_close();
// The item chosen from the open menu (what its selection handler does,
// with Adjust when that button chose it).
Err value_menu_choose(int32_t item, bool adjust);
// The open value menu, or null.
DynamicMenu* value_menu_current();

// Opens the value choice for the object: the value menu under the frame's
// box, in the window, or, for an object flagged 0x200000, the look-up list
// (recordviews/values/lookup_list.h) with the frame's whole text selected when
// the editor is in it.  Objects with no value choice open nothing.
Err value_choice_open(DocumentWindow* window, LayoutObject* object);

}  // namespace qb::recordviews

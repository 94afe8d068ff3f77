// The value-menu button of a layout object: a small square at the top right
// of the object's box, drawn with the sprite "menu_off" while the object
// may be edited now and offers a choice of values.  A Select click on it in
// record entry opens (or closes) the object's value choice.
//
// The box is as tall and as wide as the box round one line of the frame's
// text style (line box height plus line spacing), its top right corner the
// object's, and it never reaches beyond the object's left or bottom edge.
// Whether an object shows it is the record views' rule (which knows the
// field's value list and the editor's frame), installed at start-up; left
// null, no object shows it.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "layouts/layer.h"

struct RedrawBlock;

namespace qb::layouts {

struct LayoutObject;

// Whether the object shows its button now in the window (its handle): a
// frame shared by several windows on one layout shows it only where it is
// being edited.
using MenuButtonTest = bool (*)(const LayoutObject* object, uint32_t window);
void layout_set_menu_button_test(MenuButtonTest test);
bool layout_set_menu_button_test_installed();  // something is installed (the start-up check)
bool layout_object_shows_menu_button(const LayoutObject* object, uint32_t window);

// The button's box in the object's layout units.
void layout_object_menu_box(const LayoutObject* object, int32_t box[4]);
// Whether (x, y), in the object's window record's layout units, lies on
// the button of an object that shows it in the window.
bool layout_object_menu_hit(const LayoutObject* object, uint32_t window, int32_t x, int32_t y);
// Draws the button of the object in a redraw at `scale`.
Err layout_object_menu_plot(const LayoutObject* object, double scale, const RedrawBlock& redraw);

}  // namespace qb::layouts

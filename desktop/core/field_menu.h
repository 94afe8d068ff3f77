// A layout's field menu as a desktop menu: the listable fields of the
// layout (catalogue/layouts/field_menus.h) as the items of a dynamic menu, ticked
// and shaded from the fields' flag words, to choose a sort key, tick the
// fields to show or pick a field for a search.
#pragma once

#include <cstdint>

#include "catalogue/layouts/field_menus.h"
#include "host/base/error.h"

struct DynamicMenu;

// Fills *menu (made when null) with the field menu titled `title`, in the
// dynamic menu's two passes.  An item is ticked when its tick state is not
// 0 and shaded where (flags & shade_mask) == shade_value.  On failure a
// menu made here is deleted again and *menu left as it was.
Err layout_field_menu(LayoutEntry* layout, TableDesc* list, const char* title, const FieldMenuOptions& options,
                      uint32_t tick_mask, uint32_t tick_value, uint32_t shade_mask, uint32_t shade_value,
                      DynamicMenu** menu);

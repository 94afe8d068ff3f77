/*
 * Collects a layout's field items once and feeds that same list to a dynamic menu twice, so that
 * measuring and building see identical items.
 */
#include "desktop/core/field_menu.h"

#include <vector>

#include "desktop/core/dynamic_menu.h"

namespace {

constexpr uint32_t kItemTicked = 1u << 0;
constexpr uint32_t kIconShaded = 0x400000;

}  // namespace

Err layout_field_menu(LayoutEntry* layout, TableDesc* list, const char* title, const FieldMenuOptions& options,
                      uint32_t tick_mask, uint32_t tick_value, uint32_t shade_mask, uint32_t shade_value,
                      DynamicMenu** menu) {
  std::vector<FieldMenuItem> items;
  QB_TRY(layout_field_menu_build(layout, list, options, tick_mask, tick_value, shade_mask, shade_value, &items,
                                 nullptr));
  DynamicMenu* m = *menu;
  if (!m) QB_TRY(menu_new(&m));
  Err e;
  // The pass number doubles as the build flag; after an error in the measuring pass nothing is
  // built.
  for (int pass = 0; pass < 2 && !e; ++pass) {
    e = menu_begin(m, title, pass);
    for (const FieldMenuItem& item : items) {
      if (e) break;
      e = menu_add_item(m, item.text.c_str(), item.tick ? kItemTicked : 0, item.shaded ? kIconShaded : 0, pass);
    }
  }
  if (e) {
    // *menu is still null only when the menu was made here, so a caller's own menu is never
    // deleted.
    if (!*menu) return menu_delete(m, e);
    return e;
  }
  *menu = m;
  return Err();
}

/*
 * Builds the menu of a catalogue's layouts in their stored order, with marks and shading taken
 * from a password group's rights. Without a catalogue the menu is empty and no error is given.
 */
#include "catalogue/layout_menus.h"

#include "catalogue/design_save.h"
#include "catalogue/layout_entry.h"
#include "catalogue/passwd_block.h"

Err cat_layout_menu(const DatabaseCatalogue* c, const PasswordBlock* rights, uint32_t group,
                    std::vector<LayoutMenuItem>* menu) {
  menu->clear();
  if (!c) return Err();
  const bool with_group = group != 0 && rights;
  // Asks for the rights on number 0 and needs bit 1 set with bit 0 clear. Without a group or
  // rights, every item is shaded.
  const bool editable = with_group && (passwd_get_rights(rights, group, 0, nullptr) & 3) == 2;
  int32_t after = -1;
  // Orders rise strictly along the walk, so it ends; the guard is for a
  // list that changes under it.
  for (int guard = 0; guard < 1000000; ++guard) {
    const LayoutEntry* e = cat_layout_next_by_order(c, after);
    if (!e) return Err();
    after = e->order;
    LayoutMenuItem item;
    item.number = cat_layout_number(e);
    const char* name = cat_layout_name(e);
    item.text = name && *name ? name : std::to_string(item.number);
    if (with_group) {
      const uint32_t access = passwd_get_rights(rights, group, static_cast<uint32_t>(item.number), nullptr);
      item.mark = (access & kPwFull) ? 257 : (access & kPwBrowse) ? 1 : 0;
    }
    item.shaded = !editable;
    menu->push_back(std::move(item));
  }
  // On failure the caller gets an empty menu, not a partial one.
  menu->clear();
  return err_make(1, "ErBadRec");
}

/*
 * Turns a catalogue's linked list of layouts into menu rows in two stages. The entry functions
 * walk the list by order number and attach marks, ticks and flags. The menu functions then convert
 * each entry to the simpler item a list shows, with flag bits unpacked into bools. The rights menu
 * takes its marks and shading from the password block, the marked menu from the layouts' state
 * bits and the presence of a database.
 */
#include "catalogue/layouts/layout_menus.h"

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/passwords/passwd_block.h"

namespace {

// Every layout once, in order-number order (equal orders: list order).
template <class Visit>
void each_in_order(const DatabaseCatalogue* c, Visit visit) {
  std::vector<const LayoutEntry*> all;
  for (const LayoutEntry* e = c->layouts; e; e = e->next) all.push_back(e);
  std::vector<bool> taken(all.size(), false);
  for (size_t n = 0; n < all.size(); ++n) {
    size_t best = all.size();
    // The strict comparison keeps the earliest of equal orders: orders 5, 2, 2 are visited as
    // second, third, first.
    for (size_t k = 0; k < all.size(); ++k)
      if (!taken[k] && (best == all.size() || all[k]->order < all[best]->order)) best = k;
    taken[best] = true;
    visit(all[best]);
  }
}

LayoutMenuItem item_of(LayoutMenuEntry& e) {
  LayoutMenuItem item;
  item.number = e.number;
  // Moves the text out, so the entry must not be used for its name afterwards.
  item.text = e.text.empty() ? std::to_string(e.number) : std::move(e.text);
  item.mark = e.mark;
  item.shaded = (e.icon_flags & kLayoutMenuShaded) != 0;
  item.ticked = e.ticked;
  item.divider = (e.menu_flags & kLayoutMenuDivider) != 0;
  return item;
}

LayoutMenuEntry entry_of(const LayoutEntry* e) {
  LayoutMenuEntry m;
  m.number = e->number;
  const char* name = cat_layout_name(e);
  m.text = name ? name : "";
  return m;
}

}  // namespace

std::vector<LayoutMenuEntry> cat_layout_menu_entries(const DatabaseCatalogue* c, const PasswordBlock* rights,
                                                     uint32_t group) {
  std::vector<LayoutMenuEntry> out;
  const bool grouped = rights && group != 0;
  // Object 0 asks for the group's own rights. Both low bits set give 3, not 2, so such a group's
  // entries are shaded too.
  const bool open = grouped && (passwd_get_rights(rights, group, 0, nullptr) & 3u) == 2u;
  each_in_order(c, [&](const LayoutEntry* e) {
    LayoutMenuEntry m = entry_of(e);
    if (grouped) {
      const uint32_t r = passwd_get_rights(rights, group, static_cast<uint32_t>(e->number), nullptr);
      // Bit 0 is tested first, so rights with both bits set give 257.
      m.mark = (r & 1u) ? 257u : (r & 2u) ? 1u : 0u;
    }
    if (!open) m.icon_flags |= kLayoutMenuShaded;
    out.push_back(std::move(m));
  });
  return out;
}

std::vector<LayoutMenuEntry> cat_layout_menu_marked_entries(const DatabaseCatalogue* c, int32_t current) {
  std::vector<LayoutMenuEntry> out;
  const bool with_database = c->handle != nullptr;
  bool divided = false;
  each_in_order(c, [&](const LayoutEntry* e) {
    if (!(e->state & 2u)) return;
    const bool high = e->order >= kLayoutOrderHighBand;
    if (high && with_database) return;
    // Orders only rise during the walk, so the last entry so far is the lower neighbour of the
    // first high one. With no lower entry there is nothing to carry the line.
    if (high && !divided) {
      if (!out.empty()) out.back().menu_flags |= kLayoutMenuDivider;
      divided = true;
    }
    LayoutMenuEntry m = entry_of(e);
    m.ticked = e->number == current;
    out.push_back(std::move(m));
  });
  return out;
}

Err cat_layout_menu(const DatabaseCatalogue* c, const PasswordBlock* rights, uint32_t group,
                    std::vector<LayoutMenuItem>* menu) {
  menu->clear();
  if (!c) return Err();
  for (LayoutMenuEntry& e : cat_layout_menu_entries(c, rights, group)) menu->push_back(item_of(e));
  return Err();
}

Err cat_layout_menu_marked(const DatabaseCatalogue* c, const char* title, int32_t current, LayoutMenu* menu) {
  menu->title = title ? title : "";
  menu->items.clear();
  if (!c) return Err();
  for (LayoutMenuEntry& e : cat_layout_menu_marked_entries(c, current)) menu->items.push_back(item_of(e));
  return Err();
}

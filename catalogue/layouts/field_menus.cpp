/*
 * Filters a walk over fields down to those a menu may offer, and builds menu items from them.
 * Building a menu and finding a field by position both draw on layout_next_listable_field, so item
 * n of a menu and field n found later agree only while the options, the field flags and the walk
 * stay the same.
 */
#include "catalogue/layouts/field_menus.h"

#include <bit>

#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "fields/field_desc.h"

namespace {

// The field list's own order: state is the last field given.
FieldDesc* list_walk(TableDesc* list, uintptr_t* state) {
  // Zero means start from the head of list; otherwise the word holds the last field returned.
  // Tables without fields are passed over. At the end the word is zero again, so a call after null
  // would start the walk afresh.
  auto* last = reinterpret_cast<FieldDesc*>(*state);
  FieldDesc* next = nullptr;
  if (last) {
    next = last->next;
    for (TableDesc* t = last->owner ? last->owner->next : nullptr; !next && t; t = t->next) next = t->fields;
  } else {
    for (TableDesc* t = list; !next && t; t = t->next) next = t->fields;
  }
  *state = reinterpret_cast<uintptr_t>(next);
  return next;
}

}  // namespace

FieldMenuWalk& field_menu_walk() {
  static FieldMenuWalk walk;
  return walk;
}

bool field_is_aggregate_carrier(const FieldDesc* field) {
  const char* name = field_name(field);
  if (!name) return false;
  static const char kPrefix[] = "__aggr";
  // A name shorter than six characters fails at its terminating NUL, so nothing past its end is
  // read.
  for (int i = 0; i < 6; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != kPrefix[i]) return false;
  }
  return true;
}

bool field_is_listable(const FieldDesc* field) {
  return !(field->flags & kFieldSurrogate) && (field->flags & kFieldStored);
}

FieldDesc* layout_next_listable_field(LayoutEntry* layout, TableDesc* list, uintptr_t* state, uint32_t* state2,
                                      bool skip_pictures, bool skip_aggregates) {
  for (;;) {
    FieldDesc* f = field_menu_walk() ? field_menu_walk()(layout, list, state, state2) : list_walk(list, state);
    if (!f) return nullptr;
    if (!field_is_listable(f)) continue;
    if (skip_aggregates && field_is_aggregate_carrier(f)) continue;
    if (skip_pictures) {
      const FieldType t = field_value_type(f);
      if (t == kTypeGraphic || t == kTypeFile) continue;
    }
    return f;
  }
}

Err layout_field_menu_build(LayoutEntry* layout, TableDesc* list, const FieldMenuOptions& o, uint32_t tick_mask,
                            uint32_t tick_value, uint32_t shade_mask, uint32_t shade_value,
                            std::vector<FieldMenuItem>* menu, int* ticked) {
  menu->clear();
  int count = 0;
  uintptr_t state = 0;
  uint32_t state2 = o.walk_flag ? 1 : 0;
  // With a mask of several bits a partial match shows too: for mask 3 and value 3, flags 3 give
  // 257, flags 1 give 1 and flags 0 give 0.
  const bool single = std::popcount(tick_mask) <= 1;
  while (FieldDesc* f = layout_next_listable_field(layout, list, &state, &state2, o.skip_pictures,
                                                   o.skip_aggregates)) {
    FieldMenuItem item;
    const uint32_t m = f->flags & tick_mask;
    if (single) item.tick = m == tick_value ? 1 : 0;
    else item.tick = m == tick_value ? 257 : (f->flags & tick_mask) ? 1 : 0;
    if (item.tick) ++count;
    // A shade mask of 0 shades every item when the value is 0 and none otherwise.
    item.shaded = (f->flags & shade_mask) == shade_value;
    char name[257];
    field_display_name(f, list, name, sizeof name);
    item.text = name;
    item.field = f;
    menu->push_back(std::move(item));
  }
  if (ticked) *ticked = count;
  return {};
}

FieldDesc* layout_nth_field(LayoutEntry* layout, TableDesc* list, int n, const FieldMenuOptions& o) {
  if (n < 0) return nullptr;
  uintptr_t state = 0;
  uint32_t state2 = o.walk_flag ? 1 : 0;
  FieldDesc* f = nullptr;
  // Each call walks again from the first field, since the states start over; n of 0 takes one
  // step.
  for (int i = 0; i <= n; ++i) {
    f = layout_next_listable_field(layout, list, &state, &state2, o.skip_pictures, o.skip_aggregates);
    if (!f) return nullptr;
  }
  return f;
}

FieldDesc* layout_nth_listed_field(LayoutEntry* layout, int n, const FieldMenuOptions& o) {
  if (!layout || !layout->catalogue) return nullptr;
  return layout_nth_field(layout, cat_find_table(layout->catalogue, layout->table), n, o);
}

bool layout_toggle_field_flags(LayoutEntry* layout, TableDesc* list, int n, const FieldMenuOptions& o,
                               uint32_t mask, uint32_t value_a, uint32_t value_b) {
  FieldDesc* f = layout_nth_field(layout, list, n, o);
  if (!f) return false;
  // Bits that match neither value also become value_a: with mask 3, value_a 1 and value_b 2, 1
  // turns to 2, while 2 and 0 turn to 1.
  const uint32_t m = f->flags & mask;
  field_touch(f);
  f->flags = (f->flags & ~mask) | ((m == value_a ? value_b : value_a) & mask);
  return true;
}

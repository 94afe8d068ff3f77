// Menus of the fields a layout shows: to choose a sort key, to tick the
// fields to show or hide, to pick a field for a search.
//
// A listable field has flag bit 4 (surrogate) clear and bit 24 (stored) set.
// The walk over a layout's fields belongs to the record views, which stand
// above this layer: they install `field_menu_walk`.  Without it the walk is
// the field list in its own order.  The menu itself is built here as its
// items (text, tick state, shading); the desktop turns them into a menu.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/base/error.h"

struct FieldDesc;
struct LayoutEntry;
struct TableDesc;
struct DatabaseHandle;

// The next field of the layout's walk after the state, or null.  `state`
// and `state2` are the caller's words.
using FieldMenuWalk =
    std::function<FieldDesc*(LayoutEntry* layout, TableDesc* list, uintptr_t* state, uint32_t* state2)>;
FieldMenuWalk& field_menu_walk();

struct FieldMenuItem {
  std::string text;
  uint32_t tick = 0;   // 0, 1 or 257 (several-bit masks), or 1 for a tick
  bool shaded = false; // icon flag 0x400000
  FieldDesc* field = nullptr;
};

struct FieldMenuOptions {
  bool skip_pictures = false;    // leave out Graphic and File fields
  bool skip_aggregates = false;  // leave out "__Aggr" carrier fields
  bool walk_flag = false;
};

bool field_is_aggregate_carrier(const FieldDesc* field);
bool field_is_listable(const FieldDesc* field);
FieldDesc* layout_next_listable_field(LayoutEntry* layout, TableDesc* list, uintptr_t* state, uint32_t* state2,
                                      bool skip_pictures, bool skip_aggregates);
// Items for the listable fields, ticked from (flags & tick_mask) against
// tick_value and shaded where (flags & shade_mask) == shade_value; the
// count of items with a non-zero tick state into *ticked.
Err layout_field_menu_build(LayoutEntry* layout, TableDesc* list, const FieldMenuOptions& options,
                            uint32_t tick_mask, uint32_t tick_value, uint32_t shade_mask, uint32_t shade_value,
                            std::vector<FieldMenuItem>* menu, int* ticked);
// The n-th (from 0) listable field, or null.
FieldDesc* layout_nth_field(LayoutEntry* layout, TableDesc* list, int n, const FieldMenuOptions& options);
// The same on the layout's own field list (its table in its catalogue).
FieldDesc* layout_nth_listed_field(LayoutEntry* layout, int n, const FieldMenuOptions& options);
// The n-th listable field's bits under `mask` become value_b when they equal
// value_a, else value_a.  False when there is no such field.
bool layout_toggle_field_flags(LayoutEntry* layout, TableDesc* list, int n, const FieldMenuOptions& options,
                               uint32_t mask, uint32_t value_a, uint32_t value_b);

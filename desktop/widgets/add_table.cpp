/*
 * Turns the filtered catalogue into list rows, and a chosen row back into a catalogue item that
 * goes into the owner's query. Everything hangs on one static record: addtable_open fills it, the
 * handlers of the window and of the list receive it as their handle, and addtable_close empties it
 * but leaves its filter. Rows go from the catalogue into a menu block, which the icon list then
 * shows. They carry no item pointer, so an item is found again by counting with the same filter
 * and order. Filter changes and additions both end in addtable_refresh, which rebuilds the menu
 * before the list reads it.
 */
#include "desktop/widgets/add_table.h"

#include <cstdlib>
#include <cstring>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/queries/query_design.h"
#include "catalogue/queries/query_operations.h"
#include "desktop/core/handlers.h"
#include "desktop/core/icon_data.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_place.h"
#include "desktop/core/wimp_blocks.h"
#include "platform/window_system.h"

namespace {

constexpr uint32_t kTablesBit = 0x4, kQueriesBit = 0x8;
constexpr int32_t kIconAdd = 1, kIconClose = 2, kIconList = 4, kIconTables = 5, kIconQueries = 6, kIconBoth = 7;

// The second filter word: 0 admits every kind of item.
int32_t kind_of(uint32_t filter2) { return filter2 == 0 ? -1 : static_cast<int32_t>(filter2); }

// The n-th item (from 0) that passes the filter, in the rows' order.
CatalogueItem* nth_item(const AddTableWindow* r, int32_t n) {
  // Counts from the start of the catalogue on each call, since a row keeps only its number: n = 2
  // takes three steps. The filter words must be those build_menu used, or the number would name
  // another item. The result is null without an owner, for a negative n, and when the items run
  // out first.
  if (!r->owner || n < 0) return nullptr;
  CatalogueItem* item = nullptr;
  for (int32_t i = 0; i <= n; ++i) {
    item = cat_next_item_in_order(r->owner->catalogue, item, r->filter, kind_of(r->filter2));
    if (!item) return nullptr;
  }
  return item;
}

// Both passes walk the same items in the order nth_item counts in. Without an owner the loop adds
// nothing.
Err build_menu(AddTableWindow* r) {
  if (!r->menu) QB_TRY(menu_new(&r->menu));
  for (int build = 0; build < 2; ++build) {
    QB_TRY(menu_begin(r->menu, "Tables", build));
    for (CatalogueItem* i = r->owner ? cat_next_item_in_order(r->owner->catalogue, nullptr, r->filter, kind_of(r->filter2))
                                     : nullptr;
         i; i = cat_next_item_in_order(r->owner->catalogue, i, r->filter, kind_of(r->filter2)))
      QB_TRY(menu_add_item(r->menu, cat_item_name(i), 0, 0, build));
  }
  return Err();
}

// One radio is on while either bit is set: Tables and Queries each need the other bit clear, Both
// needs the two. With neither bit all three go off.
Err show_filter(AddTableWindow* r) {
  const bool tables = r->filter & kTablesBit, queries = r->filter & kQueriesBit;
  QB_TRY(wimp_set_icon_selected(r->window, kIconTables, tables && !queries));
  QB_TRY(wimp_set_icon_selected(r->window, kIconQueries, queries && !tables));
  return wimp_set_icon_selected(r->window, kIconBoth, tables && queries);
}

// The template's boxes are scaled by the dialogue font's average letter,
// but a radio button also needs its fixed-size mark: at small scales the
// labels no longer fit and are cut.  Widens each radio to its label (the
// ones after it move along) and the window with its list and the buttons
// at its right by as much, before the window is made.
void fit_choices(uint8_t* block) {
  // Units added so far, carried from one radio to the next, so the radios must be taken from left
  // to right. If the first label needs 120 units and its box has 100, grow becomes 20; the second
  // radio moves right by 20 before it is measured, and any shortage of its own is added on top.
  int32_t grow = 0;
  for (int32_t i : {kIconTables, kIconQueries, kIconBoth}) {
    uint8_t* icon = wimp::icon(block, i);
    wimp::set_word(icon, wimp::kIconBox, wimp::word(icon, wimp::kIconBox) + grow);
    wimp::set_word(icon, wimp::kIconBox + 8, wimp::word(icon, wimp::kIconBox + 8) + grow);
    const char* label = icon_text_or_copy(wimp::uword(icon, wimp::kIconFlags), icon + wimp::kIconData);
    const int32_t needed = 2 * window_system_radio_width(label);  // two units a pixel
    const int32_t width = wimp::word(icon, wimp::kIconBox + 8) - wimp::word(icon, wimp::kIconBox);
    if (needed > width) {
      wimp::set_word(icon, wimp::kIconBox + 8, wimp::word(icon, wimp::kIconBox) + needed);
      grow += needed - width;
    }
  }
  if (grow == 0) return;
  for (int32_t i : {kIconAdd, kIconClose}) {
    uint8_t* icon = wimp::icon(block, i);
    wimp::set_word(icon, wimp::kIconBox, wimp::word(icon, wimp::kIconBox) + grow);
    wimp::set_word(icon, wimp::kIconBox + 8, wimp::word(icon, wimp::kIconBox + 8) + grow);
  }
  // The list stretches where the buttons move. iconlist_create later reads this icon's box from
  // the finished window, so the list takes its new width from here.
  uint8_t* list = wimp::icon(block, kIconList);
  wimp::set_word(list, wimp::kIconBox + 8, wimp::word(list, wimp::kIconBox + 8) + grow);
  wimp::set_word(block, wimp::kVisible + 8, wimp::word(block, wimp::kVisible + 8) + grow);
  wimp::set_word(block, wimp::kExtent + 8, wimp::word(block, wimp::kExtent + 8) + grow);
}

// Opens the window as asked, with the list over its icon 4.
Err open_at(AddTableWindow* r, WindowOpen* open) { return render().redraw_window_slots(open, &r->pane, 1, 0, 0, nullptr); }

// Opens it again where it stands: behind -1 on top, -2 where it is in the stack.
Err reopen_in_place(AddTableWindow* r, WindowHandle behind) {
  // A window that is not open is left alone, which lets addtable_refresh run inside addtable_open
  // before the first opening. With -2 the place in the stack comes from the window's own state, so
  // a refresh does not raise it.
  WindowState s;
  QB_TRY(wimp_get_window_state(r->window, &s));
  if (!(s.flags & wimp::kWindowOpen)) return Err();
  WindowOpen o{r->window, {s.visible[0], s.visible[1], s.visible[2], s.visible[3]}, s.scroll_x, s.scroll_y,
               behind == -2 ? s.behind : behind};
  return open_at(r, &o);
}

Err row_selected(IconList*, void* handle, int32_t row, const char* text, const int32_t* block, int) {
  auto* r = static_cast<AddTableWindow*>(handle);
  // Text comes only with a committed edit; clicks and drags pass null.
  if (text) return Err();
  // The old row is cleared before the new one is marked, and -1, a click off the rows, only
  // clears. `selected` changes after both calls succeed, so after an error it still names the old
  // row.
  if (row != r->selected) {
    if (r->selected >= 0) QB_TRY(iconlist_set_item(&r->list, r->selected, 0, 0));
    if (row >= 0) QB_TRY(iconlist_set_item(&r->list, row, 0, wimp::kIconSelected));
    r->selected = row;
  }
  // block[2] holds the buttons. Value 4 adds the row just selected; the list's drag steps report
  // 0x40, which lacks that bit, so dragging over rows only moves the selection.
  if (row >= 0 && block && (block[2] & 4)) return addtable_add_selected(r);
  return Err();
}

Err handler(WimpEvent* e, void* handle, int* claimed) {
  auto* r = static_cast<AddTableWindow*>(handle);
  switch (e->word[0]) {
    case wimp::kOpenWindow: {
      if (e->word[1] != r->window) return Err();
      *claimed = 1;
      WindowOpen open;
      std::memcpy(static_cast<void*>(&open), e->data(), sizeof open);
      return open_at(r, &open);
    }
    case wimp::kCloseWindow:
      if (e->word[1] != r->window) return Err();
      *claimed = 1;
      return addtable_close(r);
    case wimp::kMouseClick:
      if (e->word[4] != r->window) return Err();
      *claimed = 1;
      // Clicks with other buttons are claimed but do nothing.
      if (e->word[3] != 4) return Err();
      switch (e->word[5]) {
        case kIconAdd: return addtable_add_selected(r);
        case kIconClose: return addtable_close(r);
        case kIconTables: return addtable_set_filter(r, true, false);
        case kIconQueries: return addtable_set_filter(r, false, true);
        case kIconBoth: return addtable_set_filter(r, true, true);
        default: return Err();
      }
    default:
      return Err();
  }
}

void close_at_exit() { addtable_close(addtable_record()).ignore(); }

}  // namespace

AddTableWindow* addtable_record() {
  static AddTableWindow record;
  return &record;
}

Err addtable_open(AddTableOwner* owner) {
  AddTableWindow* r = addtable_record();
  if (!r->used) {
    *r = AddTableWindow();
    r->used = true;
    // Registered once, guarded by `used`. The record was constructed by the call above, before
    // this registration, so at exit the handler runs ahead of the record's destructor and still
    // finds it whole.
    std::atexit(close_at_exit);
  }
  if (r->owner != owner) {
    // The close error is held back until the new owner and filter are stored. Closing sets the
    // owner to null, so opening again for the same database window also comes through here and
    // resets the filter.
    Err closed = addtable_close(r);
    r->filter = 0x207;
    r->filter2 = 0;
    r->owner = owner;
    QB_TRY(std::move(closed));
  }
  bool made = false;
  if (!r->window) {
    const uint8_t* stored = template_find_block("AddTable");
    const uint8_t* rows = template_find_block("scrollv3");
    if (!stored || !rows) return err_make(0x81A07, "NoTemp", stored ? "scrollv3" : "AddTable");
    // A copy is needed because fit_choices writes into the block; the stored template keeps its
    // own widths for the next opening.
    r->block.assign(wimp::window_size(wimp::icon_count(stored)), 0);
    QB_TRY(template_copy(r->block.data(), r->block.size(), stored));
    fit_choices(r->block.data());
    QB_TRY(wimp_create_window(r->block.data(), &r->window));
    // The list window is scrollv3's with a white work area, like the rows.
    r->list_block.assign(wimp::window_size(wimp::icon_count(rows)), 0);
    QB_TRY(template_copy(r->list_block.data(), r->list_block.size(), rows));
    r->list_block[wimp::kColours + 3] = 0;
    WindowHandle list_window = 0;
    QB_TRY(wimp_create_window(r->list_block.data(), &list_window));
    Err listed = iconlist_create(&r->list, r->window, kIconList, rows, list_window, row_selected, r, nullptr,
                                 iconlist_pack(kListDragSelect, 1, 0, 0));
    // iconlist_create leaves a window that was handed to it for the caller to delete. Emptying the
    // list record afterwards keeps addtable_close, which goes by list.window, from deleting it
    // again.
    if (listed) {
      wind_delete_window(list_window).ignore();
      r->list = IconList();
      return listed;
    }
    r->pane = RedrawSlot();
    QB_TRY(wind_register_event_handler(r->window, nullptr, nullptr, handler, r));
    made = true;
  }
  QB_TRY(show_filter(r));
  QB_TRY(addtable_refresh(r));
  // The general call centres a new window but knows nothing of the pane; the reopening after it
  // goes through the slot and puts the list over its icon. A window that already existed skips the
  // centring and is brought to the top.
  if (made) QB_TRY(wimp_open_window_at(r->window, kPlaceScreenCentre));
  return reopen_in_place(r, -1);
}

// May be called on a closed record, as each part is tested before it is deleted. The list goes
// before the menu, because its rows point into the menu's block.
Err addtable_close(AddTableWindow* r) {
  Err last;
  auto keep = [&](Err e) {
    if (e) last = std::move(e);
  };
  r->owner = nullptr;
  if (r->list.window) keep(iconlist_delete(&r->list, Err()));
  if (r->window) keep(wind_delete_window(r->window));
  r->window = 0;
  r->pane = RedrawSlot();
  if (r->menu) keep(menu_delete(r->menu, Err()));
  r->menu = nullptr;
  r->selected = -1;
  return last;
}

Err addtable_close_for(const AddTableOwner* owner) {
  AddTableWindow* r = addtable_record();
  // The first test keeps a null argument from matching a closed record, whose owner is null too.
  return r->owner && r->owner == owner ? addtable_close(r) : Err();
}

Err addtable_set_filter(AddTableWindow* r, bool tables, bool queries) {
  // The other bits pass through: from 0x207, queries alone give 0x20B and both give 0x20F.
  r->filter = (r->filter & ~(kTablesBit | kQueriesBit)) | (tables ? kTablesBit : 0) | (queries ? kQueriesBit : 0);
  QB_TRY(show_filter(r));
  return addtable_refresh(r);
}

Err addtable_refresh(AddTableWindow* r) {
  // The number belongs to the old rows, so after each filter change or addition a row has to be
  // picked again.
  r->selected = -1;
  QB_TRY(build_menu(r));
  if (!r->list.window) return Err();
  QB_TRY(iconlist_set_rows(&r->list, menu_block_or_null(r->menu), -1, 0));
  render().redraw_slot_set(&r->pane, 0, r->list.window, shell_services().pane_place_at_box, r->list.box);
  return reopen_in_place(r, -2);
}

Err addtable_add_selected(AddTableWindow* r) {
  if (r->selected < 0 || !r->owner || !r->owner->query) return Err();
  CatalogueItem* item = nth_item(r, r->selected);
  if (!item) return Err();
  // Checked before the source is added, so a refusal comes before any change made here.
  QB_TRY(query_check_not_aggregate(r->owner->query));
  QueryTable* table = nullptr;
  QB_TRY(query_add_source_item(r->owner->query, item, 0, r->owner->window, &table));
  if (r->owner->added && table) QB_TRY(r->owner->added(r->owner, table));
  QB_TRY(query_clear_dirty_commit(r->owner->query));
  return addtable_refresh(r);
}

int32_t addtable_rows(const AddTableWindow* r) { return r->list.window ? r->list.cell_count : 0; }

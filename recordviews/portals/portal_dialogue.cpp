/*
 * Runs the one dialogue that edits a portal's settings and writes them into the four words of its
 * sub-view. Opening fills the icons from those words; clicks and keys then change only the icons
 * and the shared dialogue record, until apply() reads them back and packs them into the words. The
 * record holds a bare pointer to the portal, so subview() looks for it among the windows' layouts
 * before handing out its sub-view. The relation menu has its own handler and must go through
 * forget_menu() before its block is replaced or the record reset. Changed settings mark the layout
 * changed and restart the portal, while unchanged ones only repaint it.
 */
#include "recordviews/portals/portal_dialogue.h"
#include "recordviews/portals/portal_row_fill.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/window_chain.h"
#include "desktop/classes/colour_dialogue.h"
#include "desktop/widgets/colour_patch.h"
#include "desktop/classes/modal_idle.h"
#include "desktop/core/dynamic_menu.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/shell_hooks.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "host/text/messages.h"
#include "layouts/model/layout_object.h"
#include "layouts/model/layout_object_box.h"
#include "platform/common_dialogs.h"
#include "recordviews/portals/portal_notice.h"
#include "render/graphics/graphics.h"
#include "recordviews/portals/portal_rows.h"
#include "storage/cursors/record_cursor.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

// Bits of the sub-view's second word, words[1].
constexpr uint32_t kMayAdd = 0x1, kMayDelete = 0x2, kStrip = 0x4, kAcross = 0x8, kEmptyRows = 0x10000;
// Twelve bits holding the column count less one: 0 to 4095 stands for 1 to 4096, which is where
// kMaxColumns comes from.
constexpr uint32_t kColumnBits = 0xFFF0;
constexpr int32_t kMaxRows = 999999, kMaxColumns = 4096;
constexpr int kOk = 1, kCancel = 2, kName = 4, kMenu = 5, kAdd = 6, kDelete = 7, kRows = 11, kRowsDown = 12,
              kRowsUp = 13, kBar = 15, kAlternate = 16, kColour = 17, kColumns = 19, kColumnsDown = 20,
              kColumnsUp = 21, kDown = 23, kAcrossIcon = 24, kEmpty = 25, kSwatch = 26;
constexpr int32_t kMenuButton = 2, kKeyReturn = 13, kKeyEscape = 27;

// A window of 0 means closed, and assigning Dialogue() is the reset. The relation and colour wait
// here until they are applied, because read_icons() cannot get them back from a name and a swatch.
struct Dialogue {
  WindowHandle window = 0;
  LayoutObject* portal = nullptr;
  int32_t relation = -1;
  uint32_t colour = 0xEEEEEE00u;
  DynamicMenu* menu = nullptr;
  // What wimp_menus_opened() gave once the relation menu was up; a different value later means the
  // selection belongs to another menu.
  uint32_t opened = 0;
  // Set while menu_event is registered, so that forget_menu() deregisters it just once.
  bool menu_handler = false;
  std::vector<int32_t> relations;  // the menu's items
  ColourPatch swatch;              // the alternate colour beside its button
};

Dialogue& dlg() {
  static Dialogue d;  // one portal dialogue in the program
  return d;
}

// Both button codes count as Adjust, which reverses the arrows and keeps the dialogue open on OK.
bool adjust(int32_t buttons) { return buttons == 1 || buttons == 256; }

// The portal is still an object of a layout some window shows: a portal
// whose layout went since the dialogue opened is no portal.
bool alive(const LayoutObject* portal) {
  // The portal pointer is only compared here, not followed, since its object may be gone. Both the
  // view's first chain and the chain shown now are searched, as they can differ.
  for (DocumentWindow* w = dbwin_first(); portal && w; w = w->next) {
    if (!w->view) continue;
    for (WindowRecord* chain : {w->view->first_chain, dbwin_shown_chain(w)})
      for (WindowRecord* r = chain; r; r = r->next)
        for (LayoutObject* o = r->objects; o; o = o->next)
          if (o == portal) return true;
  }
  return false;
}

// Null covers both a dialogue opened on no portal and a portal that has since gone, so callers
// handle the two alike.
SubView* subview() { return alive(dlg().portal) ? object_subview(dlg().portal) : nullptr; }

Err menu_event(WimpEvent* event, void*, int* claimed);

// The database of the window that shows the portal's layout.
DatabaseCatalogue* catalogue_of(const LayoutObject* portal) {
  WindowRecord* owner = portal ? portal->owner : nullptr;
  WindowRecord* head = owner ? layout_object_record(owner) : nullptr;
  for (DocumentWindow* w = dbwin_first(); head && w; w = w->next) {
    // A window matches when either of its chains starts at the portal's own head record. If it has
    // neither a database nor a cursor on a table, the search goes on to the next window.
    if (!w->view || (w->view->first_chain != head && dbwin_shown_chain(w) != head)) continue;
    if (w->view->database) return w->view->database;
    RecordCursor* c = nullptr;
    if (!dbwin_view_cursor(w->view, &c) && c && cursor_table(c)) return tabledesc_catalogue(cursor_table(c));
  }
  return nullptr;
}

// "NoRel" also stands in for a relation whose item is not found or has no name, not just for a
// negative number.
std::string relation_name(int32_t number) {
  DatabaseCatalogue* cat = catalogue_of(dlg().portal);
  CatalogueItem* item = cat && number >= 0 ? cat_find_item_by_number(cat, number) : nullptr;
  const char* name = cat_item_name(item);
  return name && *name ? name : msgs_lookup("NoRel");
}

// Reads a number and forces it into range. With limits 1 and 4096, "5000" gives 4096, "12ab" gives
// 12, and text with no number gives 1. A null text also gives the low limit, because end and text
// are then both null.
int32_t read_number(int icon, int32_t low, int32_t high) {
  const char* text = wimp_get_icon_text(dlg().window, icon);
  char* end = nullptr;
  const long v = text ? std::strtol(text, &end, 10) : 0;
  return int32_t(std::clamp<long>(end == text ? low : v, low, high));
}

bool on(int icon) { return wimp_icon_is_selected(dlg().window, icon); }

// Cancel is left out of the shaded icons, so a dialogue without a portal can still be closed. The
// alternate option is read from its icon, so that icon must be set before this is called.
Err show_shading() {
  const WindowHandle w = dlg().window;
  const bool none = subview() == nullptr;
  for (int icon : {kOk, kMenu, kAdd, kDelete, kRows, kRowsDown, kRowsUp, kBar, kAlternate, kColumns, kColumnsDown,
                   kColumnsUp, kDown, kAcrossIcon, kEmpty})
    QB_TRY(wimp_set_icon_shaded(w, icon, none));
  const bool shaded = none || !on(kAlternate);
  QB_TRY(wimp_set_icon_shaded(w, kColour, shaded));
  // The swatch shows the colour the button picks, or no colour while the
  // alternate colour is off.
  return iconredraw_set_colours(&dlg().swatch, dlg().colour, shaded ? kPatchNoColour : kPatchOutline, ~0u, -1);
}

// Loads the record first and the icons after it. The shading comes last because it depends on the
// alternate option set in the loop.
Err show(const PortalSettings& s, bool empty) {
  Dialogue& d = dlg();
  const WindowHandle w = d.window;
  d.relation = s.relation;
  d.colour = s.colour;
  QB_TRY(wimp_set_icon_textf(w, kName, "%.160s", empty ? "" : relation_name(s.relation).c_str()));
  if (empty) {
    QB_TRY(wimp_set_icon_textf(w, kRows, "%s", ""));
    QB_TRY(wimp_set_icon_textf(w, kColumns, "%s", ""));
  } else {
    QB_TRY(wimp_set_icon_int(w, kRows, s.rows));
    QB_TRY(wimp_set_icon_int(w, kColumns, s.columns));
  }
  const struct {
    int icon;
    bool set;
  } options[] = {{kDown, !empty && !s.across}, {kAcrossIcon, !empty && s.across}, {kAdd, !empty && s.may_add},
                 {kDelete, !empty && s.may_delete}, {kBar, !empty && s.scroll_bar}, {kEmpty, !empty && s.empty_rows},
                 {kAlternate, !empty && s.alternate}};
  for (const auto& o : options) QB_TRY(wimp_set_icon_selected(w, o.icon, o.set));
  return show_shading();
}

PortalSettings read_icons() {
  const Dialogue& d = dlg();
  PortalSettings s;
  s.relation = d.relation;
  s.rows = read_number(kRows, 1, kMaxRows);
  s.columns = read_number(kColumns, 1, kMaxColumns);
  s.across = on(kAcrossIcon);
  s.may_add = on(kAdd);
  s.may_delete = on(kDelete);
  s.scroll_bar = on(kBar);
  s.empty_rows = on(kEmpty);
  s.alternate = on(kAlternate);
  s.colour = d.colour;
  return s;
}

// May be called with no menu open, and then does nothing. The relations list is left alone.
Err forget_menu() {
  Dialogue& d = dlg();
  Err e;
  if (d.menu_handler) {
    d.menu_handler = false;
    e = wind_deregister_event_handler(0, menu_event, nullptr);
  }
  if (d.menu) {
    // The menu on screen is closed before its block is deleted, but only if it is this one;
    // another owner's menu stays up.
    if (wimp_current_menu() == menu_block_word(d.menu)) {
      Err closed = wimp_create_menu(static_cast<uint32_t>(0), 0, 0);
      if (!e) e = closed;
    }
    e = menu_delete(d.menu, e);
    d.menu = nullptr;
  }
  return e;
}

// The database's relations as a menu, the portal's own ticked.
Err open_menu() {
  Dialogue& d = dlg();
  QB_TRY(forget_menu());
  DatabaseCatalogue* cat = catalogue_of(d.portal);
  d.relations.clear();
  std::vector<std::string> names;
  for (CatalogueItem* i = cat ? cat->items : nullptr; i; i = i->next) {
    // Visible items numbered 0x40000 to 0x4FFFF are offered. The numbers and names are pushed in
    // pairs, so a menu item's index is also its index in d.relations; a missing name becomes an
    // empty entry to keep them in step.
    if (i->number < 0x40000 || i->number > 0x4FFFF || (i->flags & kItemHidden)) continue;
    d.relations.push_back(i->number);
    const char* name = cat_item_name(i);
    names.push_back(name ? name : "");
  }
  // With no relation to offer the button would open nothing: the status
  // line says where relations are made.
  if (d.relations.empty()) {
    if (::shell().statusbar_set_text) ::shell().statusbar_set_text(msgs_lookup("NoRels"));
    return bbc_beep();
  }
  DynamicMenu* menu = nullptr;
  QB_TRY(menu_new(&menu));
  // Each pass goes through the same names in the same order. A failure deletes the menu before
  // d.menu is set, so the record never points at a deleted block.
  for (int pass = 0; pass < 2; ++pass) {
    Err e = menu_begin(menu, msgs_lookup("RelMenu"), pass);
    for (size_t k = 0; !e && k < names.size(); ++k)
      e = menu_add_item(menu, names[k].c_str(), d.relations[k] == d.relation ? menublock::kTicked : 0, 0, pass);
    if (e) return menu_delete(menu, e);
  }
  // Stored before the handler is registered: if that fails, the next forget_menu() still finds the
  // menu and deletes it.
  d.menu = menu;
  QB_TRY(wind_register_event_handler(0, nullptr, nullptr, menu_event, nullptr));
  d.menu_handler = true;
  // Beside the menu button.
  WindowState st;
  st.handle = d.window;
  int32_t x = 0, y = 0;
  if (!wimp_get_window_state(d.window, &st)) {
    // Turns the work area point (608, -24) into screen coordinates. With the visible left edge at
    // 200, the top at 900 and no scroll, the menu opens at (808, 876).
    x = st.visible[0] + 608 - st.scroll_x;
    y = st.visible[3] - 24 - st.scroll_y;
  }
  QB_TRY(wimp_create_menu(menu_block_word(d.menu), x, y));
  d.opened = wimp_menus_opened();
  return Err();
}

Err menu_event(WimpEvent* event, void*, int* claimed) {
  if (event->reason() != wimp::kMenuSelection) return Err();
  Dialogue& d = dlg();
  // Another menu has been opened since, so the selection is not claimed and the stale relation
  // menu is dropped.
  if (!d.menu || wimp_menus_opened() != d.opened) return forget_menu();
  *claimed = 1;
  return portaldlg_choose_relation(event->word[1]);
}

Err pick_colour() {
  // The picker gets a copy, so whatever it does to the custom colours does not reach the shared
  // set. The chosen colour goes into the record and reaches the portal on apply.
  uint32_t custom[16];
  std::copy(colour_picker_custom_colours(), colour_picker_custom_colours() + 16, custom);
  uint32_t chosen = 0;
  if (!colour_dialogue_run(msgs_lookup("ColA"), palette_to_host_colour(dlg().colour), custom, &chosen,
                           desktop_modal_idle()))
    return Err();
  dlg().colour = host_colour_to_palette(chosen);
  return show_shading();
}

Err apply(bool close_after) {
  SubView* sv = subview();
  if (!sv) return close_after ? portaldlg_close() : Err();
  // Taken before portal_settings_apply() overwrites the flags, as the frame is resized only when
  // the strip option really changes.
  const bool had_strip = (uint32_t(sv->words[1]) & kStrip) != 0;
  const bool changed = portal_settings_apply(sv, read_icons());
  LayoutObject* portal = dlg().portal;
  const bool has_strip = (uint32_t(sv->words[1]) & kStrip) != 0;
  if (had_strip != has_strip && portal->owner) {
    // The frame grows by the scroll strip, or gives it back: at its right
    // edge for rows down, at its bottom for rows across.
    int32_t box[4];
    std::copy(portal->box, portal->box + 4, box);
    // The sums are done in 64 bits and clamped so that the box neither overflows nor turns inside
    // out. Turning the strip on moves a right edge of 90000 to 102000 for rows down, or a bottom
    // edge of 50000 to 38000 for rows across.
    const int64_t by = has_strip ? kPortalStrip : -int64_t(kPortalStrip);
    if (uint32_t(sv->words[1]) & kAcross) box[1] = int32_t(std::clamp<int64_t>(box[1] - by, INT32_MIN, box[3]));
    else box[2] = int32_t(std::clamp<int64_t>(box[2] + by, box[0], INT32_MAX));
    // The union of the old and new boxes, so that a strip given back is painted over too. It must
    // be worked out before the new box is stored.
    int32_t area[4] = {std::min(box[0], portal->box[0]), std::min(box[1], portal->box[1]),
                       std::max(box[2], portal->box[2]), std::max(box[3], portal->box[3])};
    QB_TRY(layout_object_store_box(portal, box, false));
    dbwin_redraw_object_area(portal->owner, area);
  }
  // A portal given its relation with nothing in its row shows the related
  // table's fields.
  bool filled = false;
  QB_TRY(portal_fill_empty_row(sv, &filled));
  if (changed || filled) {
    // The records are opened again from the first, on the new settings.
    if (WindowRecord* owner = dlg().portal->owner) QB_TRY(layout_object_mark_changed(layout_object_record(owner)));
    QB_TRY(portal_restart(sv));
  } else {
    QB_TRY(portal_redraw(sv));
  }
  if (close_after) return portaldlg_close();
  // Shown from the sub-view and not from the icons, because the minimum row height can cut the
  // rows: 20 rows asked of a frame 28340 high become 10 rows of 2834.
  return show(portal_settings_of(sv), false);
}

// Changes the icon only and stops at the limits without wrapping. Text that is no number counts as
// 1, so a step up from it gives 2.
Err step(int icon, int delta, int32_t high) {
  return wimp_set_icon_int(dlg().window, icon, std::clamp(read_number(icon, 1, high) + delta, 1, high));
}

Err dialogue_event(WimpEvent* event, void*, int* claimed) {
  Dialogue& d = dlg();
  switch (event->reason()) {
    // Comes when the handler is removed, so the record is cleared even if something other than
    // portaldlg_close() deletes the window.
    case wimp::kRemoved:
      forget_menu().ignore();
      d = Dialogue();
      return Err();
    case wimp::kCloseWindow:
      *claimed = 1;
      return portaldlg_close();
    case wimp::kMouseClick:
      // Menu clicks, like keys other than Return and Escape below, are left unclaimed.
      if (event->word[3] == kMenuButton) return Err();
      *claimed = 1;
      return portaldlg_click(event->word[5], event->word[3]);
    case wimp::kKeyPressed:
      if (event->word[7] != kKeyReturn && event->word[7] != kKeyEscape) return Err();
      *claimed = 1;
      return event->word[7] == kKeyReturn ? apply(true) : portaldlg_close();
    default: return Err();
  }
}

}  // namespace

// A null sub-view gives the default settings, which is what a dialogue on no portal starts from.
PortalSettings portal_settings_of(const SubView* sv) {
  PortalSettings s;
  if (!sv) return s;
  const uint32_t flags = uint32_t(sv->words[1]);
  const int64_t height = sv->frame ? std::max<int64_t>(int64_t(sv->frame->box[3]) - sv->frame->box[1], 0) : 0;
  const int64_t row = std::max<int64_t>(sv->words[0], 1);
  // Only whole rows count: a frame 30000 high with rows of 2834 holds 10. A height of zero still
  // gives one row.
  s.rows = int32_t(std::clamp<int64_t>(height / row, 1, kMaxRows));
  // Bits of 0x20 give 2 + 1, so three columns.
  s.columns = int32_t(((flags & kColumnBits) >> 4) + 1);
  s.across = (flags & kAcross) != 0;
  s.may_add = (flags & kMayAdd) != 0;
  s.may_delete = (flags & kMayDelete) != 0;
  s.scroll_bar = (flags & kStrip) != 0;
  s.empty_rows = (flags & kEmptyRows) != 0;
  // -1 in words[2] means no alternate colour; s.colour then keeps its default as the colour
  // button's starting point.
  s.alternate = sv->words[2] != -1;
  if (s.alternate) s.colour = uint32_t(sv->words[2]);
  s.relation = sv->words[3];
  return s;
}

bool portal_settings_apply(SubView* sv, const PortalSettings& s) {
  if (!sv) return false;
  const int32_t before[4] = {sv->words[0], sv->words[1], sv->words[2], sv->words[3]};
  const int64_t height = sv->frame ? std::max<int64_t>(int64_t(sv->frame->box[3]) - sv->frame->box[1], 0) : 0;
  // The row height is worked out again only for a different row count, because the division does
  // not give the old height back. A frame 30000 high with rows of 2834 shows 10 rows, and
  // recomputing would make them 3000 though nobody changed them.
  const int32_t rows = std::clamp(s.rows, 1, kMaxRows);
  // The rows the frame held before keep their height when they still fit.
  if (rows != portal_settings_of(sv).rows || sv->words[0] <= 0)
    sv->words[0] = int32_t(std::max<int64_t>(height / rows, kPortalMinRowHeight));
  // Bits of words[1] that the dialogue does not handle are carried over unchanged.
  uint32_t flags = uint32_t(sv->words[1]) & ~(kMayAdd | kMayDelete | kStrip | kAcross | kColumnBits | kEmptyRows);
  flags |= (s.may_add ? kMayAdd : 0) | (s.may_delete ? kMayDelete : 0) | (s.scroll_bar ? kStrip : 0) |
           (s.across ? kAcross : 0) | (s.empty_rows ? kEmptyRows : 0) |
           (uint32_t(std::clamp(s.columns, 1, kMaxColumns) - 1) << 4);
  sv->words[1] = int32_t(flags);
  sv->words[2] = s.alternate ? int32_t(s.colour) : -1;
  sv->words[3] = s.relation;
  // Compares the words as stored, so a request that clamps to the old values counts as no change.
  return !std::equal(before, before + 4, sv->words);
}

Err portaldlg_open(LayoutObject* portal) {
  Dialogue& d = dlg();
  // An object that is not a portal is treated as none, and the dialogue opens empty and shaded.
  if (portal && !object_subview(portal)) portal = nullptr;
  if (!d.window) {
    uint8_t* definition = template_find_block("hprtl");
    if (!definition) return err_make(1, "ErrListTempl", "hprtl");
    WindowHandle w = 0;
    QB_TRY(wimp_create_window(definition, &w));
    if (Err e = wind_register_event_handler(w, nullptr, nullptr, dialogue_event, nullptr)) {
      wind_delete_window(w).ignore();
      return e;
    }
    // Recorded only once the handler is in place; a failure before this leaves the dialogue
    // closed.
    d.window = w;
    QB_TRY(iconredraw_create(&d.swatch, w, kSwatch, nullptr, nullptr, d.colour, kPatchOutline, -1));
  }
  // Set before show(), which finds the relation's name and the shading through it.
  d.portal = portal;
  QB_TRY(show(portal_settings_of(object_subview(portal)), portal == nullptr));
  WindowState st;
  if (wimp_get_window_state(d.window, &st).ok()) {
    // Opened where it already stands, unscrolled and in front of the other windows (behind is -1).
    // An open dialogue moved to another portal therefore comes to the front.
    WindowOpen open{d.window, {st.visible[0], st.visible[1], st.visible[2], st.visible[3]}, 0, 0, -1};
    QB_TRY(wimp_open_window(&open));
  }
  return Err();
}

Err portaldlg_open_selected(WindowRecord* chain) {
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if ((o->flags & kObjSelected) && object_subview(o)) return portaldlg_open(o);
  return portaldlg_open(nullptr);
}

Err portaldlg_close() {
  Dialogue& d = dlg();
  Err e = forget_menu();
  if (!d.window) return e;
  // The handle is copied because deleting the window can reset the record while this is running.
  const WindowHandle w = d.window;
  Err deleted = wind_delete_window(w);  // the handler's removal resets the record
  d = Dialogue();
  return e ? e : deleted;
}

uint32_t portaldlg_window() { return uint32_t(dlg().window); }
LayoutObject* portaldlg_portal() { return dlg().portal; }

Err portaldlg_click(int32_t icon, int32_t buttons) {
  Dialogue& d = dlg();
  if (!d.window) return Err();
  // Select on an up arrow adds one and Adjust takes one away; the down arrows do the opposite.
  const int way = adjust(buttons) ? -1 : 1;
  switch (icon) {
    case kOk: return apply(!adjust(buttons));
    case kCancel: return portaldlg_close();
    case kMenu: return subview() ? open_menu() : Err();
    case kRowsDown: return step(kRows, -way, kMaxRows);
    case kRowsUp: return step(kRows, way, kMaxRows);
    case kColumnsDown: return step(kColumns, -way, kMaxColumns);
    case kColumnsUp: return step(kColumns, way, kMaxColumns);
    case kAlternate: return show_shading();
    case kColour: return on(kAlternate) ? pick_colour() : Err();
    default: return Err();
  }
}

// Changes the dialogue only; the portal gets the relation on apply. An index outside the list
// keeps the old relation and just closes the menu.
Err portaldlg_choose_relation(int32_t item) {
  Dialogue& d = dlg();
  if (item >= 0 && size_t(item) < d.relations.size()) {
    d.relation = d.relations[size_t(item)];
    QB_TRY(wimp_set_icon_textf(d.window, kName, "%.160s", relation_name(d.relation).c_str()));
  }
  return forget_menu();
}

// Only compares pointers, so the portal's contents are not needed.
void portaldlg_forget(const LayoutObject* portal) {
  if (dlg().portal == portal) portaldlg_close().ignore();
}

void portaldlg_forget_subview(const SubView* subview) {
  LayoutObject* portal = dlg().portal;
  // This follows the portal to its frame, so it must be called while the portal object and its
  // frame still exist.
  if (portal && portal->frame && portal->frame->subview == subview) portaldlg_close().ignore();
}

}  // namespace qb::recordviews

// The menu bar of the main frame, mirroring the emulated menus.
//
// Each root menu of a database window has a bar resource of its own
// (resources/shell/MenuNNN.txt, NNN = 800 + the root menu's entry number).
// Its items carry command ids 800 + an entry number.  An item whose entry
// stands for a list built at run time (layouts, queries, imports...) is a
// placeholder: each time the bar is set up it is replaced by the items of
// the entry's dynamic menu, which take command ids from 7000 upward:
//   - an entry whose target is a submenu (kind 2) gets that menu as its
//     pop-up;
//   - an entry spliced in place (kind 3) gives way to the list's items; an
//     empty list leaves nothing, and a separator left at the end of a menu
//     goes too.
// The ranges record {entry, first id} so that a dynamic id maps back to the
// entry and the path of the item within its dynamic menu.
//
// The bar is kept here as a plain tree (the frame turns it into QMenuBar),
// so that the expansion can be checked without a window system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "shell/layer.h"

namespace qb::shell {

struct BarItem {
  std::string text;              // Latin-1, "&" marks the access key, "\t" the shortcut
  int32_t id = 0;                // the command id; 0 for a separator or a pop-up
  bool separator = false;
  bool ticked = false;
  bool shaded = false;
  bool column_break = false;     // starts a new column of the menu
  bool recent = false;           // the recent-file list stands here (bar 128)
  bool popup = false;            // has `items` as its pop-up
  // An item of a list spliced in at a placeholder: the placeholder's entry,
  // whose shading shades the item too (as its menu shows it), and the
  // item's own shading in the list.
  int32_t shaded_by = -1;
  bool own_shaded = false;
  std::vector<BarItem> items;
};

struct BarMenu {
  int32_t resource = 0;
  std::vector<BarItem> items;    // the bar's pop-ups
};

struct MenuBarRanges {
  int32_t base = 800;
  std::vector<std::pair<int32_t, int32_t>> ranges;  // {entry, first id}, ids rising
  int32_t next_id = 7000;                           // the first id after the last range
};

// The bar resource "ShellMenuNNN" read into a tree; false when it is
// missing or damaged.  Lines: "popup TEXT" a menu of the bar, "submenu TEXT"
// ... "end" a pop-up inside one, "item TEXT ID" (ID decimal, 0x hexadecimal,
// or a command name for 800 + its entry number), "separator", "recent".
// A bar 800 + the entry of a root menu of the menu description file that
// has no resource of its own is built from the file (menubar_from_menus).
bool menubar_load(int32_t resource, BarMenu* out);
// The bar of a root menu of the menu description file ("Menus"): each of
// its items a pop-up built from the file's menus, entry by entry, with the
// bar's own lines ("~") added (shell/menus/menu_bar_menus.cpp); false when the
// entry heads no menu of the file.
bool menubar_from_menus(int32_t root_entry, BarMenu* out);
// The same from the text of a description file (tests).
bool menubar_from_menus_text(const std::string& file_text, int32_t root_entry, BarMenu* out);
// The text the menu description file gives the item named `name` (the
// first such item, its key shortcut left out; "" when none): what a
// writable entry asks for, shown beside the line that edits it.
std::string menubar_item_text(const char* name);
// The same from text (tests).
bool menubar_parse(const std::string& text, BarMenu* out);

// The most items of a column: screen height / line height - 2; a screen of
// 0 (none at hand) counts as 480 pixels.
int menubar_column_limit(int32_t screen_height, int32_t line_height);

void menubar_reset_ranges(MenuBarRanges* ranges, int32_t base);
// Expands the placeholders of `items` (and of their pop-ups) whose ids lie
// from `first` to `last`; dynamic ids from ranges->next_id.  Non-zero when
// a pop-up cannot be made (the items made so far stay).
int menubar_expand(std::vector<BarItem>* items, int32_t first, int32_t last, MenuBarRanges* ranges,
                   int column_limit);
// Ticks and shades of the items with ids from `first` to `last` (and of
// those in pop-ups) from their entries' flags in the menu entry table.
void menubar_take_flags(std::vector<BarItem>* items, int32_t first, int32_t last);
// The items of an emulated menu block as a pop-up; false when the word
// names no menu block.
bool menubar_popup_from_block(uint32_t block, int32_t* next_id, int column_limit, std::vector<BarItem>* out);
// The entry whose range holds the dynamic id, with the path of the item in
// the entry's dynamic menu (an index per level, then -1 and -2) in `path`
// (room for `max` words); -1 when no range holds it.
int32_t menubar_id_to_entry(const MenuBarRanges& ranges, int32_t id, int32_t* path, size_t max);

}  // namespace qb::shell

// Dynamic menus: menus built at run time (lists of tables, queries, fields,
// layouts, fonts), and grouped name menus.
//
// A dynamic menu owns one menu block (the layout of desktop/core/menus.h)
// and its children, the menus hung under its items.  It is filled in two
// passes: the caller runs the same sequence of menu_begin, menu_add_item and
// menu_submenu twice, first measuring (build 0), then building (build 1), so
// that one allocation holds the header, the items and the long texts (12
// characters or more are indirected here).  Children the build pass no
// longer asks for are deleted, and their items lose their submenus.
//
// Grouped name menus turn dotted names ("Homerton.Bold") into a first level
// of groups with a submenu of members per group: a group's plain name
// ("Homerton") stands as its default member ("Medium"), and the current name
// is ticked.  Names must arrive in sorted order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/base/error.h"

struct DynamicMenu {
  DynamicMenu* parent = nullptr;
  DynamicMenu* first_child = nullptr;
  DynamicMenu* next_sibling = nullptr;
  DynamicMenu* group_submenu = nullptr;  // grouped names: the current group's submenu
  int group_tick = 0;                    // the current group holds the current name
  int pending = 0;                       // the group's plain entry waits for its submenu
  int pending_tick = 0;                  // that entry's tick
  const char* default_member = nullptr;
  char* group_buffer = nullptr;          // the caller's, `group_size` bytes
  size_t group_size = 0;
  const char* current_name = nullptr;    // the dotted name to tick, or null
  int32_t parent_index = -1;             // the parent's item leading here; -1 detached
  int32_t last_item = -1;                // the last item added
  uint8_t* block = nullptr;              // the menu block, null until built
  uint32_t region = 0;                   // its address region
  size_t needed = 0;                     // header and items, measured
  size_t capacity = 0;
  size_t text_at = 0;                    // the next free byte of the text area
  size_t long_texts = 0;                 // bytes of long texts, measured
  size_t next_item = 0;                  // where the next item goes
};

Err menu_new(DynamicMenu** out);
// Detaches the menu from its parent, deletes its children, makes the menu
// module forget its block and frees it all; returns `pending`.
Err menu_delete(DynamicMenu* menu, Err pending);
Err menu_begin(DynamicMenu* menu, const char* title, int build);
// Item flags as the menu block's; of the icon flags only selected and shaded
// (bits 21 and 22) are kept.
Err menu_add_item(DynamicMenu* menu, const char* text, uint32_t item_flags, uint32_t icon_flags, int build);
// The child menu for an item (negative: the last item added), reused or made.
Err menu_submenu(DynamicMenu* menu, int32_t item, int build, DynamicMenu** child);
// The menu's block when it holds an item, else null; and its address word.
uint8_t* menu_block_or_null(const DynamicMenu* menu);
uint32_t menu_block_word(const DynamicMenu* menu);

// Grouped names: the default member's name, the caller's buffer for the
// group being built, and the name to tick (null for none).  Call before each
// pass.
void menu_dotted_init(DynamicMenu* menu, const char* default_member, char* group_buffer, size_t group_size,
                      const char* current_name);
Err menu_add_dotted_name(DynamicMenu* menu, const char* name, int build);
// The dotted name a selection list (one index per level, negative ended)
// names: the item's text, and ".member" when it leads to a member other than
// the default one.  Empty without a block or a selection.
void menu_dotted_selection(const DynamicMenu* menu, const int32_t* selection, const char* default_member,
                           char* out, size_t out_size);

// An item's text from its icon flags and data: the indirected text, or the
// inline text copied (terminated) into a static buffer.
const char* menu_item_text(uint32_t icon_flags, const uint8_t* data);

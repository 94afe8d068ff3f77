// Menus: the menu description file, the menu entry table, and opening and
// choosing menus.
//
// Every menu of the program is described in one text resource, the menu
// description file ("Menus"), read once against the application's table of
// command names.  Each name has one row in the menu entry table, numbered by
// its position in the name table (its entry number): a tick and a shade
// bit, a kind and a target:
//     0  a plain item
//     1  a menu of the file (the target is the menu's record)
//     2  an item with a submenu given directly: a menu block or a window
//     3  an item replaced, when the menu is built, by the items of the
//        target menu block (spliced in; none when the target is 0)
//     4  an item that opens a dialogue window as its submenu (the target is
//        a submenu dialogue record, desktop/core/submenu_dbox.h)
//     5  a writable item (the target names three words of indirected icon
//        data: text buffer, validation string, buffer length)
// Ticks, shades, kinds and targets change at any time; the menus are built
// again from them whenever a menu of the file is prepared.
//
// Menu description file: text lines separated by LF, read in pieces of at
// most 255 characters (the rest of a longer line is read as a further line),
// ending at the file's end or at a zero byte.  A line whose first character
// is not a space starts a menu: an identifier (the first run of characters
// above space), optional spaces, an optional ":" with at most one space
// after it, and the title (the rest of the line up to the first control
// character, trailing spaces included; the identifier itself when there is
// no ":").  A line that begins with a space is an item of the current menu,
// in the same form.  An identifier that begins with "-" marks the menu's last
// item as followed by a separator (also on a heading line).  A line whose
// first character other than space is ";" or "~" is a comment; empty lines
// and lines of spaces are ignored; so are items before the first menu.
// Identifiers must be names of the table, compared exactly: error 1,
// "Menu definition: Unknown identifier '%s'".
//
// Menu block (the window manager's layout; words little-endian):
//     0   title, 12 characters, ended by a control character when shorter
//     12  colours: title foreground, title background, work-area foreground,
//         work-area background (7, 2, 7, 0)
//     16  width in OS units   20  item height (44)   24  gap between items (0)
//     28  items of 24 bytes: item flags (bit 0 ticked, 1 separator after it,
//         2 writable, 3 warn before the submenu opens, 7 last item),
//         submenu word, icon flags (bit 8 indirected text, bit 22 shaded;
//         0x07000001 for a text item), 12 bytes of text, or for indirected
//         text: text word, validation word (0), buffer length.
// Addresses in blocks are address words (host/base/addr32.h): a menu block's and
// a submenu dialogue record's are 4-aligned; a window is named by its handle
// (found by looking it up).  Texts of 13 characters or more are indirected.
#pragma once

#include <cstddef>
#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "desktop/core/window.h"
#include "host/base/error.h"

namespace menublock {
constexpr size_t kTitle = 0, kColours = 12, kWidth = 16, kHeight = 20, kGap = 24, kHeaderSize = 28, kItemSize = 24;
constexpr size_t kItemFlags = 0, kItemSubmenu = 4, kItemIconFlags = 8, kItemData = 12;
constexpr uint32_t kTicked = 1, kSeparator = 2, kWritable = 4, kWarning = 8, kLast = 128;
constexpr uint32_t kIconIndirected = 1u << 8, kIconShaded = 1u << 22, kTextIcon = 0x07000001;

// The menu block a word names and the bytes it may span, or null.
uint8_t* at(uint32_t word, size_t* room);
// The number of items up to and including the one marked last, within room.
size_t item_count(const uint8_t* block, size_t room);
// An item's text (inline text copied, terminated, into a static buffer).
const char* item_text(const uint8_t* item);
// What a submenu word names.
enum class Submenu { kNone, kBlock, kWindow, kDialogue };
Submenu kind_of(uint32_t word);
}  // namespace menublock

enum MenuKind : uint8_t { kMenuPlain = 0, kMenuOfFile = 1, kMenuSubmenu = 2, kMenuSpliced = 3, kMenuDialogue = 4,
                          kMenuWritable = 5 };

// Loads the menu description file from the named resource, against the
// null-ended table of names.  On failure everything is freed and the error
// returned; on success the menus are freed at exit.
Err menus_load(const char* resource_name, const char* const* names);
// The same from text in memory (`length` bytes; a zero byte ends it sooner).
Err menus_load_text(const char* text, size_t length, const char* const* names);
void menus_free_all();
int32_t menu_entry_count();

void menu_setflags(int32_t entry, int tick, int shade);
// Both 0 before the menus are loaded.
void menu_getflags(int32_t entry, int* tick, int* shade);
void menu_copy_entry(int32_t to, int32_t from);
void menu_set_kind0(int32_t entry);
void menu_set_kind1(int32_t entry, uint32_t record);
void menu_set_kind2(int32_t entry, uint32_t target);
void menu_set_kind3(int32_t entry, uint32_t target);
void menu_set_kind4(int32_t entry, uint32_t record);
void menu_set_kind5(int32_t entry, uint32_t data);
int menu_kind(int32_t entry);
// For a kind 1 entry, the entry whose heading in the file made the menu it
// shows (another's when the entry was given that menu); else -1.
int32_t menu_heading(int32_t entry);
// The target of a kind 2 or 3 entry; 0 when it is 0, -1 or a window
// handle.  `spliced` is 1 for kind 3; `shaded` the entry's shade bit.
uint32_t menu_get_target(int32_t entry, int* spliced, int* shaded);
// The record of a kind 4 entry, else 0.
uint32_t menu_get_dbox(int32_t entry);
// The entry itself, or for a kind 1 entry the first item of its menu, when
// that is of kind 5: true with that entry, its menu block and the word of
// its three words of data.
bool menu_find_writable(int32_t entry, int32_t* entry_out, uint32_t* block_out, uint32_t* data_out);

// Builds the menus again and gives what to open for the entry: a kind 1
// entry's menu block, a kind 2 or 3 entry's target, the window of a kind 4
// entry's dialogue (made for `handle`).  Error 1 "Illegal menu handle %d
// passed to windmenu" for a number outside the table and for kinds 0 and 5.
Err menu_prepare(void* handle, int32_t entry, uint32_t* out);
// menu_prepare, then menu_open_block_at.
Err menu_open_at(void* handle, int32_t entry, int32_t x, int32_t y, bool from_icon_bar, uint32_t* out);
// Opens a menu block 64 units left of x; from the icon bar its top is put
// at 96 plus the height of its items, gaps and separators (24 each).
Err menu_open_block_at(uint32_t menu, int32_t x, int32_t y, bool from_icon_bar);
// The kind 1 entry whose menu shows the block now, else -1.
int32_t menu_find_entry_of_block(uint32_t menu);
// The entry a selection list chooses, from `start` (negative: the entry
// last prepared).  *list points at one item index per level, ended by a
// negative value; it is moved past the indices used.  An index inside a
// spliced block gives the kind 3 entry, the index within that block written
// back at *list for the caller.  Kinds 2 to 4 as the start are returned as
// they are; -1 when the list leads nowhere.
int32_t menu_select_path(int32_t start, int32_t** list);
// Clears every reference to a block that is about to be freed.
void menu_forget_block(uint32_t menu);

// Opening and closing (desktop/core/menu_open.cpp).
// `menu` is a menu block word, a window handle, or a value below 1, which
// closes the open menu or menu dialogue.  A block waits until the outermost
// dispatch level is left, then shows as the shell's pop-up menu; a window
// opens as a menu dialogue at x, y at once.  The menu already open: nothing.
Err wimp_create_menu(uint32_t menu, int32_t x, int32_t y);
inline Err wimp_create_menu(int32_t menu, int32_t x, int32_t y) {
  return wimp_create_menu(static_cast<uint32_t>(menu), x, y);
}
void wimp_set_pending_menu(uint32_t menu, int32_t x, int32_t y);
// The menu (block word or window) open or waiting, 0 for none.
uint32_t wimp_current_menu();
void wimp_set_current_menu(uint32_t menu);
// A menu block that goes: neither open nor waiting any more.
void wimp_forget_menu(uint32_t menu);
// Counts every menu opened, so that a caller can tell that something else
// opened one meanwhile.
uint32_t wimp_menus_opened();
// Opens what is pending (the outermost dispatch level's end).
void wimp_open_pending_menu();
// A Menu_Selection of the `choice`-th item that can be chosen in the tree of
// `menu` (items without a submenu block, counted depth first in item order;
// 0 the first), dispatched at once to the menu owner: the list holds the
// index at each level, then -1 and -2.  A menu of 0 is the menu bar's
// command (the shell's).  1 when dispatched and claimed, or dispatched and no
// claimed word was asked for.
int wimp_menu_select_path(uint32_t menu, int32_t choice, int* claimed = nullptr);
// The path of that item (indices, then -1 and -2); false when there is none.
bool menu_choice_path(uint32_t menu, int32_t choice, int32_t* path, size_t max);
// A Menu_Selection whose list is the index followed by -2.
int wimp_menu_select_item(int32_t index, int* claimed = nullptr);
// Opens a window as the menu window: a press on any other window closes it.
Err wimp_open_menu_window(WindowOpen* open);
WindowHandle wimp_menu_window();

// Tests: forgets the pending and current menus and the menu window.
void menu_open_reset();

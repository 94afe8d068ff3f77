// The database windows' keys that reach the menus' commands: the scale keys,
// F3 (the save box), F4 (search), F5 (layout design and back), F6 (sort),
// F7 (a graph of the records), Ctrl-F4 (a new window on the file), and
// while designing Ctrl-R (snapping to frames), Ctrl-F (placing background
// frames, as "InsFrame") and F10 (the grid shown).  Key codes are the desktop's:
// function keys 0x180 + n, +0x10 with Shift, +0x20 with Ctrl, F10 to F12
// 0x1CA to 0x1CC.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::shell {

enum : int32_t {
  kKeyCtrlF = 6,
  kKeyCtrlR = 18,
  kKeyF3 = 0x183,
  kKeyF4 = 0x184,
  kKeyF5 = 0x185,
  kKeyF6 = 0x186,
  kKeyF7 = 0x187,
  kKeyCtrlF4 = 0x1A4,
  kKeyF10 = 0x1CA,
  kKeyShiftF1 = 0x191,
  kKeyShiftF9 = 0x199,
  kKeyShiftF10 = 0x1DA,
  kKeyShiftF11 = 0x1DB,
  kKeyShiftCtrlF11 = 0x1FB,
};

constexpr int32_t kScaleMin = 1, kScaleMax = 999;

// The scale (per cent) a key sets from the current one, or -1 for a key
// that is no scale key: Shift-F1 to Shift-F9 10 to 90, Shift-F10 100,
// Shift-F11 halves (not below 1), Shift-Ctrl-F11 doubles (not above 999).
int32_t menu_key_scale(int32_t key, int32_t current);

// The design tools Ctrl-F and "InsFrame" choose between: the pointer, and
// the frame without a field.
constexpr int32_t kToolPointer = 0, kToolFrame = 2;
// Whether a design window's flags place background frames (a frame without
// a field): "InsFrame" is ticked then.
bool menu_key_placing_frames(uint32_t flags);

// Bit 5 of a layout's mask allows the search view, bit 6 the sort view,
// bit 7 F5's switch to and from layout design, bit 8 saves and graphs.
constexpr uint32_t kMaskSearch = 1u << 5, kMaskSort = 1u << 6, kMaskViewSwitch = 1u << 7, kMaskSave = 1u << 8;

// What F4 does in a view: 1 runs the search (a search view), 2 switches to
// the search view (bit 5 set and a table shown), 0 nothing.
int menu_key_f4_action(int32_t view_kind, uint32_t mask, bool has_table);

// The keys that open a numbered menu (shell/menus/menu_numbers.h) at the pointer
// or run a command by name, in the views they belong to.
enum MenuKeyViews { kKeysAll, kKeysDesign, kKeysRecord };
struct MenuKeyRow {
  int32_t key;
  MenuKeyViews views;
  int32_t menu;         // the menu number (flags in the top byte), or -1
  const char* command;  // or the command's name
};
// The row of a key in a view kind, or null.
const MenuKeyRow* menu_key_row(int32_t key, int32_t view_kind);

// Sets the window's scale (per cent) and fits its work area to the page
// again at that scale.
Err menu_keys_set_scale(DocumentWindow* window, int32_t scale);

// The key handler of a database window: a key handled is claimed (1),
// any other is left for the window.
Err dbwin_menu_keys(DocumentWindow* window, int32_t key, int* claimed);

// The help token of a menu item under the pointer: "hmfmenu" in the
// "Fields" menu, "hsaveM" for the items of the CSV and tab save boxes
// (their parent "SaveCSV" or "SaveTSV"), else "hm" and the entry's name.
// Help texts are not in the message table: nothing is shown for them.
std::string menu_help_token(const char* current_menu, const char* parent_entry, const char* entry);
// A help request over the open menu: the token of its item at `path` (item
// indices, ending -1), which goes to the help reply; the reply shows
// nothing, since the tokens have no texts.  Empty with no menu open.
std::string menu_help_request(const int32_t* path);

}  // namespace qb::shell

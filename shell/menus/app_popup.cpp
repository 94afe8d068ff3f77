/*
 * Decides how an emulated menu block opens away from the menu bar: not at all, as one of two
 * built-in native menus, or as a pop-up made from the block itself. The block is first turned into
 * a command id, which picks the route. For a built-in menu the item tables become a menu tree and
 * a list of command ids side by side, and the number the pop-up returns is an index into that
 * list. A leave given beforehand lets a bar's block through once.
 */
#include "shell/menus/app_popup.h"

#include <vector>

#include "desktop/classes/modal_idle.h"
#include "desktop/core/coords.h"
#include "desktop/core/coroutine.h"
#include "desktop/core/menu_changes.h"
#include "desktop/core/menus.h"
#include "shell/commands/app_commands.h"
#include "shell/menus/menu_popup.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

struct Item {
  const char* text;
  int32_t id;  // 0: a separator after the item before; -1: the alignment submenu
};

// The text-style menus; alignment ids are the submenu's.
const Item kLayoutEffect[] = {{"Cut", kIdEditCut},         {"Copy", kIdEditCopy},  {"Paste", kIdEditPaste}, {"", 0},
                              {"Text font...", 1213},      {"Text colour...", 1172}, {"", 0},
                              {"Italic", 1005},            {"Bold", 817},          {"", 0},
                              {"Line spacing...", 1058},   {"Alignment", -1},      {"", 0},
                              {"Frame style...", 818},     {"Graphic format...", 1088}};
// In the order of kAlignTexts, not of the numbers: 804 goes with "Left align", 802 with "Centre
// align".
const int32_t kLayoutAlign[4] = {804, 802, 805, 803};
const Item kGraphEffect[] = {{"Key", 954},                 {"Grid", 950},          {"", 0},
                             {"Cut", kIdEditCut},          {"Copy", kIdEditCopy},  {"Paste", kIdEditPaste}, {"", 0},
                             {"Text font...", 1213},       {"Text colour...", 972}, {"", 0},
                             {"Italic", 953},              {"Bold", 943},          {"", 0},
                             {"Line spacing...", 955},     {"Alignment", -1},      {"", 0},
                             {"Frame style...", 944},      {"Graphic format...", 961}};
const int32_t kGraphAlign[4] = {939, 937, 940, 938};
const char* const kAlignTexts[4] = {"Left align", "Centre align", "Right align", "Fully justify"};

// The bar menu block that may show as a pop-up once.
uint32_t g_bar_allowed = 0;

// Choices count the command items from 0, those of the submenu included; separators and the
// submenu's heading take no number. In kLayoutEffect "Line spacing..." is 7, the alignments are 8
// to 11 and "Frame style..." is 12, so commands[8] is 804.
template <size_t N>
void build(const Item (&items)[N], const int32_t (&align)[4], PopupMenuTree* tree, std::vector<int32_t>* commands) {
  auto add = [commands](std::vector<PopupMenuItem>* list, const char* text, int32_t id) {
    PopupMenuItem item;
    item.text = text;
    item.choice = static_cast<int>(commands->size());
    commands->push_back(id);
    list->push_back(item);
  };
  for (const Item& i : items) {
    if (i.id == 0) {
      // The separator is a mark on the item before it, so a table must not begin with one.
      tree->items.back().separator_after = true;
    } else if (i.id < 0) {
      PopupMenuItem sub;
      sub.text = i.text;
      for (int k = 0; k < 4; ++k) add(&sub.submenu, kAlignTexts[k], align[k]);
      tree->items.push_back(sub);
    } else {
      add(&tree->items, i.text, i.id);
    }
  }
}

}  // namespace

bool app_native_menu(int32_t id, PopupMenuTree* tree, std::vector<int32_t>* commands) {
  *tree = PopupMenuTree();
  // Emptied before the id is tested, so a caller told false holds no entries from an earlier menu.
  commands->clear();
  if (id == 874) {
    build(kLayoutEffect, kLayoutAlign, tree, commands);
  } else if (id == 875) {
    build(kGraphEffect, kGraphAlign, tree, commands);
  } else {
    return false;
  }
  return true;
}

void app_popup_allow_bar(uint32_t menu) { g_bar_allowed = menu; }

Err app_popup_menu(uint32_t menu, int32_t x, int32_t y) {
  const int32_t entry = menu_find_entry_of_block(menu);
  // A block that belongs to no entry gets -1, which is neither a bar nor a native menu, and so
  // shows as a pop-up built from the block.
  const int32_t id = entry >= 0 ? entry + kFirstMenuCommand : -1;
  // The menus that are database windows' and graphs' menu bars, unless
  // the block was asked for by number.
  const bool allowed = menu != 0 && menu == g_bar_allowed;
  // Taken back before a route is chosen: the leave ends with this opening, even when the block
  // opened is a different one.
  g_bar_allowed = 0;
  if (!allowed)
    for (int32_t bar : {826, 1052, 1143, 1146, 1151, 1167, 1190})
      if (id == bar) return Err();
  PopupMenuTree tree;
  std::vector<int32_t> commands;
  if (!app_native_menu(id, &tree, &commands)) {
    Err e = menu_popup_native(menu, x, y);
    menu_changed();
    return e;
  }
  const DevicePoint point = os_point_to_screen(x, y);
  hourglass_on();
  const int choice = popup_menu_run(tree, point.x, point.y, desktop_modal_idle());
  hourglass_off();
  menu_changed();
  // The command runs last, once the hourglass is off and the menu change has been told. A choice
  // outside the list, such as a negative one, runs nothing, and the call still returns success.
  if (choice >= 0 && static_cast<size_t>(choice) < commands.size()) app_on_command(commands[static_cast<size_t>(choice)]);
  return Err();
}

}  // namespace qb::shell

#include "shell/menus/menu_popup.h"

#include <cstring>

#include "desktop/classes/modal_idle.h"
#include "desktop/core/coords.h"
#include "desktop/core/coroutine.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/menus.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/submenu_dbox.h"
#include "host/base/bytes.h"
#include "shell/commands/app_commands.h"
#include "shell/menus/menu_driver.h"
#include "shell/menus/menu_item_text.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

using namespace menublock;

// The walk of wimp_menu_select_path, mirrored: submenu blocks nested 32 deep
// or more show nothing, and the walk ends after 100000 items.
struct Builder {
  std::vector<PopupChoice>* choices;
  int32_t next_choice = 0;
  size_t visits = 0;
  std::vector<int32_t> path;

  bool build(uint32_t menu, size_t depth, std::vector<PopupMenuItem>* out) {
    size_t room = 0;
    const uint8_t* block = at(menu, &room);
    if (!block || depth >= 32) return true;
    const size_t n = item_count(block, room);
    for (size_t i = 0; i < n; ++i) {
      if (++visits > 100000) return false;
      const uint8_t* item = block + kHeaderSize + kItemSize * i;
      const uint32_t flags = get_le32(item + kItemFlags), icon_flags = get_le32(item + kItemIconFlags);
      const uint32_t submenu = get_le32(item + kItemSubmenu);
      PopupMenuItem entry;
      // A shortcut after the label is shown apart, to the right.
      const MenuItemText split = menu_item_text_split(item_text(item));
      entry.text = split.keys.empty() ? split.label : split.label + "\t" + split.keys;
      entry.ticked = flags & kTicked;
      entry.shaded = icon_flags & kIconShaded;
      entry.separator_after = flags & kSeparator;
      path.push_back(static_cast<int32_t>(i));
      bool going = true;
      if (kind_of(submenu) == Submenu::kBlock) {
        going = build(submenu, depth + 1, &entry.submenu);
      } else {
        entry.choice = next_choice++;
        choices->push_back(
            {path, submenu, (flags & kWarning) != 0, menu, static_cast<int32_t>(i), (flags & kWritable) != 0});
      }
      path.pop_back();
      out->push_back(std::move(entry));
      if (!going) return false;
    }
    return true;
  }
};

// MenuWarning for a dialogue submenu: its word, where it opens, the path.
void send_warning(const PopupChoice& c, int32_t x, int32_t y) {
  WimpEvent e;
  e.word[0] = wimp::kUserMessage;
  int32_t* m = e.data();
  const size_t count = std::min<size_t>(c.path.size(), 40);
  m[wimp::kMsgSize] = static_cast<int32_t>(4 * (wimp::kMsgData + 3 + count + 1));
  m[wimp::kMsgSender] = wimp::kTaskHandle;
  m[wimp::kMsgAction] = kMessageMenuWarning;
  m[wimp::kMsgData] = static_cast<int32_t>(c.submenu);
  m[wimp::kMsgData + 1] = x;
  m[wimp::kMsgData + 2] = y;
  for (size_t i = 0; i < count; ++i) m[wimp::kMsgData + 3 + i] = c.path[i];
  m[wimp::kMsgData + 3 + count] = -1;
  wimp_dispatch_event(&e);
}

}  // namespace

PopupMenuTree menu_popup_tree(uint32_t menu, std::vector<PopupChoice>* choices) {
  PopupMenuTree tree;
  size_t room = 0;
  if (const uint8_t* block = at(menu, &room)) {
    size_t n = 0;
    while (n < 12 && block[kTitle + n] >= 32) ++n;
    tree.title.assign(reinterpret_cast<const char*>(block + kTitle), n);
  }
  Builder b{choices, 0, 0, {}};
  b.build(menu, 0, &tree.items);
  return tree;
}

Err menu_popup_native(uint32_t menu, int32_t x, int32_t y) {
  std::vector<PopupChoice> choices;
  const PopupMenuTree tree = menu_popup_tree(menu, &choices);
  if (tree.items.empty()) return Err();
  // A menu that is one writable item (Go to record's record number) opens
  // as its text-entry dialogue, titled by the menu and labelled by the
  // item, as the same menu does from the menu bar: a pop-up holding only
  // the number would take no typing and say nothing of what it asks.
  if (tree.items.size() == 1 && choices.size() == 1 && choices[0].writable && choices[0].path.size() == 1) {
    const int32_t entry = menu_find_entry_of_block(menu);
    int32_t writable = -1;
    const int edited = entry >= 0 ? app_edit_writable(entry, &writable) : -1;
    // Accepted, the writable entry's command runs for the menu's owner,
    // as its choice from the bar does.
    if (edited > 0) return menu_selected(writable, nullptr);
    if (edited == 0) return Err();
  }
  const DevicePoint point = os_point_to_screen(x, y);
  hourglass_on();
  const int choice = popup_menu_run(tree, point.x, point.y, desktop_modal_idle());
  hourglass_off();
  if (choice < 0 || static_cast<size_t>(choice) >= choices.size()) return Err();
  const PopupChoice& c = choices[static_cast<size_t>(choice)];
  size_t room = 0;
  const uint8_t* block = at(menu, &room);
  const int32_t width = block ? get_le32s(block + kWidth) : 0;
  switch (kind_of(c.submenu)) {
    case Submenu::kDialogue:
      send_warning(c, x + width, y);
      return Err();
    case Submenu::kWindow:
      if (c.warning) {
        send_warning(c, x + width, y);
        return Err();
      }
      return wimp_create_menu(c.submenu, x + width, y);
    default:
      if (c.writable) {
        size_t item_room = 0;
        const uint8_t* items = at(c.block, &item_room);
        const size_t offset = kHeaderSize + kItemSize * static_cast<size_t>(c.item);
        if (!items || offset + kItemSize > item_room) return Err();
        const bool indirected = get_le32(items + offset + kItemIconFlags) & kIconIndirected;
        if (indirected && app_edit_menu_text(c.block, items + offset + kItemData) == 0) return Err();
      }
      {
        int claimed = 0;
        wimp_menu_select_path(menu, choice, &claimed);
        // A menu the driver opened for an owner (the Record button's
        // layouts, a window's pop-up menu icons) has no handler of its
        // own for the selection: its choice goes to the owner's selection
        // operation, as the same entry chosen from the bar does.
        if (claimed || menu != menu_driver_state().block) return Err();
      }
      {
        std::vector<int32_t> path = c.path;
        path.push_back(-1);
        return menu_selected(-1, path.data());
      }
  }
}

bool menu_popup_image(uint32_t menu, const char* path) {
  std::vector<PopupChoice> choices;
  const PopupMenuTree tree = menu_popup_tree(menu, &choices);
  return !tree.items.empty() && popup_menu_save_image(tree, path);
}

void shell_install_menu_services() {
  // The other services stay as installed.
  ShellServices s = shell_services();
  s.menu_popup_native = menu_popup_native;
  set_shell_services(s);
}

}  // namespace qb::shell

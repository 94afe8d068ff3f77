// Opening and closing menus, and menu selections (desktop/core/menus.h).
//
// A menu block asked for inside a dispatch waits until the outermost level is
// left, then goes to the shell's pop-up menu, whose choice comes back as a
// Menu_Selection event for the menu owner.  A window asked for as a menu
// opens at once as a menu dialogue (desktop/classes/menu_dialogue.h).
#include <algorithm>

#include "desktop/classes/menu_dialogue.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/menu_changes.h"
#include "desktop/core/menus.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/window.h"
#include "host/base/bytes.h"
#include "host/services/upcalls.h"
#include "platform/popup_menu.h"

namespace {

using namespace menublock;

struct Pending {
  bool set = false;
  uint32_t menu = 0;
  int32_t x = 0, y = 0;
};

uint32_t g_current = 0;  // the menu open or waiting: a block word or a window
Pending g_pending;
uint32_t g_opened = 0;
WindowHandle g_menu_window = 0;

void forget_window(WindowHandle h) {
  const auto word = static_cast<uint32_t>(h);
  if (g_current == word) g_current = 0;
  if (g_pending.set && g_pending.menu == word) g_pending = Pending();
  if (g_menu_window == h) {
    g_menu_window = 0;
    window_system_watch_outside_presses(nullptr, {});
  }
}

void register_hooks() {
  static bool done = false;
  if (done) return;
  done = true;
  wimp_on_outermost_leave(wimp_open_pending_menu);
  window_on_delete(forget_window);
}

void close_menu_window() {
  if (!g_menu_window) return;
  const WindowHandle w = g_menu_window;
  g_menu_window = 0;
  window_system_watch_outside_presses(nullptr, {});
  wimp_close_window(w).ignore();
}

// Visits the items that can be chosen in a menu tree, depth first, until
// `visit` says stop.  Submenu blocks nested deeper than 32 levels, or more
// than 100000 items in all (a menu that is its own submenu), end the walk.
struct TreeWalk {
  int32_t remaining;
  int32_t* path;
  size_t max;
  size_t visits = 0;

  bool walk(uint32_t menu, size_t depth) {
    size_t room = 0;
    const uint8_t* block = at(menu, &room);
    if (!block || depth >= 32 || depth + 3 > max) return false;
    const size_t n = item_count(block, room);
    for (size_t i = 0; i < n; ++i) {
      if (++visits > 100000) return false;
      const uint32_t submenu = get_le32(block + kHeaderSize + kItemSize * i + kItemSubmenu);
      path[depth] = static_cast<int32_t>(i);
      if (kind_of(submenu) == Submenu::kBlock) {
        if (walk(submenu, depth + 1)) return true;
        continue;
      }
      if (remaining-- == 0) {
        path[depth + 1] = -1;
        path[depth + 2] = -2;
        return true;
      }
    }
    return false;
  }
};

int dispatch_selection(WimpEvent* e, int* claimed) {
  int c = 0;
  const int result = wimp_dispatch_event(e, &c);
  if (claimed) {
    *claimed = c;
    return result && c ? 1 : 0;
  }
  return result;
}

}  // namespace

Err wimp_create_menu(uint32_t menu, int32_t x, int32_t y) {
  register_hooks();
  switch (kind_of(menu)) {
    case Submenu::kWindow: {
      if (menu == g_current) return Err();
      WindowObject* o = window_lookup(static_cast<WindowHandle>(menu));
      ++g_opened;
      Err e = menu_dialogue_open(o, x, y);
      if (menu_dialogue_current() == o) g_current = menu;
      return e;
    }
    case Submenu::kBlock:
      if (menu == g_current) return Err();
      ++g_opened;
      g_current = menu;
      g_pending = {true, menu, x, y};
      return Err();
    default:
      break;
  }
  if (static_cast<int32_t>(menu) >= 1) return err_make(1, "MenuHnd", static_cast<int>(menu));
  // A value below 1 closes whatever is open as a menu.
  g_current = 0;
  g_pending = Pending();
  close_menu_window();
  menu_dialogue_end();
  menu_dialogue_close(true);
  return Err();
}

void wimp_set_pending_menu(uint32_t menu, int32_t x, int32_t y) {
  register_hooks();
  g_pending = {true, menu, x, y};
}

uint32_t wimp_current_menu() { return g_current; }
void wimp_set_current_menu(uint32_t menu) { g_current = menu; }

void wimp_forget_menu(uint32_t menu) {
  if (menu == 0) return;
  if (g_current == menu) g_current = 0;
  if (g_pending.set && g_pending.menu == menu) g_pending = Pending();
}

uint32_t wimp_menus_opened() { return g_opened; }

void wimp_open_pending_menu() {
  // What a choice opens in turn opens too (a few at most: a menu that keeps
  // asking for another ends here).
  for (int turn = 0; turn < 8 && g_pending.set; ++turn) {
    const Pending p = g_pending;
    g_pending = Pending();
    Err e;
    switch (kind_of(p.menu)) {
      case Submenu::kWindow:
        if (g_current == p.menu) g_current = 0;
        e = wimp_create_menu(p.menu, p.x, p.y);
        break;
      case Submenu::kBlock:
        e = shell_services().menu_popup_native(p.menu, p.x, p.y);
        if (g_current == p.menu) g_current = 0;  // the pop-up is over
        break;
      default:
        break;
    }
    if (e.is_error()) report_error_box(e).ignore();
    wimp_drain_queue();
  }
}

bool menu_choice_path(uint32_t menu, int32_t choice, int32_t* path, size_t max) {
  if (choice < 0) return false;
  TreeWalk walk{choice, path, max};
  return walk.walk(menu, 0);
}

int wimp_menu_select_path(uint32_t menu, int32_t choice, int* claimed) {
  menu_changed();
  if (menu == 0) {
    Err e = shell_services().menubar_command_select(choice);
    if (e.is_error()) report_error_box(e).ignore();
    if (claimed) *claimed = e ? 0 : 1;
    return e ? 0 : 1;
  }
  WimpEvent e;
  e.word[0] = wimp::kMenuSelection;
  if (!menu_choice_path(menu, choice, e.data(), 60)) {
    if (claimed) *claimed = 0;
    return 0;
  }
  return dispatch_selection(&e, claimed);
}

int wimp_menu_select_item(int32_t index, int* claimed) {
  menu_changed();
  WimpEvent e;
  e.word[0] = wimp::kMenuSelection;
  e.word[1] = index;
  e.word[2] = -2;
  return dispatch_selection(&e, claimed);
}

Err wimp_open_menu_window(WindowOpen* open) {
  register_hooks();
  QB_TRY(wimp_open_window(open));
  g_menu_window = open->handle;
  const WindowHandle w = open->handle;
  window_system_watch_outside_presses(window_host(w), [w] {
    if (g_menu_window == w) close_menu_window();
  });
  return Err();
}

WindowHandle wimp_menu_window() { return g_menu_window; }

void menu_open_reset() {
  g_current = 0;
  g_pending = Pending();
  g_opened = 0;
  if (g_menu_window) window_system_watch_outside_presses(nullptr, {});
  g_menu_window = 0;
}

// winshot: shows one window of a Template file offscreen, lets it paint and
// writes its client area as a PNG file, so that people (and CI) can look at
// what the desktop draws.
//
// Usage: winshot TEMPLATES WINDOW OUT.png [ICON=TEXT]...
//        winshot --menu MENU OUT.png
//   TEMPLATES  a Template resource of the program ("Template3D") or a
//              Template file
//   WINDOW     the window's name in it
//   ICON=TEXT  puts TEXT (Latin-1) into an indirected icon first
//   MENU       a menu of the program's menu description file ("Menus"), by
//              its command name, drawn as the pop-up menu shows it
// The window's sprites are the program's own ("Sprites3D"), or the
// desktop's for the windows that show file icons.  Exit status 1 with a
// message when anything fails.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "desktop/core/dialog_registry.h"
#include "desktop/core/menus.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "host/base/addr32.h"
#include "host/base/bytes.h"
#include "host/files/resources.h"
#include "platform/event_pump.h"
#include "platform/host_window.h"
#include "render/graphics/desktop_services.h"
#include "shell/menus/command_names.h"
#include "shell/menus/menu_popup.h"
#include "platform/qt/window_system_qt.h"

using namespace qb::shell;

namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "winshot: %s\n", what.c_str());
  return 1;
}

// Makes the Template file at `path` a resource; its name.
bool add_template_file(const char* path, std::string* name) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> bytes(4 + file.size());
  put_le32(bytes.data(), static_cast<uint32_t>(bytes.size()));
  std::memcpy(bytes.data() + 4, file.data(), file.size());
  *name = "WinshotTemplates";
  return resource_add(name->c_str(), bytes.data(), bytes.size()).ok();
}

// Draws a menu of the menu description file.
int menu_shot(const char* name, const char* out) {
  if (Err e = menus_load("Menus", command_names)) return fail(e.text());
  const int entry = command_name_find(name);
  if (entry < 0) return fail(std::string("no command name '") + name + "'");
  uint32_t menu = 0;
  if (Err e = menu_prepare(nullptr, entry, &menu)) return fail(e.text());
  if (!menu_popup_image(menu, out)) return fail(std::string("cannot draw the menu ") + name + " into " + out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: winshot TEMPLATES WINDOW OUT.png [ICON=TEXT]...\n"
                         "       winshot --menu MENU OUT.png\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  qt_window_system_install();
  render_install_desktop_services();
  if (std::strcmp(argv[1], "--menu") == 0) return menu_shot(argv[2], argv[3]);

  std::string resource = argv[1];
  ResourceBytes probe;
  if (!resource_find(argv[1], &probe) && !add_template_file(argv[1], &resource))
    return fail(std::string("no Template resource or file '") + argv[1] + "'");
  if (Err e = template_store_load(resource.c_str())) return fail(e.text());
  const uint8_t* stored = template_find_block(argv[2]);
  if (!stored) return fail(std::string("no window '") + argv[2] + "' in " + argv[1]);
  std::vector<uint8_t> block(wimp::window_size(wimp::icon_count(stored)));
  if (Err e = template_copy(block.data(), block.size(), stored)) return fail(e.text());

  // The program's own sprites, or the desktop's (word 1) for the windows
  // that show file icons.
  if (!template_uses_desktop_sprites(argv[2])) {
    uint8_t* sprites = nullptr;
    if (Err e = sprite_load_resource("Sprites3D", nullptr, &sprites)) return fail(e.text());
    uint32_t region = 0;
    if (Err e = addr32_region_add(sprites, get_le32(sprites), &region)) return fail(e.text());
    put_le32(block.data() + wimp::kSpriteArea, addr32_make(region, 0));
  } else {
    put_le32(block.data() + wimp::kSpriteArea, 1);
  }

  WindowHandle w;
  if (Err e = wimp_create_window(block.data(), &w)) return fail(e.text());
  for (int i = 4; i < argc; ++i) {
    const char* eq = std::strchr(argv[i], '=');
    if (!eq) return fail(std::string("expected ICON=TEXT, not '") + argv[i] + "'");
    if (Err e = window_set_icon_text(w, std::atoi(argv[i]), eq + 1)) return fail(e.text());
  }
  WindowState state;
  if (Err e = wimp_get_window_state(w, &state)) return fail(e.text());
  WindowOpen open{w, {state.visible[0], state.visible[1], state.visible[2], state.visible[3]}, state.scroll_x,
                  state.scroll_y, -1};
  if (Err e = wimp_open_window(&open)) return fail(e.text());
  event_pump_run(0);
  HostWindow* host = window_host(w);
  if (!host || !host->save_image(argv[3])) return fail(std::string("cannot write ") + argv[3]);
  wimp_delete_window(w).ignore();
  return 0;
}

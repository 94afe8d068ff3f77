// What a running script asks of the layers above the language: the busy
// indication of long operations, the window its context names (layouts,
// saving, menus) and, for a database another station serves, the server's
// leave before a layout changes.  Those layers install their answers once at
// start-up; until then there is no busy indication and each window operation
// does nothing and succeeds, as for a script run without windows.
#pragma once

#include "host/error.h"

struct DatabaseCatalogue;
struct DocumentWindow;

struct ScriptHost {
  bool (*busy_is_on)() = nullptr;
  // The busy indication's percentage, 0 to 100.
  int (*busy_percent)() = nullptr;
  // Shows the window's layout of a kind: 5 search, 4 sort, 0 edit, -1 browse.
  Err (*show_layout)(DocumentWindow* window, int kind) = nullptr;
  // Shows the named layout (the Layout statement).
  Err (*show_named_layout)(DocumentWindow* window, const char* name, const char* second) = nullptr;
  // Saves the window's database to the path as a database file.
  Err (*save_database)(const char* path, DocumentWindow* window, int flag) = nullptr;
  Err (*menu_open)(DocumentWindow* window, const char* menu) = nullptr;
  Err (*menu_close)(DocumentWindow* window) = nullptr;
  Err (*menu_choose)(DocumentWindow* window, const char* menu, const char* item) = nullptr;
  // Asks the server of a remote database before a script changes a layout.
  Err (*layout_change_request)(void* database_handle, DatabaseCatalogue* catalogue, int flag) = nullptr;
};

void language_set_script_host(const ScriptHost& host);
const ScriptHost& script_host();

// Stand-in for the application's menu operations that scripts call, until the application shell exists.
//
// Each records its call in the window (dbwindows/script_windows.h).
#pragma once

#include <string>

#include "dbwindows/script_windows.h"
#include "host/error.h"

inline Err dbwin_menu_open(DocumentWindow* window, const char* menu) {
  window->calls.push_back(std::string("menu_open ") + menu);
  return {};
}

inline Err dbwin_menu_close(DocumentWindow* window) {
  window->calls.push_back("menu_close");
  return {};
}

inline Err dbwin_menu_choose(DocumentWindow* window, const char* menu, const char* item) {
  window->calls.push_back(std::string("menu_choose ") + menu + "," + item);
  return {};
}

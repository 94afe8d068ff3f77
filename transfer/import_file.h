// Stand-in for opening and importing files by type until import and export exist.
//
// A file of the program's own database types (a database &C27 or a
// database template &C29) opens in a database window of the window list
// (dbwindows/window_list.h); there are no import filters yet, so any other
// type is one that Quillbase does not understand.  Each call is recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/error.h"

Err import_file(int32_t unused, int32_t file_type, const char* path);

struct ImportCall {
  int32_t file_type;
  std::string path;
};
std::vector<ImportCall>& import_calls();

// Installs import_file into the desktop's hooks, once at start-up.
void transfer_install_desktop_hooks();

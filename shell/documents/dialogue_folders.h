// The folder a file dialogue opens in: beside the database the person is
// working on, not wherever the program happened to be started.
#pragma once

#include <string>
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::shell {

// The folder of the window's database file (Latin-1), or "" when the window
// has none on this machine (untitled, or served as "//host/share/...") or
// the folder is gone.
std::string dialogue_folder_of(const DocumentWindow* window);
// The folder of a file's path by the same rules.
std::string dialogue_folder_of_path(const std::string& latin1_path);

}  // namespace qb::shell

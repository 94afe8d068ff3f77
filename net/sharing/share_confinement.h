// Keeps a served name inside its shared folder on the host's own file
// system: the name's text may not leave it ("..", refused before this), and
// neither may a symbolic link met on the way, to a file or to a folder.
// A station could otherwise reach any file the server may read or write
// by a link that someone left in a share.
#pragma once

#include <string>

#include "host/base/error.h"
#include "net/layer.h"

namespace qb::net {

// The real path of an existing file or folder, without a trailing "/";
// empty when it has none (missing, a dangling link, a loop of links).
std::string share_real_path(const std::string& path);

// Whether `path` is `root` or lies below it (both real paths).
bool share_path_inside(const std::string& root, const std::string& path);

// Success when every part of `path` (a path below `folder`) that exists
// resolves inside the real `folder`; parts that do not exist yet (a file
// about to be made) are taken as they are.  "ErShPath" with `name` when a
// link leads out, or is dangling (whatever made it would be made outside).
Err share_path_confined(const std::string& folder, const std::string& path, const char* name);

}  // namespace qb::net

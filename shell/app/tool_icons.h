// The pictures of tool bar 132 and the frame icons, drawn by the program
// (so that they look the same on every desktop theme).
#pragma once

#include <QIcon>

#include <string>
#include "shell/layer.h"

namespace qb::shell {

// A tool bar picture by name: new, open, save, cut, copy, paste, print,
// about; an empty icon for another name.
QIcon tool_icon(const std::string& name);

}  // namespace qb::shell

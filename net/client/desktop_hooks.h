// The network's answers to the desktop's calls (desktop/core/upper_hooks.h):
// installed once at start-up by the program and by test programs that quit.
#pragma once

#include <cstddef>
#include "net/layer.h"

namespace qb::net {

// The quit warning of this station: non-zero, with the text in the
// buffer, while other stations still use it as their server.
int station_quit_message(char* buffer, size_t size);

void net_install_desktop_hooks();

}  // namespace qb::net

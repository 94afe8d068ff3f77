// What a hook does when the layer above has not installed it: it says so.
//
// A lower layer calls up through a hook that the program installs at
// start-up (shell/app/app_start_up.cpp, listed in shell/app/hook_points.cpp).  A
// hook whose default is not the real behaviour must never do nothing in
// silence: its callers return this error, which names the hook, so that a
// missing installation shows at once instead of as a command that is
// quietly ignored.
#pragma once

#include "host/base/error.h"

// "Internal error: NAME is not installed" (token "NoHook").  `name` is the
// hook point's name as shell/app/hook_points.cpp knows it, e.g.
// "PointerCalls.new_text_label" or "rpc_set_poll_hook".
Err hook_missing(const char* name);

// "WHAT needs the Quillbase desktop program: this tool has no window system"
// (token "NoWindows"): what a command-line tool, which links no window
// system (platform/window_system_calls.h), answers when asked to draw or
// to open a window.  `what` names the work, e.g. "Drawing text".
Err window_system_missing(const char* what);

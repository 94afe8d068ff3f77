// The help reply: where a window's help requests go, with the window, the
// help token of the window or box and the icon the pointer is over.
//
// Help texts are not part of this system, so the reply is an empty
// operation: it sends no message and returns no error.  A watcher (tests)
// sees each request that reaches it.
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

Err help_reply(WindowHandle window, const char* token, int32_t icon);

using HelpReplyWatcher = void (*)(WindowHandle window, const char* token, int32_t icon);
// The watcher (null: none); the previous one is returned.
HelpReplyWatcher help_reply_watch(HelpReplyWatcher watcher);

/*
 * Passes each help request to the installed watcher, if there is one, turning a null token into an
 * empty string.
 */
#include "desktop/core/help_reply.h"

namespace {

HelpReplyWatcher g_watcher = nullptr;

}  // namespace

Err help_reply(WindowHandle window, const char* token, int32_t icon) {
  if (g_watcher) g_watcher(window, token ? token : "", icon);
  return Err();
}

HelpReplyWatcher help_reply_watch(HelpReplyWatcher watcher) {
  const HelpReplyWatcher old = g_watcher;
  g_watcher = watcher;
  return old;
}

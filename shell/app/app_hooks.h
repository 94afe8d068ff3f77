// What the shell does through the window system and the other tasks, in one
// place so that tests can watch it: sending events to tasks, beeps, the
// class-library message box, and the start-up and about dialogues.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::shell {

struct AppHooks {
  // Sends an event to a task (wimp_queue_event).
  Err (*send)(int32_t reason, int32_t* data, WindowHandle task);
  // The window system's beep.
  void (*beep)();
  // A message box with the text (Latin-1) and an OK button.
  void (*message_box)(const char* text);
  // Opens a web address with the desktop's opener.
  Err (*open_url)(const char* address);
};

const AppHooks& app_hooks();
// Installs hooks; members left null keep their defaults.
void set_app_hooks(const AppHooks& hooks);

}  // namespace qb::shell

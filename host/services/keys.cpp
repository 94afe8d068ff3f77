/*
 * Answers key polls from the platform keyboard; one shared flag, set when a poll finds Escape up
 * and cleared by os_escape_reset, gates os_escape_pressed.
 */
#include "host/services/keys.h"

#include <atomic>

#include "platform/keyboard.h"

namespace {
std::atomic<bool> g_escape_seen_released{false};
}  // namespace

int os_key_down(int key) {
  HostKey k;
  switch (key) {
    case -1: k = HostKey::kShift; break;
    case -2: k = HostKey::kCtrl; break;
    case -3: k = HostKey::kAlt; break;
    case -6: k = HostKey::kLeftAlt; break;
    default: return 0;
  }
  return keyboard_is_down(k) ? -1 : 0;
}

int os_escape_pressed() {
  if (!keyboard_is_down(HostKey::kEscape)) {
    g_escape_seen_released = true;
    return 0;
  }
  // Still 0 for a key held since before the reset, until some poll finds it up.
  return g_escape_seen_released.load() ? 1 : 0;
}

unsigned os_escape_presses() { return keyboard_presses(HostKey::kEscape); }

void os_escape_reset() { g_escape_seen_released = false; }

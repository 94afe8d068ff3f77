#include "platform/keyboard.h"

#include <atomic>

namespace {
std::atomic<unsigned> g_down{0};
unsigned bit(HostKey key) { return 1u << static_cast<unsigned>(key); }
}  // namespace

void keyboard_set_down(HostKey key, bool down) {
  if (down)
    g_down.fetch_or(bit(key));
  else
    g_down.fetch_and(~bit(key));
}

bool keyboard_is_down(HostKey key) { return (g_down.load() & bit(key)) != 0; }

void keyboard_release_all() { g_down.store(0); }

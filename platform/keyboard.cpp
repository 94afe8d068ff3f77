/*
 * Keeps the held keys as bits of one atomic word, with a press counter for each key beside it.
 */
#include "platform/keyboard.h"

#include <atomic>

namespace {
std::atomic<unsigned> g_down{0};
std::atomic<unsigned> g_key_presses[5]{};
unsigned bit(HostKey key) { return 1u << static_cast<unsigned>(key); }
}  // namespace

void keyboard_set_down(HostKey key, bool down) {
  if (down) {
    // fetch_or returns the earlier bits, so repeated downs of a held key count as one press.
    if (!(g_down.fetch_or(bit(key)) & bit(key))) g_key_presses[static_cast<unsigned>(key)].fetch_add(1);
  } else {
    g_down.fetch_and(~bit(key));
  }
}

unsigned keyboard_presses(HostKey key) { return g_key_presses[static_cast<unsigned>(key)].load(std::memory_order_relaxed); }

bool keyboard_is_down(HostKey key) { return (g_down.load() & bit(key)) != 0; }

void keyboard_release_all() { g_down.store(0); }

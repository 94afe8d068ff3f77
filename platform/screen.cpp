/*
 * Keeps the screen's size and depth in process-wide atomics, which the getters read without a
 * lock.
 */
#include "platform/screen.h"

#include <atomic>

namespace {
// Until the window system says otherwise.
std::atomic<int32_t> g_width{1280}, g_height{1024};
std::atomic<bool> g_fixed{false};
std::atomic<int32_t> g_bits{32};
}  // namespace

ScreenPixels screen_pixels() { return {g_width.load(), g_height.load()}; }

void screen_set_pixels(int32_t width, int32_t height) {
  // Set before the sizes, so a host report that starts from here on returns early instead of
  // overwriting them.
  g_fixed = true;
  g_width = width;
  g_height = height;
}

void screen_update_from_host(int32_t width, int32_t height) {
  if (g_fixed.load() || width <= 0 || height <= 0) return;
  g_width = width;
  g_height = height;
}

int32_t screen_bits_per_pixel() { return g_bits.load(); }
void screen_set_bits_per_pixel(int32_t bits) { g_bits = bits > 0 ? bits : 32; }

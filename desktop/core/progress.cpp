/*
 * Shows a percentage as status bar text with a wait pointer. Going from above 100 to 100 or less
 * starts a work and calls wait_begin; going back above 100 writes a closing text and calls
 * wait_end. g_current holds the last value, which keeps the two calls paired.
 */
#include "desktop/core/progress.h"

#include <cstdint>
#include <cstdio>

#include "desktop/core/event_queue.h"
#include "desktop/core/shell_hooks.h"
#include "host/text/messages.h"
#include "platform/clock.h"
#include "platform/window_system.h"

namespace {

int g_current = 101;
uint32_t g_last_update = 0;
bool g_updated = false;
char g_text[32] = "";
int g_wait_count = 0;

void wait_begin() {
  if (g_wait_count++ == 0) window_system_wait_pointer(true);
}

void wait_end() {
  if (g_wait_count > 0 && --g_wait_count < 1) window_system_wait_pointer(false);
}

}  // namespace

void hourglass_percentage(int p) {
  // The static's initialiser runs once, so the switch-off is registered by the first call alone.
  static const bool hooked = (wimp_on_outermost_leave([] { hourglass_percentage(101); }), true);
  (void)hooked;
  if (p <= 100) {
    // The first percentage of a work always shows, however soon after the
    // last work's: a work held there would otherwise show none at all.
    const bool starting = g_current > 100;
    if (starting) wait_begin();
    if (p != g_current) {
      const uint32_t now = clock_tick_ms();
      // Unsigned subtraction stays right when the tick count wraps. With 40 drawn at 1000 ms, 41
      // at 1050 is only stored.
      if (!starting && g_updated && now - g_last_update < 100) {
        g_current = p;
        return;
      }
      if (p == 100)
        g_text[0] = '\0';
      else
        std::snprintf(g_text, sizeof g_text, "%d%%", p);
      shell().statusbar_set_text(g_text);
      g_last_update = now;
      g_updated = true;
    }
  } else if (g_current <= 100) {
    if (p == kHourglassStopped) {
      shell().statusbar_set_text(msgs_lookup("EscStop"));
    } else {
      msgs_lookup_into("IdleText", g_text, sizeof g_text);
      shell().statusbar_set_text(g_text);
    }
    wait_end();
  }
  g_current = p;
}

int hourglass_percentage_current() { return g_current; }

void hourglass_reset() {
  while (g_wait_count > 0) wait_end();
  g_current = 101;
  g_updated = false;
  g_text[0] = '\0';
}

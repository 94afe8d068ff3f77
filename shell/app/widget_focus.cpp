#include "shell/app/widget_focus.h"

#include "desktop/core/handlers.h"
#include "desktop/widgets/widevent.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

// One claim at most, however often the focus is given.
bool g_null_events_claimed = false;

void focus_changed(WindowHandle, int32_t, int on) {
  if (on && !g_null_events_claimed) wind_claim_null_events();
  if (!on && g_null_events_claimed) wind_release_null_events();
  g_null_events_claimed = on != 0;
}

}  // namespace

void shell_install_widget_hooks() { widevent_init(wind_register_event_handler, focus_changed).ignore(); }

}  // namespace qb::shell

#include "shell/app_clock.h"

#include "desktop/core/handlers.h"
#include "desktop/core/redraw.h"

namespace {

Err tick(void*, uint32_t* due) { return datetime_tick(&app_datetime(), due); }

}  // namespace

DateTimeDisplays& app_datetime() {
  static DateTimeDisplays displays;  // the program's own clock texts
  return displays;
}

Err app_datetime_start() {
  DateTimeDisplays& d = app_datetime();
  // No display asks for more than it switched on itself.
  d.state = [](uint32_t* wanted) {
    *wanted = 0;
    return Err();
  };
  d.refresh = [](uint32_t changed) {
    if (changed & ((1u << kDateSlot) | (1u << kTimeSlot))) windows_force_redraw_all();
    return Err();
  };
  d.idle_claim = [](uint32_t due) { wind_idle_claim(tick, nullptr, due).ignore(); };
  d.idle_release = [] { wind_idle_release(tick, nullptr).ignore(); };
  return datetime_init(&d);
}

/*
 * Gives the program its turn during a host modal loop and returns the wait in milliseconds.
 */
#include "desktop/classes/modal_idle.h"

#include <algorithm>

#include "desktop/core/coroutine.h"
#include "desktop/core/handlers.h"
#include "desktop/core/pointer.h"
#include "platform/clock.h"

namespace {

// Returns -1 when nothing is waiting; an overdue procedure gives 1.
int32_t step(bool run) {
  hourglass_off();
  if (run) wimp_post_null();
  int32_t next = -1;
  uint32_t due = 0;
  if (wind_null_claims() > 0)
    next = 10;
  else if (wind_idle_next_due(&due))
    next = std::max<int32_t>(static_cast<int32_t>(due - clock_tick_ms()), 1);
  hourglass_on();
  return next;
}

}  // namespace

ModalIdle desktop_modal_idle() { return step; }

/*
 * Keeps the date and time texts of a client current and tells it which ones changed. datetime_init
 * has to run first, because the periods it reads decide both which display leads and how far apart
 * refreshes lie. datetime_request settles the enabled set, claims or releases the idle procedure
 * and, when switching on, runs datetime_tick at once. A tick takes one clock reading, passes it to
 * datetime_refresh_slot for the date and time if they are on, gathers the changed slots in a bit
 * mask for the refresh callback, and works out when it wants to be called again.
 */
#include "fields/datetime_display.h"

#include <ctime>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "fields/date_text.h"
#include "host/text/messages.h"
#include "platform/clock.h"

namespace {

int64_t now_seconds() {
  const int64_t ns = clock_now_unix_ns();
  // Rounds down before 1970 as well: -1 ns gives second -1, where plain division would give 0.
  return ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
}

int64_t period_seconds(const DateTimeDisplays* d, int slot) {
  const int64_t p = d->period_ms[slot] / 1000;
  // Periods under 1000 ms divide to 0, which would be a division by zero in the modulo of
  // datetime_refresh_slot.
  return p > 0 ? p : 1;
}

// The next local midnight after `now` (calendar seconds).
int64_t next_local_midnight(int64_t now) {
  const time_t t = static_cast<time_t>(now);
  struct tm local {};
  if (!localtime_r(&t, &local)) return now + 86400;
  const int64_t into_day = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return now - into_day + 86400;
}

}  // namespace

bool datetime_parse_period(const char* text, uint32_t* period_ms) {
  const char* p = text;
  uint64_t delay = 0;
  while (*p >= '0' && *p <= '9') {
    delay = delay * 10 + static_cast<uint64_t>(*p - '0');
    // Tested after each digit, so the 64-bit sum cannot wrap however long the number is. The
    // largest delay accepted is 429496729.
    if (delay > UINT32_MAX / 10) return false;  // the period in milliseconds would overflow
    ++p;
  }
  // "100,..." gives 1000 ms. What follows the comma is not looked at here, and *period_ms is
  // untouched on failure.
  if (p == text || *p != ',' || delay == 0) return false;
  *period_ms = static_cast<uint32_t>(delay * 10);
  return true;
}

Err datetime_slot_setup(DateTimeDisplays* d, int slot, const char* token, const char* error_token) {
  return datetime_parse_period(msgs_lookup(token), &d->period_ms[slot]) ? Err() : err_make(1, error_token);
}

Err datetime_init(DateTimeDisplays* d) {
  for (int64_t& due : d->next_due) due = 0;
  d->enabled = d->leading = 0;
  QB_TRY(datetime_slot_setup(d, kDateSlot, "DateT", "BadDateT"));
  return datetime_slot_setup(d, kTimeSlot, "TimeT", "BadTimeT");
}

Err datetime_request(DateTimeDisplays* d, uint32_t bits, bool on) {
  bits &= kDateTimeEveryTick | kDateTimeDate | kDateTimeTime;
  if (!bits) return {};
  if (on) {
    bits |= d->enabled;
  } else {
    // Switching off a display that does not lead changes nothing yet: with the time leading, a
    // request to drop the date leaves both on until the time goes off.
    if (!(bits & d->leading)) return {};
    uint32_t wanted = 0;
    // Without a state callback nothing counts as wanted, so everything goes off.
    if (d->state) QB_TRY(d->state(&wanted));
    bits = wanted & (kDateTimeEveryTick | kDateTimeDate | kDateTimeTime);
  }
  d->enabled = bits;
  if (bits & kDateTimeEveryTick) {
    d->leading = kDateTimeEveryTick;
  } else if ((bits & kDateTimeDate) && (bits & kDateTimeTime)) {
    // The shorter period leads; with equal periods it is the time.
    d->leading = d->period_ms[kDateSlot] < d->period_ms[kTimeSlot] ? kDateTimeDate : kDateTimeTime;
  } else {
    d->leading = bits & (kDateTimeDate | kDateTimeTime);
  }
  if (on) {
    const uint32_t tick = clock_tick_ms();
    if (d->idle_claim) d->idle_claim(tick);
    d->idle_claimed = true;
    return datetime_tick(d, nullptr);
  }
  if (!d->enabled && d->idle_claimed) {
    if (d->idle_release) d->idle_release();
    d->idle_claimed = false;
  }
  return {};
}

Err datetime_refresh_slot(DateTimeDisplays* d, int slot, int64_t now, uint32_t* changed) {
  if (d->next_due[slot] > now) return {};
  const int64_t p = period_seconds(d, slot);
  // The due time is the next multiple of the period: at 125 with period 60 the remainder is 5, so
  // 180. The second modulo keeps the remainder positive for negative times: -5 gives 55, so due at
  // 0.
  int64_t due = now + p - (((now % p) + p) % p);
  if (slot == kDateSlot) due = std::min(due, next_local_midnight(now));
  // Stored before formatting, so a failing template is tried again only at the next due time, not
  // on every tick.
  d->next_due[slot] = due;
  const time_t t = static_cast<time_t>(now);
  struct tm local {};
  if (!localtime_r(&t, &local)) return {};
  DateParts parts{};
  if (slot == kDateSlot) {
    parts = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 31, 63, 63};
  } else {
    parts = {0x7FFFFFFF, 0, 0, local.tm_hour, local.tm_min, local.tm_sec};
  }
  std::string text;
  QB_TRY(date_format(&text, parts));
  if (text != d->texts[slot]) {
    d->texts[slot] = std::move(text);
    *changed |= 1u << slot;
  }
  return {};
}

void datetime_now(uint32_t* tick_ms, int64_t* seconds) {
  if (tick_ms) *tick_ms = clock_tick_ms();
  if (seconds) *seconds = now_seconds();
}

Err datetime_tick(DateTimeDisplays* d, uint32_t* next_due_ms) {
  uint32_t changed = (d->enabled & kDateTimeEveryTick) ? 1 : 0;
  uint32_t tick = 0;
  datetime_now(&tick, nullptr);
  if (next_due_ms) *next_due_ms = tick;
  const bool date = d->enabled & kDateTimeDate, time = d->enabled & kDateTimeTime;
  int64_t now = 0;
  if (!next_due_ms || date || time) {
    datetime_now(nullptr, &now);
    // Only the displays that are on: a date refreshed for nobody would
    // also time the next call by a day nobody waits for.
    if (date) QB_TRY(datetime_refresh_slot(d, kDateSlot, now, &changed));
    if (time) QB_TRY(datetime_refresh_slot(d, kTimeSlot, now, &changed));
  }
  if (changed && d->refresh) QB_TRY(d->refresh(changed));
  // With the every-tick bit set, *next_due_ms stays at the current tick, so the next call is due
  // immediately.
  if (next_due_ms && !(d->enabled & kDateTimeEveryTick) && (date || time)) {
    int64_t wait = INT64_MAX;
    if (date) wait = std::min(wait, d->next_due[kDateSlot] - now);
    if (time) wait = std::min(wait, d->next_due[kTimeSlot] - now);
    if (wait < 0) wait = 0;
    // The cap bounds the step added below to 172800001 ms. Waking before a later due time does no
    // harm, since datetime_refresh_slot returns early.
    if (wait > 86400 * 2) wait = 86400 * 2;
    *next_due_ms += static_cast<uint32_t>(wait * 1000 + 1);
  }
  return {};
}

#include "dbwindows/records/timed_fields.h"

#include "dbwindows/views/document_window.h"
#include "dbwindows/records/film_frames.h"
#include "desktop/core/handlers.h"
#include "fields/datetime_display.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

// The codes a display fills, as request bits.
constexpr uint32_t kDisplayBits = kDateTimeDate | kDateTimeTime;

struct Service {
  DateTimeDisplays displays;
  bool started = false;
};

Service& service() {
  static Service s;
  return s;
}

template <class Visit>
Err each_frame(Visit visit) {
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    WindowRecord* chain = w->view ? w->view->first_chain : nullptr;
    for (WindowRecord* r = chain; r; r = r->next)
      for (LayoutObject* o = r->objects; o; o = o->next)
        if (o->frame) QB_TRY(visit(w, o->frame));
  }
  return Err();
}

// The displays' refresh: the changed texts go into the code table and the
// frames that show them are laid out and painted again.
Err repaint(uint32_t changed) {
  const uint32_t slots = changed & kDisplayBits;
  if (!slots) return Err();
  DateTimeDisplays& d = service().displays;
  for (int slot : {kDateSlot, kTimeSlot})
    if (slots & (1u << slot)) frame_set_code_text(slot, d.texts[slot].c_str());
  return each_frame([&](DocumentWindow* w, LayoutFrame* f) {
    return frame_refresh_codes(f, slots, static_cast<uint32_t>(w->handle));
  });
}

Err idle_tick(void* handle, uint32_t* due) {
  auto* d = static_cast<DateTimeDisplays*>(handle);
  // A window closed since the last tick may have taken the last frame away.
  const uint32_t wanted = timed_fields_wanted();
  if (d->enabled & ~wanted & kDisplayBits) {
    QB_TRY(datetime_request(d, d->enabled & ~wanted, false));
    if (!d->enabled) return Err();
  }
  return datetime_tick(d, due);
}

// The frames' activity hook: a live code of the displays now in a frame,
// or a film starting to play (code 1).
void frame_activity(void*, int code, LayoutFrame*) {
  if (code == kDateSlot || code == kTimeSlot) err_report(timed_fields_refresh()).ignore();
  if (code == 1) err_report(film_frames_wake()).ignore();
}

}  // namespace

uint32_t timed_fields_wanted() {
  uint32_t codes = 0;
  each_frame([&](DocumentWindow*, LayoutFrame* f) {
    frame_live_codes(f, &codes);
    return Err();
  }).ignore();
  return codes & kDisplayBits;
}

Err timed_fields_start() {
  Service& s = service();
  DateTimeDisplays& d = s.displays;
  QB_TRY(datetime_init(&d));
  d.state = [](uint32_t* wanted) {
    *wanted = timed_fields_wanted();
    return Err();
  };
  d.refresh = repaint;
  d.idle_claim = [](uint32_t tick) { wind_idle_claim(idle_tick, &service().displays, tick).ignore(); };
  d.idle_release = [] { wind_idle_release(idle_tick, &service().displays).ignore(); };
  s.started = true;
  // A date or time typed into a frame starts its display at once.
  const char* texts[32];
  for (int i = 0; i < 32; ++i) texts[i] = frame_code_text(i);
  frame_set_hooks(texts, frame_activity, nullptr);
  return Err();
}

Err timed_fields_refresh() {
  Service& s = service();
  if (!s.started) return Err();
  DateTimeDisplays& d = s.displays;
  const uint32_t wanted = timed_fields_wanted();
  if (wanted & ~d.enabled) QB_TRY(datetime_request(&d, wanted, true));
  if (d.enabled & ~wanted & kDisplayBits) QB_TRY(datetime_request(&d, d.enabled & ~wanted, false));
  if (!d.enabled) return Err();
  return datetime_tick(&d, nullptr);
}

void timed_fields_stop() {
  Service& s = service();
  const char* texts[32] = {};
  for (int i = 0; i < 32; ++i) texts[i] = frame_code_text(i);
  frame_set_hooks(texts, nullptr, nullptr);
  if (s.displays.idle_claimed) wind_idle_release(idle_tick, &s.displays).ignore();
  s.displays = DateTimeDisplays();
  s.started = false;
  frame_set_code_text(kDateSlot, nullptr);
  frame_set_code_text(kTimeSlot, nullptr);
}

}  // namespace qb::dbwindows

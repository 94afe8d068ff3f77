#include "dbwindows/records/film_frames.h"

#include "dbwindows/views/document_window.h"
#include "desktop/core/handlers.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "platform/clock.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

// How often the films are looked at; each moves at its own frame rate.
constexpr uint32_t kTickMs = 20;

template <class Visit>
Err each_picture_frame(Visit visit) {
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    WindowRecord* chain = w->view ? w->view->first_chain : nullptr;
    for (WindowRecord* r = chain; r; r = r->next)
      for (LayoutObject* o = r->objects; o; o = o->next)
        if (o->frame && o->frame->film_state < 0) QB_TRY(visit(w, o->frame));
  }
  return Err();
}

Err tick(void*, uint32_t* due) {
  // A film that cannot go on stops (its frame goes still); the others play.
  Err e = each_picture_frame([](DocumentWindow* w, LayoutFrame* f) {
    return frame_refresh_codes(f, 1, static_cast<uint32_t>(w->handle));
  });
  if (film_frames_playing() == 0) {
    Err released = wind_idle_release(tick, nullptr);
    return e ? e : released;
  }
  *due = clock_tick_ms() + kTickMs;
  return e;
}

}  // namespace

Err film_frames_wake() {
  if (film_frames_playing() == 0) return Err();
  // Claimed again on every start: that only sets the due time, and a claim
  // that went with the desktop's idle list is made afresh.
  return wind_idle_claim(tick, nullptr, clock_tick_ms());
}

int film_frames_playing() {
  int n = 0;
  each_picture_frame([&](DocumentWindow*, LayoutFrame*) {
    ++n;
    return Err();
  }).ignore();
  return n;
}

void film_frames_stop() { wind_idle_release(tick, nullptr).ignore(); }

}  // namespace qb::dbwindows

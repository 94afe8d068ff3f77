// Answers the desktop's question box (desktop/widgets/message_box.h) on an
// idle turn by clicking one of its icons, once, while it lives: for tests
// of code that asks and waits for the answer.
#pragma once

#include <cstdint>

#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/widgets/message_box.h"
#include "platform/clock.h"

class BoxAnswer {
 public:
  // The icon to click (the save question: 1 Save, 2 Cancel, 3 Discard).
  explicit BoxAnswer(int32_t icon) : icon_(icon) { wind_idle_claim(answer, this, clock_tick_ms()).ignore(); }
  ~BoxAnswer() { wind_idle_release(answer, this).ignore(); }
  BoxAnswer(const BoxAnswer&) = delete;
  BoxAnswer& operator=(const BoxAnswer&) = delete;
  // How many boxes were answered (0 or 1).
  int answered() const { return answered_; }

 private:
  static Err answer(void* self, uint32_t* due) {
    auto* a = static_cast<BoxAnswer*>(self);
    *due = clock_tick_ms() + 1000000;
    if (a->answered_ || !dbox_window()) return Err();
    ++a->answered_;
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[3] = 4;
    e.word[4] = dbox_window();
    e.word[5] = a->icon_;
    wimp_dispatch_event(&e);
    return Err();
  }
  int32_t icon_;
  int answered_ = 0;
};

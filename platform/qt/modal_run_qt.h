// Modal runs on Qt: the idle timer and the test script around a modal loop
// (platform/modal_run.h).
#pragma once

#include <functional>

#include "platform/modal_run.h"

class QtModalSession : public ModalSession {
 public:
  bool ended() const override { return ended_; }
  void process_events() override;

 protected:
  bool ended_ = false;
};

// Runs `exec` (the window system's modal loop, which returns the run's
// result) with the idle timer going and the script, when one is set, called
// once inside the loop.
int qt_modal_run(ModalSession& session, const ModalIdle& idle, const std::function<int()>& exec);

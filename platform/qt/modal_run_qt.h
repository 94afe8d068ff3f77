// Modal runs on Qt: the idle timer and the test script around a modal loop
// (platform/modal_run.h).
#pragma once

#include <functional>

#include <QDialog>

#include "platform/modal_run.h"

class QtModalSession : public ModalSession {
 public:
  bool ended() const override { return ended_; }
  void process_events() override;

 protected:
  bool ended_ = false;
};

// The run of a window system dialogue box (page set-up, print, font):
// accept and cancel are its own OK and Cancel.
class QtDialogueBoxSession : public QtModalSession {
 public:
  explicit QtDialogueBoxSession(QDialog* d) : d_(d) {}
  ModalKind kind() const override { return ModalKind::kDialogueBox; }
  QWidget* widget() const override { return d_; }
  bool accept() override {
    if (!ended_) d_->accept();
    ended_ = true;
    return true;
  }
  void cancel() override {
    if (!ended_) d_->reject();
    ended_ = true;
  }

 private:
  QDialog* d_;
};

// Runs `exec` (the window system's modal loop, which returns the run's
// result) with the idle timer going and the script, when one is set, called
// once inside the loop.
int qt_modal_run(ModalSession& session, const ModalIdle& idle, const std::function<int()>& exec);

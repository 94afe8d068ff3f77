#include "platform/qt/modal_run_qt.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

// The program's idle work during a modal run.  The window system says when
// its loop is about to wait; the callback then says when idle work is next
// due, and a timer fires then.  Only the innermost run's work goes on.
class IdleKicker {
 public:
  explicit IdleKicker(const ModalIdle& idle) : idle_(idle) {
    stack().push_back(this);
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { kick(); });
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance())
      block_ = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, [this] { about_to_block(); });
    if (idle_) arm(idle_(false));
  }
  ~IdleKicker() {
    QObject::disconnect(block_);
    auto& s = stack();
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
  }

 private:
  static std::vector<IdleKicker*>& stack() {
    static std::vector<IdleKicker*> s;
    return s;
  }
  bool innermost() const { return !stack().empty() && stack().back() == this; }

  void kick() {
    if (!idle_ || busy_ || !innermost()) return;
    busy_ = true;
    const int32_t next = idle_(true);
    busy_ = false;
    arm(next);
  }
  void about_to_block() {
    if (!idle_ || busy_ || timer_.isActive() || !innermost()) return;
    busy_ = true;
    const int32_t next = idle_(false);
    busy_ = false;
    arm(next);
  }
  void arm(int32_t ms) {
    if (ms >= 0) timer_.start(std::max<int32_t>(ms, 1));
  }

  ModalIdle idle_;
  QTimer timer_;
  QMetaObject::Connection block_;
  bool busy_ = false;
};

}  // namespace

void QtModalSession::process_events() { QCoreApplication::processEvents(); }

int qt_modal_run(ModalSession& session, const ModalIdle& idle, const std::function<int()>& exec) {
  IdleKicker kicker(idle);
  // The script runs from a timer inside the loop, so that it acts as a user
  // would: on a dialogue that is up, through messages delivered in the
  // program's turn.
  QTimer script_timer;
  if (const ModalScript& script = modal_script()) {
    ModalScript copy = script;
    script_timer.setSingleShot(true);
    QObject::connect(&script_timer, &QTimer::timeout, [&session, copy] {
      copy(session);
      if (!session.ended()) session.cancel();
    });
    script_timer.start(0);
  }
  return exec();
}

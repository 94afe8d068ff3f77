// The event pump's part on Qt: the main thread's messages
// (platform/event_pump.h keeps the waits of the other threads).
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QThread>
#include <QTimer>

#include <memory>

#include "platform/qt/application.h"
#include "platform/qt/host_window_qt.h"
#include "platform/qt/window_system_qt.h"

bool qt_run_messages(int32_t wait_ms) {
  QApplication* app = qt_application();
  if (QThread::currentThread() != app->thread()) return false;
  if (wait_ms == 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  } else {
    // A timer ends the wait at the due time; a message ends it sooner.
    std::unique_ptr<QTimer> timer;
    if (wait_ms > 0) {
      timer = std::make_unique<QTimer>();
      timer->setTimerType(Qt::PreciseTimer);
      timer->setSingleShot(true);
      timer->start(wait_ms);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

void qt_wake_messages() {
  if (qt_application_exists()) {
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread()))
      d->wakeUp();
  }
}

void qt_busy_turn() {
  if (!qt_application_exists() || QThread::currentThread() != qt_application()->thread()) return;
  if (qt_host_window_painting()) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::X11ExcludeTimers);
}

void qt_busy_end() {
  if (!qt_application_exists() || QThread::currentThread() != qt_application()->thread()) return;
  qt_host_windows_draw_held();
}

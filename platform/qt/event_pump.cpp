#include "platform/event_pump.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/qt/application.h"
#include "platform/qt/host_window_qt.h"

namespace {

std::atomic<bool> g_quitting{false};
// Only the main thread runs busy turns.
int g_busy_turn_depth = 0;

// Threads other than the main one have no window-system messages; their
// waits sleep until woken or timed out.
std::mutex g_sleep_guard;
std::condition_variable g_sleep;
uint64_t g_wakes = 0;

void wait_off_main(int32_t wait_ms) {
  std::unique_lock<std::mutex> lock(g_sleep_guard);
  const uint64_t seen = g_wakes;
  auto woken = [&] { return g_wakes != seen || g_quitting.load(); };
  if (wait_ms < 0)
    g_sleep.wait(lock, woken);
  else
    g_sleep.wait_for(lock, std::chrono::milliseconds(wait_ms), woken);
}

}  // namespace

bool event_pump_run(int32_t wait_ms) {
  QApplication* app = qt_application();
  if (QThread::currentThread() != app->thread()) {
    if (wait_ms != 0) wait_off_main(wait_ms);
    return !g_quitting.load();
  }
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
  return !g_quitting.load();
}

void event_pump_wake() {
  {
    std::lock_guard<std::mutex> lock(g_sleep_guard);
    ++g_wakes;
  }
  g_sleep.notify_all();
  if (qt_application_exists()) {
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread()))
      d->wakeUp();
  }
}

void event_pump_request_quit() {
  g_quitting = true;
  event_pump_wake();
}

bool event_pump_quitting() { return g_quitting.load(); }

void event_pump_reset_quit() { g_quitting = false; }

void event_pump_busy_turn() {
  if (!qt_application_exists() || QThread::currentThread() != qt_application()->thread()) return;
  if (qt_host_window_painting()) return;
  ++g_busy_turn_depth;
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::X11ExcludeTimers);
  --g_busy_turn_depth;
}

void event_pump_busy_end() {
  if (!qt_application_exists() || QThread::currentThread() != qt_application()->thread()) return;
  if (g_busy_turn_depth == 0) qt_host_windows_draw_held();
}

bool event_pump_in_busy_turn() { return g_busy_turn_depth > 0; }

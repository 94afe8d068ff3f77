// Key states follow the input that the window system delivers, and the
// event pump waits without spinning and can be woken.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <chrono>
#include <thread>

#include "platform/event_pump.h"
#include "platform/keyboard.h"
#include "platform/qt/application.h"

namespace QB_FILE_NS {

int g_entered = 0, g_left = 0;

TEST(QtInput, KeyStatesFollowDeliveredKeysInsideTheDeliveryHooks) {
  qt_application();
  keyboard_release_all();
  set_event_delivery_hooks([] { ++g_entered; }, [] { ++g_left; });
  QWidget w;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::ShiftModifier | Qt::ControlModifier);
  QApplication::sendEvent(&w, &press);
  EXPECT_TRUE(keyboard_is_down(HostKey::kEscape));
  EXPECT_TRUE(keyboard_is_down(HostKey::kShift));
  EXPECT_TRUE(keyboard_is_down(HostKey::kCtrl));
  EXPECT_FALSE(keyboard_is_down(HostKey::kAlt));
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&w, &release);
  EXPECT_FALSE(keyboard_is_down(HostKey::kEscape));
  EXPECT_FALSE(keyboard_is_down(HostKey::kShift));
  set_event_delivery_hooks(nullptr, nullptr);
  EXPECT_GE(g_entered, 2);
  EXPECT_EQ(g_entered, g_left);
}

TEST(QtInput, ThePumpWaitsForItsTimeOrUntilWoken) {
  qt_application();
  for (int i = 0; i < 5; ++i) event_pump_run(0);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(event_pump_run(100));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(90));

  std::thread waker([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    event_pump_wake();
  });
  t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(event_pump_run(-1));  // without limit, until woken
  waker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));

  event_pump_request_quit();
  EXPECT_FALSE(event_pump_run(0));
  event_pump_reset_quit();
}

}  // namespace

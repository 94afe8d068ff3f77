// Key states follow the input that the window system delivers, and the
// event pump waits without spinning and can be woken.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QWidget>

#include <chrono>
#include <string>
#include <vector>
#include <thread>

#include "platform/event_pump.h"
#include "platform/host_window.h"
#include "platform/qt/window_system_qt.h"
#include "platform/qt/host_window_qt.h"
#include "platform/typeahead.h"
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

// Records the characters it receives; with `gather` the first one takes
// what was typed ahead behind it, as the field editor does.
class Typist : public HostWindowReceiver {
 public:
  explicit Typist(bool gather) : gather_(gather) {}
  bool host_character(int32_t code) override {
    std::string text(1, char(code));
    if (gather_) {
      char buffer[16];
      int32_t count = 0;
      typeahead_collect(buffer, &count, 16);
      text.append(buffer, size_t(count));
    }
    received.push_back(text);
    return true;
  }
  bool host_refused_character(uint32_t code) override {
    refused.push_back(code);
    return true;
  }
  std::vector<std::string> received;
  std::vector<uint32_t> refused;

 private:
  bool gather_;
};

TEST(QtInput, ACompressedBurstOfKeysArrivesWholeAndInOrder) {
  qt_application();
  for (const bool gather : {false, true}) {
    std::unique_ptr<HostWindow> window = qt_host_window_factory(HostWindow::Kind::kEditor, nullptr, false, 0);
    ASSERT_TRUE(window && window->create());
    Typist typist(gather);
    window->set_receiver(&typist);
    QWidget* widget = qt_host_widget(window.get());
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->testAttribute(Qt::WA_KeyCompression));
    QKeyEvent burst(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("abc"));
    QApplication::sendEvent(widget, &burst);
    if (gather) EXPECT_EQ(typist.received, (std::vector<std::string>{"abc"}));
    else EXPECT_EQ(typist.received, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(typeahead_waiting(), 0);
    window->set_receiver(nullptr);
  }
}

// Latin-1 letters arrive whole, from keys and from an input method alike;
// a character Latin-1 lacks (one code point, even outside the first plane)
// is handed to the receiver to refuse, never dropped on the way.
TEST(QtInput, LatinLettersArriveWholeAndOthersAreRefusedToTheReceiver) {
  qt_application();
  std::unique_ptr<HostWindow> window = qt_host_window_factory(HostWindow::Kind::kEditor, nullptr, false, 0);
  ASSERT_TRUE(window && window->create());
  Typist typist(false);
  window->set_receiver(&typist);
  QWidget* widget = qt_host_widget(window.get());
  ASSERT_NE(widget, nullptr);
  EXPECT_TRUE(widget->testAttribute(Qt::WA_InputMethodEnabled));
  for (const QString& key : {QStringLiteral(" S\u00FCd"), QStringLiteral("\u00C7\u00DC\u00C9")}) {
    for (QChar c : key) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(widget, &press);
    }
  }
  QKeyEvent refused(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("a\u0144b"));
  QApplication::sendEvent(widget, &refused);
  QInputMethodEvent composed;
  composed.setCommitString(QStringLiteral("\u00E9") + QString::fromUcs4(U"\U0001F600"));
  QApplication::sendEvent(widget, &composed);
  std::string typed;
  for (const std::string& t : typist.received) typed += t;
  EXPECT_EQ(typed, " S\xFC" "d\xC7\xDC\xC9" "ab\xE9");
  EXPECT_EQ(typist.refused, (std::vector<uint32_t>{0x144, 0x1F600}));
  window->set_receiver(nullptr);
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

namespace QB_FILE_NS {

// Counts the keys and paints it is given.
class Watched : public QWidget {
 public:
  int keys = 0, closes = 0;

 protected:
  void keyPressEvent(QKeyEvent*) override { ++keys; }
  void closeEvent(QCloseEvent* e) override {
    ++closes;
    e->accept();
  }
};

// A busy turn (long work polling the desktop) hands the program no input:
// keys and a close go unhandled, the window stays, yet an Escape pressed
// and released meanwhile is counted.  Outside a turn the same keys arrive.
TEST(QtInput, ABusyTurnDropsInputButCountsEscapePresses) {
  qt_application();
  keyboard_release_all();
  Watched w;
  w.show();
  const unsigned escapes = keyboard_presses(HostKey::kEscape);
  EXPECT_FALSE(event_pump_in_busy_turn());
  QCoreApplication::postEvent(&w, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
  QCoreApplication::postEvent(&w, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  QCoreApplication::postEvent(&w, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier));
  QCoreApplication::postEvent(&w, new QCloseEvent);
  event_pump_busy_turn();
  EXPECT_EQ(w.keys, 0);
  EXPECT_EQ(w.closes, 0);
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(keyboard_presses(HostKey::kEscape), escapes + 1);
  EXPECT_FALSE(keyboard_is_down(HostKey::kEscape));
  EXPECT_FALSE(event_pump_in_busy_turn());
  QCoreApplication::postEvent(&w, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
  event_pump_run(0);
  EXPECT_EQ(w.keys, 1);
  event_pump_busy_end();
}

}  // namespace QB_FILE_NS

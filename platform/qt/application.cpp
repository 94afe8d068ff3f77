#include "platform/qt/application.h"

#include <QApplication>
#include <QInputEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <atomic>

#include "platform/event_pump.h"
#include "platform/keyboard.h"
#include "platform/qt/plain_dialogue.h"
#include "platform/screen.h"

namespace {

// Keeps the key states that the program asks about in step with the input
// the window system delivers.
void track_keys(QEvent* event) {
  switch (event->type()) {
    // A press is first offered to the shortcuts (and may go no further).
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Escape && !key->isAutoRepeat())
        keyboard_set_down(HostKey::kEscape, event->type() != QEvent::KeyRelease);
      [[fallthrough]];
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
      const Qt::KeyboardModifiers m = static_cast<QInputEvent*>(event)->modifiers();
      keyboard_set_down(HostKey::kShift, m & Qt::ShiftModifier);
      keyboard_set_down(HostKey::kCtrl, m & Qt::ControlModifier);
      keyboard_set_down(HostKey::kAlt, m & Qt::AltModifier);
      keyboard_set_down(HostKey::kLeftAlt, m & Qt::AltModifier);
      break;
    }
    default:
      break;
  }
}

// Input that a busy turn drops (platform/event_pump.h): what a person does
// to the windows while a long piece of work runs.
bool dropped_while_busy(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::FocusAboutToChange:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
    case QEvent::Close:
      return true;
    default:
      return false;
  }
}

// Every message handled on the main thread is handled inside the program's
// turn (the delivery hooks), since handlers touch program data.
class Application : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    if (event->type() == QEvent::Quit && receiver == this) event_pump_request_quit();
    const bool main = QThread::currentThread() == thread();
    if (main) track_keys(event);
    if (main && event_pump_in_busy_turn() && dropped_while_busy(event->type())) {
      // A window asked to close stays open; the rest is simply not handled.
      if (event->type() == QEvent::Close) event->ignore();
      return true;
    }
    // A dialogue window gets its plain frame before it is first shown.
    if (main && event->type() == QEvent::Polish && receiver->isWidgetType())
      qt_make_plain_dialogue(static_cast<QWidget*>(receiver));
    if (main && event->type() == QEvent::WindowStateChange && receiver->isWidgetType())
      qt_keep_dialogue_shown(static_cast<QWidget*>(receiver));
    DeliveryHook enter = main ? event_delivery_enter_hook() : nullptr;
    DeliveryHook leave = enter ? event_delivery_leave_hook() : nullptr;
    if (enter) enter();
    const bool handled = QApplication::notify(receiver, event);
    if (leave) leave();
    return handled;
  }
};

}  // namespace

QApplication* qt_application() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  // QApplication keeps references to argc and argv for its whole life.
  static int argc = 1;
  static char name[] = "quillbase";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new Application(argc, argv);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    screen_update_from_host(screen->geometry().width(), screen->geometry().height());
  return app;
}

bool qt_application_exists() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

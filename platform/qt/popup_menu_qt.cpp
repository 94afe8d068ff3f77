// Pop-up menus on QMenu, and the watch for presses outside a window opened
// as a menu.
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>

#include <map>
#include <memory>

#include "platform/host_window.h"
#include "platform/popup_menu.h"
#include "platform/qt/application.h"
#include "platform/qt/window_system_qt.h"
#include "platform/qt/host_window_qt.h"
#include "platform/qt/latin1.h"
#include "platform/qt/modal_run_qt.h"
#include "platform/qt/painter_device.h"

namespace {

// One QMenu tree built from a menu, with the choice made in it.
class BuiltMenu {
 public:
  explicit BuiltMenu(const PopupMenuTree& tree) {
    root_ = std::make_unique<QMenu>();
    root_->setTitle(qt_from_latin1(tree.title.data(), tree.title.size()));
    fill(root_.get(), tree.items);
  }
  QMenu* root() const { return root_.get(); }
  int chosen() const { return chosen_; }

  // Triggers the action just as a click would, so the result and the closing follow the same path.
  // An unknown or shaded choice returns false and leaves the menu open.
  bool choose(int choice) {
    auto it = actions_.find(choice);
    if (it == actions_.end() || !it->second->isEnabled()) return false;
    it->second->trigger();
    return true;
  }

 private:
  // Calls itself for submenus. An item opens a submenu only if its choice is negative and it has
  // subitems; otherwise it is a plain entry.
  void fill(QMenu* menu, const std::vector<PopupMenuItem>& items) {
    menu->setFont(qt_desktop_font());
    for (const PopupMenuItem& item : items) {
      const QString text = qt_from_latin1(item.text.data(), item.text.size());
      QAction* action;
      if (item.choice < 0 && !item.submenu.empty()) {
        QMenu* sub = menu->addMenu(text);
        fill(sub, item.submenu);
        action = sub->menuAction();
      } else {
        action = menu->addAction(text);
        const int choice = item.choice;
        // The handler keeps `this`, so the BuiltMenu must stay at the same address once it is
        // filled.
        QObject::connect(action, &QAction::triggered, [this, choice] {
          chosen_ = choice;
          root_->close();  // a choice made through the action alone closes the menu too
        });
        // Only choices from 0 up can be reached through choose(). If two items share a number, the
        // later one is kept.
        if (choice >= 0) actions_[choice] = action;
      }
      if (item.ticked) {
        action->setCheckable(true);
        action->setChecked(true);
      }
      action->setEnabled(!item.shaded);
      if (item.separator_after) menu->addSeparator();
    }
  }

  std::unique_ptr<QMenu> root_;
  std::map<int, QAction*> actions_;
  int chosen_ = -1;
};

// The handle through which a running menu can be ended from code. accept() picks nothing and
// closes the menu as cancel() does. ended_ makes the first ending count, so later calls do not
// close or choose again. The BuiltMenu is borrowed and must outlive the session.
class MenuSession : public QtModalSession {
 public:
  explicit MenuSession(BuiltMenu* menu) : menu_(menu) {}
  ModalKind kind() const override { return ModalKind::kPopupMenu; }
  QWidget* widget() const override { return menu_->root(); }
  bool accept() override {
    cancel();
    return true;
  }
  void cancel() override {
    if (!ended_) menu_->root()->close();
    ended_ = true;
  }
  bool choose(int choice) override {
    if (ended_ || !menu_->choose(choice)) return false;
    ended_ = true;
    return true;
  }

 private:
  BuiltMenu* menu_;
};

// The watch for presses outside a window opened as a menu.
class OutsideWatch : public QObject {
 public:
  // Becomes null by itself when the widget is destroyed, which silently ends the watch.
  QPointer<QWidget> inside;
  std::function<void()> outside;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::NonClientAreaMouseButtonPress:
      case QEvent::NonClientAreaMouseButtonDblClick: {
        auto* w = qobject_cast<QWidget*>(watched);
        // Top-level windows are compared, so a press on a child widget of the watched window
        // counts as inside.
        if (!w || !inside || !outside || w->window() == inside->window()) break;
        // The watch ends before the window it watched is closed; the press
        // goes on as usual.
        std::function<void()> call = std::move(outside);
        // Both fields are cleared before the call, so the callback runs once per watch and may
        // itself start a new one without having it wiped afterwards.
        outside = nullptr;
        inside = nullptr;
        call();
        break;
      }
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }
};

// Created at the first watch and left installed; a watch is ended by clearing its fields.
OutsideWatch* g_watch = nullptr;

}  // namespace

// Blocks until the menu closes and returns the choice, or -1 if none was made. The position is in
// screen coordinates. The application must exist before the QMenu is built.
int popup_menu_run(const PopupMenuTree& tree, int32_t x, int32_t y, const ModalIdle& idle) {
  qt_application();
  BuiltMenu menu(tree);
  MenuSession session(&menu);
  qt_modal_run(session, idle, [&menu, x, y] {
    menu.root()->exec(QPoint(x, y));
    return 0;
  });
  return menu.chosen();
}

bool popup_menu_save_image(const PopupMenuTree& tree, const char* path) {
  qt_application();
  BuiltMenu menu(tree);
  // popup() returns at once, unlike exec(), so the events are processed by hand before the picture
  // is taken.
  menu.root()->popup(QPoint(0, 0));
  QApplication::processEvents();
  const QPixmap picture = menu.root()->grab();
  menu.root()->hide();
  return !picture.isNull() && picture.save(QString::fromLocal8Bit(path), "PNG");
}

// The fallback of 22 is not stored, so a call made before the application exists does not fix the
// height; the first call after that measures a sample bar and keeps the result.
int32_t qt_menu_bar_height() {
  if (!qt_application_exists()) return 22;
  static const int32_t height = [] {
    QMenuBar bar;
    bar.setFont(qt_desktop_font());
    bar.addAction(QStringLiteral("File"));
    return static_cast<int32_t>(bar.sizeHint().height());
  }();
  return height;
}

// One window is watched at a time: a new call replaces the earlier watch, and a null window or
// empty callback ends it.
void qt_watch_outside_presses(HostWindow* inside, std::function<void()> outside) {
  if (!inside || !outside) {
    if (g_watch) {
      g_watch->inside = nullptr;
      g_watch->outside = nullptr;
    }
    return;
  }
  QApplication* app = qt_application();
  if (!g_watch) {
    g_watch = new OutsideWatch;
    app->installEventFilter(g_watch);
  }
  g_watch->inside = qt_host_widget(inside);
  g_watch->outside = std::move(outside);
}

#include "platform/qt/plain_dialogue.h"

#include <QFileDialog>
#include <QLayout>
#include <QWidget>

#include "platform/qt/host_window_qt.h"

bool qt_is_plain_dialogue(const QWidget* w) {
  if (!w || !w->isWindow() || w->windowType() != Qt::Dialog) return false;
  // An editor's frame kept with the main window as a dialogue is kept is
  // still a window of its own, with its title bar's buttons.
  if (w->property(kProgramWindowProperty).toBool()) return false;
  return !(w->windowFlags() & Qt::FramelessWindowHint);
}

void qt_keep_dialogue_shown(QWidget* w) {
  if (!qt_is_plain_dialogue(w) || !(w->windowState() & Qt::WindowMinimized)) return;
  w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
  if (w->isVisible()) {
    w->raise();
    w->activateWindow();
  }
}

void qt_make_plain_dialogue(QWidget* w) {
  if (!qt_is_plain_dialogue(w)) return;
  const Qt::WindowFlags was = w->windowFlags();
  Qt::WindowFlags f = was;
  f &= ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint);
  f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  // Changing the flags of a window already shown would hide it.
  if (f != was && !w->isVisible()) w->setWindowFlags(f);
  if (QLayout* layout = w->layout(); layout && !qobject_cast<QFileDialog*>(w))
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

#include "platform/qt/application.h"

#include <QApplication>

QApplication* qt_application() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  // QApplication keeps references to argc and argv for its whole life.
  static int argc = 1;
  static char name[] = "quillbase";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

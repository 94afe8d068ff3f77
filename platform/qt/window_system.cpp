#include "platform/window_system.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

#include <utility>

#include "platform/qt/application.h"

namespace {
MessageBoxScript& script() {
  static MessageBoxScript s;
  return s;
}
}  // namespace

bool window_system_dialog_units(int32_t* x_per_1024, int32_t* y_per_1024) {
  if (!qt_application_exists()) return false;
  const QFontMetrics metrics(QApplication::font("QDialog"));
  const int average = metrics.averageCharWidth(), height = metrics.height();
  if (average <= 0 || height <= 0) return false;
  *x_per_1024 = 256 * average;  // 1024 units x average / 4
  *y_per_1024 = 128 * height;   // 1024 units x height / 8
  return true;
}

int32_t window_system_scrollbar_width() {
  if (!qt_application_exists()) return 16;
  return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

void window_system_pointer(int32_t* x, int32_t* y) {
  if (!qt_application_exists()) {
    *x = *y = 0;
    return;
  }
  const QPoint p = QCursor::pos();
  *x = p.x();
  *y = p.y();
}

MessageBoxScript set_message_box_script(MessageBoxScript s) { return std::exchange(script(), std::move(s)); }

int window_system_message_box(const std::string& text, const std::vector<std::string>& buttons) {
  if (script()) return script()(text, buttons);
  qt_application();
  QMessageBox box;
  box.setText(QString::fromLatin1(text.c_str()));
  box.setWindowTitle(QStringLiteral("Quillbase"));
  std::vector<QAbstractButton*> made;
  for (const std::string& label : buttons)
    made.push_back(box.addButton(QString::fromLatin1(label.c_str()), QMessageBox::AcceptRole));
  if (made.empty()) made.push_back(box.addButton(QMessageBox::Ok));
  box.exec();
  for (size_t i = 0; i < made.size(); ++i)
    if (box.clickedButton() == made[i]) return static_cast<int>(i);
  return -1;
}

#include "platform/window_system.h"

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include <utility>

#include "platform/qt/application.h"
#include "platform/qt/window_system_qt.h"
#include "platform/qt/latin1.h"
#include "platform/qt/painter_device.h"

namespace {
// The window a message belongs to: the box in front (a message about what
// was typed into it), else the program's main window.  Parented, the
// message opens centred over it and the window manager keeps it in front;
// without a parent it opened in the screen's corner, far from the window
// the person was working in.
QWidget* message_box_parent() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(top) && top->isVisible() && !top->isMinimized()) return top;
  return nullptr;
}
}  // namespace

bool qt_dialog_units(int32_t* x_per_1024, int32_t* y_per_1024) {
  if (!qt_application_exists()) return false;
  const QFontMetrics metrics(QApplication::font("QDialog"));
  const int average = metrics.averageCharWidth(), height = metrics.height();
  if (average <= 0 || height <= 0) return false;
  *x_per_1024 = 256 * average;  // 1024 units x average / 4
  *y_per_1024 = 128 * height;   // 1024 units x height / 8
  return true;
}

int32_t qt_radio_width(const char* label) {
  if (!qt_application_exists() || !label) return 0;
  size_t n = 0;
  while (static_cast<unsigned char>(label[n]) >= 32) ++n;
  QRadioButton button(qt_from_latin1(label, n));
  button.setFont(qt_desktop_font());
  return button.sizeHint().width();
}

int32_t qt_scrollbar_width() {
  if (!qt_application_exists()) return 16;
  return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

void qt_pointer(int32_t* x, int32_t* y) {
  if (!qt_application_exists()) {
    *x = *y = 0;
    return;
  }
  const QPoint p = QCursor::pos();
  *x = p.x();
  *y = p.y();
}

int qt_message_box(const std::string& text, const std::vector<std::string>& buttons) {
  qt_application();
  // On the heap and watched: a window closed while the message waits (a
  // link to the server dropping, say) takes its children with it.
  QPointer<QMessageBox> box = new QMessageBox(message_box_parent());
  box->setText(QString::fromLatin1(text.c_str()));
  box->setWindowTitle(QStringLiteral("Quillbase"));
  // A short message ("Incorrect password") made a box too narrow for the
  // window manager to show its title: its text keeps a width that does.
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
    const int width = box->fontMetrics().horizontalAdvance(QStringLiteral("M")) * 18;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
  }
  std::vector<QAbstractButton*> made;
  for (const std::string& label : buttons)
    made.push_back(box->addButton(QString::fromLatin1(label.c_str()), QMessageBox::AcceptRole));
  if (made.empty()) made.push_back(box->addButton(QMessageBox::Ok));
  // A question of two or more answers closes with Escape or its close box
  // as "no choice" (-1), which every caller takes as declining; without an
  // escape button Qt would ignore both and hold the user in the box.  A
  // single button is its own escape.
  if (made.size() > 1) {
    QPushButton* none = box->addButton(QString(), QMessageBox::RejectRole);
    none->hide();
    box->setEscapeButton(none);
  }
  box->exec();
  if (!box) return -1;
  int chosen = -1;
  for (size_t i = 0; i < made.size(); ++i)
    if (box->clickedButton() == made[i]) chosen = static_cast<int>(i);
  delete box.data();
  return chosen;
}

void qt_set_pointer_shape(PointerShape shape, const uint32_t* pixels, int32_t width, int32_t height,
                                     int32_t hot_x, int32_t hot_y) {
  qt_application();
  QCursor cursor;
  switch (shape) {
    case PointerShape::kArrow: cursor = QCursor(Qt::ArrowCursor); break;
    case PointerShape::kIBeam: cursor = QCursor(Qt::IBeamCursor); break;
    case PointerShape::kSizeNWSE: cursor = QCursor(Qt::SizeFDiagCursor); break;
    case PointerShape::kSizeNESW: cursor = QCursor(Qt::SizeBDiagCursor); break;
    case PointerShape::kSizeWE: cursor = QCursor(Qt::SizeHorCursor); break;
    case PointerShape::kSizeNS: cursor = QCursor(Qt::SizeVerCursor); break;
    case PointerShape::kCustom: {
      if (!pixels || width <= 0 || height <= 0) return;
      const QImage image(reinterpret_cast<const uchar*>(pixels), width, height, width * 4, QImage::Format_ARGB32);
      cursor = QCursor(QPixmap::fromImage(image.copy()), hot_x, hot_y);
      break;
    }
  }
  for (QWidget* w : QApplication::topLevelWidgets()) w->setCursor(cursor);
}

void qt_wait_pointer(bool on) {
  qt_application();
  if (on)
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  else
    QApplication::restoreOverrideCursor();
}

void qt_set_pointer(int32_t x, int32_t y) {
  if (qt_application_exists()) QCursor::setPos(x, y);
}

void qt_beep() {
  if (qt_application_exists()) QApplication::beep();
}

bool qt_has_pointer() {
  return qt_application_exists() && QGuiApplication::platformName() != QLatin1String("offscreen");
}

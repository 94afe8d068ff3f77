// Proves that Qt 6 Widgets is installed and works without a display: a window
// opens on the offscreen platform and paints into an image.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "platform/qt/application.h"

namespace QB_FILE_NS {

class RedSquare : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.fillRect(QRect(10, 10, 20, 20), Qt::red);
  }
};


TEST(QtOffscreen, WindowOpensAndPaintsIntoAnImage) {
  ASSERT_NE(qt_application(), nullptr);
  RedSquare w;
  w.resize(64, 48);
  w.show();
  QApplication::processEvents();
  EXPECT_TRUE(w.isVisible());

  QImage image(w.size(), QImage::Format_RGB32);
  w.render(&image);
  EXPECT_EQ(image.pixelColor(15, 15), QColor(Qt::red));
  EXPECT_EQ(image.pixelColor(50, 40), QColor(Qt::white));
}

}  // namespace QB_FILE_NS

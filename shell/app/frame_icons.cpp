/*
 * Paints one icon into a fresh image: the number chooses only the colour of the three bars, and
 * the painter's scale turns a fixed 32-unit drawing into the size asked for, so the coordinates do
 * not depend on it.
 */
#include "shell/app/frame_icons.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include "shell/layer.h"

namespace qb::shell {

QImage frame_icon_image(int id, int size) {
  QColor colour;
  switch (id) {
    case 129: colour = QColor(0x20, 0x60, 0xC0); break;  // database files
    case 130: colour = QColor(0x20, 0xA0, 0x40); break;  // graphs
    case 131: colour = QColor(0xC0, 0x80, 0x20); break;  // templates
    default: colour = QColor(0x80, 0x30, 0xA0); break;   // the program
  }
  // A size of zero or less would give a null image, which cannot be painted on.
  if (size < 1) size = 32;
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter g(&image);
  g.setRenderHint(QPainter::Antialiasing);
  // At size 16 the scale is 0.5, so the first bar, 15 by 3 at (9, 12), lands at (4.5, 6) and
  // measures 7.5 by 1.5 pixels.
  g.scale(size / 32.0, size / 32.0);
  const QPointF page[] = {{6, 2}, {20, 2}, {27, 9}, {27, 30}, {6, 30}};
  g.setPen(QPen(Qt::black, 1.2));
  g.setBrush(Qt::white);
  g.drawPolygon(page, 5);
  g.setBrush(colour);
  g.setPen(Qt::NoPen);
  g.drawRect(QRectF(9, 12, 15, 3));
  g.drawRect(QRectF(9, 18, 15, 3));
  g.drawRect(QRectF(9, 24, 15, 3));
  return image;
}

}  // namespace qb::shell

/*
 * Draws the tool bar's pictures in code and gives them out as icons by name. tool_icon finds the
 * drawing function in a table, and picture runs it on a pixmap of 16 and then one of 32 pixels.
 * Both use the same 16 by 16 coordinates, so a picture is described once. Within a picture the
 * order of drawing counts, as later shapes cover earlier ones.
 */
#include "shell/app/tool_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include "shell/layer.h"

namespace qb::shell {

namespace {

// Pictures are drawn on a 16 x 16 grid, twice over for sharp high-density
// screens.
using Draw = void (*)(QPainter& g);

// Draws a white sheet with its top right corner folded. For the sheet in draw_new the cut runs
// from (9, 1.5) to (12.5, 5). Pen and brush stay changed afterwards, so a caller that draws more
// must set its own.
void page(QPainter& g, QRectF r) {
  const qreal fold = 3.5;
  QPainterPath p;
  p.moveTo(r.left(), r.top());
  p.lineTo(r.right() - fold, r.top());
  p.lineTo(r.right(), r.top() + fold);
  p.lineTo(r.right(), r.bottom());
  p.lineTo(r.left(), r.bottom());
  p.closeSubpath();
  g.setPen(QPen(QColor(0x50, 0x50, 0x50), 0.8));
  g.setBrush(Qt::white);
  g.drawPath(p);
  g.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
  g.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

void draw_new(QPainter& g) {
  page(g, QRectF(3.5, 1.5, 9, 13));
  g.setPen(QPen(QColor(0xE0, 0xA0, 0x00), 1.4));
  // The two strokes are both 5.5 long and cross at (11.5, 12.25), over the sheet's lower right
  // corner.
  g.drawLine(QPointF(11.5, 9.5), QPointF(11.5, 15.0));
  g.drawLine(QPointF(8.75, 12.25), QPointF(14.25, 12.25));
}

void draw_open(QPainter& g) {
  g.setPen(QPen(QColor(0x9A, 0x6A, 0x10), 0.8));
  g.setBrush(QColor(0xF0, 0xC0, 0x50));
  g.drawRect(QRectF(1.5, 4.5, 12, 9));
  g.drawRect(QRectF(1.5, 3.0, 5, 1.5));
  QPainterPath lid;
  lid.moveTo(3.5, 7.5);
  lid.lineTo(15.0, 7.5);
  lid.lineTo(13.5, 13.5);
  lid.lineTo(1.5, 13.5);
  lid.closeSubpath();
  // The lighter front goes on last. It hides the back from y 7.5 down to the bottom edge at 13.5,
  // which both share.
  g.setBrush(QColor(0xFF, 0xDA, 0x80));
  g.drawPath(lid);
}

void draw_save(QPainter& g) {
  g.setPen(QPen(QColor(0x20, 0x30, 0x60), 0.8));
  g.setBrush(QColor(0x40, 0x68, 0xB8));
  g.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.2, 1.2);
  g.setBrush(Qt::white);
  // This and the grey part below are centred on x 8, like the body. One starts at the body's top
  // edge, the other ends at its bottom edge, 14.5.
  g.drawRect(QRectF(4, 1.5, 8, 5));
  g.setBrush(QColor(0xC8, 0xC8, 0xC8));
  g.drawRect(QRectF(4.5, 9.5, 7, 5));
}

void draw_cut(QPainter& g) {
  g.setPen(QPen(QColor(0x50, 0x50, 0x50), 1.2));
  g.drawLine(QPointF(5.0, 1.5), QPointF(10.5, 10.5));
  g.drawLine(QPointF(11.0, 1.5), QPointF(5.5, 10.5));
  g.setPen(QPen(QColor(0xC0, 0x20, 0x20), 1.3));
  // Without a brush the rings stay hollow. The blades end about 2.24 from the ring centres, just
  // inside the radius of 2.3, so they meet the rings.
  g.setBrush(Qt::NoBrush);
  g.drawEllipse(QPointF(4.5, 12.5), 2.3, 2.3);
  g.drawEllipse(QPointF(11.5, 12.5), 2.3, 2.3);
}

void draw_copy(QPainter& g) {
  page(g, QRectF(1.5, 1.5, 8, 10));
  // The second sheet lies 5 to the right and 3 down, and its white fill hides the part of the
  // first beneath it.
  page(g, QRectF(6.5, 4.5, 8, 10));
}

void draw_paste(QPainter& g) {
  g.setPen(QPen(QColor(0x6A, 0x40, 0x10), 0.8));
  g.setBrush(QColor(0xB8, 0x80, 0x40));
  g.drawRoundedRect(QRectF(2.5, 2.5, 10, 12), 1, 1);
  g.setBrush(QColor(0xA0, 0xA0, 0xA0));
  g.drawRect(QRectF(5.5, 1.5, 4, 2.5));
  // Drawn last, so that it covers the lower right of the board and stands out 2 beyond its right
  // edge.
  page(g, QRectF(7.5, 6.5, 7, 8.5));
}

void draw_print(QPainter& g) {
  g.setPen(QPen(QColor(0x50, 0x50, 0x50), 0.8));
  g.setBrush(Qt::white);
  g.drawRect(QRectF(4.5, 1.5, 7, 5));
  g.setBrush(QColor(0xA8, 0xA8, 0xA8));
  g.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1, 1);
  g.setBrush(Qt::white);
  // Comes after the body, which reaches down to 12.5, so that the sheet from 10.5 on lies in front
  // of it.
  g.drawRect(QRectF(4.5, 10.5, 7, 4));
  g.setPen(Qt::NoPen);
  g.setBrush(QColor(0x30, 0xA0, 0x30));
  g.drawRect(QRectF(12, 8, 1.5, 1.2));
}

void draw_about(QPainter& g) {
  g.setPen(QPen(QColor(0x20, 0x40, 0x90), 0.8));
  g.setBrush(QColor(0x40, 0x70, 0xD0));
  g.drawEllipse(QPointF(8, 8), 6.5, 6.5);
  // With the outline off, the dot and the stem keep their exact sizes; both are centred on x 8.
  g.setPen(Qt::NoPen);
  g.setBrush(Qt::white);
  g.drawEllipse(QPointF(8, 4.8), 1.1, 1.1);
  g.drawRect(QRectF(7, 6.8, 2, 5.5));
}

QPixmap picture(Draw draw, int scale) {
  QPixmap p(16 * scale, 16 * scale);
  // A new pixmap's contents are undefined, so it is cleared before anything is drawn.
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  // Scales the drawing rather than a finished picture, so edges stay sharp: at scale 2 a pen of
  // 0.8 draws 1.6 pixels wide.
  g.scale(scale, scale);
  draw(g);
  return p;
}

}  // namespace

QIcon tool_icon(const std::string& name) {
  struct Named {
    const char* name;
    Draw draw;
  };
  static const Named pictures[] = {{"new", draw_new},     {"open", draw_open},   {"save", draw_save},
                                   {"cut", draw_cut},     {"copy", draw_copy},   {"paste", draw_paste},
                                   {"print", draw_print}, {"about", draw_about}};
  for (const Named& n : pictures) {
    // Names must match exactly, including case.
    if (name != n.name) continue;
    QIcon icon;
    icon.addPixmap(picture(n.draw, 1));
    icon.addPixmap(picture(n.draw, 2));
    return icon;
  }
  // An unknown name gives a null icon, which the caller can tell by isNull.
  return QIcon();
}

}  // namespace qb::shell

// The forms' window icon, drawn rather than shipped as a file.
#include "icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tsv::forms::qt {

namespace {

QPixmap draw(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal s = size / 32.0;
  // A sheet with list lines.
  painter.setPen(QPen(QColor(90, 90, 90), 1.0 * s));
  painter.setBrush(QColor(250, 250, 250));
  painter.drawRect(QRectF(3 * s, 2 * s, 19 * s, 25 * s));
  painter.setPen(QPen(QColor(70, 110, 170), 1.6 * s));
  for (int line = 0; line < 5; ++line) {
    const qreal y = (7 + line * 4) * s;
    painter.drawLine(QPointF(6 * s, y), QPointF(18 * s, y));
  }
  // The glass: a ring with a handle.
  painter.setPen(QPen(QColor(60, 60, 60), 3.2 * s, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(23 * s, 23 * s), QPointF(29.5 * s, 29.5 * s));
  painter.setPen(QPen(QColor(40, 40, 40), 2.2 * s));
  painter.setBrush(QColor(200, 225, 250, 190));
  painter.drawEllipse(QPointF(18.5 * s, 18.5 * s), 7 * s, 7 * s);
  return pixmap;
}

}  // namespace

QIcon form_icon() {
  static const QIcon icon = [] {
    QIcon made;
    for (int size : {16, 32, 48}) made.addPixmap(draw(size));
    return made;
  }();
  return icon;
}

}  // namespace tsv::forms::qt

// Frames for screenshots: a plain title bar (icon, caption, the buttons the
// window's flags ask for) and a border, drawn in the palette's highlight.
#include "window_frame.h"

#include <QPainter>
#include <QPainterPath>

namespace tsv::forms::qt {

namespace {

constexpr int kBorder = 3;
constexpr int kTitleHeight = 26;
constexpr int kButtonWidth = 22;
constexpr int kButtonHeight = 18;

// A title-bar button: a raised square with a glyph drawn by `glyph`.
template <class Glyph>
void draw_button(QPainter& painter, const QRect& rect, Glyph glyph) {
  painter.setPen(QColor(30, 55, 100));
  painter.setBrush(QColor(236, 236, 236));
  painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
  painter.setPen(QPen(QColor(40, 40, 40), 1.6, Qt::SolidLine, Qt::RoundCap));
  glyph(QRectF(rect).adjusted(7, 5, -7, -5));
}

}  // namespace

QImage framed_grab(QWidget& window) {
  const QPixmap client = window.grab();
  const QSize client_size = client.size() / client.devicePixelRatio();
  const QSize size(client_size.width() + 2 * kBorder, client_size.height() + kTitleHeight + kBorder);

  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor dark(38, 78, 140);
  const QColor light(74, 122, 190);
  QLinearGradient gradient(0, 0, size.width(), 0);
  gradient.setColorAt(0, dark);
  gradient.setColorAt(1, light);
  painter.fillRect(image.rect(), gradient);

  // Icon and caption, left aligned.
  int x = kBorder + 5;
  const QIcon icon = window.windowIcon();
  if (!icon.isNull()) {
    icon.paint(&painter, QRect(x, (kTitleHeight - 16) / 2, 16, 16));
    x += 22;
  }
  QFont caption_font = window.font();
  caption_font.setBold(true);
  painter.setFont(caption_font);
  painter.setPen(Qt::white);
  const Qt::WindowFlags flags = window.windowFlags();
  int right = size.width() - kBorder - 4;
  const int button_top = (kTitleHeight - kButtonHeight) / 2;
  if (flags & Qt::WindowCloseButtonHint) {
    const QRect close(right - kButtonWidth, button_top, kButtonWidth, kButtonHeight);
    draw_button(painter, close, [&](const QRectF& g) {
      painter.drawLine(g.topLeft(), g.bottomRight());
      painter.drawLine(g.topRight(), g.bottomLeft());
    });
    right = close.left() - 2;
  }
  if (flags & Qt::WindowMaximizeButtonHint) {
    const QRect maximize(right - kButtonWidth, button_top, kButtonWidth, kButtonHeight);
    draw_button(painter, maximize, [&](const QRectF& g) { painter.drawRect(g); });
    right = maximize.left() - 2;
  }
  if (flags & Qt::WindowMinimizeButtonHint) {
    const QRect minimize(right - kButtonWidth, button_top, kButtonWidth, kButtonHeight);
    draw_button(painter, minimize,
                [&](const QRectF& g) { painter.drawLine(g.bottomLeft(), g.bottomRight()); });
    right = minimize.left() - 2;
  }
  painter.setPen(Qt::white);
  // The title as a desktop shows it: the changed mark's place holder "[*]"
  // becomes "*" while the window is marked changed, and goes otherwise.
  QString title = window.windowTitle();
  title.replace(QStringLiteral("[*]"), window.isWindowModified() ? QStringLiteral("*") : QString());
  painter.drawText(QRect(x, 0, right - x - 4, kTitleHeight), Qt::AlignVCenter | Qt::AlignLeft, title);

  painter.drawPixmap(QRect(QPoint(kBorder, kTitleHeight), client_size), client);
  painter.setPen(dark.darker(150));
  painter.setBrush(Qt::NoBrush);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
  return image;
}

}  // namespace tsv::forms::qt

// A control's picture on the design window's form.
#include "control_view.h"

#include <QPainter>
#include <QScreen>
#include <cmath>

#include "fonts.h"
#include "twips.h"

namespace tsv::forms::designer {

ControlView::ControlView(HostedControl& control, QWidget* parent) : QWidget(parent), control_(control) {
  setObjectName(QString::fromStdString(control.name()));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(QString::fromStdString(control.name()));
  setAccessibleDescription(QString::fromStdString(control.progid()));
  setToolTip(QString::fromStdString(control.name() + " (" + control.progid() + ")"));
}

void ControlView::follow_place() {
  const TwipsRect place = control_.place();
  setGeometry(qt::TwipsScale::for_screen(screen()).rect(place.left, place.top, place.width, place.height));
}

QString ControlView::redraw() {
  // The control draws in device pixels, so that on a screen of twice the
  // density its picture keeps its own pixels rather than being scaled.
  const double ratio = devicePixelRatioF();
  const double dpi = qt::TwipsScale::for_screen(screen()).dpi() * ratio;
  Expected<DesignPicture> drawn = control_.draw_at_design_time(static_cast<std::int32_t>(std::lround(dpi)));
  update();
  if (!drawn) {
    picture_ = QImage();
    return QString::fromStdString(drawn.error().message);
  }
  QImage image(drawn->width, drawn->height, QImage::Format_RGB32);
  for (std::int32_t y = 0; y < drawn->height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (std::int32_t x = 0; x < drawn->width; ++x) row[x] = 0xFF000000u | drawn->rgb(x, y);
  }
  image.setDevicePixelRatio(ratio);
  picture_ = std::move(image);
  return {};
}

void ControlView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!picture_.isNull()) {
    painter.drawImage(QPoint(0, 0), picture_);
    // A picture smaller than the widget (rounding at odd ratios) leaves no
    // stale pixels behind.
    const QSizeF drawn = picture_.deviceIndependentSize();
    if (drawn.width() < width())
      painter.fillRect(QRectF(drawn.width(), 0, width() - drawn.width(), height()), Qt::white);
    if (drawn.height() < height())
      painter.fillRect(QRectF(0, drawn.height(), width(), height() - drawn.height()), Qt::white);
    return;
  }
  // No picture: a plain framed box with the control's name.
  // Filled rather than stroked, so the frame is one pixel all round at any
  // device pixel ratio.
  painter.fillRect(rect(), palette().color(QPalette::Text));
  painter.fillRect(rect().adjusted(1, 1, -1, -1), palette().color(QPalette::Base));
  painter.setPen(palette().color(QPalette::Text));
  QFont font = qt::map_font(QStringLiteral("MS Sans Serif"), 6.0, false);
  painter.setFont(font);
  painter.drawText(rect().adjusted(2, 1, -2, -1), Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, objectName());
}

}  // namespace tsv::forms::designer

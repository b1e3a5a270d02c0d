// A window frame drawn around a grabbed client area, for pictures taken on
// platforms that draw no frames of their own (offscreen): a title bar with
// icon, caption and the window's own buttons, and a thin border.
#pragma once

#include <QImage>
#include <QWidget>

namespace tsv::forms::qt {

// The window's client area with a frame as a desktop would draw it.
QImage framed_grab(QWidget& window);

}  // namespace tsv::forms::qt

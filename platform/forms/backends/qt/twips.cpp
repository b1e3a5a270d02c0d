// Twips to pixels.
#include "twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace tsv::forms::qt {

// Takes the scale from a screen's logical resolution, or 96 dpi failing that, and rounds lengths
// with it.
TwipsScale TwipsScale::for_screen(const QScreen* screen) {
  if (!screen && qGuiApp) screen = QGuiApplication::primaryScreen();
  if (!screen) return TwipsScale{};
  double dpi = screen->logicalDotsPerInch();
  return TwipsScale{dpi > 0 ? dpi : 96.0};
}

int TwipsScale::pixels(int twips) const {
  // Halves round away from zero: 302.5 becomes 303, -302.5 becomes -303.
  return static_cast<int>(std::lround(twips * dpi_ / 1440.0));
}

}  // namespace tsv::forms::qt

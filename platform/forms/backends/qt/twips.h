// Conversion of form layouts, stored in twips, to Qt's device-independent
// pixels.
//
// A twip is a twentieth of a point: 1440 to the inch, so 15 to a pixel at
// 96 dots per inch. The scale follows the screen's logical resolution, as
// font point sizes do, so a layout and its fonts grow together on a screen
// set to a larger text size. Pure arithmetic; usable on any thread.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;

namespace tsv::forms::qt {

class TwipsScale {
 public:
  // The scale for a screen of `logical_dpi` logical dots per inch.
  explicit TwipsScale(double logical_dpi = 96.0) : dpi_(logical_dpi) {}

  // The scale of `screen`, or of the primary screen when it is null; 96 dpi
  // when there is no screen at all.
  static TwipsScale for_screen(const QScreen* screen);

  double dpi() const { return dpi_; }

  // A length or coordinate in twips as pixels, rounded to the nearest.
  int pixels(int twips) const;

  QPoint point(int left, int top) const { return {pixels(left), pixels(top)}; }
  QSize size(int width, int height) const { return {pixels(width), pixels(height)}; }
  QRect rect(int left, int top, int width, int height) const {
    return {point(left, top), size(width, height)};
  }

 private:
  double dpi_;
};

}  // namespace tsv::forms::qt

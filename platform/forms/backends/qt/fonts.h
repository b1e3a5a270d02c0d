// Font faces of the form layouts mapped to the fonts of a Linux desktop.
//
// The layouts name the faces they were drawn with. "MS Sans Serif" becomes
// the desktop's own sans font, so dialogs look at home; "Courier New" becomes
// Liberation Mono, which has the same advance width, so fixed-width columns
// in list rows line up under captions placed for the original face. Call on
// the GUI thread (the font database belongs to it).
#pragma once

#include <QFont>
#include <QString>

namespace tsv::forms::qt {

// The metric-compatible fixed-pitch family used for "Courier New".
inline constexpr const char* kFixedFamily = "Liberation Mono";

// The family that stands for `face` on this desktop.
QString map_font_family(const QString& face);

// A font for `face` at `points` (fractional points kept), bold or regular.
QFont map_font(const QString& face, double points, bool bold);

}  // namespace tsv::forms::qt

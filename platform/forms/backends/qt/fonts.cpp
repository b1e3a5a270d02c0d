// Face mapping for form fonts.
#include "fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace tsv::forms::qt {

namespace {

bool same_face(const QString& a, const char* b) {
  return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

QString map_font_family(const QString& face) {
  if (same_face(face, "MS Sans Serif") || same_face(face, "Microsoft Sans Serif") ||
      face.isEmpty()) {
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  }
  if (same_face(face, "Courier New") || same_face(face, "Courier")) {
    if (QFontDatabase::families().contains(QLatin1String(kFixedFamily))) {
      return QLatin1String(kFixedFamily);
    }
    // Without fonts-liberation the desktop's fixed font still keeps columns
    // aligned, only not exactly under the captions.
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  }
  return face;
}

QFont map_font(const QString& face, double points, bool bold) {
  QFont font(map_font_family(face));
  if (same_face(face, "Courier New") || same_face(face, "Courier")) {
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    // Whole-pixel advances, as the layouts were drawn with: 9.75 points at
    // 96 dpi is 8 pixels a character, so a 40-character column plus its
    // separator ends where the column-2 caption begins.
    font.setHintingPreference(QFont::PreferFullHinting);
  } else {
    font.setStyleHint(QFont::SansSerif);
  }
  if (points > 0) font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

}  // namespace tsv::forms::qt

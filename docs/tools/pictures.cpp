// The helpers the picture takers share.
#include "pictures.h"

#include <QApplication>
#include <cstdio>

// Matches on the object name, not the title, and skips hidden windows; of several matches, the
// first in Qt's list wins.
QWidget* visible_window(const QString& name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == name && widget->isVisible()) return widget;
  }
  return nullptr;
}

void settle() {
  // Handling one event can post others, such as a repaint after a resize, so one pass may not be
  // enough.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

bool save(const QImage& image, const QString& path) {
  // Naming the format keeps the path's suffix from choosing it.
  if (!image.save(path, "PNG")) {
    std::fprintf(stderr, "tessivar-doc-pictures: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

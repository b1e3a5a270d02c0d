// What the parts of tessivar-doc-pictures share: finding a window the Qt
// backend shows, letting it paint, and writing a picture. On the GUI thread.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

// The visible top-level window named `name`, or null.
QWidget* visible_window(const QString& name);
// Runs the pending events a few times, so that a window has painted.
void settle();
// Writes `image` to `path` as PNG and prints the path; says why on failure.
bool save(const QImage& image, const QString& path);

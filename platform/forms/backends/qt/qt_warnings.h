// Qt's warnings as failures, for the Qt backend's tests and picture tools: a
// warning is how Qt reports an object torn down on the wrong thread, a bad
// connection or a geometry it could not honour.
#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdio>

namespace tsv::forms::qt {

// The messages in which Qt's offscreen platform says that it lacks a feature
// of a real window system ("This plugin does not support raise()"): the
// window asked for something right, the test platform cannot do it.
inline bool offscreen_limitation(const QString& message) {
  return message.startsWith(QLatin1String("This plugin does not support"));
}

// Prints every message Qt logs, as Qt's own handler would, and hands each
// warning, critical or fatal one (but the offscreen platform's limitations)
// to `on_warning`. Call before Qt starts.
inline void fail_on_qt_warnings(void (*on_warning)(const char* message)) {
  static void (*handler)(const char*) = nullptr;
  handler = on_warning;
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (offscreen_limitation(message)) return;
    const QByteArray text = message.toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
    if (type != QtDebugMsg && type != QtInfoMsg && handler) handler(text.constData());
  });
}

}  // namespace tsv::forms::qt

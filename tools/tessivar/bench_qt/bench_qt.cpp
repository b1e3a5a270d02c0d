// SearchForm3 with many rows on Qt: the fill, the list's sort, and the show
// until List1 has painted once. See bench_qt.h.
#include "bench_qt.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "tessivar/dialogs/search_dialog.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Notes when the dialog's window is shown and when List1's viewport first
// paints, then closes the window as its close box does.
class FirstPaint final : public QObject {
 public:
  std::optional<Clock::time_point> shown, painted;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (painted || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    const QWidget* window = widget->window();
    if (window == nullptr || window->objectName() != QLatin1String("SearchForm3")) return false;
    if (event->type() == QEvent::Show && widget == window && !shown) shown = Clock::now();
    if (event->type() == QEvent::Paint && widget->parentWidget() != nullptr &&
        widget->parentWidget()->objectName() == QLatin1String("List1")) {
      painted = Clock::now();
      QWidget* to_close = const_cast<QWidget*>(window);
      QTimer::singleShot(0, to_close, [to_close] { to_close->close(); });
    }
    return false;
  }
};

}  // namespace

extern "C" [[gnu::visibility("default")]] int tessivar_bench_qt_open(const std::vector<std::u16string>* rows,
                                                                    TessivarBenchQtFigures* figures) {
  setenv("TESSIVAR_UI", "qt", 1);
  static int argc = 1;
  static char name[] = "tessivar-bench";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  auto& dialog = tsv::dialogs::SearchDialog::of(tsv::dialogs::DialogKind::SearchForm3);
  dialog.set_Caption(u"Find a person");
  dialog.Label1().set_caption(u"Name");
  const auto t0 = Clock::now();
  for (const std::u16string& row : *rows) dialog.add_row(row);
  const auto t1 = Clock::now();
  (void)dialog.List1().row_text(0);  // the first read sorts
  const auto t2 = Clock::now();

  FirstPaint probe;
  app.installEventFilter(&probe);
  // A guard against a window that never paints: close it after a while.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("SearchForm3") && w->isVisible()) w->close();
  });
  guard.start(60000);
  const auto t3 = Clock::now();
  auto outcome = dialog.Show();
  app.removeEventFilter(&probe);

  figures->fill_ms = ms_between(t0, t1);
  figures->sort_ms = ms_between(t1, t2);
  if (!outcome) {
    std::snprintf(figures->error, sizeof figures->error, "the dialog could not be shown: %s",
                  outcome.status().message().c_str());
    return 1;
  }
  if (!probe.painted) {
    std::snprintf(figures->error, sizeof figures->error, "List1 never painted");
    return 1;
  }
  figures->shown_ms = probe.shown ? ms_between(t3, *probe.shown) : 0;
  figures->paint_ms = ms_between(t3, *probe.painted);
  return 0;
}

// SearchForm3 with many rows on Qt: the fill, the list's sort, and the show
// until List1 has painted once; keys in its filter mode. See bench_qt.h.
#include "bench_qt.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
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
  // Both stay empty until their event is seen; `painted` also marks the probe as finished, so
  // later events are ignored.
  std::optional<Clock::time_point> shown, painted;

 protected:
  // Installed on the application, so it sees the events of all its widgets. It returns false
  // throughout, which lets each event go on to its widget; the times are therefore taken just
  // before the widget handles the event.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (painted || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    const QWidget* window = widget->window();
    if (window == nullptr || window->objectName() != QLatin1String("SearchForm3")) return false;
    // Child widgets get Show events as well, so only the one sent to the window itself counts.
    if (event->type() == QEvent::Show && widget == window && !shown) shown = Clock::now();
    if (event->type() == QEvent::Paint && widget->parentWidget() != nullptr &&
        widget->parentWidget()->objectName() == QLatin1String("List1")) {
      painted = Clock::now();
      QWidget* to_close = const_cast<QWidget*>(window);
      // The zero timer puts the close off until the paint event has been handled. With the window
      // as its context, the call is dropped if the window is destroyed first.
      QTimer::singleShot(0, to_close, [to_close] { to_close->close(); });
    }
    return false;
  }
};

// Types the texts into Text1 once List1 has first painted: each key as a
// key press and release, timed until the list's rows were reset by the
// filter's answer and its viewport painted them; the next key a moment later,
// once the selection and scroll that follow the answer have settled.
class FilterTyping final : public QObject {
 public:
  explicit FilterTyping(const std::vector<std::u16string>& texts) : texts_(texts) {}
  // Its size is also the index of the text to type next, so exactly one time must be added for
  // each key.
  std::vector<double> key_ms;
  bool failed = false;

 protected:
  // The first paint of List1 starts the typing. After that a paint counts only while a key is
  // pending and the model has been reset since it was sent, so repaints for selection or scrolling
  // are not taken for the answer.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget());
    if (view == nullptr || view->objectName() != QLatin1String("List1") ||
        view->window()->objectName() != QLatin1String("SearchForm3"))
      return false;
    if (window_ == nullptr) {  // the first paint: start typing
      window_ = view->window();
      edit_ = window_->findChild<QLineEdit*>(QStringLiteral("Text1"));
      if (edit_ == nullptr) {
        failed = true;
        close_soon();
        return false;
      }
      // Connected once, on the first paint; next_key clears the flag before each key.
      QObject::connect(view->model(), &QAbstractItemModel::modelReset, this, [this] { reset_ = true; });
      QTimer::singleShot(20, this, [this] { next_key(); });
    } else if (pending_ && reset_) {
      key_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent_).count());
      pending_ = false;
      // This pause is not measured, since next_key takes the new start time after it.
      QTimer::singleShot(20, this, [this] { next_key(); });
    }
    return false;
  }

 private:
  // Sends the one key that turns the previous text into the next. For the texts "a", "ab", "a" it
  // types a, then b, then Backspace, and the fourth call closes the window.
  void next_key() {
    if (key_ms.size() == texts_.size()) {
      close_soon();
      return;
    }
    const std::u16string& text = texts_[key_ms.size()];
    const std::u16string before = key_ms.empty() ? std::u16string() : texts_[key_ms.size() - 1];
    // The flags and the start time are set before the key is sent, because sendEvent delivers it
    // at once and the model may be reset before it returns.
    reset_ = false;
    pending_ = true;
    sent_ = Clock::now();
    if (text.size() > before.size()) {
      // Only the first UTF-16 unit beyond the previous length is typed, so each longer text must
      // extend the one before by one unit.
      const QString ch = QString::fromUtf16(text.data() + before.size(), 1);
      // The key code is 0 because the line edit inserts the event's text, whatever the code.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, ch), release(QEvent::KeyRelease, 0, Qt::NoModifier, ch);
      QApplication::sendEvent(edit_, &press);
      QApplication::sendEvent(edit_, &release);
    } else {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier),
          release(QEvent::KeyRelease, Qt::Key_Backspace, Qt::NoModifier);
      QApplication::sendEvent(edit_, &press);
      QApplication::sendEvent(edit_, &release);
    }
  }
  // Closes through the event loop, since the callers are still inside a paint event or a timer
  // call.
  void close_soon() {
    QWidget* w = window_;
    if (w != nullptr) QTimer::singleShot(0, w, [w] { w->close(); });
  }

  // A reference, so the caller's vector must outlive this object.
  const std::vector<std::u16string>& texts_;
  QWidget* window_ = nullptr;
  QLineEdit* edit_ = nullptr;
  bool pending_ = false, reset_ = false;
  Clock::time_point sent_;
};

// The arguments the measuring module gives QApplication.
int& app_argc() {
  // QApplication keeps references to argc and argv for its whole life, so both are static here and
  // not locals.
  static int argc = 1;
  return argc;
}
char** app_argv() {
  static char name[] = "tessivar-bench";
  static char* argv[] = {name, nullptr};
  return argv;
}

// Closes SearchForm3 after a while, should it never get that far.
void guard_against_hangs(QTimer& guard) {
  // The caller owns the timer, and it fires only while an event loop runs. Closing the window
  // early leaves the probe or the typing incomplete, which the callers then report as an error.
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("SearchForm3") && w->isVisible()) w->close();
  });
  guard.start(60000);
}

}  // namespace

// Exported with C linkage so that dlsym finds it under the plain name given in bench_qt.h.
extern "C" [[gnu::visibility("default")]] int tessivar_bench_qt_filter(const std::vector<std::u16string>* rows,
                                                                      const std::vector<std::u16string>* texts,
                                                                      TessivarBenchQtFilterFigures* figures) {
  setenv("TESSIVAR_UI", "qt", 1);
  QApplication app(app_argc(), app_argv());
  // Otherwise Qt would quit the application when the dialog, its last window, closes.
  QApplication::setQuitOnLastWindowClosed(false);
  auto& dialog = tsv::dialogs::SearchDialog::of(tsv::dialogs::DialogKind::SearchForm3);
  dialog.set_Caption(u"Find a person");
  dialog.Label1().set_caption(u"Name");
  dialog.set_filter_mode(true);
  for (const std::u16string& row : *rows) dialog.add_row(row);
  (void)dialog.List1().row_text(0);  // sorted before the show, as the engine leaves it

  FilterTyping typing(*texts);
  // Installed before the show so that the first paint is not missed. The results are read straight
  // after Show, which relies on it returning only once the window has closed.
  app.installEventFilter(&typing);
  QTimer guard;
  guard_against_hangs(guard);
  auto outcome = dialog.Show();
  app.removeEventFilter(&typing);
  if (!outcome) {
    std::snprintf(figures->error, sizeof figures->error, "the dialog could not be shown: %s",
                  outcome.error().message.c_str());
    return 1;
  }
  // Catches both a missing Text1 and a run cut short, for instance 3 keys answered of 5.
  if (typing.failed || typing.key_ms.size() != texts->size()) {
    std::snprintf(figures->error, sizeof figures->error, "the list painted the answers of %zu keys of %zu",
                  typing.key_ms.size(), texts->size());
    return 1;
  }
  figures->key_ms = typing.key_ms;
  return 0;
}

extern "C" [[gnu::visibility("default")]] int tessivar_bench_qt_open(const std::vector<std::u16string>* rows,
                                                                    TessivarBenchQtFigures* figures) {
  setenv("TESSIVAR_UI", "qt", 1);
  QApplication app(app_argc(), app_argv());
  QApplication::setQuitOnLastWindowClosed(false);
  auto& dialog = tsv::dialogs::SearchDialog::of(tsv::dialogs::DialogKind::SearchForm3);
  dialog.set_Caption(u"Find a person");
  dialog.Label1().set_caption(u"Name");
  // Adding the rows and sorting them are timed apart: t0 to t1 is the fill, t1 to t2 the first
  // read, which sorts.
  const auto t0 = Clock::now();
  for (const std::u16string& row : *rows) dialog.add_row(row);
  const auto t1 = Clock::now();
  (void)dialog.List1().row_text(0);  // the first read sorts
  const auto t2 = Clock::now();

  FirstPaint probe;
  app.installEventFilter(&probe);
  QTimer guard;
  guard_against_hangs(guard);
  // Taken after the probe and the guard are set up, so their cost is not counted in the show.
  const auto t3 = Clock::now();
  auto outcome = dialog.Show();
  app.removeEventFilter(&probe);

  // Stored before the checks below, so the fill and sort times are filled in even when the show
  // fails.
  figures->fill_ms = ms_between(t0, t1);
  figures->sort_ms = ms_between(t1, t2);
  if (!outcome) {
    std::snprintf(figures->error, sizeof figures->error, "the dialog could not be shown: %s",
                  outcome.error().message.c_str());
    return 1;
  }
  if (!probe.painted) {
    std::snprintf(figures->error, sizeof figures->error, "List1 never painted");
    return 1;
  }
  // Both times start at t3, so the second includes the first: 40 and 65 mean that the paint came
  // 25 ms after the window was shown. Without a Show event the first is 0.
  figures->shown_ms = probe.shown ? ms_between(t3, *probe.shown) : 0;
  figures->paint_ms = ms_between(t3, *probe.painted);
  return 0;
}

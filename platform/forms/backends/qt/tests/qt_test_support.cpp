// Test support for the Qt backend.
#include "qt_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "qt_warnings.h"
#include "tessivar/forms/help.h"
#include "tessivar/forms/text.h"

namespace tsv::forms::qt::test {

namespace {

// Every warning Qt prints fails the test it came in; one that comes after the
// last test (from the process's exit handlers) fails the whole run.
// Installed before main, so that it also covers the backend's own Qt start.
[[maybe_unused]] const bool warnings_fail = [] {
  fail_on_qt_warnings([](const char* message) {
    // A failure can only be charged to a test while one is running. Outside of that, for example
    // in exit handlers, the test result has already been decided, so the branch below ends the
    // process with status 1 instead.
    if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr) {
      ADD_FAILURE() << "Qt warned: " << message;
      return;
    }
    std::fprintf(stderr, "Qt warned outside any test; failing the run\n");
    // Flushed by hand because `_Exit` runs no exit handlers and need not flush streams.
    std::fflush(stderr);
    std::_Exit(1);
  });
  return true;
}();

}  // namespace

void ensure_app() {
  if (QApplication::instance()) return;
  // Both variables have to be set before the QApplication below, which picks its platform plugin
  // while it is constructed. The final 0 keeps a platform already set in the environment, whereas
  // the next call overwrites.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("TESSIVAR_UI", "qt", 1);
  // Static because QApplication keeps referring to argc and argv for as long as it lives.
  static int argc = 1;
  static char name[] = "tessivar-qt-tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives as long as the process
  // Tests open and close windows one after another in the same application, so closing the last
  // one must not ask it to quit.
  QApplication::setQuitOnLastWindowClosed(false);
}

const std::vector<DialogLayout>& dialog_layouts() {
  // Fields follow the order of DialogLayout: after the origin and size come text1, label3, label1,
  // label2 and list1. An empty rectangle has to agree with the two flags, since make_dialog goes
  // by the flags and not by the rectangles.
  static const std::vector<DialogLayout> layouts = {
      {"SearchForm", false, false, {3435, 1560}, {5310, 3630},
       {}, {}, {120, 120, 2415, 375}, {}, {120, 480, 5055, 2700}},
      {"SearchForm2", true, false, {990, 1695}, {9645, 3630},
       {}, {}, {120, 120, 2415, 375}, {5340, 120, 2535, 375}, {120, 480, 9375, 2700}},
      {"SearchForm3", false, true, {3435, 1560}, {5340, 4125},
       {120, 120, 2535, 375}, {2760, 120, 2535, 495}, {120, 600, 2415, 375}, {},
       {120, 840, 5055, 2940}},
      {"SearchForm4", true, true, {990, 1695}, {9645, 4125},
       {120, 120, 2535, 375}, {2760, 120, 2775, 495}, {120, 600, 2415, 375},
       {5340, 600, 2535, 375}, {120, 840, 9375, 2940}},
  };
  return layouts;
}

// The reference stays valid for the whole run, as the table is static and const. An unknown name
// throws instead of returning some default.
const DialogLayout& layout_named(const std::string& name) {
  for (const auto& layout : dialog_layouts()) {
    if (name == layout.name) return layout;
  }
  throw std::invalid_argument(name);
}

// The handlers capture the TestDialog's raw address, so the object must stay where it was
// allocated; moving the returned unique_ptr is fine.
std::unique_ptr<TestDialog> make_dialog(const DialogLayout& layout) {
  auto dialog = std::make_unique<TestDialog>();
  dialog->form = std::make_unique<Form>(layout.name);
  Form& form = *dialog->form;
  form.set_caption(u"Search");
  form.set_client_origin(layout.origin);
  form.set_client_size(layout.size);
  const Font label_font{u"MS Sans Serif", 8.25, true};
  const Font list_font{u"Courier New", 9.75, false};
  // Counts up in the order controls are added: with type-ahead Text1 gets 0, Label3 1 and List1 2,
  // without it List1 gets 0.
  int tab = 0;
  if (layout.type_ahead) {
    dialog->text = &form.add_textbox("Text1", layout.text1, {u"MS Sans Serif", 9.75, true}, tab++);
    dialog->label3 = &form.add_label("Label3", layout.label3, label_font, tab++);
    dialog->label3->set_caption(u"Type in the keyword to find:");
  }
  dialog->list = &form.add_listbox("List1", layout.list1, list_font, tab++, true);
  if (layout.two_columns) dialog->list->set_two_columns(TwoColumns{});
  dialog->label1 = &form.add_label("Label1", layout.label1, label_font, tab++);
  if (layout.two_columns) dialog->label2 = &form.add_label("Label2", layout.label2, label_font, tab++);

  TestDialog* self = dialog.get();
  auto pick = [self] {
    ListBox& list = *self->list;
    if (list.list_index() < 0) return;  // nothing selected: nothing to pick
    auto value = list.row_value(list.list_index());
    // The result is copied into the dialog before the unload, so tests can read it after the show
    // has ended.
    self->picked = std::u16string(value ? *value : list.text());
    self->was_picked = true;
    self->form->unload();
  };
  self->list->on_dblclick = pick;
  self->list->on_keypress = [pick](std::int16_t& key) {
    // 13 is the carriage return that Enter produces; other keys pass through unchanged.
    if (key == 13) pick();
  };
  if (self->text) {
    const bool two = layout.two_columns;
    self->text->on_keyup = [self, two](std::int16_t&, std::int16_t) {
      ++self->keyups;
      auto typed = upper_case(std::u16string_view(self->text->text()));
      // With rows ROW AA, ROW AB and so on, 26 to a letter, typing "row b" looks up "ROW B" and
      // finds ROW BA at index 26, which becomes the top row.
      std::int32_t row = self->list->find_first_with_prefix(
          typed, two ? std::optional<std::int32_t>(40) : std::nullopt);
      // A negative row means no match, and the list then keeps its scroll position.
      if (row >= 0) self->list->set_top_index(row);
    };
  }
  return dialog;
}

QString help_body(QWidget& help) {
  auto* text = help.findChild<QTextBrowser*>("HelpText");
  return text ? text->toPlainText() : QString();
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this function, and
// the calling test goes on.
void expect_paragraphs_whole(std::int32_t context, const QString& shown) {
  auto file = HelpFile::open_kit(u"DEMO.HLP");
  ASSERT_TRUE(file) << file.error().message;
  ASSERT_NE(file->topic(context), nullptr);
  const QStringList lines = shown.split(QLatin1Char('\n'));
  int paragraphs = 0;
  for (const HelpParagraph& p : help_paragraphs(file->topic(context)->text)) {
    if (p.text.empty()) continue;
    ++paragraphs;
    // An item paragraph is compared without its first two characters.
    const QString text = q(p.text).mid(p.item ? 2 : 0);
    // On a string list, `contains` looks for an equal element, not a substring, so a paragraph
    // broken over two lines fails.
    EXPECT_TRUE(lines.contains(text)) << text.toStdString() << "\nin:\n" << shown.toStdString();
  }
  // Keeps an almost empty topic from passing with nothing compared.
  EXPECT_GT(paragraphs, 2);
}

QWidget* find_window(const QString& name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == name && widget->isVisible()) return widget;
  }
  return nullptr;
}

std::string run_and(const QString& window_name, const std::function<std::string()>& show,
                    const std::function<void(QWidget& window)>& user) {
  ensure_app();
  bool ran = false;
  // Owned here, so that a show that fails at once leaves no callback behind.
  QTimer act;
  // The timer is armed before `show` because that call blocks. It fires inside the event loop that
  // runs during the show, and `user` acts from there.
  act.setSingleShot(true);
  QObject::connect(&act, &QTimer::timeout, [&] {
    QWidget* window = nullptr;
    pump_until([&] { return (window = find_window(window_name)) != nullptr; });
    if (window && QTest::qWaitForWindowExposed(window)) {
      ran = true;
      // `user` may close the window, after which this pointer may no longer be good; that is why
      // the window is looked up by name again below.
      user(*window);
    }
    // Still open: close it as the close box does.
    if ((window = find_window(window_name))) window->close();
  });
  act.start(0);
  std::string failure = show();
  // A show that succeeded without `user` having run counts as a failure, or the checks inside
  // `user` would be skipped unnoticed. The show's own message takes precedence.
  if (!ran && failure.empty()) return "the window never appeared";
  return failure;
}

std::string show_and(Form& form, const std::function<void(QWidget& window)>& user) {
  return run_and(QString::fromStdString(form.name()), [&] {
                   const Status shown = form.show_modal();
                   return shown.ok() ? std::string() : shown.error().message;
                 },
                 user);
}

void settle() {
  // Handling one event can queue another, such as a layout followed by a paint, hence several
  // passes.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

bool pump_until(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  // The condition is tested first, so one that already holds returns true without running any
  // events.
  while (!done()) {
    if (clock.elapsed() > 20000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

QString q(std::u16string_view text) {
  // The length is passed because a string_view need not end in a null.
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace tsv::forms::qt::test

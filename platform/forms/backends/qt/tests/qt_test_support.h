// Test support for the Qt backend: a QApplication on the test's main thread
// (offscreen platform), the dialog layouts built with the runtime's form API,
// and a way to act as the user while a form is shown modally.
#pragma once

#include <QListView>
#include <QString>
#include <QWidget>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "tessivar/forms/form.h"

namespace tsv::forms::qt::test {

// The application every test uses; made on first call, on the main thread.
void ensure_app();

// One of the four dialog layouts, built from its layout table with the
// handlers a pick-list dialog installs: double-click or Enter in List1 store
// the selected row (its value when it has one) in `picked` and unload, and do
// nothing when no row is selected; a key
// release in Text1 scrolls List1 to the first row that begins with the
// upper-cased text (first 40 display columns of a row when `two_columns`).
struct DialogLayout {
  const char* name;
  bool two_columns;
  bool type_ahead;
  TwipsPoint origin;
  TwipsSize size;
  // Control rectangles; width 0 when the dialog has none.
  TwipsRect text1, label3, label1, label2, list1;
};
const std::vector<DialogLayout>& dialog_layouts();
inline void PrintTo(const DialogLayout& layout, std::ostream* out) { *out << layout.name; }
const DialogLayout& layout_named(const std::string& name);

struct TestDialog {
  std::unique_ptr<Form> form;
  ListBox* list = nullptr;
  TextBox* text = nullptr;
  Label* label1 = nullptr;
  Label* label2 = nullptr;
  Label* label3 = nullptr;
  std::u16string picked;
  bool was_picked = false;
  int keyups = 0;
};
std::unique_ptr<TestDialog> make_dialog(const DialogLayout& layout);

// Shows `form` modally (through the runtime and the Qt plugin) and runs
// `user` with its window once it is on screen. `user` acts through real Qt
// events; if the form is still open when `user` returns, the test closes it
// with the close box. Returns show_modal's status message ("" on success).
std::string show_and(Form& form, const std::function<void(QWidget& window)>& user);

// The same for any show: `show` opens the window named `window_name`
// modally and returns its failure message ("" on success).
std::string run_and(const QString& window_name, const std::function<std::string()>& show,
                    const std::function<void(QWidget& window)>& user);

// The visible top-level window named `name`, or nullptr.
QWidget* find_window(const QString& name);

// The text a help window shows, and a check that every paragraph of topic
// `context` of DEMO.HLP stands whole in it, as one line: the help file's own
// line breaks are gone and the window wraps each paragraph once.
QString help_body(QWidget& help);
void expect_paragraphs_whole(std::int32_t context, const QString& shown);

// A child widget of `window` by object name (the control's name).
template <class W>
W* child(QWidget& window, const char* name) {
  return window.findChild<W*>(QString::fromLatin1(name));
}

// Lets queued events run (signals from the GUI thread reaching a form on the
// same thread are direct, but layouts and paints are deferred).
void settle();

// Runs the GUI event loop until `done()` holds; false when it never did
// within a generous bound (a hang guard, not a timing check).
bool pump_until(const std::function<bool()>& done);

QString q(std::u16string_view text);

// Shows a form with show_and and fails the test when it could not be shown.
#define ASSERT_SHOWN(form, ...) ASSERT_EQ(::tsv::forms::qt::test::show_and(form, __VA_ARGS__), "")

}  // namespace tsv::forms::qt::test

// The fill progress indication: a long fill shows the rows read so far and
// the indication goes away when the dialog opens; a quick fill never sees
// it; from another thread it offers a Cancel that the runtime hears.
//
// "Long" and "quick" are the runtime's half-second threshold; the long fill
// below lasts well over a second and the quick one a few microseconds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <thread>

#include "qt_test_support.h"

namespace tsv::forms::qt::test {
namespace {

QWidget* find_progress() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == "FillProgress" && widget->isVisible()) return widget;
  }
  return nullptr;
}

// Adds rows in bursts with pauses short enough to count as one fill, for
// about `duration` or until `between` (called after each burst) says stop.
int slow_fill(ListBox& list, std::chrono::milliseconds duration,
              const std::function<bool()>& between = {}) {
  const auto end = std::chrono::steady_clock::now() + duration;
  int rows = 0;
  while (std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < 256; ++i) list.add_item(u"ROW " + std::u16string(1, char16_t(u'A' + rows++ % 26)));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (between && between()) break;
  }
  return rows;
}

class FillProgressTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_app(); }
};

TEST_F(FillProgressTest, ALongFillShowsTheRowsSoFarUntilTheDialogOpens) {
  auto dialog = make_dialog(layout_named("SearchForm"));
  dialog->form->set_caption(u"Customers");
  QString text, title;
  bool cancel_visible = true;
  slow_fill(*dialog->list, std::chrono::milliseconds(1200), [&] {
    if (QWidget* progress = find_progress()) {
      text = progress->findChild<QLabel*>("FillProgressText")->text();
      title = progress->windowTitle();
      cancel_visible = progress->findChild<QPushButton*>("FillProgressCancel")->isVisible();
    }
    return false;
  });
  EXPECT_TRUE(text.contains("rows so far")) << text.toStdString();
  EXPECT_EQ(title, "Customers");
  EXPECT_FALSE(cancel_visible);  // the filling thread is the GUI thread: no click could reach it
  bool progress_when_open = true;
  ASSERT_SHOWN(*dialog->form, [&](QWidget&) {
    settle();
    progress_when_open = find_progress() != nullptr;
  });
  EXPECT_FALSE(progress_when_open);
}

TEST_F(FillProgressTest, AQuickFillNeverShowsIt) {
  auto dialog = make_dialog(layout_named("SearchForm"));
  for (int i = 0; i < 1000; ++i) dialog->list->add_item(u"ROW");
  settle();
  EXPECT_EQ(find_progress(), nullptr);
  ASSERT_SHOWN(*dialog->form, [&](QWidget&) { EXPECT_EQ(find_progress(), nullptr); });
}

TEST_F(FillProgressTest, CancelFromAnotherThreadsFillReachesTheRuntime) {
  std::atomic<bool> cancelled{false}, stop{false}, done{false};
  std::thread filler([&] {
    auto dialog = make_dialog(layout_named("SearchForm2"));
    slow_fill(*dialog->list, std::chrono::milliseconds(30000), [&] {
      if (dialog->form->fill_cancel_requested()) cancelled = true;
      return cancelled || stop;
    });
    dialog.reset();  // the form goes, and its indication with it
    done = true;
  });
  QWidget* progress = nullptr;
  bool shown = pump_until([&] { return (progress = find_progress()) != nullptr; });
  EXPECT_TRUE(shown);
  if (shown) {
    auto* cancel = progress->findChild<QPushButton*>("FillProgressCancel");
    EXPECT_TRUE(cancel->isVisible());
    cancel->click();
    EXPECT_TRUE(pump_until([&] { return cancelled.load(); }));
  }
  stop = true;
  pump_until([&] { return done.load(); });
  filler.join();
  EXPECT_TRUE(pump_until([] { return find_progress() == nullptr; }));
}

}  // namespace
}  // namespace tsv::forms::qt::test

// The fill progress indication: a long fill shows the rows read so far and
// the indication goes away when the dialog opens; a quick fill never sees
// it; it offers a Cancel that the runtime hears, from a fill on another
// thread and from one on the GUI thread, where the window is modal.
//
// "Long" and "quick" are the runtime's half-second threshold; the long fill
// below lasts well over a second and the quick one a few microseconds. The
// cancelled fill on the GUI thread sets no quiet time at all.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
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
  bool cancel_visible = false;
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
  EXPECT_TRUE(cancel_visible);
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

// The runtime's fill timing for one test: reports from the first rows on.
class ImmediateFillProgressTest : public FillProgressTest {
 protected:
  void SetUp() override {
    FillProgressTest::SetUp();
    set_fill_timing(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
  }
  void TearDown() override {
    set_fill_timing(std::chrono::milliseconds(500), std::chrono::milliseconds(100));
  }
};

TEST_F(ImmediateFillProgressTest, CancelOfAFillOnTheGuiThreadReachesTheRuntime) {
  auto dialog = make_dialog(layout_named("SearchForm3"));
  QWidget other;  // another window of the application, which the progress keeps input from
  other.show();

  bool queued = false, clicked = false, modal = false, others_blocked = false;
  int rows = 0;
  // The filler does as a reader of records does: add a row, look at the
  // flag. The user's click is queued once the window is up and so lands
  // while the runtime lets events in, in the middle of a row's addition.
  while (!dialog->form->fill_cancel_requested() && !clicked && rows < 1'000'000) {
    dialog->list->add_item(u"ROW " + std::u16string(1, char16_t(u'A' + rows++ % 26)));
    QWidget* progress = find_progress();
    if (progress && !queued) {
      queued = true;
      modal = progress->isModal() && progress->windowModality() == Qt::ApplicationModal;
      auto* cancel = progress->findChild<QPushButton*>("FillProgressCancel");
      ASSERT_NE(cancel, nullptr);
      ASSERT_TRUE(cancel->isVisible());
      QTimer::singleShot(0, cancel, [&, cancel] {
        others_blocked = QApplication::activeModalWidget() == cancel->window() &&
                         other.windowHandle() != nullptr &&
                         !other.windowHandle()->isActive();
        QTest::mouseClick(cancel, Qt::LeftButton);
        clicked = true;
      });
    }
  }
  ASSERT_TRUE(queued) << "no progress window after " << rows << " rows";
  EXPECT_TRUE(clicked);
  EXPECT_TRUE(modal);
  EXPECT_TRUE(others_blocked);
  // Heard in the addition whose events brought the click, not only at the next.
  EXPECT_TRUE(dialog->form->fill_cancel_requested());
  QWidget* progress = find_progress();
  ASSERT_NE(progress, nullptr);  // up until the fill is over
  EXPECT_FALSE(progress->findChild<QPushButton*>("FillProgressCancel")->isEnabled());

  dialog->form->unload();  // the fill ends with the search
  EXPECT_EQ(find_progress(), nullptr);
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

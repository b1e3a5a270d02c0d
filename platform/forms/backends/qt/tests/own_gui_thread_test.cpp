// A process that runs no Qt of its own: the backend starts Qt on a thread of
// its own, shows every window there, and stops it at exit. Nothing here
// makes a QApplication.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListView>
#include <QMetaObject>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>

#include "qt_test_support.h"

namespace tsv::forms::qt::test {
namespace {

// Acts as the user from the GUI thread once `window_name` is on screen:
// double-clicks the first row of List1. Returns the GUI thread's id.
std::thread user_for(const QString& window_name, std::atomic<bool>& acted,
                     std::atomic<bool>& gui_is_main) {
  const std::thread::id main_thread = std::this_thread::get_id();
  return std::thread([window_name, &acted, &gui_is_main, main_thread] {
    while (!QCoreApplication::instance()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    while (!acted) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [&, window_name, main_thread] {
            QWidget* window = find_window(window_name);
            if (!window || acted) return;
            gui_is_main = std::this_thread::get_id() == main_thread;
            auto* list = child<QListView>(*window, "List1");
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                               list->visualRect(list->model()->index(0, 0)).center());
            acted = true;
          },
          Qt::BlockingQueuedConnection);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
}

TEST(OwnGuiThread, TheBackendStartsQtOnAThreadOfItsOwnAndShowsTheDialogThere) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("TESSIVAR_UI", "qt", 1);
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  for (int round = 0; round < 2; ++round) {  // the second show reuses the running Qt
    auto dialog = make_dialog(layout_named("SearchForm"));
    dialog->list->add_item(u"ONLY ROW");
    std::atomic<bool> acted{false}, gui_is_main{true};
    std::thread user = user_for("SearchForm", acted, gui_is_main);
    Status status = dialog->form->show_modal();
    user.join();
    EXPECT_TRUE(status.ok()) << status.error().message;
    EXPECT_TRUE(dialog->was_picked);
    EXPECT_EQ(dialog->picked, u"ONLY ROW");
    EXPECT_FALSE(gui_is_main.load());
  }
  ASSERT_NE(QCoreApplication::instance(), nullptr);
  EXPECT_NE(QCoreApplication::instance()->thread(), QThread::currentThread());
}

// Without a display the show fails with an error that says why, instead of
// Qt ending the process. (Each test runs in a process of its own under
// CTest, before anything has started Qt.)
struct NoDisplayCase {
  const char* display;
  const char* expected;
};

TEST(OwnGuiThread, WithoutADisplayTheShowFailsWithAnErrorThatSaysSo) {
  const NoDisplayCase cases[] = {
      {nullptr, "no display"},
      {":97", "cannot be reached"},
  };
  unsetenv("QT_QPA_PLATFORM");
  unsetenv("WAYLAND_DISPLAY");
  setenv("TESSIVAR_UI", "qt", 1);
  if (QCoreApplication::instance()) GTEST_SKIP() << "Qt is already running in this process";
  for (const NoDisplayCase& c : cases) {
    if (c.display) {
      setenv("DISPLAY", c.display, 1);
    } else {
      unsetenv("DISPLAY");
    }
    auto dialog = make_dialog(layout_named("SearchForm"));
    Status status = dialog->form->show_modal();
    EXPECT_FALSE(status.ok());
    EXPECT_NE(status.error().message.find(c.expected), std::string::npos) << status.error().message;
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
  }
}

}  // namespace
}  // namespace tsv::forms::qt::test

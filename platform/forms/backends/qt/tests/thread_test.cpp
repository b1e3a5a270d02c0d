// Dialogs shown from threads other than Qt's GUI thread: the window opens on
// the GUI thread, the calling thread waits, and the dialog's handlers run on
// the calling thread, whose form it stays. Two threads may have their
// dialogs open at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <atomic>
#include <thread>

#include "qt_test_support.h"

namespace tsv::forms::qt::test {
namespace {

class ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_app(); }
};

// One search on its own thread: builds its dialog there, shows it, and
// records on which thread the pick handler ran.
struct ThreadSearch {
  std::string form_name;
  std::vector<std::u16string> rows;
  std::atomic<bool> done{false};
  std::string status;
  std::u16string picked;
  std::thread::id owner, handler_thread;
  int top_seen_by_owner = -1;
  std::thread thread;

  void start() {
    thread = std::thread([this] {
      owner = std::this_thread::get_id();
      auto dialog = make_dialog(layout_named(form_name));
      for (const auto& row : rows) dialog->list->add_item(row);
      auto pick = dialog->list->on_dblclick;
      dialog->list->on_dblclick = [this, &dialog, pick] {
        handler_thread = std::this_thread::get_id();
        top_seen_by_owner = dialog->list->top_index();
        pick();
      };
      if (const Status shown = dialog->form->show_modal(); !shown) status = shown.error().message;
      picked = dialog->picked;
      done = true;
    });
  }
  void join() {
    if (thread.joinable()) thread.join();
  }
};

QPoint row_center(QListView& list, int row) {
  return list.visualRect(list.model()->index(row, 0)).center();
}

TEST_F(ThreadTest, ADialogFromAnotherThreadOpensOnTheGuiThreadAndPicksOnItsOwn) {
  ThreadSearch search;
  search.form_name = "SearchForm3";
  for (int i = 0; i < 60; ++i) {
    search.rows.push_back(u"ROW " + std::u16string(1, char16_t(u'A' + i / 26)) +
                          std::u16string(1, char16_t(u'A' + i % 26)));
  }
  search.start();
  QWidget* window = nullptr;
  ASSERT_TRUE(pump_until([&] { return (window = find_window("SearchForm3")) != nullptr; }));
  EXPECT_EQ(window->thread(), QApplication::instance()->thread());
  auto* list = child<QListView>(*window, "List1");
  auto* edit = child<QLineEdit>(*window, "Text1");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  // Type ahead: the scroll is computed on the owner thread and comes back.
  edit->setFocus();
  QTest::keyClicks(edit, "row b");
  ASSERT_TRUE(pump_until([&] { return list->verticalScrollBar()->value() == 26; }));
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row_center(*list, 27));
  ASSERT_TRUE(pump_until([&] { return search.done.load(); }));
  search.join();
  EXPECT_EQ(search.status, "");
  EXPECT_EQ(search.picked, u"ROW BB");
  EXPECT_EQ(search.handler_thread, search.owner);
  EXPECT_EQ(search.top_seen_by_owner, 26);
  EXPECT_EQ(find_window("SearchForm3"), nullptr);  // the window went with the show
}

TEST_F(ThreadTest, TwoThreadsHaveTheirOwnDialogsOpenAtOnce) {
  ThreadSearch first, second;
  first.form_name = "SearchForm";
  first.rows = {u"APPLE", u"PEAR"};
  second.form_name = "SearchForm2";
  second.rows = {u"CHERRY", u"DATE"};
  first.start();
  second.start();
  QWidget* one = nullptr;
  QWidget* two = nullptr;
  ASSERT_TRUE(pump_until([&] {
    one = find_window("SearchForm");
    two = find_window("SearchForm2");
    return one && two;
  }));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(one));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(two));
  // Neither blocks the other: pick in the second first.
  auto* list_two = child<QListView>(*two, "List1");
  QTest::mouseDClick(list_two->viewport(), Qt::LeftButton, {}, row_center(*list_two, 1));
  ASSERT_TRUE(pump_until([&] { return second.done.load(); }));
  EXPECT_FALSE(first.done.load());
  auto* list_one = child<QListView>(*one, "List1");
  QTest::mouseDClick(list_one->viewport(), Qt::LeftButton, {}, row_center(*list_one, 0));
  ASSERT_TRUE(pump_until([&] { return first.done.load(); }));
  first.join();
  second.join();
  EXPECT_EQ(first.picked, u"APPLE");
  EXPECT_EQ(second.picked, u"DATE");
  EXPECT_NE(first.owner, second.owner);
  EXPECT_EQ(first.handler_thread, first.owner);
  EXPECT_EQ(second.handler_thread, second.owner);
}

TEST_F(ThreadTest, TheCloseBoxOfAnotherThreadsDialogEndsItsShow) {
  ThreadSearch search;
  search.form_name = "SearchForm4";
  search.rows = {u"X"};
  search.start();
  QWidget* window = nullptr;
  ASSERT_TRUE(pump_until([&] { return (window = find_window("SearchForm4")) != nullptr; }));
  window->close();
  ASSERT_TRUE(pump_until([&] { return search.done.load(); }));
  search.join();
  EXPECT_EQ(search.status, "");
  EXPECT_EQ(search.picked, u"");
}

}  // namespace
}  // namespace tsv::forms::qt::test

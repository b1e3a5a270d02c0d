// The message box on the Qt backend: prompt, title and OK; F1 opens the
// named help file's topic; the underlying error shows as details and never
// changes the prompt; a box from another thread opens on the GUI thread.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <atomic>
#include <thread>

#include "qt_test_support.h"
#include "tessivar/forms/runtime.h"

namespace tsv::forms::qt::test {
namespace {

// The request the tests start from; those that need another help file, details or buttons change
// their own copy. Button style 0 gives a box with OK alone.
MessageBoxRequest search_error() {
  MessageBoxRequest request;
  request.prompt = u"Only use Letters in Searchable Fields";
  request.title = u"Search Error";
  request.buttons = 0;
  request.help_file = u"DEMO.HLP";
  request.help_context = 1000;
  return request;
}

// Checks visibility because a box can still exist after it has closed. Returns null while none is
// open, which lets pump_until() poll it.
QMessageBox* find_box() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
  }
  return nullptr;
}

// By name: the window's class lives in the plugin, whose meta-objects are
// not this program's.
QWidget* find_help() { return find_window(QStringLiteral("HelpWindow")); }

// What the user saw in the box; filled by `look` while it is open.
struct Seen {
  // Copies, not pointers: the box is closed by the time message_box() returns and the tests
  // compare what it showed.
  QString text, title, details, help_title, help_text;
  QMessageBox::StandardButtons buttons;
};

void look_at(QMessageBox& box, Seen& seen) {
  seen.text = box.text();
  seen.title = box.windowTitle();
  seen.details = box.detailedText();
  seen.buttons = box.standardButtons();
}

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_app(); }
};

TEST_F(MessageBoxTest, ShowsPromptTitleAndOkAndAnswersOk) {
  Seen seen;
  // message_box() doesn't return until the box is answered, so the steps that look at it and close
  // it are queued first and run from the event loop while the call waits.
  QTimer::singleShot(0, [&] {
    QMessageBox* box = nullptr;
    // The timer may fire before the box is visible, so events are run until it is. A failed ASSERT
    // here leaves only the lambda, not the test.
    ASSERT_TRUE(pump_until([&] { return (box = find_box()) != nullptr; }));
    look_at(*box, seen);
    QTest::keyClick(box, Qt::Key_Return);
  });
  EXPECT_EQ(message_box(search_error()), MessageBoxAnswer::ok);
  EXPECT_EQ(seen.text, "Only use Letters in Searchable Fields");
  EXPECT_EQ(seen.title, "Search Error");
  EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_EQ(seen.details, "");
}

// QMessageBox lets Escape press the only button of a box, so the answer is the same as for Return.
TEST_F(MessageBoxTest, EscapeAnswersOkInABoxWithOnlyOk) {
  QTimer::singleShot(0, [&] {
    QMessageBox* box = nullptr;
    ASSERT_TRUE(pump_until([&] { return (box = find_box()) != nullptr; }));
    QTest::keyClick(box, Qt::Key_Escape);
  });
  EXPECT_EQ(message_box(search_error()), MessageBoxAnswer::ok);
}

TEST_F(MessageBoxTest, F1OpensTheHelpTopicOverTheBox) {
  Seen seen;
  bool box_open_with_help = false;
  QTimer::singleShot(0, [&] {
    QMessageBox* box = nullptr;
    ASSERT_TRUE(pump_until([&] { return (box = find_box()) != nullptr; }));
    QTest::keyClick(box, Qt::Key_F1);
    QWidget* help = nullptr;
    ASSERT_TRUE(pump_until([&] { return (help = find_help()) != nullptr; }));
    seen.help_title = help->windowTitle();
    seen.help_text = help_body(*help);
    // Read while the help window is still open: help must come on top of the box and not replace
    // it.
    box_open_with_help = box->isVisible();
    help->close();
    // Waits until the help window is gone before the box gets its key.
    pump_until([] { return find_help() == nullptr; });
    QTest::keyClick(box, Qt::Key_Return);
  });
  EXPECT_EQ(message_box(search_error()), MessageBoxAnswer::ok);
  EXPECT_TRUE(box_open_with_help);
  EXPECT_TRUE(seen.help_title.contains("Why a search could not be done")) << seen.help_title.toStdString();
  EXPECT_TRUE(seen.help_text.contains("field number")) << seen.help_text.toStdString();
  // Wrapped once, by the window: each paragraph and list item of the topic
  // is one line of the text shown, whatever line breaks the file has.
  expect_paragraphs_whole(1000, seen.help_text);
}

TEST_F(MessageBoxTest, AHelpFileThatIsNotTheKitsSaysSoInsteadOfOpeningAnything) {
  MessageBoxRequest request = search_error();
  // A path that climbs out of its directory, in place of a help file's plain name.
  request.help_file = u"../../etc/passwd";
  QString help_text;
  QTimer::singleShot(0, [&] {
    QMessageBox* box = nullptr;
    ASSERT_TRUE(pump_until([&] { return (box = find_box()) != nullptr; }));
    QTest::keyClick(box, Qt::Key_F1);
    QWidget* help = nullptr;
    ASSERT_TRUE(pump_until([&] { return (help = find_help()) != nullptr; }));
    help_text = help_body(*help);
    help->close();
    QTest::keyClick(box, Qt::Key_Return);
  });
  EXPECT_EQ(message_box(request), MessageBoxAnswer::ok);
  // "root:" is how such a file usually begins, so its text must not appear. The window must still
  // say something, which the next check asks.
  EXPECT_FALSE(help_text.contains("root:"));
  EXPECT_FALSE(help_text.isEmpty());
}

TEST_F(MessageBoxTest, TheUnderlyingErrorShowsAsDetailsAndTheStylesButtonsAreOffered) {
  MessageBoxRequest request = search_error();
  request.details = u"Item cannot be found in the collection corresponding to the requested name.";
  request.buttons = 4;  // Yes and No
  Seen seen;
  QTimer::singleShot(0, [&] {
    QMessageBox* box = nullptr;
    ASSERT_TRUE(pump_until([&] { return (box = find_box()) != nullptr; }));
    look_at(*box, seen);
    // Presses No by its standard button, so the answer can't be confused with the default one. The
    // prompt must read the same as in the box without details.
    box->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(message_box(request), MessageBoxAnswer::no);
  EXPECT_EQ(seen.text, "Only use Letters in Searchable Fields");
  EXPECT_EQ(seen.details, QString::fromStdU16String(request.details));
  EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
}

TEST_F(MessageBoxTest, ABoxFromAnotherThreadOpensOnTheGuiThreadWhileTheCallerWaits) {
  // Atomic because the caller's thread writes it while this one reads it. `answer` is a plain
  // variable and is read only after join().
  std::atomic<bool> done{false};
  MessageBoxAnswer answer = MessageBoxAnswer::not_shown;
  std::thread caller([&] {
    answer = message_box(search_error());
    done = true;
  });
  QMessageBox* box = nullptr;
  // No timer is needed here: the other thread is the one that waits, and this one is free to run
  // the events that open the box.
  ASSERT_TRUE(pump_until([&] { return (box = find_box()) != nullptr; }));
  EXPECT_EQ(box->thread(), QApplication::instance()->thread());
  EXPECT_FALSE(done.load());
  QTest::keyClick(box, Qt::Key_Return);
  // Events are kept running until the caller is through. Calling join() straight away would block
  // the GUI thread while the caller may still depend on it.
  ASSERT_TRUE(pump_until([&] { return done.load(); }));
  caller.join();
  EXPECT_EQ(answer, MessageBoxAnswer::ok);
}

}  // namespace
}  // namespace tsv::forms::qt::test

// Calls queued for the form's thread by other threads (marshaled calls of
// the object model) are served while its dialog is open: from Qt's loop when
// the form's thread is the GUI thread, from the waiting thread otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <thread>

#include "qt_test_support.h"
#include "tessivar/automation/apartment.h"

namespace tsv::forms::qt::test {
namespace {

class ApartmentTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_app(); }
};

TEST_F(ApartmentTest, CallsQueuedForTheGuiThreadRunWhileItsDialogIsOpen) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  const ApartmentId gui = current_apartment();
  const std::thread::id gui_thread = std::this_thread::get_id();
  auto dialog = make_dialog(layout_named("SearchForm"));
  std::atomic<bool> ran{false};
  bool on_gui_thread = false, dialog_open = false;
  ASSERT_SHOWN(*dialog->form, [&](QWidget&) {
    std::thread caller([&] {
      EXPECT_EQ(apartment_post(gui, [&] {
                  on_gui_thread = std::this_thread::get_id() == gui_thread;
                  dialog_open = dialog->form->showing();
                  ran = true;
                }),
                S_OK);
    });
    caller.join();
    EXPECT_TRUE(pump_until([&] { return ran.load(); }));
  });
  EXPECT_TRUE(on_gui_thread);
  EXPECT_TRUE(dialog_open);
  CoUninitialize();
}

TEST_F(ApartmentTest, CallsQueuedForAWaitingThreadRunOnItWhileItsDialogIsOpen) {
  std::atomic<ApartmentId> owner{0};
  std::atomic<bool> ran{false}, done{false};
  std::thread::id owner_thread, ran_on;
  std::thread search([&] {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    owner_thread = std::this_thread::get_id();
    auto dialog = make_dialog(layout_named("SearchForm2"));
    dialog->list->add_item(u"ROW");
    owner = current_apartment();
    EXPECT_TRUE(dialog->form->show_modal().ok());
    CoUninitialize();
    done = true;
  });
  QWidget* window = nullptr;
  ASSERT_TRUE(pump_until([&] { return (window = find_window("SearchForm2")) != nullptr; }));
  ASSERT_EQ(apartment_post(owner.load(), [&] {
              ran_on = std::this_thread::get_id();
              ran = true;
            }),
            S_OK);
  EXPECT_TRUE(pump_until([&] { return ran.load(); }));
  EXPECT_FALSE(done.load());  // served while the dialog was still open
  window->close();
  ASSERT_TRUE(pump_until([&] { return done.load(); }));
  search.join();
  EXPECT_EQ(ran_on, owner_thread);
}

}  // namespace
}  // namespace tsv::forms::qt::test

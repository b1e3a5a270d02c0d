// A modal show keeps serving the calls other threads queue for the showing
// thread's apartment.
#include <gtest/gtest.h>

#include <thread>

#include "tessivar/automation/apartment.h"
#include "tessivar/forms/form.h"
#include "tessivar/forms/modal_loop.h"
#include "tessivar/forms/scripted.h"

namespace tsv::forms {
namespace {

TEST(ModalLoop, ServesCallsQueuedForTheShowingThread) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  EXPECT_GE(pending_calls_fd(), 0);
  Form form("F");
  ListBox& list = form.add_listbox("List1", {}, Font{}, 0, true);
  list.add_item(u"A");
  bool ran_during_show = false;
  // Taken here because inside the lambda it would be evaluated on the other thread.
  const ApartmentId here = current_apartment();
  std::thread other([&] {
    // The inner lambda reads showing() when the call is served, not when it is posted, so the flag
    // turns true only if that happens during the show.
    EXPECT_EQ(apartment_post(here, [&] { ran_during_show = form.showing(); }), S_OK);
  });
  // Joining before the show means the call is already queued when show_modal starts, so the result
  // doesn't depend on thread timing.
  other.join();
  ASSERT_TRUE(scripted::push("select 0;close").ok());
  ASSERT_TRUE(form.show_modal().ok());
  EXPECT_TRUE(ran_during_show);
  CoUninitialize();
}

TEST(ModalLoop, WithoutAnApartmentThereIsNothingToServe) {
  EXPECT_EQ(pending_calls_fd(), -1);
  serve_pending_calls();  // harmless
}

}  // namespace
}  // namespace tsv::forms

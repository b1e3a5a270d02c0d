// What the runtime tells a backend: changes made by code while a form shows
// (and not the changes the backend's own input reported), the unload that
// ends the show, fill progress, and the end of a form.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tessivar/forms/runtime.h"

namespace tsv::forms {
namespace {

struct RecordingBackend final : tsv_forms_backend {
  std::uint32_t interface_version() const noexcept override { return TSV_FORMS_BACKEND_INTERFACE_VERSION; }
  const char* name() const noexcept override { return "recording"; }
  Status run_modal(Form& form) override {
    events.push_back("run");
    // Fails after "run" is logged but before during is called, so a failing show never reaches the
    // played input.
    if (!fail_with.empty()) return tsv::failure(fail_with);
    if (during) during(form);
    return tsv::Status();
  }
  void form_changed(Form&, Change what, Control* control) override {
    // Indexed by the enumerator's value, so the strings must stay in the order of Change and cover
    // each value that can be reported.
    static const char* names[] = {"caption", "text", "rows", "top_index", "list_index",
                                  "focus", "unloaded", "visible", "enabled"};
    // A change of the form itself comes with a null control and is logged as the bare word, such
    // as "unloaded"; others get the control's name, as in "text Text1".
    events.push_back(std::string(names[static_cast<int>(what)]) + (control ? " " + control->name() : ""));
  }
  void fill_progress(Form&, std::int32_t rows) override { progress.push_back(rows); }
  void fill_finished(Form&) override { events.push_back("fill finished"); }
  MessageBoxAnswer message_box(const MessageBoxRequest& request) override {
    // Narrows each UTF-16 unit to a char, which is right only for ASCII titles like the ones used
    // here.
    events.push_back("msgbox " + std::string(request.title.begin(), request.title.end()));
    return answer;
  }
  void form_destroyed(Form&) noexcept override { events.push_back("destroyed"); }

  std::vector<std::string> events;
  std::vector<std::int32_t> progress;
  std::function<void(Form&)> during;
  std::string fail_with;
  MessageBoxAnswer answer = MessageBoxAnswer::ok;
};

class Notifications : public testing::Test {
 protected:
  void SetUp() override { set_backend_override(&backend_); }
  // The override points at a member of the fixture, so it has to be cleared before the fixture
  // goes away.
  void TearDown() override { set_backend_override(nullptr); }
  RecordingBackend backend_;
};

TEST_F(Notifications, ChangesByCodeComeBackInputDoesNotEcho) {
  {
    // The inner block ends the form's life before the log is compared; that is where the final
    // "destroyed" comes from.
    Form form("F");
    Label& label = form.add_label("Label1", {}, Font{}, 2);
    TextBox& box = form.add_textbox("Text1", {}, Font{}, 0);
    ListBox& list = form.add_listbox("List1", {}, Font{}, 1, true);
    for (auto r : {u"A", u"B", u"C"}) list.add_item(r);
    label.set_caption(u"before the show: not told");
    // This handler is set off by input, yet what it changes is changed by code, so both calls must
    // be reported.
    box.on_keyup = [&](std::int16_t&, std::int16_t) {
      list.set_top_index(2);
      label.set_caption(u"typed");
    };
    list.on_dblclick = [&] { form.unload(); };
    backend_.during = [&](Form& f) {
      f.input().text_changed(box, u"a");
      f.input().text_keyup(box, 'A', 0);
      f.input().list_selection_changed(list, 1);
      // Comes after the handler's set_top_index(2), so the final top index of 1 shows that
      // scrolling by input took effect without being echoed.
      f.input().list_scrolled(list, 1);
      f.input().focus_changed(list);
      box.set_text(u"by code");
      f.input().list_dblclick(list);
      f.input().list_dblclick(list);  // after the unload: ignored
    };
    ASSERT_TRUE(form.show_modal().ok());
    EXPECT_TRUE(form.unloaded());
    EXPECT_EQ(form.unload_reason(), UnloadReason::code);
    EXPECT_EQ(list.list_index(), 1);
    EXPECT_EQ(list.top_index(), 1);
    EXPECT_EQ(form.focused(), &list);
  }
  // The one "text Text1" belongs to set_text; the typed "a", the selection, the scroll and the
  // focus change leave no entry.
  EXPECT_EQ(backend_.events, (std::vector<std::string>{"run", "top_index List1", "caption Label1", "text Text1",
                                                       "unloaded", "destroyed"}));
}

TEST_F(Notifications, TheCloseBoxUnloadsAndEndsTheShow) {
  Form form("F");
  backend_.during = [](Form& f) { f.input().close_box(); };
  ASSERT_TRUE(form.show_modal().ok());
  EXPECT_EQ(form.unload_reason(), UnloadReason::close_box);
  // No "destroyed" here, since the form is still alive when the log is read.
  EXPECT_EQ(backend_.events, (std::vector<std::string>{"run", "unloaded"}));
}

TEST_F(Notifications, ABackendFailureIsPassedOnAndTheFormUnloaded) {
  Form form("F");
  backend_.fail_with = "no window today";
  Status status = form.show_modal();
  ASSERT_FALSE(status.ok());
  // The backend's message must arrive unaltered, and the form must end up unloaded although no
  // input or handler unloaded it.
  EXPECT_EQ(status.error().message, "no window today");
  EXPECT_TRUE(form.unloaded());
  EXPECT_FALSE(form.showing());
}

TEST_F(Notifications, ALongFillReportsRowsSoFarAndEndsWhenTheShowStarts) {
  Form form("F");
  ListBox& list = form.add_listbox("List1", {}, Font{}, 0, true);
  for (int i = 0; i < 64; ++i) list.add_item(u"ROW");
  // Reporting depends on elapsed time, so the pause makes the fill a long one; the first report
  // must then count more than the 64 rows added before it.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  for (int i = 0; i < 200; ++i) list.add_item(u"ROW");
  ASSERT_FALSE(backend_.progress.empty());
  EXPECT_GT(backend_.progress.front(), 64);
  EXPECT_TRUE(std::is_sorted(backend_.progress.begin(), backend_.progress.end()));
  EXPECT_TRUE(form.show_modal().ok());
  ASSERT_GE(backend_.events.size(), 2u);
  // The progress display has to be closed before the window runs, hence this order.
  EXPECT_EQ(backend_.events[0], "fill finished");
  EXPECT_EQ(backend_.events[1], "run");
  form.input().request_fill_cancel();
  EXPECT_TRUE(form.fill_cancel_requested());
}

TEST_F(Notifications, AQuickFillReportsNothing) {
  {
    Form form("F");
    ListBox& list = form.add_listbox("List1", {}, Font{}, 0, true);
    // Far more rows than the 264 of the long fill, but added without a pause: the time taken
    // decides, not the count.
    for (int i = 0; i < 1000; ++i) list.add_item(u"ROW");
  }
  EXPECT_TRUE(backend_.progress.empty());
  EXPECT_EQ(backend_.events, std::vector<std::string>{});  // never shown, never reported: nothing to forget
}

TEST_F(Notifications, MessageBoxesGoToTheBackendOrToStandardError) {
  MessageBoxRequest request{u"Prompt", 0, u"Title", {}, 0, {}};
  EXPECT_EQ(message_box(request), MessageBoxAnswer::ok);
  backend_.answer = MessageBoxAnswer::not_shown;
  // Capture has to start before the call, because the fallback text is written during it.
  testing::internal::CaptureStderr();
  // The caller still gets ok when the backend answers not_shown; the prompt goes to standard error
  // along with the backend's name.
  EXPECT_EQ(message_box(request), MessageBoxAnswer::ok);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Title: Prompt"), std::string::npos) << err;
  EXPECT_NE(err.find("the recording backend could not show it"), std::string::npos) << err;
  // Two entries: the backend is asked each time, even when it then cannot show the box.
  EXPECT_EQ(backend_.events, (std::vector<std::string>{"msgbox Title", "msgbox Title"}));
}

}  // namespace
}  // namespace tsv::forms

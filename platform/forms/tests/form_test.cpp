// The form model: tab order and focus, text box events, input after unload,
// control positions inside frames.
#include <gtest/gtest.h>

#include "tessivar/forms/backend.h"

namespace tsv::forms {
namespace {

// The label has tab index 0 but is passed over, so the text box (tab index 1) comes before the
// list (tab index 2) although it was added later.
TEST(FormModel, FirstFocusIsTheFirstFocusableControlInTabOrder) {
  Form form("F");
  form.add_label("Label1", {}, Font{}, 0);  // labels never take the focus
  ListBox& list = form.add_listbox("List1", {}, Font{}, 2, true);
  TextBox& box = form.add_textbox("Text1", {}, Font{}, 1);
  EXPECT_EQ(form.focused(), &box);
  EXPECT_EQ(form.tab_order(), (std::vector<Control*>{&box, &list}));
  box.set_visible(false);
  EXPECT_EQ(form.focused(), &list);
  // The box is still hidden here: a focus change reported through the form's input is taken as it
  // comes, without the search in tab order.
  form.input().focus_changed(box);
  EXPECT_EQ(form.focused(), &box);
}

TEST(FormModel, SettingTheTextRaisesChangeAsTypingDoes) {
  Form form("F");
  TextBox& box = form.add_textbox("Text1", {}, Font{}, 0);
  std::vector<std::u16string> seen;
  // The handler reads the text back from the box, so this also checks that the new text is stored
  // before the event is raised.
  box.on_change = [&] { seen.push_back(box.text()); };
  box.on_keyup = [&](std::int16_t& key, std::int16_t) { seen.push_back(u"key " + std::u16string(1, char16_t(key))); };
  box.set_text(u"P");
  form.input().text_changed(box, u"PA");
  form.input().text_keyup(box, 'A', 0);
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"P", u"PA", u"key A"}));
}

TEST(FormModel, InputAfterUnloadIsIgnored) {
  Form form("F");
  ListBox& list = form.add_listbox("List1", {}, Font{}, 0, true);
  list.add_item(u"A");
  int clicks = 0;
  list.on_dblclick = [&] { ++clicks; };
  form.input().close_box();
  EXPECT_TRUE(form.unloaded());
  EXPECT_EQ(form.unload_reason(), UnloadReason::close_box);
  form.input().list_dblclick(list);
  // Row 0 exists, so the index still being -1 below shows that the input was dropped, not that it
  // was out of range.
  form.input().list_selection_changed(list, 0);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(list.list_index(), -1);
  form.unload();  // idempotent: the first reason stays
  EXPECT_EQ(form.unload_reason(), UnloadReason::close_box);
  EXPECT_FALSE(form.show_modal().ok());
}

TEST(FormModel, InputKeepsSelectionAndTopInRange) {
  Form form("F");
  ListBox& list = form.add_listbox("List1", {}, Font{}, 0, true);
  for (auto r : {u"A", u"B"}) list.add_item(r);
  // An index past the two rows leaves nothing selected, while a top row past the end, as 9 is
  // below, is brought back to the last row, 1.
  form.input().list_selection_changed(list, 5);
  EXPECT_EQ(list.list_index(), -1);
  form.input().list_selection_changed(list, 1);
  EXPECT_EQ(list.text(), u"B");
  form.input().list_scrolled(list, 9);
  EXPECT_EQ(list.top_index(), 1);
}

TEST(FormModel, ControlsInAFrameAreOffsetByIt) {
  Form form("F", FormKind::property_sheet);
  Frame& frame = form.add_frame("Frame1", {100, 200, 3000, 2000}, Font{}, 0);
  TextBox& box = form.add_textbox("txtField", {50, 60, 500, 300}, Font{}, 1, &frame);
  EXPECT_EQ(box.parent(), &frame);
  // The frame's corner is added to the box's own position: 100 + 50 = 150 across and 200 + 60 =
  // 260 down.
  EXPECT_EQ(box.client_rect().left, 150);
  EXPECT_EQ(box.client_rect().top, 260);
  EXPECT_EQ(form.find("txtField"), &box);
  EXPECT_EQ(form.find("nothing"), nullptr);
}

}  // namespace
}  // namespace tsv::forms

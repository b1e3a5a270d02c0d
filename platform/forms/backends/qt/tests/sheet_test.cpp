// Forms beyond the search dialogs, as a property sheet will use them:
// frames holding controls, text boxes whose typing reaches the model, focus
// moves reported, and command buttons with the default (Enter) and cancel
// (Escape) roles.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "qt_test_support.h"

namespace tsv::forms::qt::test {
namespace {

// State the button and change handlers write to and the test reads once the show is over. The
// control pointers refer to controls added to `form`, so they are usable only while it exists.
struct Sheet {
  std::unique_ptr<Form> form = std::make_unique<Form>("PropertySheet", FormKind::property_sheet);
  Frame* frame = nullptr;
  TextBox* field = nullptr;
  TextBox* number = nullptr;
  std::string clicked;
  std::vector<std::u16string> changes;
};

// Builds the form unshown. The handlers keep the Sheet's raw address, so the Sheet has to outlive
// the show.
std::unique_ptr<Sheet> make_sheet() {
  auto sheet = std::make_unique<Sheet>();
  Form& form = *sheet->form;
  form.set_caption(u"Properties");
  form.set_client_origin({1500, 1500});
  form.set_client_size({6000, 3600});
  const Font font{u"MS Sans Serif", 8.25, false};
  sheet->frame = &form.add_frame("Frame1", {120, 120, 5760, 2400}, font, 0);
  sheet->frame->set_caption(u"Search");
  // Passing the frame as last argument makes it the parent, and the rectangle then counts from the
  // frame's corner, not the window's.
  form.add_label("lblField", {240, 360, 1800, 255}, font, 1, sheet->frame).set_caption(u"Field to search");
  sheet->field = &form.add_textbox("txtField", {2160, 300, 3000, 315}, font, 2, sheet->frame);
  sheet->number = &form.add_textbox("txtNumber", {2160, 780, 1000, 315}, font, 3, sheet->frame);
  Sheet* self = sheet.get();
  // Stores the whole text after each change, so the list shows how often the handler ran as well
  // as the final value.
  sheet->field->on_change = [self] { self->changes.push_back(self->field->text()); };
  Button& ok = form.add_button("cmdOK", {2400, 2760, 1095, 375}, font, 4);
  ok.set_caption(u"OK");
  ok.is_default = true;
  ok.on_click = [self] {
    self->clicked = "OK";
    // Unloading ends the modal show, which lets show_modal return to the test.
    self->form->unload();
  };
  Button& cancel = form.add_button("cmdCancel", {3600, 2760, 1095, 375}, font, 5);
  cancel.set_caption(u"Cancel");
  cancel.is_cancel = true;
  cancel.on_click = [self] {
    self->clicked = "Cancel";
    self->form->unload();
  };
  return sheet;
}

class SheetTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_app(); }
};

TEST_F(SheetTest, ControlsInAFrameSitRelativeToItAndTypingReachesTheModel) {
  auto sheet = make_sheet();
  QRect frame_rect, field_rect;
  QString frame_title;
  std::string focus_after_tab;
  ASSERT_SHOWN(*sheet->form, [&](QWidget& window) {
    auto* frame = child<QGroupBox>(window, "Frame1");
    auto* field = child<QLineEdit>(window, "txtField");
    // Geometry and title are copied out here because the widgets belong to the show and cannot be
    // relied on after it.
    frame_rect = frame->geometry();
    field_rect = field->geometry();
    frame_title = frame->title();
    EXPECT_EQ(field->parentWidget(), frame);
    field->setFocus();
    QTest::keyClicks(field, "City");
    QTest::keyClick(field, Qt::Key_Tab);
    // `focused()` can be null, in which case the empty name fails the comparison below.
    focus_after_tab = sheet->form->focused() ? sheet->form->focused()->name() : "";
  });
  // 15 twips make one pixel here: 120 / 15 = 8, 5760 / 15 = 384 and 2400 / 15 = 160.
  EXPECT_EQ(frame_rect, QRect(8, 8, 384, 160));
  // Relative to the frame: 2160 / 15 = 144 and 300 / 15 = 20, without the frame's own offset of 8.
  EXPECT_EQ(field_rect, QRect(144, 20, 200, 21));
  EXPECT_EQ(frame_title, "Search");
  EXPECT_EQ(sheet->field->text(), u"City");
  EXPECT_EQ(sheet->changes, (std::vector<std::u16string>{u"C", u"Ci", u"Cit", u"City"}));
  EXPECT_EQ(focus_after_tab, "txtNumber");
}

TEST_F(SheetTest, EnterClicksTheDefaultButtonAndEscapeTheCancelButton) {
  struct Case {
    Qt::Key key;
    const char* clicked;
  } cases[] = {{Qt::Key_Return, "OK"}, {Qt::Key_Escape, "Cancel"}};
  for (const Case& c : cases) {
    // A new sheet for each key, since the previous one was unloaded and its `clicked` is already
    // set.
    auto sheet = make_sheet();
    ASSERT_SHOWN(*sheet->form, [&](QWidget& window) {
      auto* field = child<QLineEdit>(window, "txtField");
      // Focus sits in a text box, so the key reaches a button only through its default or cancel
      // role.
      field->setFocus();
      QTest::keyClick(field, c.key);
    });
    EXPECT_EQ(sheet->clicked, c.clicked);
  }
}

TEST_F(SheetTest, AClickedButtonRunsItsHandler) {
  auto sheet = make_sheet();
  ASSERT_SHOWN(*sheet->form, [&](QWidget& window) {
    QTest::mouseClick(child<QPushButton>(window, "cmdCancel"), Qt::LeftButton);
  });
  // Had the handler not run, show_and would still close the window, leaving `clicked` empty and
  // failing here instead of hanging.
  EXPECT_EQ(sheet->clicked, "Cancel");
}

}  // namespace
}  // namespace tsv::forms::qt::test

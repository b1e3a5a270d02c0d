// Data_Control in the property frame on the Qt backend (offscreen): real
// widgets typed into and clicked; a failed apply shows the failure with the
// property's name and keeps the sheet open with every typed text.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "control_fixture.h"
#include "engine_fixture.h"
#include "qt_test_support.h"
#include "tessivar/forms/property_frame.h"

namespace tsv::controls::testing {
namespace {

using forms::qt::test::child;
using forms::qt::test::run_and;
using forms::qt::test::settle;

// Works the sheet's real widgets while it is open and judges the results after it has closed.
// run_and gets the window's name, a function that shows the sheet and returns an error text, and a
// function that types and clicks in the window. That second function must end with a click that
// closes the sheet, OK or Cancel. What it sees it copies into locals of the test, so the later
// checks do not touch the widgets. SetUp makes sure of the Qt application first, since widgets
// cannot exist without one.
class PageQtTest : public ::testing::TestWithParam<ControlLibrary> {
 protected:
  void SetUp() override { forms::qt::test::ensure_app(); }
};

// Replaces the text through key events instead of setText, so the box goes through the same input
// handling as with a user. Selecting everything first lets a single Backspace empty it.
void retype(QLineEdit* box, const char* text) {
  box->setFocus();
  box->selectAll();
  QTest::keyClick(box, Qt::Key_Backspace);
  QTest::keyClicks(box, text);
}

TEST_P(PageQtTest, AFailedApplyKeepsTheSheetOpenAndShowsTheProperty) {
  forms::Container container(false);
  auto c = container.add_new(GetParam().progid, "Search1", {});
  ASSERT_TRUE(c) << c.error().message;
  IDispatch* d = (*c)->dispatch();
  configure(d, u"Name", 1, u"Person", u"Title");

  // Starts as a failure, so a sheet that never came up cannot pass for a successful one.
  forms::Expected<forms::SheetOutcome> outcome = tsv::failure("not shown");
  QString loaded, status_after_fail, number_after_fail, caption_after_fail;
  bool open_after_fail = false;
  std::string failure = run_and(
      "PropertySheet",
      [&] {
        outcome = forms::show_property_frame({d});
        return outcome ? std::string() : outcome.error().message;
      },
      [&](QWidget& window) {
        auto* number = child<QLineEdit>(window, "txtField_Number1");
        auto* caption = child<QLineEdit>(window, "txtField1_Caption");
        ASSERT_TRUE(number && caption);
        loaded = number->text();
        retype(caption, "Who");
        // "x1" is no number, so Apply must fail on this property. The caption typed before it is
        // valid, which lets the test see that good texts survive the failure as well.
        retype(number, "x1");
        QTest::mouseClick(child<QPushButton>(window, "Apply"), Qt::LeftButton);
        settle();
        status_after_fail = child<QLabel>(window, "lblStatus")->text();
        number_after_fail = number->text();
        caption_after_fail = caption->text();
        open_after_fail = window.isVisible();
        // With a number in the box again, the OK below can apply and close the sheet; 9 differs
        // from the loaded 1, so the later check proves the write.
        retype(number, "9");
        QTest::mouseClick(child<QPushButton>(window, "OK"), Qt::LeftButton);
      });
  ASSERT_EQ(failure, "");
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->ok);
  EXPECT_EQ(loaded, "1");
  EXPECT_TRUE(open_after_fail);
  EXPECT_TRUE(status_after_fail.contains("Field_Number1")) << status_after_fail.toStdString();
  EXPECT_EQ(number_after_fail, "x1");
  EXPECT_EQ(caption_after_fail, "Who");
  EXPECT_EQ(value_of(d, u"Field_Number1").get().iVal, 9);
  EXPECT_EQ(utf8(view(value_of(d, u"Field1_Caption").get().bstrVal)), "Who");
}

TEST_P(PageQtTest, TheLayoutIsThePagesInTwips) {
  forms::Container container(false);
  auto c = container.add_new(GetParam().progid, "Search1", {});
  ASSERT_TRUE(c);
  QRect frame, number;
  QString frame_title;
  bool bold = false;
  std::string failure = run_and(
      "PropertySheet", [&] {
        auto outcome = forms::show_property_frame({(*c)->dispatch()});
        return outcome ? std::string() : outcome.error().message;
      },
      [&](QWidget& window) {
        QWidget* f = window.findChild<QWidget*>("Frame1");
        ASSERT_TRUE(f);
        frame = f->geometry();
        number = child<QLineEdit>(window, "txtField_Number1")->geometry();
        bold = f->font().bold();
        QTest::mouseClick(child<QPushButton>(window, "Cancel"), Qt::LeftButton);
      });
  ASSERT_EQ(failure, "");
  // 15 twips to a pixel: Frame1 at 120, 840 within the page, 5730 by 1095.
  EXPECT_EQ(frame.size(), QSize(382, 73));
  EXPECT_EQ(number, QRect(8, 40, 180, 22));
  EXPECT_TRUE(bold);
}

INSTANTIATE_TEST_SUITE_P(Libraries, PageQtTest, ::testing::ValuesIn(libraries()), library_name);

}  // namespace
}  // namespace tsv::controls::testing

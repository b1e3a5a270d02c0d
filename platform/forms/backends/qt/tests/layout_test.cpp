// Each dialog layout drawn by the Qt backend: window and control geometry
// against the layout tables at 15 twips a pixel (the offscreen screen has
// 96 logical dots per inch), fonts, frame flags, tab order and first focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QTest>

#include "fonts.h"
#include "qt_test_support.h"

namespace tsv::forms::qt::test {
namespace {

// An inch is 1440 twips, so at 96 dots per inch a pixel is 1440 / 96 = 15 twips. Each value is
// divided on its own and the remainder dropped: 100 twips give 6 pixels.
QRect px(TwipsRect r) { return {r.left / 15, r.top / 15, r.width / 15, r.height / 15}; }

class DialogLayoutTest : public ::testing::TestWithParam<DialogLayout> {
 protected:
  void SetUp() override {
    ensure_app();
    // A fatal failure in SetUp keeps the test body from running, so another screen density gives
    // this one message instead of many wrong rectangles. ensure_app() has to come first, as there
    // is no primary screen without an application.
    ASSERT_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInch(), 96.0)
        << "the expected pixels below assume 96 dpi";
  }
};

TEST_P(DialogLayoutTest, ClientAreaOpensAtTheStoredOriginWithTheStoredSize) {
  const DialogLayout& layout = GetParam();
  auto dialog = make_dialog(layout);
  QRect geometry;
  QSize minimum, maximum;
  ASSERT_SHOWN(*dialog->form, [&](QWidget& window) {
    // geometry() leaves out the window frame, so the stored origin is compared with the corner of
    // the client area, not with that of the title bar.
    geometry = window.geometry();
    minimum = window.minimumSize();
    maximum = window.maximumSize();
  });
  EXPECT_EQ(geometry, QRect(layout.origin.x / 15, layout.origin.y / 15, layout.size.width / 15,
                            layout.size.height / 15));
  // Not resizable: fixed at the client size.
  EXPECT_EQ(minimum, geometry.size());
  EXPECT_EQ(maximum, geometry.size());
}

TEST_P(DialogLayoutTest, ControlsSitAtTheirTableRectangles) {
  const DialogLayout& layout = GetParam();
  auto dialog = make_dialog(layout);
  struct Expect {
    const char* name;
    TwipsRect rect;
  };
  // Label1 and List1 are expected in every layout; the flags of the layout add the rest.
  std::vector<Expect> expected = {{"Label1", layout.label1}, {"List1", layout.list1}};
  if (layout.two_columns) expected.push_back({"Label2", layout.label2});
  if (layout.type_ahead) {
    expected.push_back({"Text1", layout.text1});
    expected.push_back({"Label3", layout.label3});
  }
  std::map<std::string, QRect> seen;
  ASSERT_SHOWN(*dialog->form, [&](QWidget& window) {
    for (const Expect& e : expected) {
      // A control that isn't found simply leaves no entry, and the check after the callback then
      // reports it by name.
      if (auto* w = child<QWidget>(window, e.name)) seen[e.name] = w->geometry();
    }
  });
  for (const Expect& e : expected) {
    // Has to come before seen[e.name], which would insert an empty rectangle for a missing
    // control.
    ASSERT_TRUE(seen.count(e.name)) << e.name;
    EXPECT_EQ(seen[e.name], px(e.rect)) << e.name;
  }
  EXPECT_EQ(seen.count("Label2") != 0, layout.two_columns);
}

TEST_P(DialogLayoutTest, FontsAreTheMappedFacesAtTheirSizes) {
  const DialogLayout& layout = GetParam();
  auto dialog = make_dialog(layout);
  struct Expect {
    const char* name;
    bool fixed;
    double points;
    bool bold;
  };
  // The sizes are fractional points that come to whole pixels at 96 dpi: 8.25 * 96 / 72 = 11 and
  // 9.75 * 96 / 72 = 13. That is why pointSizeF() is compared below and not the integer
  // pointSize().
  std::vector<Expect> expected = {{"Label1", false, 8.25, true}, {"List1", true, 9.75, false}};
  if (layout.two_columns) expected.push_back({"Label2", false, 8.25, true});
  if (layout.type_ahead) {
    expected.push_back({"Text1", false, 9.75, true});
    expected.push_back({"Label3", false, 8.25, true});
  }
  // Asks the font mapping for the expected face, so the test follows the mapping and doesn't name
  // a substitute itself.
  const QString sans = map_font_family(QStringLiteral("MS Sans Serif"));
  std::map<std::string, QFont> fonts;
  ASSERT_SHOWN(*dialog->form, [&](QWidget& window) {
    for (const Expect& e : expected) {
      if (auto* w = child<QWidget>(window, e.name)) fonts[e.name] = w->font();
    }
  });
  for (const Expect& e : expected) {
    ASSERT_TRUE(fonts.count(e.name)) << e.name;
    const QFont& font = fonts[e.name];
    EXPECT_EQ(font.family(), e.fixed ? QString::fromLatin1(kFixedFamily) : sans) << e.name;
    EXPECT_DOUBLE_EQ(font.pointSizeF(), e.points) << e.name;
    EXPECT_EQ(font.bold(), e.bold) << e.name;
    if (e.fixed) {
      // QFont only holds what was requested; QFontInfo tells what was really matched. Columns
      // padded with spaces line up only if that face has a fixed pitch.
      EXPECT_TRUE(QFontInfo(font).fixedPitch()) << e.name;
    }
  }
}

TEST_P(DialogLayoutTest, FrameIsAFixedDialogWithTitleAndCloseBoxOnly) {
  auto dialog = make_dialog(GetParam());
  Qt::WindowFlags flags;
  ASSERT_SHOWN(*dialog->form, [&](QWidget& window) { flags = window.windowFlags(); });
  // The window type is a value of several bits, so it is masked and compared as a whole. Testing
  // the bits of Qt::Dialog alone would accept Qt::Tool too, which contains them.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);  // transient: not in the task bar
  // This hint turns off the default title bar buttons, so just those asked for by their own flags
  // appear.
  EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
}

TEST_P(DialogLayoutTest, FirstFocusAndTabOrderFollowTheTabIndexes) {
  const DialogLayout& layout = GetParam();
  auto dialog = make_dialog(layout);
  QString first, second;
  ASSERT_SHOWN(*dialog->form, [&](QWidget&) {
    // Focus can arrive some time after the window is shown, so events are pumped until a widget
    // has it. The Tab below needs that widget as its target.
    pump_until([] { return QApplication::focusWidget() != nullptr; });
    first = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    second = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
  });
  if (layout.type_ahead) {
    EXPECT_EQ(first, "Text1");
    EXPECT_EQ(second, "List1");
  } else {
    EXPECT_EQ(first, "List1");
    // With no Text1 to go to, Tab comes round to the list again.
    EXPECT_EQ(second, "List1");  // the only control that takes the focus
  }
}

TEST_P(DialogLayoutTest, CaptionsReachTheWindowAndTheLabels) {
  const DialogLayout& layout = GetParam();
  auto dialog = make_dialog(layout);
  dialog->form->set_caption(u"Customers");
  dialog->label1->set_caption(u"NAME");
  // label2 is null in the layouts with a single column.
  if (dialog->label2) dialog->label2->set_caption(u"CITY");
  QString title, label1, label2, label3;
  ASSERT_SHOWN(*dialog->form, [&](QWidget& window) {
    title = window.windowTitle();
    label1 = child<QLabel>(window, "Label1")->text();
    // A label that the layout lacks leaves its string empty, which the expectations below compare
    // with "".
    if (auto* l = child<QLabel>(window, "Label2")) label2 = l->text();
    if (auto* l = child<QLabel>(window, "Label3")) label3 = l->text();
  });
  EXPECT_EQ(title, "Customers");
  EXPECT_EQ(label1, "NAME");
  EXPECT_EQ(label2, layout.two_columns ? "CITY" : "");
  // No caption is set for Label3 in this test, so the text has to come with the dialog.
  EXPECT_EQ(label3, layout.type_ahead ? "Type in the keyword to find:" : "");
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogLayoutTest, ::testing::ValuesIn(dialog_layouts()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tsv::forms::qt::test

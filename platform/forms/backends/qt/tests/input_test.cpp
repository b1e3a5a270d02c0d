// The user's input through real Qt events: double-click and Enter pick,
// Escape and Enter in Text1 do nothing, the list keeps its own keys, key
// releases in Text1 scroll the list, the close box closes without a pick.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <cstdio>
#include <cstring>

#include "qt_test_support.h"

namespace tsv::forms::qt::test {
namespace {

// Adds the rows in the order given. The list shows them sorted, so a row number in these tests
// counts in display order, not in the order of this vector.
void fill(TestDialog& dialog, const std::vector<std::u16string>& rows) {
  for (const auto& row : rows) dialog.list->add_item(row);
}

// The rectangle is in viewport coordinates, which is why the mouse events go to list->viewport()
// and not to the list itself. Only a row that is scrolled into view gives a point that can be
// clicked.
QPoint row_center(QListView& list, int row) {
  return list.visualRect(list.model()->index(row, 0)).center();
}

// Runs each test once per dialog layout. ensure_app() comes first in every test because Qt widgets
// can't be created without an application object.
class PickTest : public ::testing::TestWithParam<DialogLayout> {
 protected:
  void SetUp() override { ensure_app(); }
};

TEST_P(PickTest, MouseDoubleClickOnARowPicksIt) {
  auto dialog = make_dialog(GetParam());
  fill(*dialog, {u"CHARLIE", u"ALPHA", u"BRAVO"});
  ASSERT_SHOWN(*dialog->form, [](QWidget& window) {
              auto* list = child<QListView>(window, "List1");
              // Row 1 of the sorted list ALPHA, BRAVO, CHARLIE is BRAVO. In the order of adding it
              // would be ALPHA, so the expected pick also proves that the clicked row is mapped
              // through the sort.
              QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row_center(*list, 1));
            });
  EXPECT_TRUE(dialog->was_picked);
  EXPECT_EQ(dialog->picked, u"BRAVO");  // rows are shown sorted
  EXPECT_TRUE(dialog->form->unloaded());
}

TEST_P(PickTest, ADoubleClickBelowTheRowsPicksTheSelectedRow) {
  auto dialog = make_dialog(GetParam());
  fill(*dialog, {u"CHARLIE", u"ALPHA"});
  ASSERT_SHOWN(*dialog->form, [](QWidget& window) {
    auto* list = child<QListView>(window, "List1");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row_center(*list, 1));
    // A point five pixels above the bottom edge of the viewport. It is below the rows only while
    // two rows don't fill the list, and the assertion on the next line checks that.
    const QPoint below(10, list->viewport()->height() - 5);
    ASSERT_FALSE(list->indexAt(below).isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, below);  // keeps the selection
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, below);
  });
  EXPECT_TRUE(dialog->was_picked);
  EXPECT_EQ(dialog->picked, u"CHARLIE");
}

TEST_P(PickTest, EnterInTheListPicksTheSelectedRow) {
  auto dialog = make_dialog(GetParam());
  fill(*dialog, {u"CHARLIE", u"ALPHA", u"BRAVO"});
  ASSERT_SHOWN(*dialog->form, [](QWidget& window) {
              auto* list = child<QListView>(window, "List1");
              list->setFocus();
              // The click selects ALPHA at row 0 and Down moves on to BRAVO. If the arrow key were
              // swallowed, Return would pick ALPHA instead. Mouse events go to the viewport, key
              // events to the list.
              QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row_center(*list, 0));
              QTest::keyClick(list, Qt::Key_Down);  // the list's own arrows move the selection
              QTest::keyClick(list, Qt::Key_Return);
            });
  EXPECT_TRUE(dialog->was_picked);
  EXPECT_EQ(dialog->picked, u"BRAVO");
}

TEST_P(PickTest, EnterWithNothingSelectedPicksNothing) {
  auto dialog = make_dialog(GetParam());
  fill(*dialog, {u"ALPHA", u"BRAVO"});
  // Starts as false so that the test fails if the callback never gets to set it.
  bool open_after_enter = false;
  ASSERT_SHOWN(*dialog->form, [&](QWidget& window) {
    auto* list = child<QListView>(window, "List1");
    list->setFocus();
    // Key_Enter is the keypad key; the test above sends Key_Return, so both keys are covered.
    QTest::keyClick(list, Qt::Key_Enter);
    settle();
    // Read inside the callback, while the dialog should still be up. Both halves are needed: a
    // window can be hidden without its form being unloaded.
    open_after_enter = window.isVisible() && !dialog->form->unloaded();
  });
  EXPECT_TRUE(open_after_enter);
  EXPECT_FALSE(dialog->was_picked);
}

TEST_P(PickTest, EscapeDoesNothingAndTheCloseBoxClosesWithoutAPick) {
  auto dialog = make_dialog(GetParam());
  fill(*dialog, {u"ALPHA"});
  bool open_after_escape = false;
  ASSERT_SHOWN(*dialog->form, [&](QWidget& window) {
    auto* list = child<QListView>(window, "List1");
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Escape);
    // A stock QDialog rejects itself on Escape. The key is therefore sent to the window directly
    // as well as to the focused list, so that neither route can close the dialog.
    QTest::keyClick(&window, Qt::Key_Escape);
    settle();
    open_after_escape = window.isVisible() && !dialog->form->unloaded();
    window.close();  // the close box
  });
  EXPECT_TRUE(open_after_escape);
  EXPECT_FALSE(dialog->was_picked);
  // Closing the window unloads the form too, as a pick does; the reason is what tells the two
  // apart here.
  EXPECT_EQ(dialog->form->unload_reason(), UnloadReason::close_box);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, PickTest, ::testing::ValuesIn(dialog_layouts()),
                         [](const auto& info) { return std::string(info.param.name); });

// A separate suite that reuses the set-up of PickTest but gets its own parameters. The tests of
// PickTest are not repeated for it.
class TwoColumnPickTest : public PickTest {};

TEST_P(TwoColumnPickTest, RowsPickTheirValue) {
  auto dialog = make_dialog(GetParam());
  // The second argument is the value that a pick reports in place of the whole row text. JONES
  // sorts before SMITH, so row 1 is SMITH although it was added first.
  dialog->list->add_item(u"SMITH                                      LONDON", u"SMITH");
  dialog->list->add_item(u"JONES                                      PARIS", u"JONES");
  ASSERT_SHOWN(*dialog->form, [](QWidget& window) {
    auto* list = child<QListView>(window, "List1");
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row_center(*list, 1));
  });
  EXPECT_EQ(dialog->picked, u"SMITH");
}

INSTANTIATE_TEST_SUITE_P(Dialogs, TwoColumnPickTest,
                         ::testing::Values(layout_named("SearchForm2"), layout_named("SearchForm4")),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameter is only the layout's name; each test looks up the layout itself with
// layout_named().
class TypeAheadTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { ensure_app(); }
};

// The zero padding makes text order equal to numeric order, so "ROW 0100" stands at row 100 after
// sorting. This holds for counts up to 10000; beyond that a fifth digit would break the order.
std::vector<std::u16string> numbered_rows(int count) {
  std::vector<std::u16string> rows;
  for (int i = 0; i < count; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "ROW %04d", i);
    rows.push_back(std::u16string(text, text + std::strlen(text)));
  }
  return rows;
}

TEST_P(TypeAheadTest, KeyReleasesInText1ScrollTheListAndLeaveTheSelection) {
  auto dialog = make_dialog(layout_named(GetParam()));
  fill(*dialog, numbered_rows(200));
  // The start values can't be mistaken for results. selected starts at -2 because -1, no
  // selection, is the value the test expects.
  int top_after_typing = -1, model_top = -1, selected = -2;
  QString text;
  ASSERT_SHOWN(*dialog->form, [&](QWidget& window) {
    auto* edit = child<QLineEdit>(window, "Text1");
    auto* list = child<QListView>(window, "List1");
    edit->setFocus();
    // keyClicks sends a press and a release for each character, hence the six keyups expected
    // below. Up to "row 0" the first match is row 0; the final "1" moves it to row 100.
    QTest::keyClicks(edit, "row 01");  // lower case matches the upper-cased rows
    settle();
    top_after_typing = list->verticalScrollBar()->value();
    model_top = dialog->list->top_index();
    selected = dialog->list->list_index();
    text = edit->text();
  });
  // The scroll bar counts in rows here. The list must have enough rows below the match to fill the
  // viewport, or the bar would stop short of 100; 200 rows leave that room.
  EXPECT_EQ(top_after_typing, 100);  // "ROW 0100" is the first row that begins with it
  EXPECT_EQ(model_top, 100);
  EXPECT_EQ(selected, -1);
  EXPECT_EQ(text, "row 01");
  EXPECT_EQ(dialog->keyups, 6);
  EXPECT_FALSE(dialog->was_picked);
}

TEST_P(TypeAheadTest, NoMatchKeepsThePositionAndEmptyingTheBoxGoesBackToTheTop) {
  auto dialog = make_dialog(layout_named(GetParam()));
  fill(*dialog, numbered_rows(200));
  int after_match = -1, after_miss = -1, after_empty = -1;
  ASSERT_SHOWN(*dialog->form, [&](QWidget& window) {
    auto* edit = child<QLineEdit>(window, "Text1");
    auto* list = child<QListView>(window, "List1");
    edit->setFocus();
    // The first match is "ROW 0150" at row 150. There is no settle() before the bar is read, so
    // the scroll has to happen while the key release is being handled.
    QTest::keyClicks(edit, "ROW 015");
    after_match = list->verticalScrollBar()->value();
    QTest::keyClicks(edit, "X");
    after_miss = list->verticalScrollBar()->value();
    // Eight Backspaces remove all of "ROW 015X", seven characters plus the X. Every release
    // searches again with the shorter text, so the list moves through earlier matches on its way
    // to the top.
    for (int i = 0; i < 8; ++i) QTest::keyClick(edit, Qt::Key_Backspace);
    after_empty = list->verticalScrollBar()->value();
  });
  EXPECT_EQ(after_match, 150);
  EXPECT_EQ(after_miss, 150);
  EXPECT_EQ(after_empty, 0);
}

TEST_P(TypeAheadTest, EnterInText1NeitherPicksNorCloses) {
  auto dialog = make_dialog(layout_named(GetParam()));
  fill(*dialog, numbered_rows(5));
  bool still_open = false;
  ASSERT_SHOWN(*dialog->form, [&](QWidget& window) {
    auto* edit = child<QLineEdit>(window, "Text1");
    edit->setFocus();
    QTest::keyClicks(edit, "ROW");
    QTest::keyClick(edit, Qt::Key_Return);
    settle();
    // Must be read before the Tab and the pick below, since the pick closes the dialog.
    still_open = window.isVisible() && !dialog->form->unloaded();
    // Then Tab to the list and pick there.
    QTest::keyClick(edit, Qt::Key_Tab);
    auto* list = child<QListView>(window, "List1");
    EXPECT_EQ(QApplication::focusWidget(), list);
    // Typing in Text1 leaves nothing selected, and Return without a selection picks nothing. Down
    // gives the list a row to pick first.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
  });
  EXPECT_TRUE(still_open);
  EXPECT_TRUE(dialog->was_picked);
}

TEST_P(TypeAheadTest, PastingWithTheMouseScrollsNothingUntilTheNextKeyRelease) {
  auto dialog = make_dialog(layout_named(GetParam()));
  fill(*dialog, numbered_rows(100));
  int after_paste = -1, after_key = -1;
  std::u16string model_text;
  ASSERT_SHOWN(*dialog->form, [&](QWidget& window) {
    auto* edit = child<QLineEdit>(window, "Text1");
    auto* list = child<QListView>(window, "List1");
    edit->setFocus();
    // A change without a key: what a middle-button paste does.
    edit->insert(QStringLiteral("ROW 005"));
    // The signal hands the new text to the model without any key event, so the text arrives while
    // the list stays at row 0.
    emit edit->textEdited(edit->text());
    settle();
    after_paste = list->verticalScrollBar()->value();
    model_text = dialog->text->text();
    // End doesn't change the text, but its release is enough to start the search. "ROW 005" first
    // matches "ROW 0050", at row 50.
    QTest::keyClick(edit, Qt::Key_End);
    after_key = list->verticalScrollBar()->value();
  });
  EXPECT_EQ(model_text, u"ROW 005");
  EXPECT_EQ(after_paste, 0);
  EXPECT_EQ(after_key, 50);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, TypeAheadTest, ::testing::Values("SearchForm3", "SearchForm4"));

}  // namespace
}  // namespace tsv::forms::qt::test

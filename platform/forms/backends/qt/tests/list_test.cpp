// The list as the Qt backend shows it: rows in the runtime's collation
// order, TopIndex set by code and reported from scrolling, selection and rows
// changed while the dialog is open, and a list of a million rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <random>

#include "qt_test_support.h"

namespace tsv::forms::qt::test {
namespace {

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_app(); }
};

QStringList shown_rows(QListView& list) {
  QStringList rows;
  for (int row = 0; row < list.model()->rowCount(); ++row) {
    rows << list.model()->index(row, 0).data().toString();
  }
  return rows;
}

std::u16string row_name(int i, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "ROW %0*d", digits, i);
  return std::u16string(text, text + std::strlen(text));
}

TEST_F(ListTest, RowsAppearInCollationOrderWithDuplicatesAndTheEmptyTextFirst) {
  auto dialog = make_dialog(layout_named("SearchForm"));
  // Code-unit order would put the accented rows after ZEBRA.
  for (const char16_t* row : {u"ZEBRA", u"ÉCOLE", u"EAGLE", u"APPLE", u"", u"ÄPFEL", u"EAGLE"}) {
    dialog->list->add_item(row);
  }
  QStringList rows;
  bool top_down = true;
  ASSERT_SHOWN(*dialog->form, [&](QWidget& window) {
    auto* list = child<QListView>(window, "List1");
    rows = shown_rows(*list);
    for (int row = 1; row < rows.size(); ++row) {
      top_down &= list->visualRect(list->model()->index(row, 0)).top() >
                  list->visualRect(list->model()->index(row - 1, 0)).top();
    }
  });
  EXPECT_EQ(rows, (QStringList{"", "ÄPFEL", "APPLE", "EAGLE", "EAGLE", "ÉCOLE", "ZEBRA"}));
  EXPECT_TRUE(top_down);
}

TEST_F(ListTest, TopIndexSetByCodeScrollsAsFarAsTheListScrollsAndKeepsTheSelection) {
  auto dialog = make_dialog(layout_named("SearchForm"));
  for (int i = 0; i < 100; ++i) dialog->list->add_item(row_name(i, 3));
  int top_at_40 = -1, selected = -2, top_at_end = -1, model_top_at_end = -1, visible = 0;
  ASSERT_SHOWN(*dialog->form, [&](QWidget& window) {
    auto* list = child<QListView>(window, "List1");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(2, 0)).center());
    dialog->list->set_top_index(40);
    top_at_40 = list->verticalScrollBar()->value();
    selected = dialog->list->list_index();
    dialog->list->set_top_index(99);  // the last row cannot be the top one
    top_at_end = list->verticalScrollBar()->value();
    model_top_at_end = dialog->list->top_index();
    visible = list->viewport()->height() / list->sizeHintForRow(0);
  });
  EXPECT_EQ(top_at_40, 40);
  EXPECT_EQ(selected, 2);
  EXPECT_GT(visible, 5);
  EXPECT_EQ(top_at_end, 100 - visible);
  EXPECT_EQ(model_top_at_end, top_at_end);  // the runtime hears where the list stopped
}

TEST_F(ListTest, TopIndexSetBeforeTheShowIsWhereTheListOpens) {
  auto dialog = make_dialog(layout_named("SearchForm4"));
  for (int i = 0; i < 100; ++i) dialog->list->add_item(row_name(i, 3));
  dialog->list->set_top_index(40);
  int top = -1;
  ASSERT_SHOWN(*dialog->form, [&](QWidget& window) {
    top = child<QListView>(window, "List1")->verticalScrollBar()->value();
  });
  EXPECT_EQ(top, 40);
}

TEST_F(ListTest, ScrollingByTheUserIsReportedAsTheTopIndex) {
  auto dialog = make_dialog(layout_named("SearchForm2"));
  for (int i = 0; i < 100; ++i) dialog->list->add_item(row_name(i, 3));
  int after_drag = -1, after_page = -1, selected_after_page = -2, view_after_page = -1;
  ASSERT_SHOWN(*dialog->form, [&](QWidget& window) {
    auto* list = child<QListView>(window, "List1");
    list->verticalScrollBar()->setValue(30);  // what dragging the thumb does
    after_drag = dialog->list->top_index();
    list->setFocus();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(30, 0)).center());
    QTest::keyClick(list, Qt::Key_PageDown);
    QTest::keyClick(list, Qt::Key_PageDown);
    settle();
    after_page = dialog->list->top_index();
    view_after_page = list->verticalScrollBar()->value();
    selected_after_page = dialog->list->list_index();
  });
  EXPECT_EQ(after_drag, 30);
  EXPECT_GT(selected_after_page, 30);
  EXPECT_GT(after_page, 30);
  EXPECT_EQ(after_page, view_after_page);
}

TEST_F(ListTest, SelectionAndRowsChangedByCodeWhileOpenAreShown) {
  auto dialog = make_dialog(layout_named("SearchForm"));
  for (int i = 0; i < 50; ++i) dialog->list->add_item(row_name(i, 3));
  int view_selected = -2, view_top = -1, model_top = -1;
  QStringList after_add;
  ASSERT_SHOWN(*dialog->form, [&](QWidget& window) {
    auto* list = child<QListView>(window, "List1");
    dialog->list->set_list_index(45);  // out of view: brought into it
    view_selected = list->selectionModel()->selectedRows().value(0).row();
    view_top = list->verticalScrollBar()->value();
    model_top = dialog->list->top_index();
    dialog->list->clear();
    dialog->list->add_item(u"SECOND");
    dialog->list->add_item(u"FIRST");
    after_add = shown_rows(*list);
  });
  EXPECT_EQ(view_selected, 45);
  EXPECT_GT(view_top, 0);
  EXPECT_EQ(model_top, view_top);
  EXPECT_EQ(after_add, (QStringList{"FIRST", "SECOND"}));
}

TEST_F(ListTest, LettersTypedInTheListSelectTheNextRowBeginningWithThem) {
  auto dialog = make_dialog(layout_named("SearchForm"));
  for (const char16_t* row : {u"ALPHA", u"BETA", u"BRAVO", u"CHARLIE", u"beth"}) dialog->list->add_item(row);
  std::vector<int> selected;
  ASSERT_SHOWN(*dialog->form, [&](QWidget& window) {
    auto* list = child<QListView>(window, "List1");
    list->setFocus();
    QTest::keyClick(list, Qt::Key_B);  // BETA
    selected.push_back(dialog->list->list_index());
    QTest::keyClick(list, Qt::Key_B);  // the same letter again: the next one, "beth"
    selected.push_back(dialog->list->list_index());
    QTest::keyClick(list, Qt::Key_B);  // BRAVO
    selected.push_back(dialog->list->list_index());
    QTest::keyClick(list, Qt::Key_B);  // round to BETA
    selected.push_back(dialog->list->list_index());
    QTest::keyClick(list, Qt::Key_Z);  // "BBBBZ" begins no row: the selection stays
    selected.push_back(dialog->list->list_index());
  });
  // Collation order: ALPHA, BETA, beth, BRAVO, CHARLIE.
  EXPECT_EQ(selected, (std::vector<int>{1, 2, 3, 1, 1}));

  dialog = make_dialog(layout_named("SearchForm"));
  for (const char16_t* row : {u"ALPHA", u"BETA", u"BRAVO"}) dialog->list->add_item(row);
  int after_br = -1;
  ASSERT_SHOWN(*dialog->form, [&](QWidget& window) {
    auto* list = child<QListView>(window, "List1");
    list->setFocus();
    QTest::keyClicks(list, "br");  // typed in quick succession: one text
    after_br = dialog->list->list_index();
  });
  EXPECT_EQ(after_br, 2);
}

TEST_F(ListTest, AMillionRowsOpenScrollAndTypeAhead) {
  constexpr int kRows = 1'000'000;
  auto dialog = make_dialog(layout_named("SearchForm3"));
  std::vector<int> order(kRows);
  for (int i = 0; i < kRows; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (int i : order) dialog->list->add_item(row_name(i, 7));

  int count = 0;
  QString first, top_after_end, top_after_typing;
  int last_selected = -1;
  ASSERT_SHOWN(*dialog->form, [&](QWidget& window) {
    auto* list = child<QListView>(window, "List1");
    auto* edit = child<QWidget>(window, "Text1");
    count = list->model()->rowCount();
    first = list->indexAt(QPoint(2, 2)).data().toString();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_End);
    settle();
    last_selected = dialog->list->list_index();
    top_after_end = list->indexAt(QPoint(2, 2)).data().toString();
    edit->setFocus();
    QTest::keyClicks(edit, "row 0765432");
    settle();
    top_after_typing = list->indexAt(QPoint(2, 2)).data().toString();
  });
  EXPECT_EQ(count, kRows);
  EXPECT_EQ(first, "ROW 0000000");
  EXPECT_EQ(last_selected, kRows - 1);
  EXPECT_TRUE(top_after_end.startsWith("ROW 09999")) << top_after_end.toStdString();
  EXPECT_EQ(top_after_typing, "ROW 0765432");
}

}  // namespace
}  // namespace tsv::forms::qt::test

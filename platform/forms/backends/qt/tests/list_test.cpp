// The list as the Qt backend shows it: rows in the runtime's collation
// order, TopIndex set by code and reported from scrolling, selection and rows
// changed while the dialog is open, and a list of a million rows. The list
// widget measures one row instead of laying out all of them; side by side
// with a QListView set up the same way, which does lay out every row, it
// must give the same geometry, keys, clicks, scrolling, pixels and
// accessibility events.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <random>

#include "fonts.h"
#include "list_view.h"
#include "qt_test_support.h"
#include "row_model.h"

namespace tsv::forms::qt::test {
namespace {

// Widgets can't be made before a QApplication exists, so the fixture calls ensure_app() ahead of
// each test.
class ListTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_app(); }
};

// Reads the model behind the view, not the pixels, so rows scrolled out of view are included, in
// the order the view numbers them.
QStringList shown_rows(QListView& list) {
  QStringList rows;
  for (int row = 0; row < list.model()->rowCount(); ++row) {
    rows << list.model()->index(row, 0).data().toString();
  }
  return rows;
}

// The zero padding makes text order equal number order: with 3 digits, 7 gives "ROW 007", which
// sorts before "ROW 010". A row's number in the sorted list is therefore its `i`, which the tests
// rely on when they compare indexes. The characters are plain ASCII, so copying them one by one
// into UTF-16 is enough.
std::u16string row_name(int i, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "ROW %0*d", digits, i);
  return std::u16string(text, text + std::strlen(text));
}

// Checks the order twice: by the texts in the model, and by where the rows are drawn, each
// strictly lower than the one before.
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
  // Accents count only after the letters: ÄPFEL and APPLE first differ at F against P, so ÄPFEL
  // comes first, and ÉCOLE follows EAGLE because C follows A. Both EAGLE rows are kept.
  EXPECT_EQ(rows, (QStringList{"", "ÄPFEL", "APPLE", "EAGLE", "EAGLE", "ÉCOLE", "ZEBRA"}));
  EXPECT_TRUE(top_down);
}

TEST_F(ListTest, TopIndexSetByCodeScrollsAsFarAsTheListScrollsAndKeepsTheSelection) {
  auto dialog = make_dialog(layout_named("SearchForm"));
  for (int i = 0; i < 100; ++i) dialog->list->add_item(row_name(i, 3));
  // Starting values that the checks below reject, so a step that was never reached shows up as a
  // failure.
  int top_at_40 = -1, selected = -2, top_at_end = -1, model_top_at_end = -1, visible = 0;
  ASSERT_SHOWN(*dialog->form, [&](QWidget& window) {
    auto* list = child<QListView>(window, "List1");
    // Row 2 is clicked before any scrolling, while its rectangle is still inside the viewport; the
    // scrolling that follows must leave this selection alone.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(2, 0)).center());
    dialog->list->set_top_index(40);
    // The list scrolls by whole rows, so the scroll bar's value is the number of the top row.
    top_at_40 = list->verticalScrollBar()->value();
    selected = dialog->list->list_index();
    dialog->list->set_top_index(99);  // the last row cannot be the top one
    top_at_end = list->verticalScrollBar()->value();
    model_top_at_end = dialog->list->top_index();
    // Whole rows only: the division drops a row that is partly shown at the bottom. If 12 rows
    // fit, the furthest top row is 100 - 12 = 88, although 99 was asked for.
    visible = list->viewport()->height() / list->sizeHintForRow(0);
  });
  EXPECT_EQ(top_at_40, 40);
  EXPECT_EQ(selected, 2);
  // Guards the next check, which would mean little for a list squeezed to almost no height.
  EXPECT_GT(visible, 5);
  EXPECT_EQ(top_at_end, 100 - visible);
  EXPECT_EQ(model_top_at_end, top_at_end);  // the runtime hears where the list stopped
}

TEST_F(ListTest, TopIndexSetBeforeTheShowIsWhereTheListOpens) {
  auto dialog = make_dialog(layout_named("SearchForm4"));
  for (int i = 0; i < 100; ++i) dialog->list->add_item(row_name(i, 3));
  // Set while the form isn't shown yet, so the value has to be held and applied when the list
  // opens. Nothing in the body below scrolls the list before it is read.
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
    // Read with no settle() in between, so the report has to arrive during setValue() itself.
    after_drag = dialog->list->top_index();
    list->setFocus();
    // Row 30 is the top row now. Clicking it gives the page keys a known row to start from.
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
  // Only "further than 30" is asked, because the size of a page depends on the height of the list
  // and its font. The exact check is that the dialog and the view agree on the top row.
  EXPECT_GT(selected_after_page, 30);
  EXPECT_GT(after_page, 30);
  EXPECT_EQ(after_page, view_after_page);
}

// Each change is made through the dialog's list while the form is open, and is then read back from
// the widget.
TEST_F(ListTest, SelectionAndRowsChangedByCodeWhileOpenAreShown) {
  auto dialog = make_dialog(layout_named("SearchForm"));
  for (int i = 0; i < 50; ++i) dialog->list->add_item(row_name(i, 3));
  int view_selected = -2, view_top = -1, model_top = -1;
  QStringList after_add;
  ASSERT_SHOWN(*dialog->form, [&](QWidget& window) {
    auto* list = child<QListView>(window, "List1");
    dialog->list->set_list_index(45);  // out of view: brought into it
    // With nothing selected, value(0) gives an invalid index whose row is -1, so a lost selection
    // fails the check below and doesn't crash.
    view_selected = list->selectionModel()->selectedRows().value(0).row();
    view_top = list->verticalScrollBar()->value();
    model_top = dialog->list->top_index();
    // Cleared while scrolled down with a row selected. The two new rows are then added in the
    // wrong order, so they must be sorted into an open list.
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
  // The lower-case "beth" must land between BETA and BRAVO, since case doesn't separate it from
  // them; code-unit order would put it last.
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

  // A new dialog, so that neither the selection nor the letters typed above carry over.
  dialog = make_dialog(layout_named("SearchForm"));
  for (const char16_t* row : {u"ALPHA", u"BETA", u"BRAVO"}) dialog->list->add_item(row);
  int after_br = -1;
  ASSERT_SHOWN(*dialog->form, [&](QWidget& window) {
    auto* list = child<QListView>(window, "List1");
    list->setFocus();
    // The answer tells one text from two: "b" alone selects BETA at 1, and an "r" taken by itself
    // begins no row and would leave it there. Only "br" as a whole reaches BRAVO at 2.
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
  // Rows arrive out of order, so the sorting has real work to do; the fixed seed gives the same
  // order on each run.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  // Seven digits hold every number below a million with a leading zero, so row `i` of the sorted
  // list is the one numbered `i`.
  for (int i : order) dialog->list->add_item(row_name(i, 7));

  int count = 0;
  QString first, top_after_end, top_after_typing;
  int last_selected = -1;
  ASSERT_SHOWN(*dialog->form, [&](QWidget& window) {
    auto* list = child<QListView>(window, "List1");
    auto* edit = child<QWidget>(window, "Text1");
    count = list->model()->rowCount();
    // The point lies just inside the top row, so this asks the view's geometry which row is drawn
    // there and not merely what the model holds first.
    first = list->indexAt(QPoint(2, 2)).data().toString();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_End);
    settle();
    last_selected = dialog->list->list_index();
    top_after_end = list->indexAt(QPoint(2, 2)).data().toString();
    edit->setFocus();
    // Typed into the text field, not the list, and in lower case: the list must follow the text
    // and bring the matching upper-case row to the top.
    QTest::keyClicks(edit, "row 0765432");
    settle();
    top_after_typing = list->indexAt(QPoint(2, 2)).data().toString();
  });
  EXPECT_EQ(count, kRows);
  EXPECT_EQ(first, "ROW 0000000");
  EXPECT_EQ(last_selected, kRows - 1);
  // "ROW 09999" leaves two digits free, so it matches 0999900 to 0999999: the top row must be
  // among the last hundred, however many rows fit in the view.
  EXPECT_TRUE(top_after_end.startsWith("ROW 09999")) << top_after_end.toStdString();
  EXPECT_EQ(top_after_typing, "ROW 0765432");
}

// --- The list widget beside QListView ---

class TextRows final : public RowSource {
 public:
  explicit TextRows(QStringList rows) : rows_(std::move(rows)) {}
  // Changes the rows without telling the model. A caller must call the model's reload()
  // afterwards, or the views go on with what they knew of the old rows.
  void set(QStringList rows) { rows_ = std::move(rows); }
  int row_count() const override { return static_cast<int>(rows_.size()); }
  // A row outside the list gives an empty text, because value() checks its range where operator[]
  // would not.
  QString row_text(int row) const override { return rows_.value(row); }
  // Finds nothing, whatever is typed: these rows serve the comparisons of geometry, keys and
  // painting, not type-ahead.
  int find_starting_with(std::u16string_view, int) const override { return -1; }

 private:
  QStringList rows_;
};

// `count` rows; the last one longer than any view is wide when `wide_last`
// (the width of every row is measured on the last).
QStringList numbered_rows(int count, bool wide_last = false) {
  QStringList rows;
  for (int i = 0; i < count; ++i) rows << QStringLiteral("ROW %1").arg(i, 4, 10, QLatin1Char('0'));
  // The count is checked first because last() must not be called on an empty list.
  if (wide_last && count > 0) rows.last() += QString(200, QLatin1Char('W'));
  return rows;
}

// One case of the parameterised tests. The name becomes part of the test's name, so it must be
// unique and made of letters and digits only.
struct Shape {
  const char* name;
  int rows;
  int height;  // of the widget; the rows are about 16 pixels high
  bool wide_last = false;
  bool right_to_left = false;
};
// Found by GoogleTest when it prints a parameter; without it a failure would show the bytes of the
// struct.
void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

// Both views over one model, shown at the same size with the list font.
struct SideBySide {
  // Only `reference` is configured here, since ListBoxView sets itself up. What both need, such as
  // font, direction, model and size, is given to both in one loop so that it can't differ.
  explicit SideBySide(const Shape& shape)
      : rows(numbered_rows(shape.rows, shape.wide_last)), model(&rows) {
    // QListView as ListBoxView sets itself up.
    reference.setUniformItemSizes(true);
    reference.setLayoutMode(QListView::SinglePass);
    reference.setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    reference.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    reference.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    reference.setSelectionMode(QAbstractItemView::SingleSelection);
    reference.setSelectionBehavior(QAbstractItemView::SelectRows);
    reference.setEditTriggers(QAbstractItemView::NoEditTriggers);
    reference.setTextElideMode(Qt::ElideRight);
    reference.setWordWrap(false);
    reference.setFocusPolicy(Qt::StrongFocus);
    for (QListView* view : views()) {
      view->setFont(map_font(QStringLiteral("Courier New"), 9.75, false));
      if (shape.right_to_left) view->setLayoutDirection(Qt::RightToLeft);
      view->setModel(&model);
      view->resize(300, shape.height);
      view->show();
    }
    // Each has had the focus once (a view's first focus makes row 0 current).
    for (QListView* view : views()) {
      // A widget gets keyboard focus only in the active window, so the window is activated first.
      // Both views take their turn, and so both start with the same current row even though only
      // the second keeps the focus.
      view->activateWindow();
      view->setFocus(Qt::OtherFocusReason);
      settle();
    }
  }
  // The order is part of the contract: tests that store results by position take 0 as the list box
  // and 1 as QListView.
  std::vector<QListView*> views() { return {&mine, &reference}; }

  // The order of these members matters. The model points to the rows and the views to the model,
  // so each is built after what it uses and destroyed before it.
  TextRows rows;
  RowListModel model;
  ListBoxView mine;
  QListView reference;
};

// What a view shows and where: compared as a whole between the two views.
struct Seen {
  // seen() writes -1 for "no row", so -2 stays apart as "never filled in".
  int current = -2, selected = -2, value = -1, maximum = -1, page = -1, step = -1;
  bool bar = false;
  QSize viewport;
  // Compares every field, so a field added later takes part at once; the printing below has to be
  // extended by hand.
  bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << "{current " << s.current << " selected " << s.selected << " bar " << s.value << "/"
             << s.maximum << " page " << s.page << " step " << s.step << (s.bar ? " shown" : " hidden")
             << " viewport " << s.viewport.width() << "x" << s.viewport.height() << "}";
}
Seen seen(QListView& view) {
  // Changes of layout and scroll range may still be pending after a resize or a new model, so they
  // are let through before anything is read.
  settle();
  Seen s;
  s.current = view.currentIndex().isValid() ? view.currentIndex().row() : -1;
  const QModelIndexList selected = view.selectionModel()->selectedRows();
  // The views allow a single selection, so the first selected row is the only one.
  s.selected = selected.isEmpty() ? -1 : selected.first().row();
  QScrollBar* bar = view.verticalScrollBar();
  s.value = bar->value();
  s.maximum = bar->maximum();
  s.page = bar->pageStep();
  s.step = bar->singleStep();
  s.bar = bar->isVisible();
  s.viewport = view.viewport()->size();
  return s;
}

// The order matters: the accessibility test picks ManyRows and ManyRowsRightToLeft by their
// positions, 3 and 6. With rows about 16 pixels high, 200 holds some 12 rows and 213 some 13, each
// with a different part of a row left over at the bottom.
const std::vector<Shape>& shapes() {
  static const std::vector<Shape> list = {
      {"Empty", 0, 200},
      {"OneRow", 1, 200},
      {"FewRowsFit", 5, 200},
      {"ManyRows", 1000, 200},
      {"ManyRowsOtherHeight", 1000, 213},
      {"ManyRowsWideLast", 1000, 200, true},
      {"ManyRowsRightToLeft", 1000, 200, false, true},
  };
  return list;
}

// Each test of this fixture runs once for every entry of shapes(), through the instantiation
// further down.
class ListGeometryTest : public ::testing::TestWithParam<Shape> {
 protected:
  void SetUp() override { ensure_app(); }
};

TEST_P(ListGeometryTest, ScrollRangeAndViewportMatchQListView) {
  SideBySide both(GetParam());
  EXPECT_EQ(seen(both.mine), seen(both.reference));
  // And again after the view changes size.
  for (QListView* view : both.views()) view->resize(280, GetParam().height + 37);
  // The extra 37 pixels are about two rows and a part of one, so both the page and the cut-off row
  // at the bottom change.
  EXPECT_EQ(seen(both.mine), seen(both.reference));
}

TEST_P(ListGeometryTest, RowRectanglesAndTheRowAtAPointMatchQListView) {
  SideBySide both(GetParam());
  const int rows = GetParam().rows;
  // Taken from QListView, so both views are sent to the same values. Where few rows fit without
  // scrolling, max is 0 and the scroll bar brings 1 back into its range.
  const int max = both.reference.verticalScrollBar()->maximum();
  for (int value : {0, 1, max / 2, max}) {
    for (QListView* view : both.views()) view->verticalScrollBar()->setValue(value);
    settle();
    // Picked around the edges of the view: the row just above the top, the top row, and those
    // about 12 rows down where the view ends. Numbers outside the list, -1 and `rows` itself, must
    // get the same answer from both views too.
    for (int row : {0, value - 1, value, value + 3, value + 11, value + 12, value + 13, rows - 1, rows}) {
      const QModelIndex index = both.model.index(row, 0);
      EXPECT_EQ(both.mine.visualRect(index), both.reference.visualRect(index))
          << "row " << row << " at scroll value " << value;
    }
    const QSize viewport = both.reference.viewport()->size();
    // Points on both sides of each border: just outside the viewport, its first and last pixels,
    // the line between the first two rows near y 16, and places far outside.
    for (int x : {-1, 0, 7, viewport.width() - 1, viewport.width(), 2000}) {
      for (int y : {-1, 0, 1, 15, 16, 17, 47, viewport.height() / 2, viewport.height() - 1,
                    viewport.height(), 5000}) {
        const QModelIndex mine = both.mine.indexAt(QPoint(x, y));
        const QModelIndex reference = both.reference.indexAt(QPoint(x, y));
        EXPECT_EQ(mine.isValid() ? mine.row() : -1, reference.isValid() ? reference.row() : -1)
            << "point " << x << "," << y << " at scroll value " << value;
      }
    }
  }
}

TEST_P(ListGeometryTest, KeysFromEachRowMoveAndScrollAsQListView) {
  const int rows = GetParam().rows;
  const std::vector<Qt::Key> keys = {Qt::Key_Up,     Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown,
                                     Qt::Key_Home,   Qt::Key_End,  Qt::Key_Left,   Qt::Key_Right};
  SideBySide both(GetParam());
  // -1 stands for no current row. With an empty list rows / 2 is 0 and is skipped, which leaves
  // only the negative starts; with 5 rows the starts 7, 12 and 13 are skipped.
  for (int start : {-1, 0, 1, 7, 12, 13, rows / 2, rows - 2, rows - 1}) {
    if (start >= rows) continue;
    for (Qt::Key key : keys) {
      for (QListView* view : both.views()) {
        view->setCurrentIndex(start < 0 ? QModelIndex() : both.model.index(start, 0));
        // Set after the current row, because making a row current may itself scroll. Each key then
        // starts from the same picture: for start 12, row 9 is on top and the current row is the
        // fourth.
        view->verticalScrollBar()->setValue(std::max(0, start - 3));
        QTest::keyClick(view, key);
      }
      EXPECT_EQ(seen(both.mine), seen(both.reference)) << "key " << QTest::toString(key) << " from row " << start;
    }
  }
  // A run of pages down and back up.
  for (QListView* view : both.views()) {
    view->setCurrentIndex(both.model.index(0, 0));
    view->verticalScrollBar()->setValue(0);
  }
  // Nothing is reset between these keys, so a difference left by one of them, even a small one,
  // carries into the next comparison.
  for (Qt::Key key : {Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_Down,
                      Qt::Key_PageUp, Qt::Key_PageUp, Qt::Key_End, Qt::Key_PageUp}) {
    for (QListView* view : both.views()) QTest::keyClick(view, key);
    EXPECT_EQ(seen(both.mine), seen(both.reference)) << "after " << QTest::toString(key);
  }
}

TEST_P(ListGeometryTest, ScrollingToARowWithEachHintMatchesQListView) {
  const int rows = GetParam().rows;
  SideBySide both(GetParam());
  for (int from : {0, rows / 2}) {
    // Rows on both sides of the view's edges. From 500 in a list of 1000, row 499 lies just above
    // the view, and 512 and 513 lie where it ends.
    for (int row : {0, 3, 12, 13, rows / 2 - 1, rows / 2 + 12, rows / 2 + 13, rows - 1}) {
      // Short lists make some of these fall outside: with one row, rows / 2 - 1 is -1.
      if (row < 0 || row >= rows) continue;
      for (auto hint : {QAbstractItemView::EnsureVisible, QAbstractItemView::PositionAtTop,
                        QAbstractItemView::PositionAtBottom, QAbstractItemView::PositionAtCenter}) {
        for (QListView* view : both.views()) {
          // Put back for each hint, since the result depends on where the view stood:
          // EnsureVisible moves nothing when the row is already in view.
          view->verticalScrollBar()->setValue(from);
          view->scrollTo(both.model.index(row, 0), hint);
        }
        EXPECT_EQ(seen(both.mine), seen(both.reference)) << "row " << row << " hint " << hint << " from " << from;
      }
    }
  }
}

TEST_P(ListGeometryTest, ClicksSelectTheRowsQListViewSelects) {
  const int rows = GetParam().rows;
  SideBySide both(GetParam());
  // Clicks in the middle of a long list, so the row hit depends on the scroll position as well as
  // on y. A list that fits stays at 0.
  for (QListView* view : both.views()) view->verticalScrollBar()->setValue(rows / 2);
  const int height = both.reference.viewport()->height();
  // Only points on rows: below the last row the list box keeps its selection
  // where QListView would clear it.
  for (int y : {1, 15, 16, 17, 40, height - 2}) {
    const QModelIndex target = both.reference.indexAt(QPoint(5, y));
    if (!target.isValid()) continue;
    for (QListView* view : both.views()) QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(5, y));
    EXPECT_EQ(seen(both.mine), seen(both.reference)) << "click at y " << y;
  }
}

// Only one view can have the focus at a time, and a focused row is painted differently from an
// unfocused one. Each view is therefore given the focus just before its own picture is taken, or
// the two could not be compared.
QImage focused_picture(QListView& view) {
  // Focus newly given, whichever view had it before.
  view.clearFocus();
  view.activateWindow();
  view.setFocus(Qt::OtherFocusReason);
  // Activating a window may take effect only after events have run, so this waits for the focus
  // and doesn't assume it.
  EXPECT_TRUE(pump_until([&] { return view.hasFocus(); }));
  settle();
  return view.grab().toImage();
}

TEST_P(ListGeometryTest, NewRowsAreShownAsQListViewShowsThem) {
  SideBySide both(GetParam());
  for (QListView* view : both.views()) {
    // Starts at the very end, so that a shorter list forces the scroll position back.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
  }
  // The counts shrink the list, empty it, fill it from nothing and shrink it again, all in the
  // same pair of views, so state left from the earlier rows would show.
  for (int count : {30, 0, 2000, 3}) {
    both.rows.set(numbered_rows(count, GetParam().wide_last));
    both.model.reload();
    // Asked before the views have laid the new rows out, and after.
    const QModelIndex second = both.model.index(1, 0);
    EXPECT_EQ(both.mine.visualRect(second), both.reference.visualRect(second)) << count << " rows";
    EXPECT_EQ(seen(both.mine), seen(both.reference)) << count << " rows";
    const QImage mine = focused_picture(both.mine);
    const QImage reference = focused_picture(both.reference);
    EXPECT_TRUE(mine == reference) << count << " rows";
  }
}

TEST_P(ListGeometryTest, BothPaintTheSamePixels) {
  const int rows = GetParam().rows;
  SideBySide both(GetParam());
  const int max = both.reference.verticalScrollBar()->maximum();
  for (int value : {0, max / 3, max}) {
    for (QListView* view : both.views()) {
      view->verticalScrollBar()->setValue(value);
      // The current row is the third from the top, or the last row when the list ends sooner: with
      // one row, min(0, 2) is 0. The pictures thus include a selected row.
      if (rows > 0) view->setCurrentIndex(both.model.index(std::min(rows - 1, value + 2), 0));
    }
    const QImage mine = focused_picture(both.mine);
    const QImage reference = focused_picture(both.reference);
    // Two null images compare equal, so without this check a failed grab of both views would pass.
    EXPECT_FALSE(mine.isNull());
    EXPECT_TRUE(mine == reference) << "at scroll value " << value;
  }
}

// A style that marks the row under the mouse, as some desktop styles do.
class HoverStyle final : public QProxyStyle {
 public:
  // Fills first and lets the base style draw over it, so the ordinary look of a row is kept and
  // the solid red only adds the mark.
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_PanelItemViewItem && (option->state & State_MouseOver)) {
      painter->fillRect(option->rect, Qt::red);
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
};

TEST_P(ListGeometryTest, TheRowUnderTheMouseIsMarkedAsQListViewMarksIt) {
  if (GetParam().rows < 50) GTEST_SKIP() << "needs rows under the mouse";
  // Followed from hover events, or from mouse moves alone.
  for (bool hover_events : {true, false}) {
    // New views for each way of following the mouse, so no hover state is left over from the
    // other.
    SideBySide both(GetParam());
    HoverStyle style;
    // Apart, so that the pointer is over one view at a time.
    both.reference.move(both.mine.pos() + QPoint(400, 0));
    for (QListView* view : both.views()) {
      // setStyle() doesn't take ownership: `style` stays with the test, and both views only point
      // to it.
      view->setStyle(&style);
      view->viewport()->setAttribute(Qt::WA_Hover, hover_events);
      // Without mouse tracking, moves are delivered only while a button is held, and the run with
      // hover events off would see nothing.
      view->setMouseTracking(true);
    }
    // Indexed by view, then by step: pointer away from the rows, on one row, on another, and after
    // scrolling.
    QImage pictures[2][4];
    int index = 0;
    for (QListView* view : both.views()) {
      QTest::mouseMove(view->viewport(), QPoint(400, 90));  // outside both
      pictures[index][0] = focused_picture(*view);
      // With rows 16 pixels high, y 40 is on row 2 and y 90 below is on row 5. Scrolling to 7 then
      // puts row 12 under the same point.
      QTest::mouseMove(view->viewport(), QPoint(5, 40));
      settle();
      pictures[index][1] = view->grab().toImage();
      QTest::mouseMove(view->viewport(), QPoint(6, 90));
      settle();
      pictures[index][2] = view->grab().toImage();
      view->verticalScrollBar()->setValue(7);  // the rows move under a still pointer
      settle();
      pictures[index][3] = view->grab().toImage();
      ++index;
    }
    // Checked on QListView itself: if its mark never showed, the comparisons below would match
    // without testing any hovering.
    EXPECT_FALSE(pictures[1][0] == pictures[1][1]);  // the mark shows
    for (int step = 0; step < 4; ++step) {
      EXPECT_TRUE(pictures[0][step] == pictures[1][step]) << "step " << step << " hover events " << hover_events;
    }
    // `style` is declared after the views and so destroyed before them; they must let go of it
    // first.
    for (QListView* view : both.views()) view->setStyle(nullptr);
  }
}

// Names each run after its shape, where the default would be a bare number.
INSTANTIATE_TEST_SUITE_P(Shapes, ListGeometryTest, ::testing::ValuesIn(shapes()),
                         [](const auto& info) { return std::string(info.param.name); });

// Screen readers see each row where it is drawn and find the row at a
// point. (The events that announce the current and selected row by number
// are sent only while a screen reader is attached, which the offscreen
// platform never is.)
TEST_F(ListTest, AssistiveTechnologySeesTheRowsWhereQListViewShowsThem) {
  // Both shapes have 1000 rows, which the child number 999 below needs.
  for (const Shape& shape : {shapes()[3], shapes()[6]}) {
    SideBySide both(shape);
    std::vector<QRect> cells[2];
    std::vector<int> found[2];
    int index = 0;
    for (QListView* view : both.views()) {
      view->verticalScrollBar()->setValue(40);
      settle();
      QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->childCount(), shape.rows);
      // With row 40 on top, 39 is just above the view, 52 and 53 lie about where it ends, and 999
      // is far below.
      for (int child : {0, 39, 40, 41, 52, 53, 999}) {
        QAccessibleInterface* cell = list->child(child);
        // A missing cell is recorded as an empty rectangle, so it is compared like the others.
        cells[index].push_back(cell ? cell->rect() : QRect());
      }
      for (int y : {0, 20, 100, 190}) {
        // childAt() takes screen coordinates, so the point is converted from the viewport's own.
        const QPoint inside = view->viewport()->mapToGlobal(QPoint(5, y));
        QAccessibleInterface* cell = list->childAt(inside.x(), inside.y());
        found[index].push_back(cell ? list->indexOfChild(cell) : -1);
      }
      ++index;
    }
    // These are rectangles on the screen, so they agree only while both windows stand at the same
    // place; unlike the hover test, this one moves neither.
    EXPECT_EQ(cells[0], cells[1]) << shape.name;
    EXPECT_EQ(found[0], found[1]) << shape.name;
    // The second point, y 20, must hit a row in QListView; otherwise two lists of -1 would count
    // as a match.
    EXPECT_NE(found[1][1], -1) << shape.name;
  }
}

}  // namespace
}  // namespace tsv::forms::qt::test

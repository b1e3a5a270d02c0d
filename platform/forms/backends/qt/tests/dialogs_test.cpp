// The kit's four search dialogs on the Qt backend: their windows against the
// layout tables in pixels, picks through real mouse and key events, the
// close box, type-ahead, and the accessible names of their controls.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <variant>

#include "qt_test_support.h"
#include "tessivar/dialogs/search_dialog.h"
#include "tessivar/forms/text.h"

namespace tsv::forms::qt::test {
namespace {

using dialogs::DialogKind;
using dialogs::SearchDialog;
using dialogs::ShowOutcome;

struct Kind {
  DialogKind kind;
  const char* name;
};
void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

const Kind kKinds[] = {{DialogKind::SearchForm, "SearchForm"},
                       {DialogKind::SearchForm2, "SearchForm2"},
                       {DialogKind::SearchForm3, "SearchForm3"},
                       {DialogKind::SearchForm4, "SearchForm4"}};

// Shows `dialog` with Show(), acting as the user meanwhile.
std::string show_dialog(SearchDialog& dialog, ShowOutcome* outcome,
                        const std::function<void(QWidget&)>& user) {
  return run_and(QString::fromStdString(dialog.class_name()),
                 [&]() -> std::string {
                   auto shown = dialog.Show();
                   if (!shown) return shown.error().message;
                   if (outcome) *outcome = *shown;
                   return "";
                 },
                 user);
}

QPoint row_center(QListView& list, int row) {
  return list.visualRect(list.model()->index(row, 0)).center();
}

std::u16string two_column(std::u16string column1, std::u16string column2) {
  return pad_to_display_width(column1, 40) + u"   " + column2;
}

void add(SearchDialog& dialog, const std::u16string& column1, const std::u16string& column2) {
  if (dialog.two_column()) {
    dialog.add_row(two_column(column1, column2), column1);
  } else {
    dialog.add_row(column1);
  }
}

class SearchDialogOnQt : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override { ensure_app(); }
  SearchDialog& dialog() { return SearchDialog::of(GetParam().kind); }
};

TEST_P(SearchDialogOnQt, WindowMatchesTheLayoutTableInPixels) {
  const DialogLayout& layout = layout_named(GetParam().name);
  SearchDialog& d = dialog();
  d.set_Caption(u"Customers");
  d.Label1().set_caption(u"NAME");
  if (d.two_column()) d.Label2().set_caption(u"CITY");
  QRect window_rect;
  std::map<QString, QRect> rects;
  std::map<QString, QFont> fonts;
  QString title;
  ASSERT_EQ(show_dialog(d, nullptr, [&](QWidget& window) {
              window_rect = window.geometry();
              title = window.windowTitle();
              for (QWidget* w : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                rects[w->objectName()] = w->geometry();
                fonts[w->objectName()] = w->font();
              }
            }),
            "");
  auto px = [](TwipsRect r) { return QRect(r.left / 15, r.top / 15, r.width / 15, r.height / 15); };
  EXPECT_EQ(title, "Customers");
  EXPECT_EQ(window_rect, QRect(layout.origin.x / 15, layout.origin.y / 15, layout.size.width / 15,
                               layout.size.height / 15));
  EXPECT_EQ(rects["List1"], px(layout.list1));
  EXPECT_EQ(rects["Label1"], px(layout.label1));
  EXPECT_EQ(rects.count("Label2"), layout.two_columns ? 1u : 0u);
  if (layout.two_columns) {
    EXPECT_EQ(rects["Label2"], px(layout.label2));
  }
  EXPECT_EQ(rects.count("Text1"), layout.type_ahead ? 1u : 0u);
  if (layout.type_ahead) {
    EXPECT_EQ(rects["Text1"], px(layout.text1));
    EXPECT_EQ(rects["Label3"], px(layout.label3));
    EXPECT_DOUBLE_EQ(fonts["Text1"].pointSizeF(), 9.75);
  }
  EXPECT_EQ(fonts["List1"].family(), "Liberation Mono");
  EXPECT_DOUBLE_EQ(fonts["List1"].pointSizeF(), 9.75);
  EXPECT_DOUBLE_EQ(fonts["Label1"].pointSizeF(), 8.25);
  EXPECT_TRUE(fonts["Label1"].bold());
}

TEST_P(SearchDialogOnQt, DoubleClickPicksTheRowsValue) {
  SearchDialog& d = dialog();
  add(d, u"SMITH", u"LONDON");
  add(d, u"A VALUE THAT IS LONGER THAN FORTY CHARACTERS IN ALL", u"PARIS");
  add(d, u"JONES", u"ROME");
  ShowOutcome outcome = ShowOutcome::closed;
  ASSERT_EQ(show_dialog(d, &outcome, [](QWidget& window) {
              auto* list = child<QListView>(window, "List1");
              QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row_center(*list, 0));
            }),
            "");
  EXPECT_EQ(outcome, ShowOutcome::picked);
  // Sorted: the long value comes first; picked whole in every dialog.
  EXPECT_EQ(d.listdata, u"A VALUE THAT IS LONGER THAN FORTY CHARACTERS IN ALL");
  EXPECT_FALSE(d.has_window());
}

TEST_P(SearchDialogOnQt, EnterInTheListPicksAndTheCloseBoxKeepsTheEarlierPick) {
  SearchDialog& d = dialog();
  add(d, u"SMITH", u"LONDON");
  add(d, u"JONES", u"ROME");
  ShowOutcome outcome = ShowOutcome::closed;
  ASSERT_EQ(show_dialog(d, &outcome, [](QWidget& window) {
              auto* list = child<QListView>(window, "List1");
              list->setFocus();
              QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row_center(*list, 1));
              QTest::keyClick(list, Qt::Key_Return);
            }),
            "");
  EXPECT_EQ(outcome, ShowOutcome::picked);
  EXPECT_EQ(d.listdata, u"SMITH");

  // A second search through the same dialog starts with a fresh list; the
  // close box leaves the first pick in listdata but is no pick.
  add(d, u"BROWN", u"OSLO");
  int rows = -1;
  ASSERT_EQ(show_dialog(d, &outcome, [&](QWidget& window) {
              rows = child<QListView>(window, "List1")->model()->rowCount();
              QTest::keyClick(child<QListView>(window, "List1"), Qt::Key_Escape);  // does nothing
              window.close();
            }),
            "");
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(outcome, ShowOutcome::closed);
  EXPECT_EQ(d.listdata, u"SMITH");
}

TEST_P(SearchDialogOnQt, EnterOrADoubleClickWithNoRowSelectedPicksNothing) {
  SearchDialog& d = dialog();
  d.listdata = u"EARLIER";
  add(d, u"SMITH", u"LONDON");
  add(d, u"JONES", u"ROME");
  ShowOutcome outcome = ShowOutcome::closed;
  bool open_after_enter = false, open_after_dblclick = false;
  ASSERT_EQ(show_dialog(d, &outcome, [&](QWidget& window) {
              auto* list = child<QListView>(window, "List1");
              list->setFocus();
              QTest::keyClick(list, Qt::Key_Return);
              settle();
              open_after_enter = window.isVisible();
              const QPoint below(10, list->viewport()->height() - 5);
              QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, below);
              settle();
              open_after_dblclick = window.isVisible();
              QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row_center(*list, 0));
              QTest::keyClick(list, Qt::Key_Return);
            }),
            "");
  EXPECT_TRUE(open_after_enter);
  EXPECT_TRUE(open_after_dblclick);
  EXPECT_EQ(outcome, ShowOutcome::picked);
  EXPECT_EQ(d.listdata, u"JONES");
}

// A pixel differs from the row's background: part of a glyph.
bool ink(const QImage& picture, int x, int y, QRgb background) {
  const QRgb p = picture.pixel(x, y);
  return std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
             std::abs(qBlue(p) - qBlue(background)) > 96;
}

QString accessible_name(QObject* object) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(object);
  return a ? a->text(QAccessible::Name) : QStringLiteral("<none>");
}

// What assistive technology reads: the window is a dialog; controls carry
// the user's words (their captions) or nothing, never an internal name; a
// row is read without its padding, a two-column row as two cells under the
// column captions; the row selection can be read and set.
TEST_P(SearchDialogOnQt, AssistiveTechnologyReadsTheUsersWordsAndTheRowsCells) {
  SearchDialog& d = dialog();
  d.set_Caption(u"Find a customer");
  d.Label1().set_caption(u"CUSTOMER");
  if (d.two_column()) d.Label2().set_caption(u"CITY");
  add(d, u"SMITH", u"LONDON");
  add(d, u"BROWN", u"OSLO");
  QString window_name, list_name, text_name, label_name;
  QAccessible::Role window_role{}, list_role{}, cell_role{};
  QStringList descriptions, cells, headings;
  int columns = 0;
  bool selected = false;
  std::int32_t model_selection = -2;
  ASSERT_EQ(show_dialog(d, nullptr, [&](QWidget& window) {
              QAccessibleInterface* w = QAccessible::queryAccessibleInterface(&window);
              window_role = w->role();
              window_name = w->text(QAccessible::Name);
              for (QWidget* widget : window.findChildren<QWidget*>()) {
                if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget)) {
                  if (!a->text(QAccessible::Description).isEmpty()) descriptions << a->text(QAccessible::Description);
                }
              }
              auto* list = child<QListView>(window, "List1");
              list_name = accessible_name(list);
              label_name = accessible_name(child<QLabel>(window, "Label1"));
              if (auto* text = child<QLineEdit>(window, "Text1")) text_name = accessible_name(text);
              QAccessibleInterface* l = QAccessible::queryAccessibleInterface(list);
              list_role = l->role();
              QAccessibleTableInterface* table = l->tableInterface();
              columns = table->columnCount();
              for (int i = 0; i < l->childCount(); ++i) cells << l->child(i)->text(QAccessible::Name);
              for (int c = 0; c < columns; ++c) headings << table->columnDescription(c);
              cell_role = l->child(0)->role();
              table->selectRow(1);
              settle();
              selected = table->isRowSelected(1) && l->child(columns)->state().selected;
              model_selection = d.List1().list_index();
            }),
            "");
  EXPECT_EQ(window_role, QAccessible::Dialog);
  EXPECT_EQ(window_name, "Find a customer");
  EXPECT_TRUE(descriptions.isEmpty()) << descriptions.join(", ").toStdString();
  EXPECT_EQ(list_name, d.two_column() ? "CUSTOMER, CITY" : "CUSTOMER");
  EXPECT_EQ(label_name, "CUSTOMER");
  EXPECT_EQ(text_name, d.type_ahead() ? "Type in the keyword to find:" : "");
  if (d.two_column()) {
    EXPECT_EQ(list_role, QAccessible::Table);
    EXPECT_EQ(cell_role, QAccessible::Cell);
    EXPECT_EQ(cells, QStringList({"BROWN", "OSLO", "SMITH", "LONDON"}));
    EXPECT_EQ(headings, QStringList({"CUSTOMER", "CITY"}));
  } else {
    EXPECT_EQ(list_role, QAccessible::List);
    EXPECT_EQ(cell_role, QAccessible::ListItem);
    EXPECT_EQ(cells, QStringList({"BROWN", "SMITH"}));
  }
  EXPECT_TRUE(selected);
  EXPECT_EQ(model_selection, 1);
}

// F1 opens "Using the search dialog" over the dialog, whichever control has
// the focus, and the dialog stays open under it.
TEST_P(SearchDialogOnQt, F1OpensTheHelpOnUsingTheDialog) {
  SearchDialog& d = dialog();
  add(d, u"SMITH", u"LONDON");
  QString title, text;
  bool dialog_open = false;
  ASSERT_EQ(show_dialog(d, nullptr, [&](QWidget& window) {
              QTest::keyClick(child<QListView>(window, "List1"), Qt::Key_F1);
              QWidget* help = nullptr;
              ASSERT_TRUE(pump_until([&] { return (help = find_window(QStringLiteral("HelpWindow"))) != nullptr; }));
              title = help->windowTitle();
              text = help_body(*help);
              dialog_open = window.isVisible();
              help->close();
              pump_until([] { return find_window(QStringLiteral("HelpWindow")) == nullptr; });
              if (auto* edit = child<QLineEdit>(window, "Text1")) {
                QTest::keyClick(edit, Qt::Key_F1);  // from the type-ahead box too
                ASSERT_TRUE(pump_until([&] { return (help = find_window(QStringLiteral("HelpWindow"))) != nullptr; }));
                help->close();
                pump_until([] { return find_window(QStringLiteral("HelpWindow")) == nullptr; });
              }
            }),
            "");
  EXPECT_TRUE(title.contains("Using the search dialog")) << title.toStdString();
  EXPECT_TRUE(dialog_open);
  expect_paragraphs_whole(dialogs::kHelpContext, text);
}

// A list with nothing in it (a keyword that matched nothing) says so in its
// area, greyed, and to assistive technology; it is a note, not a row.
TEST_P(SearchDialogOnQt, AnEmptyListSaysNoMatchingRecords) {
  SearchDialog& d = dialog();
  int rows = -1, children = -1, ink_rows = 0;
  QString description;
  ASSERT_EQ(show_dialog(d, nullptr, [&](QWidget& window) {
              auto* list = child<QListView>(window, "List1");
              settle();
              rows = list->model()->rowCount();
              QAccessibleInterface* a = QAccessible::queryAccessibleInterface(list);
              children = a->childCount();
              description = a->text(QAccessible::Description);
              const QImage picture = list->viewport()->grab().toImage();
              const QRgb background = picture.pixel(picture.width() - 2, picture.height() - 2);
              for (int y = 0; y < picture.height(); ++y) {
                for (int x = 0; x < picture.width(); ++x) {
                  if (ink(picture, x, y, background)) {
                    ++ink_rows;
                    break;
                  }
                }
              }
            }),
            "");
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(children, 0);
  EXPECT_EQ(description, "No matching records");
  EXPECT_GT(ink_rows, 3) << "the list area shows nothing";
}

// A list with no caption above it has no name, rather than its internal one.
TEST_P(SearchDialogOnQt, AControlWithoutCaptionHasNoAccessibleName) {
  SearchDialog& d = dialog();
  add(d, u"SMITH", u"LONDON");
  QString list_name = QStringLiteral("<not read>");
  ASSERT_EQ(show_dialog(d, nullptr, [&](QWidget& window) {
              list_name = accessible_name(child<QListView>(window, "List1"));
            }),
            "");
  EXPECT_EQ(list_name, "");
}

INSTANTIATE_TEST_SUITE_P(Dialogs, SearchDialogOnQt, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

class TwoColumnDialogOnQt : public SearchDialogOnQt {};

TEST_P(TwoColumnDialogOnQt, ColumnTwoOfTheRowsStartsUnderLabel2) {
  SearchDialog& d = dialog();
  d.Label2().set_caption(u"CITY");
  add(d, u"SMITH", u"LONDON");
  int column2_x = -1, label2_x = -1;
  ASSERT_EQ(show_dialog(d, nullptr, [&](QWidget& window) {
              auto* list = child<QListView>(window, "List1");
              const QModelIndex row = list->model()->index(0, 0);
              const QString text = row.data().toString();
              const int text_left = list->visualRect(row).left() +
                                    list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
              const int advance = QFontMetrics(list->font()).horizontalAdvance(text.left(43));
              column2_x = list->viewport()->mapTo(&window, QPoint(text_left + advance, 0)).x();
              label2_x = child<QLabel>(window, "Label2")->geometry().left();
            }),
            "");
  EXPECT_NEAR(column2_x, label2_x, 3);
}

// The first column from `from` with ink in the band of `row`, or -1; the
// background is taken at `from`, which must lie between glyphs.
int first_ink(const QImage& picture, const QRect& row, int from) {
  const int end = std::min(row.right(), picture.width());
  const QRgb background = picture.pixel(from, row.center().y());
  for (int x = std::max(from, row.left()); x < end; ++x) {
    for (int y = row.top() + 2; y <= row.bottom() - 2; ++y) {  // inside a focus frame
      if (ink(picture, x, y, background)) return x;
    }
  }
  return -1;
}

// Column 1 padded to 40 display columns, three spaces, column 2.
std::u16string padded_row(const std::u16string& column1, const std::u16string& column2) {
  return pad_to_display_width(column1, 40) + u"   " + column2;
}

// Column 2 starts in the same pixel column on every row, whatever column 1
// holds: combining accents, Hangul, CJK ideographs, full-width letters; and
// every row is as high as a row of plain letters.
TEST_P(TwoColumnDialogOnQt, ColumnTwoStartsInOnePlaceWhateverScriptColumnOneIsIn) {
  ASSERT_FALSE(QFontDatabase::families(QFontDatabase::Korean).isEmpty())
      << "no font for Korean: install fonts-noto-cjk (scripts/packages.txt)";
  ASSERT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
      << "no font for Chinese: install fonts-noto-cjk (scripts/packages.txt)";
  const std::u16string column1s[] = {u"ABERNATHY", u"RE\u0301MY", u"R\u00C9MY", u"\uAE40\uBBFC\uC900",
                                     u"\u5317\u4EAC\u5927\u5B66", u"\uFF26\uFF35\uFF2C\uFF2C",
                                     u"\u1112\u1161\u11AB\u1100\u116E\u11A8"};
  auto rows_seen = [&](bool plain_only, std::vector<QRect>* rects, std::vector<int>* column2) {
    SearchDialog& d = dialog();
    d.Label2().set_caption(u"CITY");
    for (const std::u16string& c1 : column1s) {
      if (plain_only && c1 != u"ABERNATHY") continue;
      d.add_row(padded_row(c1, u"PARIS"), c1);
    }
    return show_dialog(d, nullptr, [&](QWidget& window) {
      auto* list = child<QListView>(window, "List1");
      settle();
      const QImage picture = list->viewport()->grab().toImage();
      for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        rects->push_back(rect);
        // Column 2 lies past the 40 cells of column 1 and before the gap ends.
        const int cell = QFontMetrics(list->font()).horizontalAdvance(QLatin1Char('M'));
        column2->push_back(first_ink(picture, rect, rect.left() + 41 * cell));
      }
    });
  };
  std::vector<QRect> plain_rects, rects;
  std::vector<int> plain_column2, column2;
  ASSERT_EQ(rows_seen(true, &plain_rects, &plain_column2), "");
  ASSERT_EQ(rows_seen(false, &rects, &column2), "");
  ASSERT_EQ(plain_rects.size(), 1u);
  ASSERT_EQ(rects.size(), std::size(column1s));
  ASSERT_GT(plain_column2.front(), 0);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    EXPECT_EQ(rects[i].height(), plain_rects.front().height()) << "row " << i;
    EXPECT_EQ(column2[i], plain_column2.front()) << "row " << i << " of " << rects.size();
  }
}

// A row longer than the list is wide ends in an ellipsis at the right edge
// (the last cells show dots on the base line), not in letters cut off.
TEST_P(SearchDialogOnQt, ARowCutAtTheRightEdgeEndsInAnEllipsis) {
  SearchDialog& d = dialog();
  const std::u16string long_value(150, u'W');
  add(d, long_value, long_value);
  add(d, u"SHORT", u"ROW");
  int tall_ink_at_end = -1, short_ink_at_end = -1;
  ASSERT_EQ(show_dialog(d, nullptr, [&](QWidget& window) {
              auto* list = child<QListView>(window, "List1");
              settle();
              const QImage picture = list->viewport()->grab().toImage();
              // Rows in order: SHORT..., then the long one.
              const QRect cut = list->visualRect(list->model()->index(1, 0));
              const QRgb background = picture.pixel(cut.left() + 1, cut.top() + 1);
              int right = -1;
              for (int x = 0; x < std::min(cut.right(), picture.width()); ++x) {
                for (int y = cut.top(); y <= cut.bottom(); ++y) {
                  if (ink(picture, x, y, background)) right = x;
                }
              }
              // In the last cell of ink: how much of it stands in the upper
              // half of the row (letters do, an ellipsis does not).
              const int cell = QFontMetrics(list->font()).horizontalAdvance(QLatin1Char('M'));
              tall_ink_at_end = 0;
              for (int x = right - cell + 2; x <= right; ++x) {
                for (int y = cut.top() + 2; y < cut.top() + cut.height() / 2; ++y) {
                  if (ink(picture, x, y, background)) ++tall_ink_at_end;
                }
              }
              short_ink_at_end = picture.width() - 1 - right;
            }),
            "");
  EXPECT_EQ(tall_ink_at_end, 0) << "the cut row ends in letters, not an ellipsis";
  EXPECT_LT(short_ink_at_end, 40) << "the cut row does not reach the right edge";
}

INSTANTIATE_TEST_SUITE_P(Dialogs, TwoColumnDialogOnQt,
                         ::testing::Values(Kind{DialogKind::SearchForm2, "SearchForm2"},
                                           Kind{DialogKind::SearchForm4, "SearchForm4"}),
                         [](const auto& info) { return std::string(info.param.name); });

class TypeAheadDialogOnQt : public SearchDialogOnQt {};

TEST_P(TypeAheadDialogOnQt, TypingScrollsToTheFirstRowBeginningWithIt) {
  SearchDialog& d = dialog();
  for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
    for (int i = 0; i < 4; ++i) {
      add(d, std::u16string(1, letter) + u" NAME " + std::u16string(1, char16_t(u'0' + i)),
          u"9 PLACE " + std::u16string(1, letter));
    }
  }
  int after_typing = -1, after_column2 = -1, selected = -2;
  ASSERT_EQ(show_dialog(d, nullptr, [&](QWidget& window) {
              auto* edit = child<QLineEdit>(window, "Text1");
              auto* list = child<QListView>(window, "List1");
              EXPECT_EQ(QApplication::focusWidget(), edit);
              QTest::keyClicks(edit, "m name 2");
              after_typing = list->verticalScrollBar()->value();
              edit->clear();
              // A text that only column 2 begins with: no scroll in the
              // two-column dialog; the single-column rows have no column 2.
              QTest::keyClicks(edit, "9 pl");
              after_column2 = list->verticalScrollBar()->value();
              selected = d.List1().list_index();
            }),
            "");
  EXPECT_EQ(after_typing, 12 * 4 + 2);
  EXPECT_EQ(after_column2, 12 * 4 + 2);
  EXPECT_EQ(selected, -1);
}

// After the type-ahead scrolled the list, the list's keyboard starts from the
// row it scrolled to, whatever was selected before: Tab, then the first move
// or letter, picks from there.
TEST_P(TypeAheadDialogOnQt, TheListsKeyboardFollowsTheTypeAhead) {
  struct Case {
    bool click_first;  // a row selected before typing
    const char* typed;
    std::vector<std::variant<Qt::Key, const char*>> list_keys;
    std::u16string picked;
  };
  const Case cases[] = {
      {false, "m name 2", {Qt::Key_Down}, u"M NAME 2"},
      {false, "m name 2", {Qt::Key_PageDown}, u"M NAME 2"},
      {true, "m name 2", {Qt::Key_Down}, u"M NAME 2"},
      {true, "m name 2", {Qt::Key_Down, Qt::Key_Down}, u"M NAME 3"},
      {false, "m", {"n"}, u"N NAME 0"},  // letters in the list search from there
      {false, "m", {"m"}, u"M NAME 0"},
      {false, "m name 2", {Qt::Key_End}, u"Z NAME 3"},
  };
  SearchDialog& d = dialog();
  for (const Case& c : cases) {
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter)
      for (int i = 0; i < 4; ++i)
        add(d, std::u16string(1, letter) + u" NAME " + std::u16string(1, char16_t(u'0' + i)), u"PLACE");
    ShowOutcome outcome = ShowOutcome::closed;
    ASSERT_EQ(show_dialog(d, &outcome, [&](QWidget& window) {
                auto* edit = child<QLineEdit>(window, "Text1");
                auto* list = child<QListView>(window, "List1");
                if (c.click_first) QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row_center(*list, 0));
                edit->setFocus();
                QTest::keyClicks(edit, c.typed);
                QTest::keyClick(edit, Qt::Key_Tab);
                EXPECT_EQ(QApplication::focusWidget(), list);
                for (const auto& key : c.list_keys) {
                  if (std::holds_alternative<Qt::Key>(key)) QTest::keyClick(list, std::get<Qt::Key>(key));
                  else QTest::keyClicks(list, std::get<const char*>(key));
                }
                QTest::keyClick(list, Qt::Key_Return);
              }),
              "");
    EXPECT_EQ(outcome, ShowOutcome::picked) << c.typed;
    EXPECT_EQ(tsv::to_utf8(d.listdata), tsv::to_utf8(c.picked)) << c.typed;
  }
}

// The filter mode on the screen: the list holds only the rows with every
// typed word (in either column, accents and letter case aside), the first
// selected; the count under the list; Down in the box moves the selection and
// keeps it in view, Enter picks it; an emptied box shows every row again.
TEST_P(TypeAheadDialogOnQt, FilterModeListsOnlyTheMatchingRowsAndCountsThem) {
  SearchDialog& d = dialog();
  struct Reset {
    SearchDialog& d;
    ~Reset() { d.set_filter_mode(false); }
  } reset{d};
  const std::u16string people[] = {u"ÉLODIE MARTIN", u"ELODIE DURAND", u"JEAN MARTIN"};
  const std::u16string towns[] = {u"PARIS", u"MARSEILLE", u"LYON"};
  for (int i = 0; i < 40; ++i) {
    const std::u16string n = tsv::from_utf8((i < 10 ? "0" : "") + std::to_string(i));
    for (int k = 0; k < 3; ++k) add(d, people[k] + u" " + n, towns[k]);
  }
  // ÉLODIE MARTIN's rows; in two columns also ELODIE DURAND of MARSEILLE.
  const int matching = d.two_column() ? 80 : 40;
  d.set_filter_mode(true);
  int rows_typed = -1, rows_cleared = -1, selected_typed = -2, selected_down = -2;
  bool count_visible = false, selection_in_view = false;
  QString count_typed, count_cleared;
  ShowOutcome outcome = ShowOutcome::closed;
  ASSERT_EQ(show_dialog(d, &outcome, [&](QWidget& window) {
              auto* edit = child<QLineEdit>(window, "Text1");
              auto* list = child<QListView>(window, "List1");
              auto* count = child<QLabel>(window, "lblCount");
              count_visible = count->isVisible();
              QTest::keyClicks(edit, "mar elo");
              settle();
              rows_typed = list->model()->rowCount();
              selected_typed = list->currentIndex().row();
              count_typed = count->text();
              for (int i = 0; i < 45; ++i) QTest::keyClick(edit, Qt::Key_Down);
              settle();
              selected_down = list->currentIndex().row();
              selection_in_view = list->viewport()->rect().contains(list->visualRect(list->currentIndex()));
              edit->selectAll();
              QTest::keyClick(edit, Qt::Key_Backspace);
              settle();
              rows_cleared = list->model()->rowCount();
              count_cleared = count->text();
              QTest::keyClicks(edit, "MAR ÉLO");
              QTest::keyClick(edit, Qt::Key_Down);
              QTest::keyClick(edit, Qt::Key_Return);
            }),
            "");
  EXPECT_TRUE(count_visible);
  EXPECT_EQ(rows_typed, matching);
  EXPECT_EQ(selected_typed, 0);
  EXPECT_EQ(count_typed, QString("%1 of 120 shown").arg(matching));
  EXPECT_EQ(selected_down, std::min(45, matching - 1));
  EXPECT_TRUE(selection_in_view);
  EXPECT_EQ(rows_cleared, 120);
  EXPECT_EQ(count_cleared, "120 of 120 shown");
  EXPECT_EQ(outcome, ShowOutcome::picked);
  // The second row shown, which holds both words.
  const std::string picked = tsv::to_utf8(d.listdata);
  EXPECT_TRUE(picked.find("MARTIN") != std::string::npos || picked.find("DURAND") != std::string::npos) << picked;
  EXPECT_EQ(picked.find("JEAN"), std::string::npos) << picked;
}

// Out of the filter mode the count is not shown and no row is hidden.
TEST_P(TypeAheadDialogOnQt, WithoutTheFilterModeTypingHidesNoRow) {
  SearchDialog& d = dialog();
  for (int i = 0; i < 30; ++i) add(d, u"NAME " + tsv::from_utf8(std::to_string(i)), u"PLACE");
  bool count_visible = true;
  int rows = -1;
  ASSERT_EQ(show_dialog(d, nullptr, [&](QWidget& window) {
              auto* edit = child<QLineEdit>(window, "Text1");
              count_visible = child<QLabel>(window, "lblCount")->isVisible();
              QTest::keyClicks(edit, "zzz");
              settle();
              rows = child<QListView>(window, "List1")->model()->rowCount();
            }),
            "");
  EXPECT_FALSE(count_visible);
  EXPECT_EQ(rows, 30);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, TypeAheadDialogOnQt,
                         ::testing::Values(Kind{DialogKind::SearchForm3, "SearchForm3"},
                                           Kind{DialogKind::SearchForm4, "SearchForm4"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tsv::forms::qt::test

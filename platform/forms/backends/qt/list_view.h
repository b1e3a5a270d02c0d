// The list box widget: a QListView over a RowListModel with the keyboard and
// mouse behaviour of a classic list box.
//
// It reports, as signals, what the runtime needs to hear: a double-click, a
// key that types a character (Enter as 13, consumed here so nothing else acts
// on it), a change of the selected row, and scrolling. Arrows, paging and
// selection stay the view's own. Scrolling is per row, so the vertical scroll
// bar's value is the top row. GUI thread only.
//
// Every row has the same height, so where a row stands is arithmetic: the
// view measures one row when the rows change and answers every question of
// geometry (a row's rectangle, the row at a point, paging, scrolling to a row,
// the scroll range, what to paint) from that, where QListView would place
// each of a million rows first. The answers are QListView's own for the one
// arrangement this view keeps (one column from top to bottom, no wrapping,
// grid or spacing, no hidden rows, per-row vertical scrolling).
#pragma once

#include <QListView>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSize>
#include <cstdint>
#include <functional>
#include <string_view>

#include "tessivar/forms/list_typing.h"

namespace tsv::forms::qt {

class ListBoxView final : public QListView {
  Q_OBJECT

 public:
  explicit ListBoxView(QWidget* parent = nullptr);

  void setModel(QAbstractItemModel* model) override;

  // The first visible row, 0 when empty.
  int top_row() const;
  // Scrolls so that `row` is the top row, as far as the list scrolls; the
  // selection stays. Emits no signal; returns the top row reached.
  int set_top_row(int row);

  // The selected row, -1 for none.
  int selected_row() const;
  // Selects `row` (-1: none) without emitting selection_moved.
  void set_selected_row(int row);

  // Number of rows fully visible at the current size.
  int visible_rows() const;

  // Puts the keyboard just before `row` (it becomes the current row, with
  // the focus mark, but not selected): the next arrow or paging key selects
  // `row` itself, and typing letters searches from it. Code that scrolls the
  // list (the type-ahead) does this. -1 forgets it, as the user's own moves do.
  void set_keyboard_row(int row);

  // Typing letters in the list selects the next row that begins with them
  // (forms::ListTyping), through `finder` (see RowSource) rather than a
  // model lookup per row, so it stays quick on a million rows.
  using RowFinder = std::function<int(std::u16string_view prefix, int from)>;
  void set_row_finder(RowFinder finder) { finder_ = std::move(finder); }
  void keyboardSearch(const QString& search) override;

  // What assistive technology reads a row as: 2 cells for rows of the
  // two-column shape, else 1 (see list_accessible.h); the labels that head
  // the columns, left to right.
  int cell_columns() const;
  void set_column_headings(QList<QPointer<QWidget>> headings) { headings_ = std::move(headings); }
  const QList<QPointer<QWidget>>& column_headings() const { return headings_; }
  // Where column 2 of two-column rows is drawn, in viewport coordinates; -1
  // for plain rows.
  int column2_x() const;

  // What the view shows in place of rows while it has none (greyed, not a
  // row); it is the list's accessible description then.
  void set_placeholder(const QString& text);

  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;
  void doItemsLayout() override;

 signals:
  void double_clicked();
  void key_typed(std::int16_t key_ascii);
  void selection_moved(int row);
  void scrolled(int top);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  int verticalOffset() const override;
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  void paintEvent(QPaintEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

 private:
  // Rows of the view from `first` to `last`; empty when last < first.
  struct RowSpan {
    int first = 0;
    int last = -1;
  };
  void connect_selection();
  void lay_out_if_due() const;
  // The rectangle of `row` in contents coordinates; null when out of range.
  QRect row_rect(int row) const;
  // The rows a rectangle in contents coordinates meets.
  RowSpan rows_meeting(const QRect& area) const;
  QModelIndex row_index(int row) const;
  bool row_enabled(int row) const;

  int rows_ = 0;         // rows at the last layout
  QSize row_size_;       // the size every row has (measured on the last row)
  int contents_width_ = 0;
  QPersistentModelIndex hover_;  // the row under the mouse, as the base view tracks it
  bool quiet_ = false;  // set while code moves the view
  RowFinder finder_;
  forms::ListTyping typing_;
  bool before_current_ = false;  // the keyboard stands just before the current row
  QList<QPointer<QWidget>> headings_;
  QString placeholder_;
};

}  // namespace tsv::forms::qt

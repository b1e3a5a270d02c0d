// Accessible interfaces of the form window and the list box.
#include "list_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QItemSelectionModel>
#include <QPointer>
#include <QScrollBar>
#include <QWindow>
#include <QtGlobal>

#include "form_window.h"
#include "list_view.h"
#include "row_model.h"

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
// One switch for the base class, the cast in interface_cast() and the methods; they must come and
// go together, or the class would not compile or would not offer the interface.
#define TSV_QT_ACCESSIBLE_SELECTION 1
#include <QAccessibleSelectionInterface>
#endif

namespace tsv::forms::qt {

namespace {

class ListAccessible;

// One cell of a list: a row (plain rows), or column 1 or 2 of a row.
class CellAccessible final : public QAccessibleInterface, public QAccessibleTableCellInterface {
 public:
  // A cell holds a row number, not a model index, so it does not follow its row when rows are
  // inserted or removed.
  CellAccessible(ListBoxView* view, int row, int column) : view_(view), row_(row), column_(column) {}

  // Assistive technology may hold a cell after its row or the whole view is gone, so the other
  // methods test this, or the view pointer, before they use the model.
  bool isValid() const override { return view_ && view_->model() && row_ < view_->model()->rowCount(); }
  // A cell has no QObject behind it, which is why ListAccessible must register it and delete it by
  // id.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  // Qt keeps one interface per object, so this finds the ListAccessible that made the cell;
  // indexOfChild() relies on that when it compares parents.
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }

  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !isValid()) return {};
    const auto* rows = qobject_cast<const RowListModel*>(view_->model());
    if (!rows) return {};
    const RowCellTexts cells = rows->cells(row_);
    return column_ == 0 ? cells.column1 : cells.column2;
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!isValid()) return {};
    QRect r = view_->visualRect(view_->model()->index(row_, 0));
    const int split = view_->column2_x();
    // With a split at 100, column 1 ends at pixel 99 and column 2 starts at 100, so no pixel
    // belongs to both. A negative split means plain rows, and the cell keeps the full width.
    if (split >= 0) {
      if (column_ == 0) r.setRight(split - 1);
      else r.setLeft(split);
    }
    // Clipped while still in viewport coordinates, then mapped to the screen; a row scrolled out
    // of view yields an empty rectangle.
    r = r.intersected(view_->viewport()->rect());
    return QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
  }

  QAccessible::Role role() const override {
    return view_ && view_->cell_columns() == 2 ? QAccessible::Cell : QAccessible::ListItem;
  }

  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) return s;
    s.selectable = true;
    s.focusable = true;
    s.selected = isSelected();
    const QModelIndex current = view_->currentIndex();
    // Just the first cell of the current row claims the focus. This agrees with focusChild() and
    // with the child number the view sends in its focus event.
    s.focused = view_->hasFocus() && current.isValid() && current.row() == row_ && column_ == 0;
    const QRect place = view_->visualRect(view_->model()->index(row_, 0));
    if (!view_->viewport()->rect().intersects(place)) {
      s.invisible = true;
      s.offscreen = true;
    }
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast must name the interface: with two base classes its address differs from that of the
    // object, and Qt converts the void pointer straight back to this type.
    if (type == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
    return nullptr;
  }

  // The table cell.
  bool isSelected() const override {
    // Selection goes by row, so both cells of a two-column row answer alike.
    return isValid() && view_->selectionModel() &&
           view_->selectionModel()->isRowSelected(row_, QModelIndex());
  }
  QList<QAccessibleInterface*> columnHeaderCells() const override {
    QList<QAccessibleInterface*> headers;
    // There may be fewer headings than columns, and an entry may be null; in either case the cell
    // has no header.
    if (view_ && column_ < view_->column_headings().size()) {
      if (QWidget* heading = view_->column_headings().at(column_)) {
        headers << QAccessible::queryAccessibleInterface(heading);
      }
    }
    return headers;
  }
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return column_; }
  int rowIndex() const override { return row_; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

 private:
  QPointer<ListBoxView> view_;
  int row_;
  int column_;
};

// The list box: a list of rows, or a table of two columns.
class ListAccessible final : public QAccessibleWidget,
                             public QAccessibleTableInterface
#ifdef TSV_QT_ACCESSIBLE_SELECTION
    ,
                             public QAccessibleSelectionInterface
#endif
{
 public:
  explicit ListAccessible(ListBoxView* view) : QAccessibleWidget(view, QAccessible::List) {}
  // The cells are registered with Qt apart from the list, so they would outlive it if not deleted
  // here.
  ~ListAccessible() override { forget_cells(); }

  ListBoxView* view() const { return static_cast<ListBoxView*>(widget()); }

  QAccessible::Role role() const override { return columnCount() == 2 ? QAccessible::Table : QAccessible::List; }
  int childCount() const override { return rowCount() * columnCount(); }
  QAccessibleInterface* child(int index) const override {
    const int columns = columnCount();
    if (index < 0 || index >= childCount()) return nullptr;
    // Children are numbered row by row: with two columns, child 5 is row 2, column 1, and
    // indexOfChild() turns that back into 2 * 2 + 1 = 5.
    return cellAt(index / columns, index % columns);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child || child->parent() != this) return -1;
    const QAccessibleTableCellInterface* cell =
        const_cast<QAccessibleInterface*>(child)->tableCellInterface();
    return cell ? cell->rowIndex() * columnCount() + cell->columnIndex() : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = view()->indexAt(at);
    if (!index.isValid()) return nullptr;
    const int split = view()->column2_x();
    // The split is -1 for plain rows; without the first test every point would fall in column 1,
    // which cellAt() refuses.
    return cellAt(index.row(), split >= 0 && at.x() >= split ? 1 : 0);
  }
  QAccessibleInterface* focusChild() const override {
    const QModelIndex current = view()->currentIndex();
    return current.isValid() ? cellAt(current.row(), 0) : nullptr;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
#ifdef TSV_QT_ACCESSIBLE_SELECTION
    if (type == QAccessible::SelectionInterface) return static_cast<QAccessibleSelectionInterface*>(this);
#endif
    return QAccessibleWidget::interface_cast(type);
  }

  // The table.
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return nullptr;
    // The factor is 2 even for plain rows, so keys never collide: row 3, column 1 is 7. The 64-bit
    // type keeps a large row number from overflowing.
    const qint64 key = static_cast<qint64>(row) * 2 + column;
    if (QAccessible::Id id = cells_.value(key, 0)) {
      // If Qt no longer knows the id, a new cell is made below and its id replaces the old entry.
      if (QAccessibleInterface* cell = QAccessible::accessibleInterface(id)) return cell;
    }
    auto* cell = new CellAccessible(view(), row, column);
    // Registering hands the cell to Qt, which keeps it until forget_cells() deletes it by id.
    cells_.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
  }
  int selectedCellCount() const override { return selected_row() >= 0 ? columnCount() : 0; }
  QList<QAccessibleInterface*> selectedCells() const override {
    QList<QAccessibleInterface*> cells;
    if (const int row = selected_row(); row >= 0) {
      for (int column = 0; column < columnCount(); ++column) cells << cellAt(row, column);
    }
    return cells;
  }
  QString columnDescription(int column) const override {
    const auto& headings = view()->column_headings();
    if (column < 0 || column >= headings.size() || !headings.at(column)) return {};
    QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(headings.at(column).data());
    return heading ? heading->text(QAccessible::Name) : QString();
  }
  QString rowDescription(int) const override { return {}; }
  int columnCount() const override { return view()->cell_columns(); }
  int rowCount() const override { return view()->model() ? view()->model()->rowCount() : 0; }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return selected_row() >= 0 ? 1 : 0; }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override {
    const int row = selected_row();
    return row >= 0 ? QList<int>{row} : QList<int>{};
  }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int row) const override { return row >= 0 && row == selected_row(); }
  bool selectRow(int row) override {
    // The range is checked here because select_row() takes a negative row as a request to clear
    // the selection.
    if (row < 0 || row >= rowCount()) return false;
    select_row(row);
    return true;
  }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int row) override {
    // Refuses a row that is not selected; otherwise unselecting row 3 would clear a selection on
    // row 5.
    if (row < 0 || row != selected_row()) return false;
    select_row(-1);
    return true;
  }
  bool unselectColumn(int) override { return false; }
  // Cached cells carry row numbers that a model change may have made wrong, so every one is
  // dropped, and cellAt() makes them again on demand.
  void modelChange(QAccessibleTableModelChangeEvent*) override { forget_cells(); }

#ifdef TSV_QT_ACCESSIBLE_SELECTION
  // The selection: the cells of the selected row.
  int selectedItemCount() const override { return selectedCellCount(); }
  QList<QAccessibleInterface*> selectedItems() const override { return selectedCells(); }
  bool isSelected(QAccessibleInterface* item) const override {
    const int index = indexOfChild(item);
    // Both cells of a row lead to the same row: with two columns, children 4 and 5 divide to 2. An
    // item of another parent has index -1 and is rejected first.
    return index >= 0 && index / columnCount() == selected_row();
  }
  bool select(QAccessibleInterface* item) override {
    const int index = indexOfChild(item);
    return index >= 0 && selectRow(index / columnCount());
  }
  bool unselect(QAccessibleInterface* item) override {
    const int index = indexOfChild(item);
    return index >= 0 && unselectRow(index / columnCount());
  }
  // The view selects a single row, so selecting everything can succeed just for an empty list or a
  // list of one row.
  bool selectAll() override { return rowCount() <= 1 && (rowCount() == 0 || selectRow(0)); }
  bool clear() override {
    select_row(-1);
    return true;
  }
#endif

 private:
  int selected_row() const { return view()->selected_row(); }
  // As a click does: the selection moves and the runtime hears of it.
  void select_row(int row) {
    // Goes to the selection model and not through the view's set_selected_row(), which silences
    // selection_moved; the runtime would then miss the change.
    QItemSelectionModel* selection = view()->selectionModel();
    if (!selection) return;
    if (row < 0) {
      // Clears the selection but leaves the current index, so the keyboard keeps its place and
      // focusChild() still returns a cell.
      selection->clearSelection();
      return;
    }
    const QModelIndex index = view()->model()->index(row, 0);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    // With the default hint, a row already fully in view does not scroll.
    view()->scrollTo(index);
  }
  void forget_cells() {
    for (QAccessible::Id id : std::as_const(cells_)) QAccessible::deleteAccessibleInterface(id);
    cells_.clear();
  }

  // Mutable because cellAt() is const in Qt's interface yet fills this cache. Entries exist just
  // for cells that were asked for, which keeps long lists cheap.
  mutable QHash<qint64, QAccessible::Id> cells_;
};

QAccessibleInterface* make_accessible(const QString&, QObject* object) {
  if (auto* view = qobject_cast<ListBoxView*>(object)) return new ListAccessible(view);
  if (auto* window = qobject_cast<FormWindow*>(object)) return new QAccessibleWidget(window, QAccessible::Dialog);
  // Null tells Qt that this factory does not serve the object, so it goes on to its other
  // factories.
  return nullptr;
}

}  // namespace

void install_accessibility() {
  // The initialiser of a static runs on the first call alone, so later calls do not install the
  // factory again.
  static const bool installed = [] {
    QAccessible::installFactory(make_accessible);
    return true;
  }();
  (void)installed;
}

}  // namespace tsv::forms::qt

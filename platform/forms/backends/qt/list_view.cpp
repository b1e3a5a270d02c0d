// The list box widget.
#include "list_view.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include "keys.h"

namespace tsv::forms::qt {

ListBoxView::ListBoxView(QWidget* parent) : QListView(parent) {
  setUniformItemSizes(true);  // one row height for all: a million rows lay out at once
  setLayoutMode(QListView::SinglePass);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTextElideMode(Qt::ElideNone);  // long rows are cut at the edge, as a list box does
  setWordWrap(false);
  setFocusPolicy(Qt::StrongFocus);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (!quiet_) emit scrolled(value);
  });
}

void ListBoxView::setModel(QAbstractItemModel* model) {
  QListView::setModel(model);
  connect_selection();
}

void ListBoxView::connect_selection() {
  if (!selectionModel()) return;
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (!quiet_) emit selection_moved(selected_row());
  });
}

int ListBoxView::top_row() const {
  if (!model() || model()->rowCount() == 0) return 0;
  return verticalScrollBar()->value();
}

int ListBoxView::set_top_row(int row) {
  quiet_ = true;
  // The scroll range is known only once the rows are laid out. (Only a
  // pending layout: laying out again costs a pass over every row.)
  executeDelayedItemsLayout();
  verticalScrollBar()->setValue(row < 0 ? 0 : row);
  quiet_ = false;
  return top_row();
}

int ListBoxView::selected_row() const {
  if (!selectionModel()) return -1;
  const QModelIndexList rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void ListBoxView::set_selected_row(int row) {
  if (!model() || !selectionModel()) return;
  quiet_ = true;
  const int top = top_row();
  if (row < 0 || row >= model()->rowCount()) {
    selectionModel()->clear();
  } else {
    // Selecting by code keeps the scroll position; a classic list box
    // brings the row into view only when it is outside it.
    const QModelIndex index = model()->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    verticalScrollBar()->setValue(top);
    scrollTo(index, QAbstractItemView::EnsureVisible);
  }
  quiet_ = false;
}

int ListBoxView::visible_rows() const {
  const int height = sizeHintForRow(0);
  return height > 0 ? viewport()->height() / height : 0;
}

void ListBoxView::keyboardSearch(const QString& search) {
  if (!finder_ || !model() || search.isEmpty()) {
    QListView::keyboardSearch(search);
    return;
  }
  const int count = model()->rowCount();
  if (count == 0) return;
  // Keys typed in quick succession extend the text; a pause starts afresh.
  if (!typed_clock_.isValid() || typed_clock_.elapsed() > QApplication::keyboardInputInterval()) {
    typed_.clear();
  }
  typed_clock_.start();
  const int current = currentIndex().isValid() ? currentIndex().row() : -1;
  int from;
  QString prefix = typed_ + search;
  if (prefix.count(prefix.front()) == prefix.size()) {
    // The same letter again: step to the next row that begins with it.
    prefix = prefix.left(1);
    from = current + 1;
  } else {
    from = current < 0 ? 0 : current;  // a longer text may still fit this row
  }
  typed_ += search;
  const int row = finder_(prefix, from >= count ? 0 : from);
  if (row >= 0) setCurrentIndex(model()->index(row, 0));
}

void ListBoxView::keyPressEvent(QKeyEvent* event) {
  const auto ascii = key_ascii(*event);
  if (ascii && *ascii == 13) {
    emit key_typed(13);
    event->accept();
    return;
  }
  if (ascii && *ascii != 9) emit key_typed(*ascii);
  if (event->key() == Qt::Key_Escape) {
    event->accept();  // a list box does nothing with Escape
    return;
  }
  QListView::keyPressEvent(event);
}

void ListBoxView::mousePressEvent(QMouseEvent* event) {
  // A click below the last row takes the focus but keeps the selection, as
  // in a list box; Qt's view would clear it.
  if (!indexAt(event->position().toPoint()).isValid()) {
    setFocus(Qt::MouseFocusReason);
    event->accept();
    return;
  }
  QListView::mousePressEvent(event);
}

void ListBoxView::mouseDoubleClickEvent(QMouseEvent* event) {
  QListView::mouseDoubleClickEvent(event);
  emit double_clicked();
}

}  // namespace tsv::forms::qt

// The list box widget.
#include "list_view.h"

#include <QAbstractItemDelegate>
#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QHoverEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QStylePainter>
#include <algorithm>

#include "keys.h"
#include "row_delegate.h"
#include "row_model.h"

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
  setTextElideMode(Qt::ElideRight);  // a row cut at the edge says so
  setWordWrap(false);
  setItemDelegate(new RowDelegate(this));
  setFocusPolicy(Qt::StrongFocus);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    // The row under a still mouse changes as the rows move under it.
    const QPoint mouse = viewport()->mapFromGlobal(QCursor::pos());
    if (viewport()->rect().contains(mouse)) hover_ = indexAt(mouse);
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

void ListBoxView::set_keyboard_row(int row) {
  before_current_ = false;
  if (row < 0 || !model() || !selectionModel() || row >= model()->rowCount()) return;
  quiet_ = true;
  selectionModel()->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::NoUpdate);
  quiet_ = false;
  before_current_ = true;
}

void ListBoxView::keyboardSearch(const QString& search) {
  if (!finder_ || !model() || search.isEmpty()) {
    QListView::keyboardSearch(search);
    return;
  }
  const int count = model()->rowCount();
  if (count == 0) return;
  const int current = currentIndex().isValid() ? currentIndex().row() : -1;
  const bool before = before_current_ && current >= 0;
  before_current_ = false;
  const forms::ListTyping::Lookup at =
      typing_.key(std::u16string_view(reinterpret_cast<const char16_t*>(search.utf16()),
                                      static_cast<std::size_t>(search.size())),
                  forms::ListTyping::Clock::now(), current,
                  before ? forms::ListTyping::Place::before_row : forms::ListTyping::Place::on_row,
                  std::chrono::milliseconds(QApplication::keyboardInputInterval()));
  const int row = finder_(at.prefix, at.from >= count ? 0 : at.from);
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
  const QModelIndex current = currentIndex();
  if (before_current_ && current.isValid() && row_enabled(current.row()) &&
      (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down || event->key() == Qt::Key_PageUp ||
       event->key() == Qt::Key_PageDown)) {
    // The keyboard stands just before a row code scrolled to (the
    // type-ahead's match): the first move lands on that row itself, as the
    // first move in a list with nothing selected lands on its first row.
    // Home and End still go to the ends.
    before_current_ = false;
    selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
    scrollTo(current, EnsureVisible);
    event->accept();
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
  before_current_ = false;  // a click puts the keyboard on the row clicked
  QListView::mousePressEvent(event);
}

void ListBoxView::mouseMoveEvent(QMouseEvent* event) {
  QListView::mouseMoveEvent(event);
  if (state() != ExpandingState && state() != CollapsingState) {
    hover_ = indexAt(event->position().toPoint());
  }
}

void ListBoxView::mouseDoubleClickEvent(QMouseEvent* event) {
  QListView::mouseDoubleClickEvent(event);
  emit double_clicked();
}

// Geometry. Row r occupies contents rows r * height to (r + 1) * height - 1
// and is as wide as the viewport (or as its measured text, if wider); the
// scroll bar counts rows. QListView's layout is never run: it would store a
// position for every row.

void ListBoxView::doItemsLayout() {
  QAbstractItemModel* rows_model = model();
  rows_ = rows_model && rows_model->columnCount(rootIndex()) > 0 ? rows_model->rowCount(rootIndex()) : 0;
  row_size_ = QSize();
  if (rows_ > 0) {
    // One size for all, taken from the last row as QListView does.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = QRect(QPoint(), maximumViewportSize());
    const QModelIndex sample = row_index(rows_ - 1);
    if (QAbstractItemDelegate* delegate = itemDelegateForIndex(sample)) {
      row_size_ = delegate->sizeHint(option, sample);
    }
  }
  contents_width_ = row_size_.width();
  QAbstractItemView::doItemsLayout();  // scroll range, then a repaint
}

void ListBoxView::lay_out_if_due() const {
  // As QListView does, a question of geometry first runs a pending layout.
  const_cast<ListBoxView*>(this)->executeDelayedItemsLayout();
}

QModelIndex ListBoxView::row_index(int row) const {
  return model() ? model()->index(row, modelColumn(), rootIndex()) : QModelIndex();
}

bool ListBoxView::row_enabled(int row) const {
  return (model()->flags(row_index(row)) & Qt::ItemIsEnabled) != 0;
}

QRect ListBoxView::row_rect(int row) const {
  if (row < 0 || row >= rows_) return {};
  const int width = std::max(row_size_.width(), viewport()->width());
  return QRect(0, row * row_size_.height(), width, row_size_.height());
}

ListBoxView::RowSpan ListBoxView::rows_meeting(const QRect& area) const {
  const int height = row_size_.height();
  if (rows_ <= 0 || height <= 0) return {};
  if (area.right() < 0 || area.bottom() < 0 || area.top() > static_cast<qint64>(rows_) * height) return {};
  RowSpan span;
  span.first = area.top() < 0 ? 0 : std::min(area.top() / height, rows_ - 1);
  if (span.first * height > area.bottom()) return {};
  span.last = std::min(rows_ - 1, area.bottom() / height);
  return span;
}

QRect ListBoxView::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() ||
      index.column() != modelColumn()) {
    return {};
  }
  lay_out_if_due();
  const QRect rect = row_rect(index.row());
  if (!rect.isValid()) return rect;
  // Rows start at the left edge (either way of writing) and are as wide as
  // the view; they never shrink.
  QRect result = rect;
  result.setLeft(0);
  result.setWidth(std::max(rect.width(), std::max(contents_width_, viewport()->width())));
  return result.translated(-horizontalOffset(), -verticalOffset());
}

int ListBoxView::verticalOffset() const {
  return verticalScrollBar()->value() * row_size_.height();
}

QModelIndex ListBoxView::indexAt(const QPoint& point) const {
  lay_out_if_due();
  const RowSpan span =
      rows_meeting(QRect(point.x() + horizontalOffset(), point.y() + verticalOffset(), 1, 1));
  if (span.last < span.first) return {};
  const QModelIndex index = row_index(span.last);
  return index.isValid() && visualRect(index).contains(point) ? index : QModelIndex();
}

void ListBoxView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (index.parent() != rootIndex() || index.column() != modelColumn()) return;
  const QRect rect = visualRect(index);
  if (!rect.isValid()) return;
  const QRect area = viewport()->rect();
  if (hint == EnsureVisible && area.contains(rect)) {
    viewport()->update(rect);
    return;
  }
  if (hint == EnsureVisible) {
    if (rect.top() < area.top()) {
      hint = PositionAtTop;
    } else if (rect.bottom() > area.bottom()) {
      hint = PositionAtBottom;
    }
  }
  int value = rows_ == 0 ? 0 : std::clamp(verticalScrollBar()->value(), 0, rows_);
  if (hint != EnsureVisible) {
    const int row = index.row();
    // The rows that fit above and with `row` when it is the bottom row.
    const int fit = rect.height() > 0 ? area.height() / rect.height() : row + 1;
    const int top = std::max(0, std::min(row, row - fit + 1));
    const int shown = row - top + 1;
    switch (hint) {
      case PositionAtTop:
        value = row;
        break;
      case PositionAtBottom:
        value = row - shown + 1;
        break;
      case PositionAtCenter:
        value = row - shown / 2;
        break;
      case EnsureVisible:
        break;
    }
  }
  verticalScrollBar()->setValue(value);
}

QModelIndex ListBoxView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  lay_out_if_due();
  const int count = model() ? model()->rowCount(rootIndex()) : 0;
  const QModelIndex current = currentIndex();
  if (!current.isValid()) {
    int row = 0;
    while (row < count && !row_enabled(row)) ++row;
    return row < count ? row_index(row) : QModelIndex();
  }
  switch (action) {
    case MoveUp:
    case MovePrevious: {
      int row = current.row() - 1;
      while (row >= 0 && !row_enabled(row)) --row;
      return row >= 0 ? row_index(row) : current;
    }
    case MoveDown:
    case MoveNext: {
      int row = current.row() + 1;
      while (row < count && !row_enabled(row)) ++row;
      return row < count ? row_index(row) : current;
    }
    default:
      break;
  }
  const QRect rect = row_rect(current.row());
  if (rect.isEmpty()) return row_index(0);
  const int page = viewport()->height();
  switch (action) {
    case MoveLeft:
    case MoveRight:
      return current;  // one column, as wide as the view
    case MovePageUp:
      // To the row that the top of the view shows once the current row is
      // at its bottom (the rows fully in view, less one).
      if (rect.height() >= page) return moveCursor(MoveUp, modifiers);
      return row_index(std::max(0, current.row() - page / rect.height() + 1));
    case MovePageDown:
      if (rect.height() >= page) return moveCursor(MoveDown, modifiers);
      return row_index(std::min(rows_ - 1, current.row() + page / rect.height() - 1));
    case MoveHome:
      return row_index(0);
    case MoveEnd:
      return row_index(rows_ - 1);
    default:
      return current;
  }
}

void ListBoxView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
  if (!selectionModel()) return;
  lay_out_if_due();
  const QPoint offset(horizontalOffset(), verticalOffset());
  QItemSelection selection;
  auto last_at = [this, &offset](const QPoint& point) {
    const RowSpan span = rows_meeting(QRect(point + offset, QSize(1, 1)));
    return span.last;
  };
  if (rect.width() == 1 && rect.height() == 1) {
    const int row = last_at(rect.topLeft());
    if (row >= 0 && row_enabled(row)) selection.select(row_index(row), row_index(row));
  } else if (state() == DragSelectingState) {
    const RowSpan span = rows_meeting(rect.translated(offset));
    if (span.last >= span.first) selection.select(row_index(span.first), row_index(span.last));
  } else {
    // From the row at one corner to the row at the other.
    const int from = last_at(rect.topLeft());
    const int to = last_at(rect.bottomRight());
    if (from >= 0 && to >= 0 && row_enabled(from) && row_enabled(to)) {
      selection.select(row_index(std::min(from, to)), row_index(std::max(from, to)));
    }
  }
  selectionModel()->select(selection, command);
}

QRegion ListBoxView::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  const QRect area = viewport()->rect();
  for (const QItemSelectionRange& range : selection) {
    if (!range.isValid() || range.topLeft().parent() != rootIndex()) continue;
    const QRect rect(visualRect(row_index(range.top())).topLeft(),
                     visualRect(row_index(range.bottom())).bottomRight());
    if (area.intersects(rect)) region += rect;
  }
  return region;
}

void ListBoxView::updateGeometries() {
  QScrollBar* vertical = verticalScrollBar();
  QScrollBar* horizontal = horizontalScrollBar();
  const int count = model() && model()->columnCount(rootIndex()) > 0 ? model()->rowCount(rootIndex()) : 0;
  if (geometry().isEmpty() || count <= 0) {
    horizontal->setRange(0, 0);
    vertical->setRange(0, 0);
  } else {
    horizontal->setPageStep(viewport()->width());
    horizontal->setRange(0, contents_width_ - viewport()->width());
    if (rows_ > 0) {
      // One step a row; a page is the rows fully in view, and the last
      // page ends with the last row.
      const int height = row_size_.height();
      const int page = static_cast<qint64>(rows_) * height <= viewport()->height() ? rows_ + 1
                       : height > 0                           ? viewport()->height() / height
                                                              : 0;
      vertical->setSingleStep(1);
      vertical->setPageStep(page);
      vertical->setRange(0, rows_ - page);
    } else {
      vertical->setRange(0, 0);
    }
  }
  QAbstractItemView::updateGeometries();
  // Place the scroll bar and viewport now (a change of range shows or hides
  // the bar), then make the contents exactly as wide as the viewport: the
  // horizontal bar is off.
  setViewportMargins(viewportMargins());
  contents_width_ = viewport()->width();
  horizontal->setRange(0, 0);
}

void ListBoxView::scrollContentsBy(int /*dx*/, int /*dy*/) {
  if (rows_ <= 0) return;
  // The bar counts rows and every row on screen moves: paint them afresh
  // (which also covers repaints still pending for the old positions).
  viewport()->update();
}

void ListBoxView::set_placeholder(const QString& text) {
  placeholder_ = text;
  const bool empty = !model() || model()->rowCount() == 0;
  setAccessibleDescription(empty ? placeholder_ : QString());
  viewport()->update();
}

void ListBoxView::paintEvent(QPaintEvent* event) {
  if (!itemDelegate()) return;
  lay_out_if_due();
  if (rows_ == 0 && !placeholder_.isEmpty()) {
    // Where the first row would be, in the placeholder colour of the palette.
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const int margin = RowDelegate::text_margin(this);
    const int line = QFontMetrics(font()).height() + 2;
    painter.drawText(QRect(margin, 0, viewport()->width() - 2 * margin, line),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, placeholder_);
    return;
  }
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  QStylePainter painter(viewport());
  const RowSpan span = rows_meeting(event->rect().translated(horizontalOffset(), verticalOffset()));
  const QModelIndex current = currentIndex();
  const QItemSelectionModel* selections = selectionModel();
  const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
  const QStyle::State base_state = option.state;
  const bool enabled = (base_state & QStyle::State_Enabled) != 0;
  const int max_width = std::max(viewport()->width(), contents_width_);
  for (int row = span.first; row <= span.last; ++row) {
    const QModelIndex index = row_index(row);
    if (!index.isValid()) continue;
    option.rect = visualRect(index);
    option.rect.setWidth(std::min(max_width, option.rect.width()));
    option.state = base_state;
    if (selections && selections->isSelected(index)) option.state |= QStyle::State_Selected;
    if (enabled) {
      if ((model()->flags(index) & Qt::ItemIsEnabled) == 0) {
        option.state &= ~QStyle::State_Enabled;
        option.palette.setCurrentColorGroup(QPalette::Disabled);
      } else {
        option.palette.setCurrentColorGroup(QPalette::Normal);
      }
    }
    if (focus && current == index) {
      option.state |= QStyle::State_HasFocus;
      if (state() == EditingState) option.state |= QStyle::State_Editing;
    }
    option.state.setFlag(QStyle::State_MouseOver, index == hover_);
    if (alternatingRowColors()) {
      option.features.setFlag(QStyleOptionViewItem::Alternate, (row & 1) != 0);
      const QStyle::State with_selection = option.state;
      option.state &= ~QStyle::State_Selected;
      painter.drawPrimitive(QStyle::PE_PanelItemViewRow, option);
      option.state = with_selection;
    }
    itemDelegateForIndex(index)->paint(&painter, option, index);
  }
}

bool ListBoxView::viewportEvent(QEvent* event) {
  // The row under the mouse, followed as the base view follows it.
  switch (event->type()) {
    case QEvent::HoverMove:
    case QEvent::HoverEnter:
      hover_ = indexAt(static_cast<QHoverEvent*>(event)->position().toPoint());
      break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
      hover_ = QPersistentModelIndex();
      break;
    default:
      break;
  }
  return QListView::viewportEvent(event);
}

int ListBoxView::cell_columns() const {
  const auto* rows = qobject_cast<const RowListModel*>(model());
  return rows && rows->two_columns() ? 2 : 1;
}

int ListBoxView::column2_x() const {
  const auto* rows = qobject_cast<const RowListModel*>(model());
  const std::optional<TwoColumns> shape = rows ? rows->two_columns() : std::nullopt;
  if (!shape) return -1;
  return RowDelegate::text_margin(this) + RowDelegate::column2_offset(font(), *shape) - horizontalOffset();
}

// QListView names a row to assistive technology by its place in its layout,
// which this view does not make; the place of a row is its number (each
// row one child, or two cells of a two-column row; list_accessible.h).
void ListBoxView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  if (!quiet_) before_current_ = false;  // the user moved (a click, a key)
  QAbstractItemView::currentChanged(current, previous);
#if QT_CONFIG(accessibility)
  if (QAccessible::isActive() && current.isValid() && hasFocus()) {
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(current.row() * cell_columns());
    QAccessible::updateAccessibility(&event);
  }
#endif
}

void ListBoxView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
#if QT_CONFIG(accessibility)
  if (QAccessible::isActive()) {
    const QModelIndex added = selected.indexes().value(0);
    if (added.isValid()) {
      QAccessibleEvent event(this, QAccessible::SelectionAdd);
      event.setChild(added.row() * cell_columns());
      QAccessible::updateAccessibility(&event);
    }
    const QModelIndex removed = deselected.indexes().value(0);
    if (removed.isValid()) {
      QAccessibleEvent event(this, QAccessible::SelectionRemove);
      event.setChild(removed.row() * cell_columns());
      QAccessible::updateAccessibility(&event);
    }
  }
#endif
  QAbstractItemView::selectionChanged(selected, deselected);
}

}  // namespace tsv::forms::qt

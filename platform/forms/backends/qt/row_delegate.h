// How a list box draws its rows.
//
// Every row has the height the list's own font gives a line, whatever
// characters it holds: a character drawn from a fallback font (CJK, emoji)
// that is taller is clipped to its row rather than growing it. A row of the
// two-column shape (see RowListModel::two_columns) has its column 2 drawn at
// a fixed place, as many character cells of the list's fixed-pitch font in
// as column 1 and the gap are wide, so that it stands under its heading
// whatever column 1 holds (wide, full-width or combining characters); a
// column 1 wider than its column pushes column 2 right, as in the row's
// text. A row cut at the list's right edge ends in an ellipsis. GUI thread
// only.
#pragma once

#include <QStyledItemDelegate>

#include "tessivar/forms/form.h"

namespace tsv::forms::qt {

class RowDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The width of one character cell of `font`, and where column 2 of a
  // two-column row begins, counted from the left of the row's text.
  static int cell_width(const QFont& font);
  static int column2_offset(const QFont& font, const TwoColumns& shape);
  // The gap between a row's left edge and its text.
  static int text_margin(const QWidget* widget);
};

}  // namespace tsv::forms::qt

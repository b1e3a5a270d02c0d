// The list box's row drawing.
#include "row_delegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <algorithm>

#include "row_model.h"
#include "tessivar/forms/text.h"

namespace tsv::forms::qt {

namespace {

std::int32_t columns_of(const QString& text) {
  return display_width(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                           static_cast<std::size_t>(text.size())));
}

}  // namespace

int RowDelegate::cell_width(const QFont& font) { return QFontMetrics(font).horizontalAdvance(QLatin1Char('M')); }

int RowDelegate::column2_offset(const QFont& font, const TwoColumns& shape) {
  return (shape.column1_width + shape.gap) * cell_width(font);
}

int RowDelegate::text_margin(const QWidget* widget) {
  // The margin Qt's own item views leave before an item's text.
  const QStyle* style = widget ? widget->style() : QApplication::style();
  return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // As wide as the row's text, as high as a line of the list's own font:
  // the same for every row.
  QStyleOptionViewItem line(option);
  initStyleOption(&line, index);
  line.text = QStringLiteral("M");
  const QWidget* widget = option.widget;
  const QStyle* style = widget ? widget->style() : QApplication::style();
  const QSize one_line = style->sizeFromContents(QStyle::CT_ItemViewItem, &line, QSize(), widget);
  return {QStyledItemDelegate::sizeHint(option, index).width(), one_line.height()};
}

void RowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  painter->setClipRect(option.rect, Qt::IntersectClip);  // a taller fallback glyph stays in its row
  const auto* model = qobject_cast<const RowListModel*>(index.model());
  const std::optional<TwoColumns> shape = model ? model->two_columns() : std::nullopt;
  const TwoColumns columns = shape.value_or(TwoColumns{});
  const int at = shape ? model->cells(index.row()).column2_at : -1;
  QStyleOptionViewItem item(option);
  initStyleOption(&item, index);
  QString column1 = at >= 0 ? item.text.left(at) : QString();
  while (column1.endsWith(QLatin1Char(' '))) column1.chop(1);
  if (at < 0 || columns_of(column1) > columns.column1_width) {
    // One line from the left, as the style draws an item's text (ending in
    // an ellipsis when cut, by the view's elide mode).
    QStyledItemDelegate::paint(painter, option, index);
    painter->restore();
    return;
  }
  // The row's panel, selection and focus, then each column's text in its own
  // part of the row, as the style draws an item's text there: column 1 never
  // running into column 2, column 2 at its fixed place.
  const QWidget* widget = option.widget;
  const QStyle* style = widget ? widget->style() : QApplication::style();
  const QString column2 = item.text.mid(at);
  item.text.clear();
  style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
  const int margin = text_margin(widget);
  const int column2_left = item.rect.left() + margin + column2_offset(item.font, columns);
  // The parts draw only their text: no second panel, selection or focus,
  // but the text in the colour the selection gives it.
  QStyleOptionViewItem part(item);
  if (part.state & QStyle::State_Selected) {
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      part.palette.setColor(group, QPalette::Text, part.palette.color(group, QPalette::HighlightedText));
    }
  }
  part.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected | QStyle::State_MouseOver);
  part.backgroundBrush = Qt::NoBrush;
  part.features &= ~QStyleOptionViewItem::Alternate;
  part.text = column1;
  part.rect.setRight(column2_left - cell_width(item.font) + margin - 1);
  style->drawControl(QStyle::CE_ItemViewItem, &part, painter, widget);
  part.text = column2;
  part.rect = item.rect;
  part.rect.setLeft(column2_left - margin);
  style->drawControl(QStyle::CE_ItemViewItem, &part, painter, widget);
  painter->restore();
}

}  // namespace tsv::forms::qt

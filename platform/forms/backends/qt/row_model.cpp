// The list box model.
#include "row_model.h"

namespace tsv::forms::qt {

RowCellTexts RowSource::cells(int row) const { return {row_text(row).trimmed(), {}, -1}; }

// The count is a snapshot: rows the source gains later stay unseen until reload().
RowListModel::RowListModel(const RowSource* source, QObject* parent)
    : QAbstractListModel(parent), source_(source), count_(source ? source->row_count() : 0) {}

QModelIndex RowListModel::index(int row, int column, const QModelIndex& parent) const {
  // With a count of 3, rows 0 to 2 of column 0 get an index; a valid parent gets none, which keeps
  // the list flat.
  if (row < 0 || row >= count_ || column != 0 || parent.isValid()) return {};
  return createIndex(row, 0);
}

int RowListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count_;
}

QVariant RowListModel::data(const QModelIndex& index, int role) const {
  // An index kept from before a reload can lie past the present count; it reads as no data.
  if (!source_ || !index.isValid() || index.row() >= count_) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return source_->row_text(index.row());
    default:
      return {};
  }
}

Qt::ItemFlags RowListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void RowListModel::reload() {
  beginResetModel();
  count_ = source_ ? source_->row_count() : 0;
  endResetModel();
}

void RowListModel::detach() {
  // Both fields change inside the reset, so a view reacting to its end already finds no source and
  // no rows.
  beginResetModel();
  source_ = nullptr;
  count_ = 0;
  endResetModel();
}

}  // namespace tsv::forms::qt

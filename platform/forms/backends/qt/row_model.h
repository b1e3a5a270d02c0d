// A Qt item model over the rows of a form's list box.
//
// The rows stay where the runtime keeps them; the model only answers how
// many there are and what one row says, so a view over a million rows costs
// no more to open than one over ten. Use from the GUI thread; the row source
// must be safe to read from it (see RowSource).
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <optional>
#include <string_view>

#include "tessivar/forms/form.h"

namespace tsv::forms::qt {

// The cells a row reads as, each without the spaces around it: one for a
// plain row, two for a row of the two-column shape (forms::split_row), with
// where column 2 begins in the row's text.
struct RowCellTexts {
  QString column1;
  QString column2;
  int column2_at = -1;  // -1: a row of one cell
};

// Where the rows live. Called on the GUI thread only; an implementation
// whose rows belong to another thread takes whatever lock keeps them still.
class RowSource {
 public:
  virtual int row_count() const = 0;
  // The text of `row`; the empty text when `row` is out of range, which
  // happens when the rows shrank since the view last counted them.
  virtual QString row_text(int row) const = 0;
  // The first row at or after `from`, wrapping round to row 0, whose text
  // begins with `prefix` ignoring case; -1 when none does. One pass over
  // the rows without copying them (the list's own type-to-select).
  virtual int find_starting_with(std::u16string_view prefix, int from) const = 0;
  // The rows' two-column shape, or none for plain rows.
  virtual std::optional<TwoColumns> two_columns() const { return std::nullopt; }
  // The cells of `row`; by default its whole text, trimmed, as one cell.
  virtual RowCellTexts cells(int row) const;

 protected:
  ~RowSource() = default;
};

class RowListModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit RowListModel(const RowSource* source, QObject* parent = nullptr);

  // The view asks for an index of every row each time it lays them out;
  // answered from the count kept here rather than through rowCount and
  // columnCount.
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // What the source says of the rows' cells; one empty cell once detached.
  std::optional<TwoColumns> two_columns() const { return source_ ? source_->two_columns() : std::nullopt; }
  RowCellTexts cells(int row) const { return source_ && row < count_ ? source_->cells(row) : RowCellTexts{}; }

  // The rows changed wholesale (added, cleared): count them again.
  void reload();

  // The source is going away: the model becomes empty and reads nothing more.
  void detach();

 private:
  const RowSource* source_;
  int count_ = 0;
};

}  // namespace tsv::forms::qt

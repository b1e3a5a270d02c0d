// The list box widget: a QListView over a RowListModel with the keyboard and
// mouse behaviour of a classic list box.
//
// It reports, as signals, what the runtime needs to hear: a double-click, a
// key that types a character (Enter as 13, consumed here so nothing else acts
// on it), a change of the selected row, and scrolling. Arrows, paging and
// selection stay the view's own. Scrolling is per row, so the vertical scroll
// bar's value is the top row. GUI thread only.
#pragma once

#include <QElapsedTimer>
#include <QListView>
#include <cstdint>
#include <functional>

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

  // Typing letters in the list selects the next row that begins with them,
  // as QListView does, but through `finder` (see RowSource) rather than a
  // model lookup per row, so it stays quick on a million rows.
  using RowFinder = std::function<int(const QString& prefix, int from)>;
  void set_row_finder(RowFinder finder) { finder_ = std::move(finder); }
  void keyboardSearch(const QString& search) override;

 signals:
  void double_clicked();
  void key_typed(std::int16_t key_ascii);
  void selection_moved(int row);
  void scrolled(int top);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void connect_selection();
  bool quiet_ = false;  // set while code moves the view
  RowFinder finder_;
  QString typed_;
  QElapsedTimer typed_clock_;
};

}  // namespace tsv::forms::qt

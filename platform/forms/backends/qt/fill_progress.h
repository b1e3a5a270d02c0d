// The fill progress indication: a small window that counts the rows read
// while a long fill runs, so a slow data source does not look like a hung
// application. The runtime asks for it only once a fill has taken about
// half a second, and it goes away when the dialog opens. The Cancel button
// only records the request; whoever fills reads it between rows.
//
// A fill on the GUI thread lets events in only while it reports progress;
// there the window is application-modal, as a modal progress dialog is, so
// the user's input can reach its Cancel and nothing else. GUI thread only.
#pragma once

#include <QString>
#include <QWidget>
#include <atomic>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tsv::forms::qt {

class FillProgress final : public QWidget {
  Q_OBJECT

 public:
  // `caption` names what is being filled (the form's caption). When
  // `cancel_flag` is not null the Cancel button is shown and sets it. A
  // `modal` window blocks input to the application's other windows and is
  // activated when shown; otherwise it shows without taking the focus.
  explicit FillProgress(const QString& caption,
                        std::shared_ptr<std::atomic<bool>> cancel_flag = nullptr,
                        bool modal = false, QWidget* parent = nullptr);

  // Shows `rows` rows read so far.
  void set_rows(long long rows);
  long long rows() const { return rows_; }
  QString text() const;

 private:
  QLabel* label_;
  QProgressBar* bar_;
  QPushButton* cancel_;
  std::shared_ptr<std::atomic<bool>> cancel_flag_;
  long long rows_ = 0;
};

}  // namespace tsv::forms::qt

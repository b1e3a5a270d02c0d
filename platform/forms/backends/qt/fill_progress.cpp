// The fill progress window.
#include "fill_progress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tsv::forms::qt {

// `cancel_flag` may be null, which leaves the window without a visible button. Otherwise it is
// shared with the code that reads it, so it outlives whichever side goes first.
FillProgress::FillProgress(const QString& caption,
                           std::shared_ptr<std::atomic<bool>> cancel_flag, bool modal,
                           QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      label_(new QLabel(this)),
      bar_(new QProgressBar(this)),
      cancel_(new QPushButton(tr("Cancel"), this)),
      cancel_flag_(std::move(cancel_flag)) {
  setObjectName(QStringLiteral("FillProgress"));
  setWindowTitle(caption.isEmpty() ? tr("Search") : caption);
  if (modal) {
    setWindowModality(Qt::ApplicationModal);
  } else {
    // A window that blocks nothing should not take the focus from the one in use when it appears.
    setAttribute(Qt::WA_ShowWithoutActivating);
  }

  label_->setObjectName(QStringLiteral("FillProgressText"));
  label_->setMinimumWidth(240);
  bar_->setObjectName(QStringLiteral("FillProgressBar"));
  bar_->setRange(0, 0);  // the total is not known while reading
  bar_->setTextVisible(false);
  bar_->setAccessibleName(tr("Reading records"));

  cancel_->setObjectName(QStringLiteral("FillProgressCancel"));
  cancel_->setVisible(cancel_flag_ != nullptr);
  // A click only sets the flag and the window stays open: the reading code has to look at the flag
  // and stop. The button is then disabled, as one request is enough.
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (cancel_flag_) cancel_flag_->store(true);
    cancel_->setEnabled(false);
  });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  layout->addWidget(bar_);
  layout->addLayout(buttons);
  set_rows(0);
  // The size is frozen after set_rows(0), so that the hint measures a real text.
  setFixedSize(sizeHint());
}

void FillProgress::set_rows(long long rows) {
  rows_ = rows;
  // QLocale groups the digits, so 1234567 reads "1,234,567" in US English.
  label_->setText(tr("Reading records: %1 rows so far").arg(QLocale().toString(rows)));
  label_->setAccessibleName(label_->text());
}

QString FillProgress::text() const { return label_->text(); }

}  // namespace tsv::forms::qt

// The help window.
#include "help_window.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "icon.h"
#include "window_hints.h"

namespace tsv::forms::qt {

HelpWindow::HelpWindow(const QString& title, const QString& body, QWidget* parent)
    : QDialog(parent), text_(new QTextBrowser(this)) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(title);
  setWindowIcon(form_icon());
  setWindowModality(Qt::WindowModal);  // blocks only the window that opened it
  setAttribute(Qt::WA_DeleteOnClose);

  text_->setObjectName(QStringLiteral("HelpText"));
  text_->setAccessibleName(tr("Help topic"));
  text_->setOpenLinks(false);
  text_->setPlainText(body);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addWidget(buttons);
  resize(480, 320);
  apply_dialog_hints(*this, {.fixed = false});
}

QString HelpWindow::body() const { return text_->toPlainText(); }

}  // namespace tsv::forms::qt

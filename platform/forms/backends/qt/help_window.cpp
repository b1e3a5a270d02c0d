// The help window.
#include "help_window.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "icon.h"
#include "tessivar/forms/help.h"
#include "window_hints.h"

namespace tsv::forms::qt {

namespace {

QString to_qstring(std::u16string_view text) {
  // The length is passed because a string_view need not end in a null character.
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The topic as rich text: a paragraph each, list items as one list.
QString topic_html(const QString& body) {
  QString html;
  bool in_list = false;
  for (const HelpParagraph& p : help_paragraphs(body.toStdU16String())) {
    // A list tag is written just where the kind of paragraph changes: item, item, plain gives one
    // list of two items, then a paragraph.
    if (p.item != in_list) {
      html += p.item ? QStringLiteral("<ul>") : QStringLiteral("</ul>");
      in_list = p.item;
    }
    // Skipped after the switch above, so an empty plain paragraph still ends a list though it adds
    // no text of its own.
    if (p.text.empty()) continue;
    if (p.item) {
      // The first two characters of an item are cut before escaping; cut afterwards, the two could
      // fall inside an entity such as &lt;.
      html += QStringLiteral("<li>") + to_qstring(p.text).mid(2).toHtmlEscaped() + QStringLiteral("</li>");
    } else {
      html += QStringLiteral("<p>") + to_qstring(p.text).toHtmlEscaped() + QStringLiteral("</p>");
    }
  }
  // A topic that ends in an item has no later paragraph to close its list.
  if (in_list) html += QStringLiteral("</ul>");
  return html;
}

}  // namespace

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
  text_->setHtml(topic_html(body));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // The Close button has the reject role, so it takes the same path as Escape.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addWidget(buttons);
  resize(480, 320);
  apply_dialog_hints(*this, {.fixed = false});
}

QString HelpWindow::body() const { return text_->toPlainText(); }

void open_help(const std::u16string& file, std::int32_t context, QWidget* parent) {
  // Starts as the file name, so the window has a title even when the file cannot be opened.
  QString title = to_qstring(file);
  QString body;
  auto help = HelpFile::open_kit(file);
  if (!help) {
    body = QString::fromStdString(help.error().message);
  } else if (const HelpTopic* topic = help->topic(context)) {
    if (!help->title().empty()) title = to_qstring(help->title());
    if (!topic->title.empty()) title += QStringLiteral(" - ") + to_qstring(topic->title);
    body = to_qstring(topic->text);
  } else {
    body = QObject::tr("The help file %1 has no topic %2.").arg(to_qstring(file)).arg(context);
  }
  // No pointer is kept: the window deletes itself on close, or goes with its parent. show()
  // returns at once, so the caller does not wait for the reader.
  auto* window = new HelpWindow(title, body, parent);
  window->show();
}


}  // namespace tsv::forms::qt

// The help window: one topic of a help file, opened with F1 from a message
// box or a form. It shows the topic's title and text, read-only, with a Close
// button, and is modal over the window that opened it only. The text's
// paragraphs are wrapped to the window's width (once: the help file's own
// line breaks are not kept), its list items as a list. GUI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <string>

class QTextBrowser;

namespace tsv::forms::qt {

class HelpWindow final : public QDialog {
  Q_OBJECT

 public:
  // `title` is the window title (the help file and topic), `body` the topic's
  // text as the help file has it (forms::help_paragraphs).
  HelpWindow(const QString& title, const QString& body, QWidget* parent = nullptr);

  // The text as shown: one line per paragraph or list item.
  QString body() const;

 private:
  QTextBrowser* text_;
};

// Opens the help topic `context` of the kit's help file `file` over
// `parent`; when the file or topic cannot be found, the window says so.
void open_help(const std::u16string& file, std::int32_t context, QWidget* parent);

}  // namespace tsv::forms::qt

// The help window: one topic of a help file, opened with F1 from a message
// box. It shows the topic's title and text, read-only, with a Close button,
// and is modal over the window that opened it only. GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

class QTextBrowser;

namespace tsv::forms::qt {

class HelpWindow final : public QDialog {
  Q_OBJECT

 public:
  // `title` is the window title (the help file and topic), `body` the topic
  // as plain text; blank lines separate paragraphs.
  HelpWindow(const QString& title, const QString& body, QWidget* parent = nullptr);

  QString body() const;

 private:
  QTextBrowser* text_;
};

}  // namespace tsv::forms::qt

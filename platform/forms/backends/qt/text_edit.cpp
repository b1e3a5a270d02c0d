// The text box widget.
#include "text_edit.h"

#include <QKeyEvent>

#include "keys.h"

namespace tsv::forms::qt {

TextBoxEdit::TextBoxEdit(QWidget* parent) : QLineEdit(parent) {
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &QLineEdit::textEdited, this, &TextBoxEdit::edited);
}

void TextBoxEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
      event->key() == Qt::Key_Escape) {
    // Not the box's business: the window decides (a default or cancel
    // button, if the form has one; otherwise nothing happens).
    event->ignore();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TextBoxEdit::keyReleaseEvent(QKeyEvent* event) {
  QLineEdit::keyReleaseEvent(event);
  // A held key repeats its press but is released once.
  if (!event->isAutoRepeat()) emit key_released(virtual_key(*event), shift_state(event->modifiers()));
}

}  // namespace tsv::forms::qt

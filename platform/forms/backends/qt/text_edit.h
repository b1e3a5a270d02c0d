// The text box widget: a single-line edit that reports the user's changes
// (not those made by code) and each key release after the key changed the
// text. Enter and Escape are left to the window. GUI thread only.
#pragma once

#include <QLineEdit>
#include <cstdint>

namespace tsv::forms::qt {

class TextBoxEdit final : public QLineEdit {
  Q_OBJECT

 public:
  explicit TextBoxEdit(QWidget* parent = nullptr);

 signals:
  // The user changed the text: typing, deleting, pasting, cutting.
  void edited(const QString& text);
  // A key went up (auto-repeat excepted): virtual key code and shift state.
  void key_released(std::int16_t key_code, std::int16_t shift);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
};

}  // namespace tsv::forms::qt

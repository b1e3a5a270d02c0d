// One control on the design window's form: a widget of the control's
// extent that shows the picture the control draws of itself at design time
// (IDesignView, through the container), or, when the control draws none, a
// plain framed box with the control's name. The widget takes no mouse or
// keyboard input of its own; the form around it does (form_canvas.h).
//
// GUI thread only, which is the controls' thread.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include "tessivar/forms/container.h"

namespace tsv::forms::designer {

class ControlView final : public QWidget {
  Q_OBJECT

 public:
  ControlView(HostedControl& control, QWidget* parent);

  HostedControl& control() const { return control_; }

  // Asks the control for its picture again at the widget's resolution
  // (logical dots per inch times the device pixel ratio). Returns the
  // reason when the control drew none, else an empty text.
  QString redraw();
  // True when the control drew its own picture at the last redraw.
  bool has_picture() const { return !picture_.isNull(); }
  // The picture in device pixels (null when the control drew none).
  const QImage& picture() const { return picture_; }

  // Puts the widget at the control's place on the form.
  void follow_place();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  HostedControl& control_;
  QImage picture_;
};

}  // namespace tsv::forms::designer

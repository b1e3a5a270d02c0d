// The form on the design window: its controls where their places put them,
// each drawn as it draws itself (control_view.h), with the selected one
// marked by handles around it. The form takes the user's gestures:
//
//   click a control            selects it (a click on the bare form clears
//                              the selection, or, with a toolbox class
//                              chosen, adds one of that class there)
//   drag a control             moves it; the place is stored on release
//   double-click, F4           asks for the selected control's property page
//   arrow keys                 move the selected control one pixel
//   Tab, Shift+Tab             select the next or previous control
//   Enter                      with a toolbox class chosen, adds one at the
//                              first free place from the default
//   Escape                     clears the toolbox choice, then the selection
//
// What a gesture changes goes to the window (the signals below); the form
// only shows. GUI thread only.
#pragma once

#include <QPoint>
#include <QWidget>
#include <string>
#include <vector>

#include "control_view.h"
#include "design_document.h"
#include "twips.h"

namespace tsv::forms::designer {

class FormCanvas final : public QWidget {
  Q_OBJECT

 public:
  FormCanvas(DesignDocument& document, QWidget* parent);

  // A view for every control of the document, in its order; the reasons
  // of the controls that drew no picture, one entry each.
  std::vector<QString> rebuild();
  // A view for a control just added to the document; its reason, or "".
  QString add_view(HostedControl& control);
  void remove_view(const HostedControl& control);
  ControlView* view_of(const HostedControl& control) const;
  const std::vector<ControlView*>& views() const { return views_; }

  HostedControl* selected() const;
  void select(HostedControl* control);

  // The toolbox class a click on the bare form adds, or "" for none.
  void set_armed(std::string progid) { armed_ = std::move(progid); }
  const std::string& armed() const { return armed_; }

  const qt::TwipsScale& scale() const { return scale_; }
  // A point of the form in pixels as twips.
  TwipsPoint twips_at(QPoint pixels) const;

  // Makes the form large enough for every control, and never smaller than
  // an empty form.
  void fit();

 signals:
  void add_requested(const std::string& progid, TwipsPoint at);
  void move_requested(HostedControl* control, TwipsPoint to);
  void properties_requested(HostedControl* control);
  void selection_changed(HostedControl* control);
  void armed_cleared();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  ControlView* view_at(QPoint pixels) const;
  // One pixel in twips at this form's scale.
  std::int32_t twips_per_pixel() const;
  TwipsPoint free_place_from(TwipsPoint start) const;
  void step_selection(int direction);

  DesignDocument& document_;
  qt::TwipsScale scale_;
  std::vector<ControlView*> views_;
  ControlView* selected_ = nullptr;
  std::string armed_;
  // A drag in progress: the view, where the press was, where the control was.
  ControlView* dragging_ = nullptr;
  QPoint press_;
  TwipsPoint start_;
  bool moved_ = false;
};

}  // namespace tsv::forms::designer

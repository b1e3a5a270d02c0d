// The design window: a form file's controls on their form, a toolbox of the
// registered control classes, and a status line. The user selects, moves,
// adds and removes controls, opens a control's property page (double-click
// or F4, through the property frame) and saves the file (Ctrl+S, through
// the form-file writer). The title carries a mark while there are unsaved
// changes, and closing then asks whether to save them.
//
// What the window cannot show (a control that draws no picture of itself,
// a toolbox bitmap that cannot be read) it says once, in the status line and
// on standard error, and shows in a plain way instead.
//
// GUI thread only, which must be the thread of the document's controls.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QScrollArea>
#include <QStringList>
#include <memory>

#include "design_document.h"
#include "form_canvas.h"
#include "toolbox_bar.h"

namespace tsv::forms::designer {

class DesignWindow final : public QMainWindow {
  Q_OBJECT

 public:
  explicit DesignWindow(std::unique_ptr<DesignDocument> document, QWidget* parent = nullptr);
  ~DesignWindow() override;

  DesignDocument& document() { return *document_; }
  FormCanvas& canvas() { return *canvas_; }
  ToolboxBar& toolbox() { return *toolbox_; }
  // Everything the window has said, each text once, in order.
  const QStringList& notices() const { return notices_; }

  // The actions of the menus, as the keys reach them.
  bool save();
  void delete_selected();
  void open_properties(HostedControl* control);

 signals:
  // The window was closed (after any question about unsaved changes).
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void add_control(const std::string& progid, TwipsPoint at);
  void move_control(HostedControl* control, TwipsPoint to);
  void show_selection(HostedControl* control);
  void sync_modified();
  void say(const QString& text);
  void complain(const QString& title, const QString& text);

  std::unique_ptr<DesignDocument> document_;
  ToolboxBar* toolbox_;
  QScrollArea* area_;
  FormCanvas* canvas_;
  QLabel* selection_;
  QStringList notices_;
};

}  // namespace tsv::forms::designer

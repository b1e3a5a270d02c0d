// The design window.
#include "design_window.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <cstdio>

#include "tessivar/forms/property_frame.h"

namespace tsv::forms::designer {

namespace {
// Ties a form document to the widgets that show and edit it. The canvas and toolbox only send
// requests; the window's slots change the document, then bring the views, the canvas size, the
// selection label and the title's mark into line. That order matters, because the views and the
// canvas size are worked out from the document's controls. Passing remarks go through say() to the
// status line, while failures of something the user asked for go through complain() in a modal
// box.
constexpr const char* kProduct = "Form Designer";
// Pixels of the dark area kept round the form when the window opens.
constexpr int kFormMargin = 16;
// Follows the reason a control drew no picture of itself.
const QString kShownPlainly = QStringLiteral("; its controls are shown as framed boxes with their names");
// Opens the status line's message after a save.
const QString kSaved = QStringLiteral("Saved ");
}  // namespace

DesignWindow::DesignWindow(std::unique_ptr<DesignDocument> document, QWidget* parent)
    : QMainWindow(parent), document_(std::move(document)) {
  setObjectName(QStringLiteral("FormDesigner"));
  setWindowTitle(QFileInfo(QString::fromStdString(document_->path())).fileName() + QStringLiteral("[*] - ") +
                 QString::fromLatin1(kProduct));

  toolbox_ = new ToolboxBar(this);
  addToolBar(Qt::LeftToolBarArea, toolbox_);

  area_ = new QScrollArea(this);
  area_->setObjectName(QStringLiteral("FormArea"));
  area_->setBackgroundRole(QPalette::Dark);
  canvas_ = new FormCanvas(*document_, area_);
  area_->setWidget(canvas_);
  setCentralWidget(area_);

  selection_ = new QLabel(this);
  selection_->setObjectName(QStringLiteral("lblSelection"));
  statusBar()->setObjectName(QStringLiteral("Status"));
  statusBar()->addPermanentWidget(selection_);

  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  QAction* save_action = file->addAction(QStringLiteral("&Save"), this, [this] { save(); });
  save_action->setObjectName(QStringLiteral("Save"));
  save_action->setShortcut(QKeySequence::Save);
  QAction* close_action = file->addAction(QStringLiteral("&Close"), this, [this] { close(); });
  close_action->setShortcut(QKeySequence::Close);
  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  QAction* delete_action = edit->addAction(QStringLiteral("&Delete"), this, [this] { delete_selected(); });
  delete_action->setObjectName(QStringLiteral("Delete"));
  delete_action->setShortcut(QKeySequence::Delete);
  // The toolbox's classes, for the keyboard: choose one, then Enter on the form.
  QMenu* insert = menuBar()->addMenu(QStringLiteral("&Insert"));
  insert->setObjectName(QStringLiteral("InsertMenu"));
  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  QAction* properties_action =
      view->addAction(QStringLiteral("&Properties"), this, [this] { open_properties(canvas_->selected()); });
  properties_action->setObjectName(QStringLiteral("Properties"));
  properties_action->setShortcut(QKeySequence(Qt::Key_F4));

  // A choice in the toolbox arms the canvas, and the canvas reports back when it is disarmed, so
  // the toolbox can drop its choice. The remaining signals are requests from the canvas that the
  // slots below carry out.
  connect(toolbox_, &ToolboxBar::chosen, this, [this](const std::string& progid) { canvas_->set_armed(progid); });
  connect(canvas_, &FormCanvas::armed_cleared, toolbox_, &ToolboxBar::clear_choice);
  connect(canvas_, &FormCanvas::add_requested, this, &DesignWindow::add_control);
  connect(canvas_, &FormCanvas::move_requested, this, &DesignWindow::move_control);
  connect(canvas_, &FormCanvas::properties_requested, this, &DesignWindow::open_properties);
  connect(canvas_, &FormCanvas::selection_changed, this, &DesignWindow::show_selection);

  for (const QString& problem : toolbox_->fill()) say(problem);
  for (const ToolboxEntry& entry : toolbox_->entries())
    if (QAction* action = toolbox_->action_for(entry.progid)) insert->addAction(action);
  for (const QString& reason : canvas_->rebuild()) say(reason + kShownPlainly);
  // rebuild() resets the selection without a signal, so the label is set by hand here.
  show_selection(nullptr);
  sync_modified();
  // Room for the whole form and a margin round it, as far as the screen goes.
  const QSize wanted(
      toolbox_->sizeHint().width() + canvas_->width() + 3 * kFormMargin,
      menuBar()->sizeHint().height() + canvas_->height() + statusBar()->sizeHint().height() + 3 * kFormMargin);
  // Width and height are limited separately to nine tenths of the screen: a wish of 2000 x 700 on
  // an available 1920 x 1080 gives 1728 x 700.
  resize(screen() ? wanted.boundedTo(screen()->availableSize() * 9 / 10) : wanted);
  canvas_->setFocus();
}

// Members are destroyed before the QWidget base deletes its children, so a canvas left to its
// parent would have views that outlive document_ and the controls they refer to.
DesignWindow::~DesignWindow() {
  // The views refer to the document's controls: they go first.
  delete canvas_;
}

void DesignWindow::say(const QString& text) {
  // notices_ is both the record and the filter: a text said before isn't shown or printed again,
  // even if another message has replaced it since.
  if (notices_.contains(text)) return;
  notices_.push_back(text);
  statusBar()->showMessage(text);
  std::fprintf(stderr, "tessivar: %s\n", text.toUtf8().constData());
  std::fflush(stderr);
}

void DesignWindow::complain(const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kProduct), title, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("DesignerMessage"));
  box.setInformativeText(text);
  box.exec();
}

void DesignWindow::sync_modified() {
  // Qt shows or hides the mark where the title set in the constructor has "[*]".
  setWindowModified(document_->modified());
  // "Saved ..." holds only until the next change.
  if (document_->modified() && statusBar()->currentMessage().startsWith(kSaved)) statusBar()->clearMessage();
}

void DesignWindow::show_selection(HostedControl* control) {
  if (!control) {
    selection_->setText(QString());
    return;
  }
  // The selected control in sight, whether Tab reached it or the keys moved it.
  if (ControlView* view = canvas_->view_of(*control)) area_->ensureWidgetVisible(view, kFormMargin, kFormMargin);
  const TwipsRect p = control->place();
  const std::string& progid = control->progid();
  // Reads like "Button1 (Button) 120, 120, 1200 x 300"; only the part of the class after its last
  // dot is shown, and the tooltip has it whole.
  selection_->setText(
      QStringLiteral("%1 (%2) %3, %4, %5 x %6")
          .arg(QString::fromStdString(control->name()), QString::fromStdString(progid.substr(progid.rfind('.') + 1)))
          .arg(p.left)
          .arg(p.top)
          .arg(p.width)
          .arg(p.height));
  selection_->setToolTip(
      QStringLiteral("%1, left, top, width and height in twips").arg(QString::fromStdString(progid)));
}

void DesignWindow::add_control(const std::string& progid, TwipsPoint at) {
  // The document comes first because a view needs an existing control; if the class can't be
  // created, the canvas is left as it was.
  Expected<HostedControl*> added = document_->add(progid, at);
  if (!added) {
    complain(QStringLiteral("Cannot add a %1.").arg(QString::fromStdString(progid)),
             QString::fromStdString(added.error().message));
    return;
  }
  const QString why = canvas_->add_view(**added);
  if (!why.isEmpty()) say(why + kShownPlainly);
  // Only after add_view, since select() looks the control's view up and would find none before.
  canvas_->select(*added);
  sync_modified();
}

void DesignWindow::move_control(HostedControl* control, TwipsPoint to) {
  if (!control) return;
  // After a drag the widget has already moved on screen; follow_place() then sets it from the
  // place the control itself reports. fit() comes later still, because it measures the controls'
  // places.
  document_->move(*control, to);
  if (ControlView* view = canvas_->view_of(*control)) view->follow_place();
  canvas_->fit();
  canvas_->update();
  // The selection is still the same control, so select() would send no signal; the label's numbers
  // are refreshed directly.
  show_selection(control);
  sync_modified();
}

void DesignWindow::delete_selected() {
  HostedControl* control = canvas_->selected();
  if (!control) return;
  // The view holds a reference to the control and must go before it. remove_view() also clears the
  // selection, which empties the label through selection_changed. fit() waits until the document
  // has let go of the control, or it would still leave room for it.
  canvas_->remove_view(*control);
  document_->remove(control);
  canvas_->fit();
  sync_modified();
}

void DesignWindow::open_properties(HostedControl* control) {
  if (!control) return;
  // The control reports each property a page sets, so an apply that fails
  // half way still counts for what it set before it failed.
  control->clear_changes();
  Expected<SheetOutcome> outcome = show_property_frame({control->dispatch()});
  if (!control->changes().empty()) document_->mark_modified();
  // Back to the form, for the keys, whatever the desktop activates next.
  activateWindow();
  canvas_->setFocus();
  sync_modified();
  if (!outcome) {
    complain(QStringLiteral("Cannot show the property page of %1.").arg(QString::fromStdString(control->name())),
             QString::fromStdString(outcome.error().message));
    return;
  }
  // What the page set may change how the control draws itself.
  if (ControlView* view = canvas_->view_of(*control)) {
    const QString why = view->redraw();
    if (!why.isEmpty()) say(why + kShownPlainly);
  }
  show_selection(control);
}

// The result tells closeEvent() whether the window may close; on failure the document keeps its
// mark.
bool DesignWindow::save() {
  if (Status s = document_->save(); !s) {
    complain(QStringLiteral("Cannot save %1.").arg(QString::fromStdString(document_->path())),
             QString::fromStdString(s.error().message));
    sync_modified();
    return false;
  }
  sync_modified();
  statusBar()->showMessage(kSaved + QString::fromStdString(document_->path()));
  return true;
}

void DesignWindow::closeEvent(QCloseEvent* event) {
  if (document_->modified()) {
    QMessageBox box(
        QMessageBox::Question, QString::fromLatin1(kProduct),
        QStringLiteral("Save the changes to %1?").arg(QFileInfo(QString::fromStdString(document_->path())).fileName()),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("SaveChanges"));
    box.setDefaultButton(QMessageBox::Save);
    const int answer = box.exec();
    // save() runs only when Save was chosen. Cancel, or a save that fails, keeps the window open
    // with its changes; Discard falls through and closes without writing.
    if (answer == QMessageBox::Cancel || (answer == QMessageBox::Save && !save())) {
      event->ignore();
      return;
    }
  }
  event->accept();
  // The designer's event loop ends on this signal. Its connection is queued, so the window is
  // deleted only after this handler has returned.
  emit closed();
}

}  // namespace tsv::forms::designer

// The Qt window of a form.
#include "form_window.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <algorithm>

#include "fonts.h"
#include "help_window.h"
#include "icon.h"
#include "list_accessible.h"
#include "list_view.h"
#include "row_model.h"
#include "text_edit.h"
#include "window_hints.h"

namespace tsv::forms::qt {

namespace {

QString to_qstring(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// What the window needs of one control, read in one go under the form lock
// so that no widget work happens while the lock is held (widgets call back
// into the row model, which takes the lock itself).
struct ControlInfo {
  Control* control = nullptr;
  ControlKind kind = ControlKind::label;
  QString name;
  TwipsRect rect;        // relative to the parent
  TwipsRect client_rect;  // relative to the form's client area
  Font font;
  QString caption;
  QString text;
  Control* parent = nullptr;
  bool visible = true;
  bool enabled = true;
  bool is_default = false;
  bool is_cancel = false;
};

ControlInfo read_control(Control& control) {
  ControlInfo info;
  info.control = &control;
  info.kind = control.kind();
  info.name = QString::fromStdString(control.name());
  info.rect = control.rect();
  info.client_rect = control.client_rect();
  info.font = control.font();
  info.caption = to_qstring(control.caption());
  info.parent = control.parent();
  info.visible = control.visible();
  info.enabled = control.enabled();
  if (control.kind() == ControlKind::textbox) {
    info.text = to_qstring(static_cast<TextBox&>(control).text());
  } else if (control.kind() == ControlKind::button) {
    auto& button = static_cast<Button&>(control);
    info.is_default = button.is_default;
    info.is_cancel = button.is_cancel;
  }
  return info;
}

// Rows of one list box, read from the GUI thread under the form lock.
class ListRows final : public RowSource {
 public:
  ListRows(const FormSession& session, const ListBox& list) : session_(session), list_(list) {}
  ~ListRows() = default;

  int row_count() const override {
    auto lock = session_.read_lock();
    return list_.row_count();
  }
  QString row_text(int row) const override {
    auto lock = session_.read_lock();
    return to_qstring(list_.row_text(row));
  }
  int find_starting_with(std::u16string_view prefix, int from) const override {
    auto lock = session_.read_lock();
    return list_.find_next_starting_with(prefix, from);
  }
  std::optional<TwoColumns> two_columns() const override {
    auto lock = session_.read_lock();
    return list_.two_columns();
  }
  RowCellTexts cells(int row) const override {
    auto lock = session_.read_lock();
    const std::u16string_view text = list_.row_text(row);
    if (!list_.two_columns()) return {to_qstring(text).trimmed(), {}, -1};
    const RowCells cells = split_row(text, list_.row_value(row), *list_.two_columns());
    return {to_qstring(cells.column1), to_qstring(cells.column2), static_cast<int>(cells.column2_at)};
  }

 private:
  const FormSession& session_;
  const ListBox& list_;
};

Qt::WindowFlags frame_flags(const FrameStyle& style) {
  // A dialog is transient for the application on X11, which keeps it out of
  // the task bar; a plain window shows there.
  Qt::WindowFlags flags = style.show_in_taskbar ? Qt::Window : Qt::Dialog;
  flags |= Qt::CustomizeWindowHint;
  if (style.title_bar) flags |= Qt::WindowTitleHint;
  if (style.close_box) flags |= Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;
  if (style.min_max_boxes) flags |= Qt::WindowMinMaxButtonsHint;
  return flags;
}

// Labels whose edges differ by less than this (in twips) stand on one line.
constexpr int kSameLine = 60;

bool overlaps(int a_start, int a_length, int b_start, int b_length) {
  return a_start < b_start + b_length && b_start < a_start + a_length;
}

}  // namespace

struct FormWindow::ListParts {
  ListBox* list = nullptr;
  ListBoxView* view = nullptr;
  std::unique_ptr<ListRows> rows;
  RowListModel* model = nullptr;
};

FormWindow::FormWindow(std::shared_ptr<FormSession> session)
    : QWidget(nullptr), session_(std::move(session)),
      scale_(TwipsScale::for_screen(QGuiApplication::primaryScreen())) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  install_accessibility();
  build();
}

FormWindow::~FormWindow() {
  for (auto& parts : lists_) {
    if (parts->model) parts->model->detach();
  }
}

void FormWindow::build() {
  // Read everything first, then make widgets without the lock.
  QString form_name;
  QString caption;
  TwipsPoint origin;
  TwipsSize size;
  FrameStyle style;
  std::u16string help_file;
  std::int32_t help_context = 0;
  bool cross_thread = session_->cross_thread();
  std::vector<ControlInfo> infos;
  std::vector<Control*> tab_order;
  {
    auto lock = session_->read_lock();
    Form& form = session_->form();
    form_name = QString::fromStdString(form.name());
    caption = to_qstring(form.caption());
    origin = form.client_origin();
    size = form.client_size();
    style = form.frame_style();
    help_file = form.help_file();
    help_context = form.help_context();
    for (const auto& control : form.controls()) infos.push_back(read_control(*control));
    tab_order = form.tab_order();
    // A sorted list orders rows added before it was first read at that
    // first read; do it here once rather than inside a paint.
    for (const auto& control : form.controls()) {
      if (control->kind() == ControlKind::listbox) {
        (void)static_cast<ListBox&>(*control).row_count();
      }
    }
  }

  setObjectName(form_name);
  setWindowFlags(frame_flags(style));
  // A form of the GUI thread blocks the application's other windows, as a
  // modal show does. A form of another thread is modal for that thread only
  // (the thread waits in its show); blocking every window would let one
  // thread's dialog lock out another's.
  setWindowModality(cross_thread ? Qt::NonModal : Qt::ApplicationModal);
  setWindowTitle(caption);
  setWindowIcon(form_icon());
  setAccessibleName(caption);
  if (!help_file.empty()) {
    // F1 anywhere in the window, whichever control has the focus.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this,
            [this, help_file, help_context] { open_help(help_file, help_context, this); });
  }

  const QRect screen = QGuiApplication::primaryScreen()
                           ? QGuiApplication::primaryScreen()->geometry()
                           : QRect();
  const QRect client(screen.topLeft() + scale_.point(origin.x, origin.y),
                     scale_.size(size.width, size.height));
  if (style.fixed_dialog) {
    setFixedSize(client.size());
  }
  setGeometry(client);
  apply_dialog_hints(*this, {style.fixed_dialog && !style.min_max_boxes, style.show_in_taskbar});

  for (const ControlInfo& info : infos) {
    QWidget* parent = info.parent ? widgets_.value(info.parent, this) : this;
    QWidget* widget = nullptr;
    switch (info.kind) {
      case ControlKind::label: {
        auto* label = new QLabel(info.caption, parent);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setFocusPolicy(Qt::NoFocus);
        widget = label;
        break;
      }
      case ControlKind::listbox: {
        auto* view = new ListBoxView(parent);
        build_list(static_cast<ListBox&>(*info.control), view);
        widget = view;
        break;
      }
      case ControlKind::textbox: {
        auto* edit = new TextBoxEdit(parent);
        edit->setText(info.text);
        auto* box = static_cast<TextBox*>(info.control);
        connect(edit, &TextBoxEdit::edited, this, [this, box](const QString& text) {
          report([box, text = text.toStdU16String()](InputSink& sink) mutable {
            sink.text_changed(*box, std::move(text));
          });
        });
        connect(edit, &TextBoxEdit::key_released, this,
                [this, box](std::int16_t key, std::int16_t shift) {
                  report([box, key, shift](InputSink& sink) { sink.text_keyup(*box, key, shift); });
                });
        widget = edit;
        break;
      }
      case ControlKind::frame: {
        auto* group = new QGroupBox(info.caption, parent);
        group->setFocusPolicy(Qt::NoFocus);
        widget = group;
        break;
      }
      case ControlKind::button: {
        auto* button = new QPushButton(info.caption, parent);
        button->setDefault(info.is_default);
        button->setProperty("tsv_default", info.is_default);
        button->setProperty("tsv_cancel", info.is_cancel);
        button->setAutoDefault(false);
        auto* model = static_cast<Button*>(info.control);
        connect(button, &QPushButton::clicked, this,
                [this, model] { report([model](InputSink& sink) { sink.button_clicked(*model); }); });
        widget = button;
        break;
      }
    }
    if (!widget) continue;  // a kind this backend does not draw
    widget->setObjectName(info.name);
    widget->setFont(map_font(to_qstring(info.font.name), info.font.points, info.font.bold));
    widget->setGeometry(scale_.rect(info.rect.left, info.rect.top, info.rect.width, info.rect.height));
    widget->setVisible(info.visible);
    widget->setEnabled(info.enabled);
    if (widget->focusPolicy() != Qt::NoFocus) widget->installEventFilter(this);
    widgets_.insert(info.control, widget);
    controls_.insert(widget, info.control);
  }

  // Tab order as the form gives it; Qt's default is creation order.
  QWidget* previous = nullptr;
  for (Control* control : tab_order) {
    QWidget* widget = widgets_.value(control);
    if (!widget) continue;
    if (previous) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
  name_controls();
}

void FormWindow::build_list(ListBox& list, ListBoxView* view) {
  auto parts = std::make_unique<ListParts>();
  parts->list = &list;
  parts->view = view;
  parts->rows = std::make_unique<ListRows>(*session_, list);
  parts->model = new RowListModel(parts->rows.get(), view);
  view->setModel(parts->model);
  ListRows* rows = parts->rows.get();
  view->set_row_finder([rows](std::u16string_view prefix, int from) {
    return rows->find_starting_with(prefix, from);
  });
  connect(view, &ListBoxView::double_clicked, this,
          [this, &list] { report([&list](InputSink& sink) { sink.list_dblclick(list); }); });
  connect(view, &ListBoxView::key_typed, this, [this, &list](std::int16_t ascii) {
    report([&list, ascii](InputSink& sink) { sink.list_keypress(list, ascii); });
  });
  connect(view, &ListBoxView::selection_moved, this, [this, &list](int row) {
    report([&list, row](InputSink& sink) { sink.list_selection_changed(list, row); });
  });
  connect(view, &ListBoxView::scrolled, this, [this, &list](int top) {
    report([&list, top](InputSink& sink) { sink.list_scrolled(list, top); });
  });
  lists_.push_back(std::move(parts));
}

// Names every control for assistive technology in the user's words. A list
// or text box is named by the caption of the label that sits right above it
// (or beside it, for a text box), so a screen reader announces "Customer
// name, list"; the labels above a list of two columns head its columns.
// Without such a caption a control has no name: its internal name ("List1")
// means nothing to the user. Labels are named by their own text.
void FormWindow::name_controls() {
  struct Caption {
    const Control* control;
    TwipsRect rect;
    QString text;
  };
  std::vector<Caption> labels;
  std::vector<std::pair<const Control*, TwipsRect>> fields;
  {
    auto lock = session_->read_lock();
    for (const auto& control : session_->form().controls()) {
      if (control->kind() == ControlKind::label) {
        labels.push_back({control.get(), control->client_rect(), to_qstring(control->caption())});
      } else if (control->kind() == ControlKind::listbox ||
                 control->kind() == ControlKind::textbox) {
        fields.emplace_back(control.get(), control->client_rect());
      }
    }
  }
  for (auto it = widgets_.cbegin(); it != widgets_.cend(); ++it) {
    QWidget* widget = it.value();
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      button->setAccessibleName(button->text());
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
      group->setAccessibleName(group->title());
    }
  }
  for (const auto& [control, rect] : fields) {
    QStringList names;
    // The nearest line of labels above: their bottom edge close to the
    // top edge, overlapping horizontally; left to right.
    std::vector<const Caption*> above;
    int nearest = 0;
    for (const Caption& label : labels) {
      const int gap = rect.top - (label.rect.top + label.rect.height);
      if (label.rect.top >= rect.top || gap < -label.rect.height / 2 || gap > label.rect.height ||
          !overlaps(label.rect.left, label.rect.width, rect.left, rect.width)) {
        continue;
      }
      if (above.empty() || gap < nearest - kSameLine) {
        above.assign(1, &label);
        nearest = gap;
      } else if (gap <= nearest + kSameLine) {
        above.push_back(&label);
      }
    }
    std::sort(above.begin(), above.end(),
              [](const Caption* a, const Caption* b) { return a->rect.left < b->rect.left; });
    for (const Caption* label : above) {
      if (!label->text.isEmpty()) names << label->text;
    }
    if (names.isEmpty() && control->kind() == ControlKind::textbox) {
      // A label on the same line, nearest first.
      const Caption* beside = nullptr;
      int best = 0;
      for (const Caption& label : labels) {
        if (!overlaps(label.rect.top, label.rect.height, rect.top, rect.height)) continue;
        const int distance = std::min(std::abs(label.rect.left - (rect.left + rect.width)),
                                      std::abs(rect.left - (label.rect.left + label.rect.width)));
        if (!beside || distance < best) {
          beside = &label;
          best = distance;
        }
      }
      if (beside && !beside->text.isEmpty()) names << beside->text;
    }
    QWidget* widget = widgets_.value(control);
    if (!widget) continue;
    widget->setAccessibleName(names.join(QStringLiteral(", ")));
    if (auto* view = qobject_cast<ListBoxView*>(widget)) {
      QList<QPointer<QWidget>> headings;
      if (view->cell_columns() == static_cast<int>(above.size())) {
        for (const Caption* label : above) headings << QPointer<QWidget>(widgets_.value(label->control));
      }
      view->set_column_headings(headings);
    }
  }
}

void FormWindow::open() {
  Control* focus = nullptr;
  {
    auto lock = session_->read_lock();
    focus = session_->form().focused();
  }
  show();
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) raise();
  activateWindow();
  // The models counted the rows when the window was built and nothing can
  // have changed them since (the form's thread is in this show). Counting
  // again would reset each model and lay out every row a second time.
  for (auto& parts : lists_) sync_list(*parts->list, ListSync::place);
  if (QWidget* widget = widgets_.value(focus)) {
    quiet_ = true;
    widget->setFocus(Qt::OtherFocusReason);
    quiet_ = false;
  }
}

void FormWindow::sync_list(const ListBox& list, ListSync what) {
  ListParts* parts = nullptr;
  for (auto& candidate : lists_) {
    if (candidate->list == &list) parts = candidate.get();
  }
  if (!parts) return;
  if (what == ListSync::all) parts->model->reload();
  int top = 0;
  int selected = -1;
  {
    auto lock = session_->read_lock();
    top = list.top_index();
    selected = list.list_index();
  }
  ListBoxView& view = *parts->view;
  {
    auto lock = session_->read_lock();
    view.set_placeholder(to_qstring(list.placeholder()));
  }
  // Selecting a row brings it into view; setting the top row keeps the
  // selection. Either way the runtime hears where the list really stands.
  if (what != ListSync::top) view.set_selected_row(selected);
  int reached = what == ListSync::selection ? view.top_row() : view.set_top_row(top);
  // Code that scrolls the list (the type-ahead) moves the keyboard there
  // too: the next arrow selects that row, not one near an old selection.
  if (what == ListSync::top) view.set_keyboard_row(top);
  if (what == ListSync::all) view.set_keyboard_row(-1);
  if (reached != top) {
    ListBox* model = parts->list;
    report([model, reached](InputSink& sink) { sink.list_scrolled(*model, reached); });
  }
}

void FormWindow::apply(Change what, const Control* control) {
  if (released_) return;
  QWidget* widget = control ? widgets_.value(control) : nullptr;
  switch (what) {
    case Change::caption: {
      QString caption;
      {
        auto lock = session_->read_lock();
        caption = to_qstring(control ? control->caption() : session_->form().caption());
      }
      if (!control) {
        setWindowTitle(caption);
        setAccessibleName(caption);
      } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(caption);
        name_controls();
      } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(caption);
        group->setAccessibleName(caption);
      } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        button->setText(caption);
        button->setAccessibleName(caption);
      }
      break;
    }
    case Change::text: {
      auto* edit = qobject_cast<TextBoxEdit*>(widget);
      if (!edit) break;
      QString text;
      {
        auto lock = session_->read_lock();
        text = to_qstring(static_cast<const TextBox*>(control)->text());
      }
      if (edit->text() != text) edit->setText(text);
      break;
    }
    case Change::rows:
      sync_list(static_cast<const ListBox&>(*control), ListSync::all);
      break;
    case Change::top_index:
      sync_list(static_cast<const ListBox&>(*control), ListSync::top);
      break;
    case Change::list_index:
      sync_list(static_cast<const ListBox&>(*control), ListSync::selection);
      break;
    case Change::focus: {
      Control* focus = nullptr;
      {
        auto lock = session_->read_lock();
        focus = session_->form().focused();
      }
      if (QWidget* target = widgets_.value(focus)) {
        quiet_ = true;
        target->setFocus(Qt::OtherFocusReason);
        quiet_ = false;
      }
      break;
    }
    case Change::visible:
    case Change::enabled: {
      if (!widget) break;
      bool visible = true;
      bool enabled = true;
      {
        auto lock = session_->read_lock();
        visible = control->visible();
        enabled = control->enabled();
      }
      widget->setVisible(visible);
      widget->setEnabled(enabled);
      break;
    }
    case Change::unloaded:
      break;  // the backend ends the show and releases the window
  }
}

void FormWindow::release() {
  if (released_) return;
  released_ = true;
  for (auto& parts : lists_) parts->model->detach();
  hide();
}

QWidget* FormWindow::widget_for(const Control* control) const { return widgets_.value(control); }

void FormWindow::report(std::function<void(InputSink&)> input) {
  if (released_) return;
  session_->deliver(std::move(input));
}

void FormWindow::closeEvent(QCloseEvent* event) {
  // The runtime decides: it unloads the form, and the window goes with it.
  event->ignore();
  report([](InputSink& sink) { sink.close_box(); });
}

void FormWindow::keyPressEvent(QKeyEvent* event) {
  // Keys no control took. A form's default and cancel buttons answer Enter
  // and Escape; without them neither key does anything (no Escape to close).
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const bool escape = event->key() == Qt::Key_Escape;
  if (enter || escape) {
    for (QPushButton* button : findChildren<QPushButton*>()) {
      if (!controls_.contains(button) || !button->isEnabled() || !button->isVisible()) continue;
      if ((enter && button->property("tsv_default").toBool()) ||
          (escape && button->property("tsv_cancel").toBool())) {
        button->click();
        break;
      }
    }
  }
  event->accept();
}

bool FormWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn && !quiet_ && !released_) {
    if (auto* widget = qobject_cast<QWidget*>(watched)) {
      if (Control* control = controls_.value(widget)) {
        report([control](InputSink& sink) { sink.focus_changed(*control); });
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tsv::forms::qt

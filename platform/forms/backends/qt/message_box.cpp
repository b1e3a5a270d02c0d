// The message box and its help.
#include "message_box.h"

#include <QPushButton>
#include <QKeyEvent>

#include "help_window.h"
#include "icon.h"
#include "window_hints.h"

namespace tsv::forms::qt {

namespace {

// Passes the length explicitly because a view need not end in a null; the QString holds its own
// copy of the text.
QString to_qstring(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Automation button style: buttons in the low bits, icon, default button,
// and a Help button flag.
constexpr std::int32_t kButtonsMask = 0x7;
constexpr std::int32_t kIconMask = 0x70;
// Two bits that, shifted down by 8, give the default button's zero-based place: 0x100 is the
// second button.
constexpr std::int32_t kDefaultMask = 0x300;
constexpr std::int32_t kHelpButton = 0x4000;

// The order of each list matters, since the default button is picked by its index here. Style
// 0x123 gives 3, so Yes, No, Cancel, and default index 1, which is No. Values 0, 6 and 7 give OK
// alone.
QList<QMessageBox::StandardButton> buttons_of(std::int32_t style) {
  switch (style & kButtonsMask) {
    case 1: return {QMessageBox::Ok, QMessageBox::Cancel};
    case 2: return {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
    case 3: return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    case 4: return {QMessageBox::Yes, QMessageBox::No};
    case 5: return {QMessageBox::Retry, QMessageBox::Cancel};
    default: return {QMessageBox::Ok};
  }
}

// The icon bits are compared as one number, not as separate flags: 0x30 is Warning, not Critical
// with Question.
QMessageBox::Icon icon_of(std::int32_t style) {
  switch (style & kIconMask) {
    case 0x10: return QMessageBox::Critical;
    case 0x20: return QMessageBox::Question;
    case 0x30: return QMessageBox::Warning;
    case 0x40: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// F1 anywhere in the box: the key goes to the focused button, which leaves it
// to its window, the box.
class F1Filter final : public QObject {
 public:
  // The parent owns the filter, so it lives as long as the box it watches.
  F1Filter(std::function<void()> on_f1, QObject* parent) : QObject(parent), on_f1_(std::move(on_f1)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // F1 with a modifier such as Shift passes through to the box.
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
      on_f1_();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> on_f1_;
};

}  // namespace

// The box has no parent, so the caller must delete it.
QMessageBox* make_message_box(const MessageBoxRequest& request, bool modal) {
  auto* box = new QMessageBox();
  box->setObjectName(QStringLiteral("MessageBox"));
  box->setWindowTitle(to_qstring(request.title));
  box->setWindowIcon(form_icon());
  box->setText(to_qstring(request.prompt));
  // Keeps a prompt that contains markup from being rendered as rich text.
  box->setTextFormat(Qt::PlainText);
  box->setIcon(icon_of(request.buttons));
  box->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
  box->setAccessibleName(to_qstring(request.title));
  box->setAccessibleDescription(to_qstring(request.prompt));

  const auto buttons = buttons_of(request.buttons);
  for (QMessageBox::StandardButton button : buttons) box->addButton(button);
  const int default_index = (request.buttons & kDefaultMask) >> 8;
  // An index past the last button, such as 3 with only OK and Cancel, leaves the choice to
  // QMessageBox.
  if (default_index < buttons.size()) box->setDefaultButton(buttons[default_index]);
  if (buttons.contains(QMessageBox::Cancel)) {
    box->setEscapeButton(QMessageBox::Cancel);
  } else if (buttons.size() == 1) {
    // Named explicitly so that Escape still works on a lone OK once a Help button stands beside
    // it.
    box->setEscapeButton(buttons.front());
  }
  if (!request.details.empty()) box->setDetailedText(to_qstring(request.details));
  apply_dialog_hints(*box, {});

  if (!request.help_file.empty()) {
    // Copied because the handlers run after this function has returned, when the request may be
    // gone.
    const std::u16string file = request.help_file;
    const std::int32_t context = request.help_context;
    auto show_help = [box, file, context] { open_help(file, context, box); };
    box->installEventFilter(new F1Filter(show_help, box));
    if (request.buttons & kHelpButton) {
      // Added after the default is chosen and kept out of the list, so it never shifts the default
      // index.
      QPushButton* help = box->addButton(QMessageBox::Help);
      // The Help button opens the topic and leaves the box open.
      help->disconnect();
      QObject::connect(help, &QPushButton::clicked, box, show_help);
    }
  }
  return box;
}

MessageBoxAnswer answer_of(QMessageBox& box) {
  // With no clicked button this yields NoButton, which falls through to the escape button below.
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok: return MessageBoxAnswer::ok;
    case QMessageBox::Cancel: return MessageBoxAnswer::cancel;
    case QMessageBox::Abort: return MessageBoxAnswer::abort;
    case QMessageBox::Retry: return MessageBoxAnswer::retry;
    case QMessageBox::Ignore: return MessageBoxAnswer::ignore;
    case QMessageBox::Yes: return MessageBoxAnswer::yes;
    case QMessageBox::No: return MessageBoxAnswer::no;
    default: break;
  }
  // Closed without a button (the close box): the escape button's answer.
  if (auto* escape = qobject_cast<QAbstractButton*>(box.escapeButton())) {
    if (box.standardButton(escape) == QMessageBox::Cancel) return MessageBoxAnswer::cancel;
  }
  return MessageBoxAnswer::ok;
}

}  // namespace tsv::forms::qt

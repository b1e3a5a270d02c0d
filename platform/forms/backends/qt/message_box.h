// The message box: prompt, title and the buttons of the automation button
// style, with the underlying error's description as details when there is
// one. F1 (or a Help button, when the style asks for one) opens the named
// help file at the given topic in a HelpWindow. GUI thread only.
#pragma once

#include <QMessageBox>
#include <functional>

#include "tessivar/forms/backend.h"

namespace tsv::forms::qt {

// Makes the box for `request`, not yet shown. `modal`: block the
// application's other windows (a box of the GUI thread's own caller).
QMessageBox* make_message_box(const MessageBoxRequest& request, bool modal);

// The answer a finished box gives: the automation number of its button.
MessageBoxAnswer answer_of(QMessageBox& box);

}  // namespace tsv::forms::qt

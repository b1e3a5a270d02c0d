// The message box in the terminal: a framed box in the middle of the screen
// with the title, the prompt, its buttons, the help topic on F1 (read from the
// kit's help file) and the underlying cause on D. Threading: the thread that
// owns the terminal session.
#pragma once

#include "tessivar/forms/backend.h"

namespace tsv::term {

class TerminalSession;

forms::MessageBoxAnswer run_message_box(TerminalSession& session,
                                        const forms::MessageBoxRequest& request);

}  // namespace tsv::term

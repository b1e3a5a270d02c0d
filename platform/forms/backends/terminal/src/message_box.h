// The message box in the terminal: a framed box in the middle of the screen
// with the title, the prompt, its buttons, the help topic on F1 (read from the
// kit's help file) and the underlying cause on D. Threading: the thread that
// owns the terminal session.
#pragma once

#include <cstdint>
#include <string>

#include "tessivar/forms/backend.h"

namespace tsv::term {

class TerminalSession;

forms::MessageBoxAnswer run_message_box(TerminalSession& session,
                                        const forms::MessageBoxRequest& request);

// Shows topic `context` of the kit's help file `help_file` over the screen
// until the user leaves it (Escape, Enter, q); says so when the file or the
// topic cannot be found.
void show_help(TerminalSession& session, const std::u16string& help_file, std::int32_t context);

}  // namespace tsv::term

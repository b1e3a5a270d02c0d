// The terminal while a window is shown: curses started on the user's
// terminal (the controlling terminal, whatever standard input and output are,
// so that a dialog works inside a pipeline), mouse reporting switched on, and
// the terminal put back the way it was when the session ends, whatever ends
// it: a pick, a close, an error unwinding the stack, SIGINT, SIGTERM, SIGHUP
// or SIGQUIT, a crash (SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL) or a write to
// a pipe whose reader has gone (SIGPIPE), the last two when no one else
// handles them.
//
// On a signal whose disposition was the default, the handler itself restores
// the terminal (only async-signal-safe calls: tcsetattr and write) and then
// lets the signal take its default course. When the host has a handler of its
// own, the signal is instead reported through wait() so the shown window can
// close normally; the session re-raises it once the terminal is restored.
//
// Ctrl-Z (SIGTSTP, when the host leaves it at its default) gives the terminal
// back to the shell while the process is stopped and takes it again on SIGCONT.
//
// Threading: one session per process, used on one thread at a time. Nested
// opens (a message box over a dialog) share it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "input_decoder.h"
#include "tessivar/forms/status.h"

namespace tsv::term {

// The terminal the user sits at, for reading keys and drawing: the
// controlling terminal (/dev/tty), whatever standard input and output are;
// without one, standard input and output when both are terminals. Nothing
// (in and out -1) when there is neither.
struct UserTerminal {
  int in = -1;
  int out = -1;
  bool owned = false;  // opened here: close() closes it
  static UserTerminal open();
  void close();
};

class TerminalSession {
 public:
  // Starts curses on the user's terminal (UserTerminal). Fails with a
  // message when there is none.
  static forms::Expected<std::shared_ptr<TerminalSession>> open();
  ~TerminalSession();
  // True while a session is open in this process.
  static bool active();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  int cols() const { return cols_; }
  int rows() const { return rows_; }

  enum class Wake {
    input,    // events() holds keys or mouse reports
    resized,  // the terminal changed size; cols() and rows() are new
    signal,   // a termination signal came; close the window
    hangup,   // the terminal is gone; close the window
    other,    // the extra descriptor became readable
    timeout,
  };
  // Waits for input, a resize, a signal or `extra_fd` (-1 for none) for at most
  // `timeout` (negative: without limit). Decoded input is in events().
  Wake wait(int extra_fd, std::chrono::milliseconds timeout);
  std::vector<InputEvent> take_events();

  // Keys while a long fill shows its status line, before any window is up:
  // the terminal stops echoing and waits for no line end, so that Escape can
  // be seen at once; the termination signals restore it as they do for a
  // window. What else is typed meanwhile is kept for the next window.
  // Returns false when there is no terminal or a window is up.
  static bool begin_fill_keys();
  // True when Escape has been pressed since the last call.
  static bool fill_escape_pressed();
  static void end_fill_keys();

  // The signal that ended the window, 0 for none.
  int pending_signal() const;

  // Pushes what was drawn to the terminal.
  void flush();
  // Forgets what the terminal shows, so the next flush redraws it whole.
  void invalidate();

 private:
  TerminalSession() = default;
  forms::Status start();
  void stop();
  void update_size();
  void resume();

  int in_fd_ = -1;
  int out_fd_ = -1;
  bool own_tty_ = false;
  bool hung_up_ = false;
  int cols_ = 80;
  int rows_ = 24;
  InputDecoder decoder_;
  std::vector<InputEvent> events_;
  std::chrono::steady_clock::time_point escape_since_;
  std::string saved_locale_;
};

}  // namespace tsv::term

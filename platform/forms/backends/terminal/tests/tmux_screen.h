// A real terminal for tests: a tmux server on a private socket runs one
// command in a pane of a given size; the test sends keys, raw bytes (mouse
// reports) and resizes, and reads back what the pane shows. The server is
// killed when the object goes away.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tsv::term::testing {

class TmuxScreen {
 public:
  TmuxScreen();
  ~TmuxScreen();
  TmuxScreen(const TmuxScreen&) = delete;
  TmuxScreen& operator=(const TmuxScreen&) = delete;

  // Starts `command` (run by sh) in a detached session of cols x rows.
  bool start(const std::string& command, int cols, int rows);

  // The pane's text, one line per row, trailing blanks removed.
  std::vector<std::string> lines();
  std::string text();
  // The pane with its attributes as SGR escape sequences (capture-pane -e).
  std::string styled_text();

  // Waits (polling) until `ready` holds for the screen; false when it still
  // does not after a generous limit, with the last screen left in last().
  bool wait_until(const std::function<bool(const std::string&)>& ready,
                  std::chrono::milliseconds limit = std::chrono::seconds(15));
  bool wait_for(const std::string& needle,
                std::chrono::milliseconds limit = std::chrono::seconds(15));
  const std::string& last() const { return last_; }

  // Keys by tmux name ("Down", "Enter", "Escape", "Tab", "BTab", "F1", "a").
  void keys(const std::vector<std::string>& names);
  // Bytes exactly as given, as a terminal would send them.
  void bytes(const std::string& raw);
  // A left click (press and release) at a cell, in SGR mouse reports.
  static std::string click(int x, int y);
  void resize(int cols, int rows);
  // A tmux format for the pane ("#{alternate_on}").
  std::string format(const std::string& fmt);
  int pane_pid();

  // Runs tmux with these arguments on the private socket; returns its output.
  std::string tmux(const std::vector<std::string>& args, int* status = nullptr);

 private:
  std::string socket_;
  std::string last_;
  bool started_ = false;
};

// Single-quotes a word for sh.
std::string shell_quote(const std::string& s);

}  // namespace tsv::term::testing

// tmux as the terminal emulator of the screen tests.
#include "tmux_screen.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

// Drives a tmux server as a child process, one tmux client run per operation. The methods build
// argument lists that go through tmux(), which adds the object's own socket name, and run(), which
// spawns the program and returns its output. start() must come first, since the other commands
// address the session "t" it creates. The waiting methods poll text(), which also records the
// screen in last_.
extern char** environ;

namespace tsv::term::testing {

namespace {

std::string tmux_path() {
#ifdef TSV_TMUX_PATH
  return TSV_TMUX_PATH;
#else
  return "/usr/bin/tmux";
#endif
}

// Runs argv without a shell and collects its standard output.
std::string run(const std::vector<std::string>& argv, int* status) {
  int out[2];
  if (::pipe(out) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  // The child keeps only the copy on its standard output; a spare write end would keep the pipe
  // from reaching end of file.
  posix_spawn_file_actions_addclose(&fa, out[1]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  std::string text;
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  // Reaped only after the output is drained, because a child blocked on a full pipe would never
  // exit. The status is the raw waitpid value, so exit code 1 arrives as 256; -1 means the spawn
  // failed.
  int st = -1;
  if (rc == 0) ::waitpid(pid, &st, 0);
  if (status) *status = st;
  return text;
}

}  // namespace

std::string shell_quote(const std::string& s) {
  // A single quote cannot be escaped inside single quotes, so each one closes the word, adds \'
  // and reopens it: a'b becomes 'a'\''b'.
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

TmuxScreen::TmuxScreen() {
  static std::atomic<int> counter{0};
  // The process id separates concurrent test processes, the counter the objects within one.
  socket_ = "tsvterm-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

TmuxScreen::~TmuxScreen() {
  if (started_) tmux({"kill-server"});
}

std::string TmuxScreen::tmux(const std::vector<std::string>& args, int* status) {
  // Reading /dev/null as the configuration keeps the user's own tmux settings out of the tests.
  std::vector<std::string> argv = {tmux_path(), "-L", socket_, "-f", "/dev/null"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, status);
}

bool TmuxScreen::start(const std::string& command, int cols, int rows) {
  // The server takes its locale from here; the pane's programs see UTF-8.
  ::setenv("LANG", "C.UTF-8", 1);
  ::unsetenv("LC_ALL");
  int st = 0;
  tmux({"-u", "new-session", "-d", "-s", "t", "-x", std::to_string(cols), "-y", std::to_string(rows),
        "sh", "-c", command},
       &st);
  // Set even when the command failed, so that the destructor still kills a server that may have
  // come up.
  started_ = true;
  if (st != 0) return false;
  tmux({"set-option", "-t", "t", "status", "off"});
  tmux({"set-option", "-t", "t", "window-size", "manual"});
  return true;
}

std::vector<std::string> TmuxScreen::lines() {
  std::string t = tmux({"capture-pane", "-p", "-t", "t"});
  std::vector<std::string> out;
  std::istringstream in(t);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out.push_back(line);
  }
  return out;
}

std::string TmuxScreen::text() {
  std::string all;
  for (const std::string& l : lines()) all += l + "\n";
  last_ = all;
  return all;
}

std::string TmuxScreen::styled_text() {
  last_ = tmux({"capture-pane", "-e", "-p", "-t", "t"});
  return last_;
}

bool TmuxScreen::wait_until(const std::function<bool(const std::string&)>& ready,
                            std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (ready(text())) return true;
    // Checked after the screen, so even a zero limit looks once.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool TmuxScreen::wait_for(const std::string& needle, std::chrono::milliseconds limit) {
  return wait_until([&](const std::string& s) { return s.find(needle) != std::string::npos; },
                    limit);
}

void TmuxScreen::keys(const std::vector<std::string>& names) {
  std::vector<std::string> args = {"send-keys", "-t", "t"};
  args.insert(args.end(), names.begin(), names.end());
  tmux(args);
}

void TmuxScreen::bytes(const std::string& raw) {
  std::vector<std::string> args = {"send-keys", "-t", "t", "-H"};
  char hex[4];
  // Unsigned, so that 0xe6 prints as e6; a sign-extended char would print ffffffe6 and be cut to
  // fit hex.
  for (unsigned char c : raw) {
    std::snprintf(hex, sizeof hex, "%02x", c);
    args.push_back(hex);
  }
  tmux(args);
}

std::string TmuxScreen::click(int x, int y) {
  // SGR reports count cells from 1: click(0, 0) sends 1;1, with a final M for the press and m for
  // the release.
  std::string at = std::to_string(x + 1) + ";" + std::to_string(y + 1);
  return "\x1b[<0;" + at + "M\x1b[<0;" + at + "m";
}

void TmuxScreen::resize(int cols, int rows) {
  tmux({"resize-window", "-t", "t", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

std::string TmuxScreen::format(const std::string& fmt) {
  std::string s = tmux({"display-message", "-p", "-t", "t", fmt});
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

int TmuxScreen::pane_pid() { return std::atoi(format("#{pane_pid}").c_str()); }

}  // namespace tsv::term::testing

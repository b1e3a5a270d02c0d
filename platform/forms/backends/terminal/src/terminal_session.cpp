// The terminal session: curses, mouse reporting and the restore paths.
#include "terminal_session.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <mutex>


namespace tsv::term {

namespace {

// How long a lone Escape waits for the rest of a sequence. Terminals send a
// sequence in one write, so a short pause is enough.
constexpr auto kEscapeWait = std::chrono::milliseconds(50);

constexpr const char kMouseOn[] = "\x1b[?1000h\x1b[?1006h";
constexpr const char kMouseOff[] = "\x1b[?1006l\x1b[?1000l";

// Every signal whose default action ends the process without a fault: the
// terminal is put back before it does (a timer's SIGALRM from `timeout -s
// ALRM`, a CPU limit's SIGXCPU and a stray SIGUSR1 end it as surely as
// Ctrl-C).
constexpr int kSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                            SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
// A crash leaves the terminal usable too, when nobody else (a debugger's or a
// sanitizer's handler) has claimed the signal; so does a write to a pipe
// whose reader has gone (a dialog inside a pipeline), which ends the process
// when its disposition is the default.
constexpr int kCrashSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGPIPE};
constexpr int kCrashCount = sizeof(kCrashSignals) / sizeof(kCrashSignals[0]);

// State the signal handlers read: set up before they are installed and only
// changed after they are removed.
int g_tty_fd = -1;
struct termios g_saved_termios;
bool g_have_termios = false;
char g_reset[512];
size_t g_reset_len = 0;
int g_pipe[2] = {-1, -1};
struct sigaction g_prev[kSignalCount];
struct sigaction g_prev_crash[kCrashCount];
bool g_own_crash[kCrashCount];
struct sigaction g_prev_winch;
struct sigaction g_prev_tstp;
struct sigaction g_prev_cont;
bool g_own_tstp = false;
struct termios g_prog_termios;
bool g_have_prog_termios = false;
volatile sig_atomic_t g_pending_signal = 0;

std::mutex g_mutex;
std::weak_ptr<TerminalSession> g_session;

// Keys during a fill (begin_fill_keys): the terminal's modes before, the
// decoder, and the keys that were not Escape, for the next window.
bool g_fill_keys = false;
int g_fill_fd = -1;
UserTerminal g_fill_terminal;
InputDecoder g_fill_decoder;
std::chrono::steady_clock::time_point g_fill_pending_since;
std::vector<InputEvent> g_early_events;
SCREEN* g_screen = nullptr;
FILE* g_in_file = nullptr;
FILE* g_out_file = nullptr;

bool is_default(const struct sigaction& sa) {
  return !(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == SIG_DFL;
}

void restore_terminal_from_signal() {
  if (g_tty_fd < 0) return;
  size_t off = 0;
  while (off < g_reset_len) {
    ssize_t n = ::write(g_tty_fd, g_reset + off, g_reset_len - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  if (g_have_termios) ::tcsetattr(g_tty_fd, TCSANOW, &g_saved_termios);
}

void on_terminate(int sig) {
  int saved_errno = errno;
  int idx = 0;
  while (idx < kSignalCount && kSignals[idx] != sig) ++idx;
  if (idx < kSignalCount && is_default(g_prev[idx])) {
    // The process is about to end: put the terminal back now, then let the
    // signal do what it would have done without us.
    restore_terminal_from_signal();
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);  // delivered when this handler returns
  } else {
    g_pending_signal = sig;
    char c = 'S';
    if (::write(g_pipe[1], &c, 1) < 0) {}
  }
  errno = saved_errno;
}

// Installed with SA_RESETHAND, so the signal's default action is back when
// this runs: the re-raised signal (or the fault, repeated) ends the process.
void on_crash(int sig) {
  restore_terminal_from_signal();
  ::raise(sig);
}

// Ctrl-Z: the terminal is the shell's while the process is stopped.
void on_tstp(int) {
  int saved_errno = errno;
  restore_terminal_from_signal();
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGTSTP, &dfl, nullptr);
  ::raise(SIGTSTP);  // stops the process when this handler returns
  errno = saved_errno;
}

void on_cont(int) {
  int saved_errno = errno;
  char c = 'C';
  if (::write(g_pipe[1], &c, 1) < 0) {}
  errno = saved_errno;
}

void on_winch(int) {
  int saved_errno = errno;
  char c = 'W';
  if (::write(g_pipe[1], &c, 1) < 0) {}
  errno = saved_errno;
}

void append_reset(const char* s) {
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return;
  size_t n = std::strlen(s);
  if (g_reset_len + n >= sizeof g_reset) return;
  std::memcpy(g_reset + g_reset_len, s, n);
  g_reset_len += n;
}

const char* cap(const char* name) {
  char* s = ::tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return nullptr;
  return s;
}

bool codeset_is_utf8() {
  const char* cs = ::nl_langinfo(CODESET);
  return cs != nullptr && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

void write_all(int fd, const char* s, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

UserTerminal UserTerminal::open() {
  UserTerminal t;
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    t.in = t.out = fd;
    t.owned = true;
  } else if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) {
    t.in = STDIN_FILENO;
    t.out = STDOUT_FILENO;
  }
  return t;
}

void UserTerminal::close() {
  if (owned && in >= 0) ::close(in);
  in = out = -1;
  owned = false;
}

forms::Expected<std::shared_ptr<TerminalSession>> TerminalSession::open() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (auto existing = g_session.lock()) return existing;
  std::shared_ptr<TerminalSession> s(new TerminalSession());
  forms::Status st = s->start();
  if (!st) return std::move(st).error();
  g_session = s;
  return s;
}

TerminalSession::~TerminalSession() { stop(); }

bool TerminalSession::active() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return !g_session.expired();
}

forms::Status TerminalSession::start() {
  const UserTerminal terminal = UserTerminal::open();
  if (terminal.in < 0)
    return tsv::failure(
        "cannot show a window in the terminal: the process has no controlling terminal (/dev/tty) "
        "and standard input and output are not a terminal");
  in_fd_ = terminal.in;
  out_fd_ = terminal.out;
  own_tty_ = terminal.owned;

  // Wide characters need a UTF-8 character type; keep the host's when it is.
  const char* cur = std::setlocale(LC_CTYPE, nullptr);
  saved_locale_ = cur ? cur : "C";
  if (!codeset_is_utf8()) {
    std::setlocale(LC_CTYPE, "");
    if (!codeset_is_utf8()) std::setlocale(LC_CTYPE, "C.UTF-8");
  }

  g_have_termios = ::tcgetattr(in_fd_, &g_saved_termios) == 0;
  g_tty_fd = in_fd_;

  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return tsv::failure(std::string("cannot set up the terminal: ") + std::strerror(errno));
  }

  // The host's handlers, taken before curses installs any of its own.
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], nullptr, &g_prev[i]);
  ::sigaction(SIGWINCH, nullptr, &g_prev_winch);
  ::sigaction(SIGTSTP, nullptr, &g_prev_tstp);
  for (int i = 0; i < kCrashCount; ++i) ::sigaction(kCrashSignals[i], nullptr, &g_prev_crash[i]);
  ::sigaction(SIGCONT, nullptr, &g_prev_cont);

  g_out_file = ::fdopen(::dup(out_fd_), "w");
  g_in_file = ::fdopen(::dup(in_fd_), "r");
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') term = "xterm";
  if (g_out_file && g_in_file) g_screen = ::newterm(term, g_out_file, g_in_file);
  if (g_screen == nullptr) {
    std::string msg = std::string("cannot show a window in the terminal: terminal type \"") +
                      term + "\" is not known to curses";
    stop();
    return tsv::failure(msg);
  }
  ::set_term(g_screen);
  if (cap("cup") == nullptr) {
    // A terminal that cannot place the cursor cannot show a window.
    std::string msg = std::string("cannot show a window in the terminal: terminal type \"") +
                      term + "\" cannot position the cursor";
    stop();
    return tsv::failure(msg);
  }
  ::cbreak();
  ::noecho();
  ::nonl();
  ::typeahead(-1);  // we read the input ourselves; curses must not peek at it
  ::curs_set(0);
  if (::has_colors()) {
    ::start_color();
    ::use_default_colors();
  }

  // What puts the terminal back, precomputed for the signal handler.
  g_reset_len = 0;
  append_reset(kMouseOff);
  append_reset(cap("sgr0"));
  append_reset(cap("cnorm"));
  append_reset(cap("rmkx"));
  append_reset(cap("rmcup"));

  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_terminate;
  for (int i = 0; i < kSignalCount; ++i) {
    if (!(g_prev[i].sa_flags & SA_SIGINFO) && g_prev[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kSignals[i], &sa, nullptr);
  }
  sa.sa_handler = on_winch;
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &sa, nullptr);
  for (int i = 0; i < kCrashCount; ++i) {
    g_own_crash[i] = is_default(g_prev_crash[i]);
    if (!g_own_crash[i]) continue;
    struct sigaction crash;
    std::memset(&crash, 0, sizeof crash);
    sigemptyset(&crash.sa_mask);
    crash.sa_handler = on_crash;
    crash.sa_flags = SA_RESETHAND;
    ::sigaction(kCrashSignals[i], &crash, nullptr);
  }
  g_have_prog_termios = ::tcgetattr(in_fd_, &g_prog_termios) == 0;
  g_own_tstp = is_default(g_prev_tstp);
  if (g_own_tstp) {
    sa.sa_handler = on_cont;
    ::sigaction(SIGCONT, &sa, nullptr);
    sa.sa_handler = on_tstp;
    ::sigaction(SIGTSTP, &sa, nullptr);
  }

  ::fflush(g_out_file);
  write_all(out_fd_, kMouseOn, sizeof kMouseOn - 1);
  update_size();
  // Keys typed while the list was filling belong to this window.
  events_.swap(g_early_events);
  g_early_events.clear();
  ::clear();
  return tsv::Status();
}

void TerminalSession::stop() {
  if (g_screen != nullptr) {
    ::erase();
    ::refresh();
    ::fflush(g_out_file);
    write_all(out_fd_, kMouseOff, sizeof kMouseOff - 1);
    ::curs_set(1);
    ::endwin();
    ::fflush(g_out_file);
    ::delscreen(g_screen);
    g_screen = nullptr;
  }
  if (g_have_termios && in_fd_ >= 0) ::tcsetattr(in_fd_, TCSANOW, &g_saved_termios);

  // Handlers back as the host had them (curses may have added its own).
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &g_prev[i], nullptr);
  ::sigaction(SIGWINCH, &g_prev_winch, nullptr);
  for (int i = 0; i < kCrashCount; ++i) {
    if (g_own_crash[i]) ::sigaction(kCrashSignals[i], &g_prev_crash[i], nullptr);
    g_own_crash[i] = false;
  }
  if (g_own_tstp) {
    ::sigaction(SIGTSTP, &g_prev_tstp, nullptr);
    ::sigaction(SIGCONT, &g_prev_cont, nullptr);
    g_own_tstp = false;
  }
  g_tty_fd = -1;
  g_have_termios = false;

  if (g_out_file) { ::fclose(g_out_file); g_out_file = nullptr; }
  if (g_in_file) { ::fclose(g_in_file); g_in_file = nullptr; }
  for (int& fd : g_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (own_tty_ && in_fd_ >= 0) ::close(in_fd_);
  in_fd_ = out_fd_ = -1;
  if (!saved_locale_.empty()) std::setlocale(LC_CTYPE, saved_locale_.c_str());

  // A signal that the host handles was held back while the window was up;
  // hand it over now that the terminal is the host's again.
  int sig = g_pending_signal;
  g_pending_signal = 0;
  if (sig != 0) ::raise(sig);
}

// Back from a stop: the terminal modes, screen and mouse reporting again, and
// Ctrl-Z handled once more.
void TerminalSession::resume() {
  if (g_have_prog_termios) ::tcsetattr(in_fd_, TCSANOW, &g_prog_termios);
  if (const char* s = cap("smcup")) write_all(out_fd_, s, std::strlen(s));
  write_all(out_fd_, kMouseOn, sizeof kMouseOn - 1);
  ::curs_set(1);
  ::curs_set(0);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_tstp;
  ::sigaction(SIGTSTP, &sa, nullptr);
  invalidate();
}

void TerminalSession::update_size() {
  struct winsize ws;
  if (::ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    cols_ = ws.ws_col;
    rows_ = ws.ws_row;
  } else {
    cols_ = COLS;
    rows_ = LINES;
  }
  if (cols_ != COLS || rows_ != LINES) ::resizeterm(rows_, cols_);
}

TerminalSession::Wake TerminalSession::wait(int extra_fd, std::chrono::milliseconds timeout) {
  using clock = std::chrono::steady_clock;
  const auto deadline = timeout.count() < 0 ? clock::time_point::max() : clock::now() + timeout;
  while (true) {
    if (g_pending_signal != 0) return Wake::signal;
    if (!events_.empty()) return Wake::input;
    if (hung_up_) return Wake::hangup;

    int wait_ms = -1;
    auto now = clock::now();
    if (deadline != clock::time_point::max()) {
      if (now >= deadline) return Wake::timeout;
      wait_ms = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
    }
    if (decoder_.pending()) {
      auto left = escape_since_ + kEscapeWait - now;
      int esc_ms = std::max(0, static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1);
      if (wait_ms < 0 || esc_ms < wait_ms) wait_ms = esc_ms;
    }

    struct pollfd fds[3] = {{in_fd_, POLLIN, 0}, {g_pipe[0], POLLIN, 0}, {extra_fd, POLLIN, 0}};
    int n = ::poll(fds, extra_fd >= 0 ? 3 : 2, wait_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wake::timeout;
    }
    bool resized = false;
    if (fds[1].revents & POLLIN) {
      char buf[64];
      ssize_t r;
      while ((r = ::read(g_pipe[0], buf, sizeof buf)) > 0) {
        for (ssize_t i = 0; i < r; ++i) {
          if (buf[i] == 'W') resized = true;
          if (buf[i] == 'C' && g_own_tstp) {
            resume();
            resized = true;
          }
        }
      }
    }
    if (g_pending_signal != 0) return Wake::signal;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      ssize_t r = ::read(in_fd_, buf, sizeof buf);
      if (r > 0) {
        for (InputEvent& ev : decoder_.feed(std::string_view(buf, static_cast<size_t>(r))))
          events_.push_back(ev);
        if (decoder_.pending()) escape_since_ = clock::now();
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        hung_up_ = true;  // the terminal went away
        return Wake::hangup;
      }
    } else if (decoder_.pending() && clock::now() >= escape_since_ + kEscapeWait) {
      for (InputEvent& ev : decoder_.flush()) events_.push_back(ev);
    }
    if (resized) {
      update_size();
      return Wake::resized;
    }
    if (!events_.empty()) return Wake::input;
    if (extra_fd >= 0 && (fds[2].revents & POLLIN)) return Wake::other;
  }
}

std::vector<InputEvent> TerminalSession::take_events() {
  std::vector<InputEvent> out;
  out.swap(events_);
  return out;
}

int TerminalSession::pending_signal() const { return g_pending_signal; }

bool TerminalSession::begin_fill_keys() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_fill_keys) return true;
  if (!g_session.expired()) return false;
  UserTerminal terminal = UserTerminal::open();
  if (terminal.in < 0) return false;
  if (::tcgetattr(terminal.in, &g_saved_termios) != 0) {
    terminal.close();
    return false;
  }
  g_fill_terminal = terminal;
  g_have_termios = true;
  g_tty_fd = terminal.in;
  g_fill_fd = terminal.in;
  g_reset_len = 0;
  append_reset("\r\x1b[2K");
  struct termios quiet = g_saved_termios;
  quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  ::tcsetattr(g_fill_fd, TCSANOW, &quiet);
  // Only signals left at their default are taken: their handler restores the
  // terminal and lets the signal end the process.
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_terminate;
  for (int i = 0; i < kSignalCount; ++i) {
    ::sigaction(kSignals[i], nullptr, &g_prev[i]);
    if (is_default(g_prev[i])) ::sigaction(kSignals[i], &sa, nullptr);
  }
  g_fill_decoder = InputDecoder();
  g_fill_keys = true;
  return true;
}

bool TerminalSession::fill_escape_pressed() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_fill_keys) return false;
  std::vector<InputEvent> evs;
  char buf[256];
  ssize_t r;
  while ((r = ::read(g_fill_fd, buf, sizeof buf)) > 0) {
    for (InputEvent& ev : g_fill_decoder.feed(std::string_view(buf, static_cast<size_t>(r))))
      evs.push_back(ev);
    if (g_fill_decoder.pending()) g_fill_pending_since = std::chrono::steady_clock::now();
  }
  if (g_fill_decoder.pending() &&
      std::chrono::steady_clock::now() >= g_fill_pending_since + kEscapeWait)
    for (InputEvent& ev : g_fill_decoder.flush()) evs.push_back(ev);
  bool escape = false;
  for (InputEvent& ev : evs) {
    if (ev.key == Key::Escape) escape = true;
    else g_early_events.push_back(ev);
  }
  return escape;
}

void TerminalSession::end_fill_keys() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_fill_keys) return;
  for (InputEvent& ev : g_fill_decoder.flush())
    if (ev.key != Key::Escape) g_early_events.push_back(ev);
  ::tcsetattr(g_fill_fd, TCSANOW, &g_saved_termios);
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &g_prev[i], nullptr);
  g_tty_fd = -1;
  g_have_termios = false;
  g_fill_fd = -1;
  g_fill_terminal.close();
  g_fill_keys = false;
}

void TerminalSession::flush() {
  ::refresh();
  ::fflush(g_out_file);
}

void TerminalSession::invalidate() { ::clearok(curscr, TRUE); }

}  // namespace tsv::term

// The terminal backend of the forms runtime: forms, message boxes and the
// fill progress in a text terminal, on ncursesw.
//
// Threading: every call comes on the form's thread; the terminal is one per
// process, so one form is up at a time (a message box may come over it).
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "form_window.h"
#include "message_box.h"
#include "tessivar/forms/backend.h"
#include "terminal_session.h"

namespace tsv::term {
namespace {

// The fill progress is one status line on the user's terminal (where the
// window will be, never standard output), rewritten in place; no window is up
// while a list fills. Escape on it asks the filler to stop.
class ProgressLine {
 public:
  void show(forms::Form& form, std::int32_t rows) {
    if (TerminalSession::active()) return;  // a window owns the screen
    if (terminal_.out < 0) terminal_ = UserTerminal::open();
    const int fd = terminal_.out;
    if (fd < 0) return;
    if (!keys_) keys_ = TerminalSession::begin_fill_keys();
    if (keys_ && !stopping_ && TerminalSession::fill_escape_pressed()) {
      stopping_ = true;
      form.input().request_fill_cancel();
    }
    std::string line = "\r\x1b[2KReading records: " + std::to_string(rows) + " so far";
    if (stopping_) line += " (stopping)";
    else if (keys_) line += " (Esc: stop)";
    if (::write(fd, line.data(), line.size()) > 0) fd_ = fd;
  }
  void clear() {
    if (keys_) TerminalSession::end_fill_keys();
    keys_ = false;
    stopping_ = false;
    if (fd_ >= 0) {
      const char erase[] = "\r\x1b[2K";
      if (::write(fd_, erase, sizeof erase - 1) < 0) {}
    }
    fd_ = -1;
    terminal_.close();
  }

 private:
  UserTerminal terminal_;
  int fd_ = -1;
  bool keys_ = false;
  bool stopping_ = false;
};

std::recursive_mutex& terminal_turn() {
  static std::recursive_mutex m;
  return m;
}

class TerminalBackend final : public tsv_forms_backend {
 public:
  std::uint32_t interface_version() const noexcept override {
    return TSV_FORMS_BACKEND_INTERFACE_VERSION;
  }
  const char* name() const noexcept override { return "terminal"; }

  forms::Status run_modal(forms::Form& form) override {
    if (form.kind() != forms::FormKind::dialog && form.kind() != forms::FormKind::property_sheet)
      return tsv::failure("the terminal user interface cannot show a form of this kind");
    // One terminal: a window from another thread waits for this one to
    // close; a message box over it on the same thread comes straight in.
    std::lock_guard<std::recursive_mutex> turn(terminal_turn());
    progress_.clear();
    auto session = TerminalSession::open();
    if (!session) return session.error();
    FormWindow window(form, **session);
    struct Slot {
      forms::Form& f;
      ~Slot() { f.backend_data = nullptr; }
    } slot{form};
    form.backend_data = &window;
    window.run();
    return tsv::Status();
  }

  void form_changed(forms::Form& form, forms::Change what, forms::Control* control) override {
    if (auto* w = static_cast<FormWindow*>(form.backend_data)) w->changed(what, control);
  }

  void fill_progress(forms::Form& form, std::int32_t rows_so_far) override {
    filling_ = &form;
    progress_.show(form, rows_so_far);
  }
  void fill_finished(forms::Form&) override {
    filling_ = nullptr;
    progress_.clear();
  }

  forms::MessageBoxAnswer message_box(const forms::MessageBoxRequest& request) override {
    std::lock_guard<std::recursive_mutex> turn(terminal_turn());
    progress_.clear();
    auto session = TerminalSession::open();
    if (!session) return forms::MessageBoxAnswer::not_shown;
    return run_message_box(**session, request);
  }

  void form_destroyed(forms::Form& form) noexcept override {
    form.backend_data = nullptr;
    if (filling_ == &form) {
      filling_ = nullptr;
      progress_.clear();
    }
  }

 private:
  ProgressLine progress_;
  forms::Form* filling_ = nullptr;
};

}  // namespace
}  // namespace tsv::term

extern "C" __attribute__((visibility("default"))) tsv_forms_backend* tessivar_forms_backend_v1() {
  static tsv::term::TerminalBackend backend;
  return &backend;
}

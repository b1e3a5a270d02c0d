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

// The fill progress is one status line on the terminal's standard error
// (or output), rewritten in place; no window is up while a list fills.
class ProgressLine {
 public:
  void show(std::int32_t rows) {
    if (TerminalSession::active()) return;  // a window owns the screen
    int fd = ::isatty(STDERR_FILENO) ? STDERR_FILENO : (::isatty(STDOUT_FILENO) ? STDOUT_FILENO : -1);
    if (fd < 0) return;
    std::string line = "\r\x1b[2KReading records: " + std::to_string(rows) + " so far";
    if (::write(fd, line.data(), line.size()) > 0) fd_ = fd;
  }
  void clear() {
    if (fd_ < 0) return;
    const char erase[] = "\r\x1b[2K";
    if (::write(fd_, erase, sizeof erase - 1) < 0) {}
    fd_ = -1;
  }

 private:
  int fd_ = -1;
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
      return forms::Status::error("the terminal user interface cannot show a form of this kind");
    // One terminal: a window from another thread waits for this one to
    // close; a message box over it on the same thread comes straight in.
    std::lock_guard<std::recursive_mutex> turn(terminal_turn());
    progress_.clear();
    auto session = TerminalSession::open();
    if (!session) return session.status();
    FormWindow window(form, **session);
    struct Slot {
      forms::Form& f;
      ~Slot() { f.backend_data = nullptr; }
    } slot{form};
    form.backend_data = &window;
    window.run();
    return forms::Status::ok();
  }

  void form_changed(forms::Form& form, forms::Change what, forms::Control* control) override {
    if (auto* w = static_cast<FormWindow*>(form.backend_data)) w->changed(what, control);
  }

  void fill_progress(forms::Form&, std::int32_t rows_so_far) override { progress_.show(rows_so_far); }
  void fill_finished(forms::Form&) override { progress_.clear(); }

  forms::MessageBoxAnswer message_box(const forms::MessageBoxRequest& request) override {
    std::lock_guard<std::recursive_mutex> turn(terminal_turn());
    progress_.clear();
    auto session = TerminalSession::open();
    if (!session) return forms::MessageBoxAnswer::not_shown;
    return run_message_box(**session, request);
  }

  void form_destroyed(forms::Form& form) noexcept override { form.backend_data = nullptr; }

 private:
  ProgressLine progress_;
};

}  // namespace
}  // namespace tsv::term

extern "C" __attribute__((visibility("default"))) tsv_forms_backend* tessivar_forms_backend_v1() {
  static tsv::term::TerminalBackend backend;
  return &backend;
}

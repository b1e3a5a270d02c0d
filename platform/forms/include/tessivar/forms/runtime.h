// The forms runtime's process-wide services: the choice of backend and the
// message box. Forms themselves are in form.h.
//
// The backend is chosen at each use (not cached), from the environment:
//   TESSIVAR_UI=scripted|qt|terminal   that one;
//   otherwise DISPLAY or WAYLAND_DISPLAY set   qt;
//   otherwise a terminal (has_terminal)   terminal, which draws on the
//     controlling terminal whatever standard input and output are, so a
//     dialog works inside a pipeline;
//   otherwise none: a modal show fails with an error that says so.
// Each backend plugin is loaded once, on first use, from the runtime library's
// own directory, and stays loaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tessivar/forms/backend.h"
#include "tessivar/forms/status.h"

namespace tsv::forms {

// Inputs of the backend choice, so the rule can be checked on its own.
struct BackendEnvironment {
  std::string ui;            // TESSIVAR_UI, empty when unset
  bool display = false;      // DISPLAY or WAYLAND_DISPLAY set and not empty
  bool terminal = false;     // has_terminal()
  static BackendEnvironment current();
};

// True when the process has a controlling terminal (/dev/tty opens), or
// when, without one, standard input and output are both terminals.
bool has_terminal();

// The backend name the rule gives ("scripted", "qt", "terminal"), or an error
// that says why none can be used.
Expected<std::string> choose_backend(const BackendEnvironment& environment);

// The plugin file for a backend name, in the runtime library's directory.
std::string backend_plugin_path(const std::string& name);

// Loads the backend plugin at `path` (an absolute path; dlopen consults no
// search path for it) and checks it: the entry point exists, gives a backend,
// of this interface version, that calls itself `name`. Every failure names the
// file. current_backend() uses it with backend_plugin_path(name).
Expected<tsv_forms_backend*> load_backend_from(const std::string& path, const std::string& name);

// Loads the plugin at `path` (an absolute path; dlopen consults no search
// path for it), once its file passed the object model's check_library_file,
// and returns its exported symbol `entry`. Every failure names `what` ("the
// user interface backend") and the file. The plugin stays loaded for the
// life of the process.
Expected<void*> load_plugin_entry(const std::string& path, const char* entry, const std::string& what);

// The backend the current environment chooses, loaded on first use.
Expected<tsv_forms_backend*> current_backend();

// Makes every thread use `backend` instead of the environment's choice, until
// called with nullptr. For tests of hosts and backends; the caller keeps the
// backend alive while it is set.
void set_backend_override(tsv_forms_backend* backend);

// Shows a message box through the current backend; with no usable backend (or
// one that cannot show it) writes it to standard error and answers OK, unless
// a MessageBoxWatch on this thread takes such boxes over.
MessageBoxAnswer message_box(const MessageBoxRequest& request);

// The message boxes shown on this thread while the watch lives, for a host
// that must learn whether a call ended in one and why: the engine's searches
// report every failure only in their error box, and still succeed. Watches
// nest; each sees every box of its thread. A watch made with
// Unshown::to_host also takes over the boxes no backend can show: they are
// not written to standard error, and the host reports them.
//
//   MessageBoxWatch boxes(MessageBoxWatch::Unshown::to_host);
//   engine->SearchOne(...);                       // succeeds, box or not
//   if (!boxes.seen().empty()) { /* seen().back().request.details: why */ }
//
// Threading: made, read and destroyed on one thread, innermost first.
class MessageBoxWatch {
 public:
  enum class Unshown : std::uint8_t { to_standard_error, to_host };
  struct Seen {
    MessageBoxRequest request;
    bool shown = false;   // a backend showed it to the user
    std::string why_not;  // when it was not shown: why no backend could
  };

  explicit MessageBoxWatch(Unshown unshown = Unshown::to_standard_error);
  ~MessageBoxWatch();
  MessageBoxWatch(const MessageBoxWatch&) = delete;
  MessageBoxWatch& operator=(const MessageBoxWatch&) = delete;

  // The boxes since the watch was made, oldest first.
  const std::vector<Seen>& seen() const { return seen_; }

 private:
  friend MessageBoxAnswer message_box(const MessageBoxRequest& request);
  MessageBoxWatch* outer_;
  Unshown unshown_;
  std::vector<Seen> seen_;
};

// The directory the runtime library was loaded from (found with dladdr).
std::string runtime_directory();

}  // namespace tsv::forms

// The forms runtime's process-wide services: the choice of backend and the
// message box. Forms themselves are in form.h.
//
// The backend is chosen at each use (not cached), from the environment:
//   TESSIVAR_UI=scripted|qt|terminal   that one;
//   otherwise DISPLAY or WAYLAND_DISPLAY set   qt;
//   otherwise standard input and output both terminals   terminal;
//   otherwise none: a modal show fails with an error that says so.
// Each backend plugin is loaded once, on first use, from the runtime library's
// own directory, and stays loaded.
#pragma once

#include <string>

#include "tessivar/forms/backend.h"
#include "tessivar/forms/status.h"

namespace tsv::forms {

// Inputs of the backend choice, so the rule can be checked on its own.
struct BackendEnvironment {
  std::string ui;            // TESSIVAR_UI, empty when unset
  bool display = false;      // DISPLAY or WAYLAND_DISPLAY set and not empty
  bool terminal = false;     // isatty(0) && isatty(1)
  static BackendEnvironment current();
};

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
// path for it) and returns its exported symbol `entry`. Every failure names
// `what` ("the user interface backend") and the file. The plugin stays
// loaded for the life of the process.
Expected<void*> load_plugin_entry(const std::string& path, const char* entry, const std::string& what);

// The backend the current environment chooses, loaded on first use.
Expected<tsv_forms_backend*> current_backend();

// Makes every thread use `backend` instead of the environment's choice, until
// called with nullptr. For tests of hosts and backends; the caller keeps the
// backend alive while it is set.
void set_backend_override(tsv_forms_backend* backend);

// Shows a message box through the current backend; with no usable backend (or
// one that cannot show it) writes it to standard error and answers OK.
MessageBoxAnswer message_box(const MessageBoxRequest& request);

// The directory the runtime library was loaded from (found with dladdr).
std::string runtime_directory();

}  // namespace tsv::forms

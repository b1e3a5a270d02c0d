// Backend choice and loading, and the message box.
#include "tessivar/forms/runtime.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "tessivar/automation/loader.h"
#include "tessivar/automation/result.h"
#include "tessivar/forms/text.h"

namespace tsv::forms {

// Chooses a user interface backend from the environment, loads its plugin from the directory this
// library lies in, and puts message boxes through it. message_box asks current_backend, which
// returns the override if one is set and otherwise has choose_backend name a backend and
// load_plugin open it. Failures travel up as Expected values until message_box, which tells the
// watches of the calling thread and, if none of them reports to the host, writes the box to
// stderr. The override is an atomic, the loaded plugins sit behind a mutex, and the chain of
// watches belongs to one thread.
BackendEnvironment BackendEnvironment::current() {
  BackendEnvironment e;
  if (const char* ui = std::getenv("TESSIVAR_UI")) e.ui = ui;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    // An empty variable counts as not set, so DISPLAY="" alone does not lead to qt.
    if (v != nullptr && *v != '\0') e.display = true;
  }
  e.terminal = has_terminal();
  return e;
}

bool has_terminal() {
  // The controlling terminal, whatever standard input and output are (a
  // dialog in a pipeline draws there); or, without one, standard input and
  // output that are both terminals.
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The open is itself the test: /dev/tty opens only for a process with a controlling terminal, so
  // the descriptor is not needed further.
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

// A name in TESSIVAR_UI wins without a look at display or terminal: qt is returned even with no
// display. Detection prefers qt to terminal and does not pick scripted, which has to be asked for.
Expected<std::string> choose_backend(const BackendEnvironment& e) {
  if (!e.ui.empty()) {
    if (e.ui == "scripted" || e.ui == "qt" || e.ui == "terminal") return e.ui;
    return tsv::failure("TESSIVAR_UI is \"" + e.ui +
                         "\"; the user interface backends are scripted, qt and terminal");
  }
  if (e.display) return std::string("qt");
  if (e.terminal) return std::string("terminal");
  return tsv::failure(
      "cannot show a dialog: no display and no terminal; set TESSIVAR_UI=qt, terminal or scripted "
      "(DISPLAY and WAYLAND_DISPLAY are not set, and the process has no controlling terminal)");
}

std::string runtime_directory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&runtime_directory), &info) == 0 || info.dli_fname == nullptr)
    return {};
  std::string path = info.dli_fname;
  // dli_fname is the name the library was loaded by; make it absolute.
  if (!path.empty() && path.front() != '/') {
    // realpath resolves against the working directory of this moment. If it fails the relative
    // name stays, and load_plugin_entry then refuses the path made from it.
    if (char* real = realpath(path.c_str(), nullptr)) {
      path = real;
      std::free(real);
    }
  }
  auto slash = path.rfind('/');
  // "/lib.so" gives "", to which backend_plugin_path adds its own slash, so the root directory
  // works too.
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string backend_plugin_path(const std::string& name) {
  return runtime_directory() + "/libtessivar_forms_" + name + ".so";
}

namespace {

// Either backend is set and error is empty, or backend is null and error says why.
struct Loaded {
  tsv_forms_backend* backend = nullptr;
  std::string error;
};

Loaded load_plugin(const std::string& path, const std::string& name) {
  Expected<void*> symbol = load_plugin_entry(path, TSV_FORMS_BACKEND_ENTRY, "the user interface backend");
  if (!symbol) return {nullptr, symbol.error().message};
  auto entry = reinterpret_cast<tsv_forms_backend_entry>(*symbol);
  tsv_forms_backend* backend = entry();
  if (backend == nullptr) return {nullptr, "the user interface backend " + path + " could not start"};
  // The version is compared before name() is called, so a plugin built for another interface is
  // turned away first.
  if (backend->interface_version() != TSV_FORMS_BACKEND_INTERFACE_VERSION)
    return {nullptr, "the user interface backend " + path + " has interface version " +
                         std::to_string(backend->interface_version()) + ", the runtime needs " +
                         std::to_string(TSV_FORMS_BACKEND_INTERFACE_VERSION)};
  const char* reported = backend->name();
  if (reported == nullptr || name != reported)
    return {nullptr, "the user interface backend " + path + " calls itself \"" +
                         std::string(reported ? reported : "") + "\", not \"" + name + "\""};
  // The plugin stays loaded for the life of the process.
  return {backend, {}};
}

}  // namespace

Expected<void*> load_plugin_entry(const std::string& path, const char* entry, const std::string& what) {
  if (path.empty() || path.front() != '/')
    return tsv::failure(what + " " + path + " is not named by an absolute path");
  // Checked before dlopen runs any of it; an absolute path, for which dlopen
  // never consults a search path.
  if (std::string why; !check_library_file(path, why)) return tsv::failure("cannot load " + what + " " + why);
  // RTLD_NOW resolves the plugin's symbols here, so a missing one fails the load with a message
  // instead of ending the process at a later call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror clears its message when read, so it is called once and the result kept.
    const char* why = dlerror();
    return tsv::failure("cannot load " + what + " " + path + ": " + (why ? why : "unknown error"));
  }
  void* symbol = dlsym(handle, entry);
  if (symbol == nullptr) return tsv::failure(what + " " + path + " does not export " + entry);
  return symbol;
}

Expected<tsv_forms_backend*> load_backend_from(const std::string& path, const std::string& name) {
  Loaded loaded = load_plugin(path, name);
  if (loaded.backend == nullptr) return tsv::failure(loaded.error);
  return loaded.backend;
}

namespace {
std::atomic<tsv_forms_backend*> backend_override{nullptr};
}  // namespace

// Only the pointer is stored, so the backend must outlive its use here. Null brings back the
// choice by environment.
void set_backend_override(tsv_forms_backend* backend) { backend_override.store(backend); }

Expected<tsv_forms_backend*> current_backend() {
  if (tsv_forms_backend* b = backend_override.load()) return b;
  Expected<std::string> name = choose_backend(BackendEnvironment::current());
  if (!name) return name.error();
  static std::mutex mutex;
  static std::map<std::string, Loaded> loaded;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = loaded.find(*name);
  // Failures are kept as well as backends, so a plugin that did not load is not tried again under
  // that name. The lock is held through the load, so threads arriving together run its entry once.
  if (it == loaded.end()) it = loaded.emplace(*name, load_plugin(backend_plugin_path(*name), *name)).first;
  if (it->second.backend == nullptr) return tsv::failure(it->second.error);
  return it->second.backend;
}

namespace {

void write_to_stderr(const MessageBoxRequest& request, const std::string& why) {
  std::string out = "tessivar: " + (request.title.empty() ? std::string("Message") : tsv::to_utf8(request.title)) +
                    ": " + tsv::to_utf8(request.prompt) + "\n";
  if (!request.details.empty()) out += "tessivar: details: " + tsv::to_utf8(request.details) + "\n";
  if (!request.help_file.empty())
    out += "tessivar: help: " + tsv::to_utf8(request.help_file) + ", topic " +
           std::to_string(request.help_context) + "\n";
  if (!why.empty()) out += "tessivar: (shown here because " + why + ")\n";
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

namespace {
thread_local MessageBoxWatch* innermost_watch = nullptr;
}  // namespace

MessageBoxWatch::MessageBoxWatch(Unshown unshown) : outer_(innermost_watch), unshown_(unshown) {
  innermost_watch = this;
}

MessageBoxWatch::~MessageBoxWatch() {
  TSV_VERIFY(innermost_watch == this && "message box watches end innermost first, on their own thread");
  innermost_watch = outer_;
}

MessageBoxAnswer message_box(const MessageBoxRequest& request) {
  Expected<tsv_forms_backend*> backend = current_backend();
  MessageBoxAnswer answer = MessageBoxAnswer::ok;
  std::string why_not;
  if (!backend) {
    why_not = backend.error().message;
  } else {
    answer = (*backend)->message_box(request);
    // The caller gets ok, as it does with no backend; not_shown goes no further than this
    // function.
    if (answer == MessageBoxAnswer::not_shown) {
      why_not = std::string("the ") + (*backend)->name() + " backend could not show it";
      answer = MessageBoxAnswer::ok;
    }
  }
  bool host_reports = false;
  // Goes through the whole chain without stopping early: each watch records the box, and a single
  // to_host one, inner or outer, keeps it off stderr.
  for (MessageBoxWatch* w = innermost_watch; w != nullptr; w = w->outer_) {
    w->seen_.push_back({request, why_not.empty(), why_not});
    host_reports = host_reports || w->unshown_ == MessageBoxWatch::Unshown::to_host;
  }
  if (!why_not.empty() && !host_reports) write_to_stderr(request, why_not);
  return answer;
}

}  // namespace tsv::forms

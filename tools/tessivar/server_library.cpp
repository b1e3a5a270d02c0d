// Self-registration of server library files for register and unregister.
#include "server_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>

#include "command.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/loader.h"

namespace tsv::tool {

namespace {

// Loads server libraries one at a time, calls the named entry point in each and unloads it again.
// call_self_registration walks the list and call_one does a single file: absolute path, file
// checks, dlopen, symbol lookup, call, report, dlclose. A failure is reported where it happens and
// turned into a status, so it does not stop the rest of the list.
int call_one(const std::string& library, const char* entry_point, const char* done) {
  std::error_code ec;
  // A bare widget.so given in /libs becomes /libs/widget.so, and ./widget.so comes out the same
  // once normalised.
  std::string path = std::filesystem::absolute(library, ec).lexically_normal().string();
  if (ec) path = library;
  if (!std::filesystem::is_regular_file(path, ec)) {
    std::fprintf(stderr, "tessivar: %s: no such library file\n", path.c_str());
    return kExitError;
  }
  // Checked before dlopen runs any of it; the path holds a slash, so dlopen
  // takes it as it is and searches nothing.
  if (std::string why; !check_library_file(path, why)) {
    std::fprintf(stderr, "tessivar: cannot load %s\n", why.c_str());
    return kExitError;
  }
  // RTLD_NOW resolves every symbol here, so a missing one fails the load with a message instead of
  // ending the process in the middle of the call.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    std::fprintf(stderr, "tessivar: %s: cannot load: %s\n", path.c_str(), why ? why : "unknown reason");
    return kExitError;
  }
  auto call = reinterpret_cast<DllRegisterServerFn>(::dlsym(handle, entry_point));
  int status = kExitSuccess;
  if (!call) {
    std::fprintf(stderr, "tessivar: %s: not a self-registering server: it does not export %s\n", path.c_str(),
                 entry_point);
    status = kExitError;
  } else if (HRESULT hr = call(); FAILED(hr)) {
    status = report_failure(path, hr);
  } else {
    std::printf("%s %s\n", done, path.c_str());
  }
  ::dlclose(handle);
  return status;
}

}  // namespace

int call_self_registration(const std::vector<std::string>& libraries, const char* entry_point, const char* done) {
  int status = kExitSuccess;
  for (const std::string& library : libraries) {
    if (call_one(library, entry_point, done) != kExitSuccess) status = kExitError;
  }
  return status;
}

}  // namespace tsv::tool

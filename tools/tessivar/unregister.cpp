// tessivar unregister LIBRARY...: removes what in-process server libraries registered.
#include <memory>

#include "command.h"
#include "server_library.h"

namespace {

// The parser writes the paths into the shared vector after this setup lambda has returned, so the
// returned callback holds its own pointer to keep them alive until it runs.
const tsv::tool::Command kUnregister{"unregister", "Removes what in-process server libraries registered", [](CLI::App& command) {
  auto libraries = std::make_shared<std::vector<std::string>>();
  command.add_option("LIBRARY", *libraries, "Library files (made absolute)")->required();
  return tsv::tool::Run([libraries] { return tsv::tool::call_self_registration(*libraries, "DllUnregisterServer", "unregistered"); });
}};

}  // namespace

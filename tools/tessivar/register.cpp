// tessivar register LIBRARY...: registers in-process server libraries in the registry.
#include <memory>

#include "command.h"
#include "server_library.h"

namespace {

const tsv::tool::Command kRegister{"register", "Registers in-process server libraries in the registry", [](CLI::App& command) {
  auto libraries = std::make_shared<std::vector<std::string>>();
  command.add_option("LIBRARY", *libraries, "Library files (made absolute)")->required();
  return tsv::tool::Run([libraries] { return tsv::tool::call_self_registration(*libraries, "DllRegisterServer", "registered"); });
}};

}  // namespace

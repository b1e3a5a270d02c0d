// tessivar typelib LIBRARY: prints the type library of a library file as
// IDL-like text, read from the file without loading it.
#include <cstdio>
#include <memory>

#include "command.h"
#include "tessivar/automation/resources.h"
#include "tessivar/automation/typelib.h"

namespace {

int print_type_library(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  tsv::TypeLibData data;
  if (FAILED(tsv::read_type_library_file(path, bytes, &error)) ||
      FAILED(tsv::read_type_library(bytes.data(), bytes.size(), data, &error))) {
    std::fprintf(stderr, "tessivar: typelib: %s\n", error.c_str());
    return tsv::tool::kExitError;
  }
  std::fputs(tsv::type_library_text(data).c_str(), stdout);
  return tsv::tool::kExitSuccess;
}

const tsv::tool::Command kTypelib{"typelib", "Prints the type library of a library file", [](CLI::App& command) {
  auto library = std::make_shared<std::string>();
  command.add_option("LIBRARY", *library, "Library file (or bare type library)")->required();
  return tsv::tool::Run([library] { return print_type_library(*library); });
}};

}  // namespace

// tessivar version LIBRARY: prints the version information of a library
// file, read from the file without loading it.
#include <cstdio>
#include <memory>

#include "command.h"
#include "tessivar/automation/bstr.h"
#include "tessivar/automation/resources.h"

namespace {

std::string dotted(const WORD (&v)[4]) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

// Each failing step returns before the first printf, so standard output stays empty on error and
// the message goes to standard error.
int print_version(const std::string& path) {
  tsv::ResourceSet set;
  std::string error;
  if (FAILED(tsv::read_resources_file(path, set, &error))) {
    std::fprintf(stderr, "tessivar: version: %s\n", error.c_str());
    return tsv::tool::kExitError;
  }
  const tsv::Resource* r = set.find(tsv::kVersionResource, 1);
  tsv::VersionInfo info;
  // The file was read successfully but holds no such resource, so error has no reason to offer and
  // the message is fixed text.
  if (!r) {
    std::fprintf(stderr, "tessivar: version: %s: no version information\n", path.c_str());
    return tsv::tool::kExitError;
  }
  if (FAILED(tsv::read_version_info(r->data.data(), r->data.size(), info, &error))) {
    std::fprintf(stderr, "tessivar: version: %s: %s\n", path.c_str(), error.c_str());
    return tsv::tool::kExitError;
  }
  std::printf("FILEVERSION      %s\n", dotted(info.file_version).c_str());
  std::printf("PRODUCTVERSION   %s\n", dotted(info.product_version).c_str());
  for (const auto& [key, text] : info.strings) {
    std::string k = tsv::to_utf8(key);
    // Padding to 16 plus one space starts values in column 18, matching the two fixed labels
    // above; a longer key is not cut but pushes its value right.
    std::printf("%-16s \"%s\"\n", k.c_str(), tsv::to_utf8(text).c_str());
  }
  return tsv::tool::kExitSuccess;
}

const tsv::tool::Command kVersion{"version", "Prints the version information of a library file", [](CLI::App& command) {
  auto library = std::make_shared<std::string>();
  command.add_option("LIBRARY", *library, "Library file")->required();
  return tsv::tool::Run([library] { return print_version(*library); });
}};

}  // namespace

// Fuzzes the registry file parser: any input is parsed or rejected with a
// message naming a line, never a crash; whatever parses is written back and
// read again to the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tessivar/automation/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tsv::RegistryKey root;
  tsv::Status status = tsv::parse_registry(text, "fuzz", root);
  if (!status.ok()) {
    if (status.error().message.rfind("fuzz:", 0) != 0) std::abort();
    return 0;
  }
  std::string written = tsv::format_registry(root);
  tsv::RegistryKey again;
  if (!tsv::parse_registry(written, "written", again).ok()) std::abort();
  if (!(again == root)) std::abort();
  if (tsv::format_registry(again) != written) std::abort();
  return 0;
}

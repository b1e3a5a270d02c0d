// Where a registered type library lives, as registration wrote it.
#include <cstdio>

#include "tessivar/automation/registry.h"

namespace tsv {

std::optional<std::string> registered_type_library(const GUID& libid, WORD major, WORD minor, LCID lcid) {
  RegistryKey root;
  if (!read_registry(root).ok()) return std::nullopt;
  char version[32];
  // Both numbers are formatted as lowercase hex without padding, so version 1.10 is looked up
  // under "1.a".
  std::snprintf(version, sizeof version, "%x.%x", static_cast<unsigned>(major), static_cast<unsigned>(minor));
  const RegistryKey* key = root.find("TypeLib\\" + to_string(libid) + "\\" + version);
  if (!key) return std::nullopt;
  char locale[16];
  std::snprintf(locale, sizeof locale, "%x", static_cast<unsigned>(lcid));
  // The exact locale is tried before the neutral one: lcid 1033 looks under "409", then "0". A
  // missing key or an empty path moves on to the next.
  for (const char* name : {static_cast<const char*>(locale), "0"}) {
    const RegistryKey* file = key->find(std::string(name) + "\\linux");
    if (std::optional<std::string> path = file ? file->text() : std::nullopt; path && !path->empty()) return path;
  }
  return std::nullopt;
}

}  // namespace tsv

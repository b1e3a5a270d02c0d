// The kit's registry: a small hierarchical key/value store in one
// human-readable text file.
//
// Keys are paths of names joined by backslashes (`CLSID\{...}\InprocServer32`);
// each key holds named values and a default value (the empty name), each a
// text or a 32-bit number. Names are compared without regard to ASCII letter
// case and keep the case they were written with.
//
// The file is per user ($XDG_CONFIG_HOME or ~/.config, then
// tessivar/registry) unless the setting TESSIVAR_REGISTRY names another path.
// Every change is a transaction: an exclusive lock on a lock file beside the
// registry, a fresh read, the change, a temporary file in the same directory
// that is synced and renamed over the old one. Readers take no lock and never
// see a torn file; two writers at once lose nothing. A malformed file is an
// error that names the file and line, and a failed transaction writes nothing.
//
// The file format, one item a line:
//
//   # a comment
//   [CLSID\{00000000-0000-0000-0000-000000000001}\InprocServer32]
//   @ = "/usr/lib/tessivar/Tessivar.so"
//   "ThreadingModel" = "Apartment"
//   "MiscStatus" = dword:132497
//
// `@` is the default value. Quoted texts escape `\\`, `\"`, `\n`, `\r`, `\t`
// and any other byte as `\xHH`, so any text round-trips.
//
// Thread safety: RegistryKey is a plain value; the free functions may be
// called from any thread at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tessivar/automation/base.h"
#include "tessivar/automation/guid.h"
#include "tessivar/automation/result.h"

namespace tsv {

// A value: UTF-8 text or a 32-bit number.
using RegistryValue = std::variant<std::string, std::uint32_t>;

// Orders names by ASCII letters without regard to case.
struct RegistryNameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// One key and everything below it.
class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(const RegistryKey& other);
  RegistryKey& operator=(const RegistryKey& other);
  RegistryKey(RegistryKey&&) noexcept = default;
  RegistryKey& operator=(RegistryKey&&) noexcept = default;

  // The key at `path` below this one ("" is this key), or null.
  const RegistryKey* find(std::string_view path) const;
  RegistryKey* find(std::string_view path);
  // The key at `path`, created with any missing keys on the way; null when
  // `path` is not a valid_key_path.
  RegistryKey* create(std::string_view path);
  // Deletes the key at `path` (not "") and everything below it; false when absent.
  bool remove(std::string_view path);

  // The value `name` ("" is the default value), or null.
  const RegistryValue* value(std::string_view name = {}) const;
  // The text value `name`, or nullopt when it is absent or a number.
  std::optional<std::string> text(std::string_view name = {}) const;
  void set(std::string_view name, RegistryValue value);
  bool remove_value(std::string_view name);

  // Names of the direct subkeys and of the values, in file order (sorted
  // without regard to case).
  std::vector<std::string> subkey_names() const;
  std::vector<std::string> value_names() const;
  bool empty() const { return children_.empty() && values_.empty(); }

  friend bool operator==(const RegistryKey& a, const RegistryKey& b);

 private:
  friend struct RegistryFormat;
  std::map<std::string, RegistryValue, RegistryNameLess> values_;
  std::map<std::string, std::unique_ptr<RegistryKey>, RegistryNameLess> children_;
};

// True for a non-empty path of non-empty names without control characters or
// square brackets, separated by single backslashes.
bool valid_key_path(std::string_view path);

// Parses the text of a registry file; `file` names it in error messages
// ("<file>:<line>: ..."). On failure `out` is unchanged.
Status parse_registry(std::string_view text, std::string_view file, RegistryKey& out);
// The file text of a tree; parse_registry reads it back equal.
std::string format_registry(const RegistryKey& root);

// The registry file in use: TESSIVAR_REGISTRY when set and not empty, else
// the per-user file. Read at each call, so tests may change the setting.
std::string registry_path();

// Registry operations fail with a code (REGDB_E_READREGDB, REGDB_E_WRITEREGDB,
// or what a change returned) and a message a user can act on: it names the
// file, and the line for a parse error.

// Reads the whole registry. A missing file is an empty registry.
Status read_registry(RegistryKey& out, const std::string& path = registry_path());

// Runs one transaction: lock, read, `change`, write. When `change` fails,
// or leaves the tree as it was, nothing is written and its status is returned.
Status update_registry(const std::function<Status(RegistryKey& root)>& change,
                       const std::string& path = registry_path());

// The file registered for type library `libid` version major.minor
// (TypeLib\{libid}\{major}.{minor}\{lcid}\linux, lcid in hexadecimal, the
// neutral locale 0 when `lcid` has no entry), or nullopt when none is.
std::optional<std::string> registered_type_library(const GUID& libid, WORD major, WORD minor, LCID lcid = 0);

}  // namespace tsv

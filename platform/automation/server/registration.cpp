// Self-registration of a server library from its module table: what
// DllRegisterServer writes and DllUnregisterServer removes.
#include <dlfcn.h>
#include <cstdlib>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tessivar/automation/bstr.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/server.h"

namespace tsv {

namespace {

// An address inside this library, for dladdr.
void anchor() {}

// Digits are lower case, without prefix or padding: 16 gives "10" and 1033 gives "409".
std::string hex(unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%x", value);
  return buffer;
}

// "major.minor" of a type library, as the registry writes versions.
std::string version_text(const LibraryDesc& lib) { return hex(lib.major) + "." + hex(lib.minor); }

std::string typelib_version_key(const LibraryDesc& lib) {
  return "TypeLib\\" + to_string(lib.libid) + "\\" + version_text(lib);
}

std::string directory_of(const std::string& path) {
  std::size_t cut = path.rfind('/');
  return cut == std::string::npos || cut == 0 ? std::string("/") : path.substr(0, cut);
}

std::string replace_module_token(std::string_view text, const std::string& path) {
  std::string out(text);
  // The search resumes behind the inserted path, so a path that itself contains the token is not
  // expanded again and the loop ends.
  for (std::size_t at = out.find(kModulePathToken); at != std::string::npos;
       at = out.find(kModulePathToken, at + path.size()))
    out.replace(at, kModulePathToken.size(), path);
  return out;
}

// A programmatic identifier becomes a key directly under the root, so a backslash, which would
// nest it under another key, is refused.
bool valid_progid(std::string_view progid) {
  return progid.find('\\') == std::string_view::npos && valid_key_path(progid);
}

// Deletes `path` and then each parent that it left without values or subkeys.
void remove_and_prune(RegistryKey& root, const std::string& path) {
  root.remove(path);
  // From "TypeLib\A\1.0" the walk looks at "TypeLib\A", then at "TypeLib". The first parent that
  // is missing or still holds something ends it, so another version of the same library keeps its
  // keys.
  for (std::string parent = path; parent.rfind('\\') != std::string::npos;) {
    parent.resize(parent.rfind('\\'));
    const RegistryKey* key = root.find(parent);
    if (!key || !key->empty()) return;
    root.remove(parent);
  }
}

}  // namespace

// Returns an empty string when the path cannot be determined; server_add turns that into a
// registration error.
std::string server_module_path() {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<void*>(&anchor), &info) || !info.dli_fname || !*info.dli_fname) return {};
  std::string path = info.dli_fname;
  if (path[0] != '/') {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return {};
    path = std::string(cwd) + "/" + path;
  }
  // The loader may name the file through "dir/../lib"; the registry keeps
  // the file's own path, which stays right whatever links lead to it.
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    // When realpath fails, the absolute but unresolved path is kept.
    path = resolved;
    ::free(resolved);
  }
  return path;
}

// Writes the classes, then the interfaces, then the type library. The checks of a class come
// before its first write, but a failure returns without taking back the keys of classes handled
// earlier.
Status server_add(const ServerModule& module, const std::string& path, RegistryKey& root) {
  if (path.empty() || path[0] != '/')
    return failure(SELFREG_E_CLASS, "the library's own path is not known as an absolute path");
  const LibraryDesc& lib = this_library();
  // With a null libid the classes and interfaces are still written, just without their type
  // library and version entries.
  const bool has_typelib = lib.libid != GUID_NULL;
  const std::string libid = has_typelib ? to_string(lib.libid) : std::string();
  auto key = [&root](const std::string& at) -> RegistryKey& { return *root.create(at); };

  for (const ServerClass& entry : module.classes) {
    const CoclassDesc* coclass = lib.find_coclass(entry.clsid);
    if (!coclass)
      return failure(SELFREG_E_CLASS,
                                     "the library's description has no class " + to_string(entry.clsid));
    const std::string progid = to_utf8(coclass->progid);
    const std::string name = to_utf8(coclass->name);
    // An empty identifier is allowed: the class then gets no ProgID entries.
    if (!progid.empty() && !valid_progid(progid))
      return failure(SELFREG_E_CLASS, "\"" + progid + "\" cannot be a programmatic identifier");
    for (const ServerEntry& extra : entry.extra) {
      if (!extra.subkey.empty() && !valid_key_path(extra.subkey))
        return failure(SELFREG_E_CLASS, "\"" + std::string(extra.subkey) + "\" cannot be a key name");
    }
    const std::string clsid = to_string(entry.clsid);
    const std::string cls = "CLSID\\" + clsid;
    key(cls).set("", name);
    RegistryKey& server = key(cls + "\\InprocServer32");
    server.set("", path);
    // Every object of the kit belongs to the thread that made it.
    server.set("ThreadingModel", std::string("Apartment"));
    // The class and its identifier point at each other. server_remove later reads the identifier's
    // CLSID subkey to see which class owns it.
    if (!progid.empty()) {
      key(cls + "\\ProgID").set("", progid);
      key(progid).set("", name);
      key(progid + "\\CLSID").set("", clsid);
    }
    // The key gets no value here; its presence alone marks the class as a control.
    if (coclass->flags.type & TYPEFLAG_FCONTROL) key(cls + "\\Control");
    if (has_typelib) {
      key(cls + "\\TypeLib").set("", libid);
      key(cls + "\\Version").set("", version_text(lib));
    }
    for (const ServerEntry& extra : entry.extra) {
      RegistryKey& at = extra.subkey.empty() ? key(cls) : key(cls + "\\" + std::string(extra.subkey));
      // A number takes precedence over text. With neither text nor a name the entry only creates
      // its key, while a name with empty text stores an empty value.
      if (extra.number)
        at.set(extra.name, *extra.number);
      else if (!extra.text.empty() || !extra.name.empty())
        at.set(extra.name, replace_module_token(extra.text, path));
    }
  }

  for (const InterfaceDesc* itf : lib.interfaces) {
    const std::string base = "Interface\\" + to_string(itf->iid());
    key(base).set("", to_utf8(itf->name()));
    // This is the standard Automation marshaler, which works from type information; the TypeLib
    // subkey tells it which library and version to load.
    key(base + "\\ProxyStubClsid32").set("", to_string(CLSID_PSOAInterface));
    if (has_typelib) {
      RegistryKey& at = key(base + "\\TypeLib");
      at.set("", libid);
      at.set("Version", version_text(lib));
    }
  }

  if (has_typelib) {
    const std::string version = typelib_version_key(lib);
    key(version).set("", to_utf8(lib.name));
    // The locale is a hexadecimal key name, whereas FLAGS below is written in decimal.
    key(version + "\\" + hex(lib.lcid) + "\\linux").set("", path);
    key(version + "\\FLAGS").set("", std::to_string(lib.flags()));
    key(version + "\\HELPDIR").set("", directory_of(path));
  }
  return Status{};
}

void server_remove(const ServerModule& module, RegistryKey& root) {
  const LibraryDesc& lib = this_library();
  for (const ServerClass& entry : module.classes) {
    remove_and_prune(root, "CLSID\\" + to_string(entry.clsid));
    const CoclassDesc* coclass = lib.find_coclass(entry.clsid);
    // A class absent from the description still loses its CLSID key above, but has no known
    // identifier to remove.
    const std::string progid = coclass ? to_utf8(coclass->progid) : std::string();
    if (!progid.empty() && valid_progid(progid)) {
      // A programmatic identifier taken over by another class stays.
      const RegistryKey* target = root.find(progid + "\\CLSID");
      std::optional<std::string> text = target ? target->text() : std::nullopt;
      std::optional<GUID> owner = text ? parse_guid(*text) : std::nullopt;
      // An identifier without a readable owner is removed as well. There is no parent to prune,
      // since valid_progid excludes backslashes.
      if (!owner || *owner == entry.clsid) root.remove(progid);
    }
  }
  for (const InterfaceDesc* itf : lib.interfaces) remove_and_prune(root, "Interface\\" + to_string(itf->iid()));
  if (lib.libid != GUID_NULL) remove_and_prune(root, typelib_version_key(lib));
}

HRESULT server_register(const ServerModule& module) {
  const std::string path = server_module_path();
  Status status =
      update_registry([&](RegistryKey& root) { return server_add(module, path, root); });
  if (!status.ok())
    return set_error(status.error().code.hr, from_utf8("Cannot register " + path + ": " + status.error().message));
  return S_OK;
}

HRESULT server_unregister(const ServerModule& module) {
  // The callback always returns success, so a failure reported below stems from update_registry
  // itself.
  Status status = update_registry([&](RegistryKey& root) {
    server_remove(module, root);
    return Status{};
  });
  if (!status.ok())
    return set_error(status.error().code.hr,
                     from_utf8("Cannot unregister " + server_module_path() + ": " + status.error().message));
  return S_OK;
}

}  // namespace tsv

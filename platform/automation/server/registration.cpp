// Self-registration of a server library from its module table: what
// DllRegisterServer writes and DllUnregisterServer removes.
#include <dlfcn.h>
#include <cstdlib>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tessivar/automation/error.h"
#include "tessivar/automation/server.h"

namespace tsv {

namespace {

// An address inside this library, for dladdr.
void anchor() {}

std::string hex(unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%x", value);
  return buffer;
}

std::string typelib_version_key(const ServerTypeLib& lib) {
  return "TypeLib\\" + to_string(lib.libid) + "\\" + hex(lib.major) + "." + hex(lib.minor);
}

std::string directory_of(const std::string& path) {
  std::size_t cut = path.rfind('/');
  return cut == std::string::npos || cut == 0 ? std::string("/") : path.substr(0, cut);
}

std::string replace_module_token(std::string_view text, const std::string& path) {
  std::string out(text);
  for (std::size_t at = out.find(kModulePathToken); at != std::string::npos;
       at = out.find(kModulePathToken, at + path.size()))
    out.replace(at, kModulePathToken.size(), path);
  return out;
}

bool valid_progid(std::string_view progid) {
  return progid.find('\\') == std::string_view::npos && valid_key_path(progid);
}

// Deletes `path` and then each parent that it left without values or subkeys.
void remove_and_prune(RegistryKey& root, const std::string& path) {
  root.remove(path);
  for (std::string parent = path; parent.rfind('\\') != std::string::npos;) {
    parent.resize(parent.rfind('\\'));
    const RegistryKey* key = root.find(parent);
    if (!key || !key->empty()) return;
    root.remove(parent);
  }
}

}  // namespace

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
    path = resolved;
    ::free(resolved);
  }
  return path;
}

RegistryStatus server_add(const ServerModule& module, const std::string& path, RegistryKey& root) {
  if (path.empty() || path[0] != '/')
    return RegistryStatus::failure(SELFREG_E_CLASS, "the library's own path is not known as an absolute path");
  const bool has_typelib = module.typelib.libid != GUID_NULL;
  const std::string libid = has_typelib ? to_string(module.typelib.libid) : std::string();
  auto key = [&root](const std::string& at) -> RegistryKey& { return *root.create(at); };

  for (const ServerClass& entry : module.classes) {
    if (!entry.progid.empty() && !valid_progid(entry.progid))
      return RegistryStatus::failure(SELFREG_E_CLASS,
                                     "\"" + std::string(entry.progid) + "\" cannot be a programmatic identifier");
    for (const ServerEntry& extra : entry.extra) {
      if (!extra.subkey.empty() && !valid_key_path(extra.subkey))
        return RegistryStatus::failure(SELFREG_E_CLASS, "\"" + std::string(extra.subkey) + "\" cannot be a key name");
    }
    const std::string clsid = to_string(entry.clsid);
    const std::string cls = "CLSID\\" + clsid;
    key(cls).set("", std::string(entry.name));
    RegistryKey& server = key(cls + "\\InprocServer32");
    server.set("", path);
    server.set("ThreadingModel", std::string(entry.threading_model));
    if (!entry.progid.empty()) {
      key(cls + "\\ProgID").set("", std::string(entry.progid));
      key(std::string(entry.progid)).set("", std::string(entry.name));
      key(std::string(entry.progid) + "\\CLSID").set("", clsid);
    }
    if (has_typelib) key(cls + "\\TypeLib").set("", libid);
    if (!entry.version.empty()) key(cls + "\\Version").set("", std::string(entry.version));
    for (const ServerEntry& extra : entry.extra) {
      RegistryKey& at = extra.subkey.empty() ? key(cls) : key(cls + "\\" + std::string(extra.subkey));
      if (extra.number)
        at.set(extra.name, *extra.number);
      else if (!extra.text.empty() || !extra.name.empty())
        at.set(extra.name, replace_module_token(extra.text, path));
    }
  }

  for (const ServerInterface& itf : module.interfaces) {
    const std::string base = "Interface\\" + to_string(itf.iid);
    key(base).set("", std::string(itf.name));
    key(base + "\\ProxyStubClsid32").set("", to_string(CLSID_PSOAInterface));
    if (has_typelib) {
      RegistryKey& lib = key(base + "\\TypeLib");
      lib.set("", libid);
      lib.set("Version", hex(module.typelib.major) + "." + hex(module.typelib.minor));
    }
  }

  if (has_typelib) {
    const std::string version = typelib_version_key(module.typelib);
    key(version).set("", std::string(module.typelib.name));
    key(version + "\\" + hex(module.typelib.lcid) + "\\linux").set("", path);
    key(version + "\\FLAGS").set("", std::to_string(module.typelib.flags));
    key(version + "\\HELPDIR").set("", directory_of(path));
  }
  return RegistryStatus::success();
}

void server_remove(const ServerModule& module, RegistryKey& root) {
  for (const ServerClass& entry : module.classes) {
    const std::string clsid = to_string(entry.clsid);
    remove_and_prune(root, "CLSID\\" + clsid);
    if (!entry.progid.empty() && valid_progid(entry.progid)) {
      // A programmatic identifier taken over by another class stays.
      const RegistryKey* target = root.find(std::string(entry.progid) + "\\CLSID");
      std::optional<std::string> text = target ? target->text() : std::nullopt;
      std::optional<GUID> owner = text ? parse_guid(*text) : std::nullopt;
      if (!owner || *owner == entry.clsid) root.remove(entry.progid);
    }
  }
  for (const ServerInterface& itf : module.interfaces) remove_and_prune(root, "Interface\\" + to_string(itf.iid));
  if (module.typelib.libid != GUID_NULL) remove_and_prune(root, typelib_version_key(module.typelib));
}

HRESULT server_register(const ServerModule& module) {
  const std::string path = server_module_path();
  RegistryStatus status =
      update_registry([&](RegistryKey& root) { return server_add(module, path, root); });
  if (!status.ok())
    return set_error(status.hr, from_utf8("Cannot register " + path + ": " + status.message));
  return S_OK;
}

HRESULT server_unregister(const ServerModule& module) {
  RegistryStatus status = update_registry([&](RegistryKey& root) {
    server_remove(module, root);
    return RegistryStatus::success();
  });
  if (!status.ok())
    return set_error(status.hr, from_utf8("Cannot unregister " + server_module_path() + ": " + status.message));
  return S_OK;
}

}  // namespace tsv

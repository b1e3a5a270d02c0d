// Helpers for in-process servers: a module table that lists the classes a
// library creates, and the four entry points made from it. Everything else
// registration writes comes from the library's description
// (tsv::this_library(), see typeinfo.h), so nothing is said twice.
//
// A library links the static `tessivar_server`, writes its table and one line
// for the entry points:
//
//   constexpr tsv::ServerClass kClasses[] = {{
//       .clsid = kWidgetClsid,
//       .create = &tsv::create_instance<Widget>,
//   }};
//   constexpr tsv::ServerModule kModule = {.classes = kClasses};
//   TSV_SERVER_ENTRY_POINTS(kModule)
//
// Registration writes, in one registry transaction: for each class
// CLSID\{clsid} (default: its name) with InprocServer32 (default: the
// library's absolute path; ThreadingModel Apartment), ProgID, a control's
// Control key, TypeLib and Version (the type library's), and the class's
// extra entries; {progid} with its CLSID; for each interface of the library
// Interface\{iid} with ProxyStubClsid32 (the standard automation marshaler)
// and TypeLib; the type library TypeLib\{libid}\{major}.{minor} with
// {lcid}\linux (the library's path), FLAGS and HELPDIR. A library without a
// libid registers its classes only. Unregistration removes exactly those
// keys, and parent keys it leaves empty.
//
// Thread safety: the entry points may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tessivar/automation/loader.h"
#include "tessivar/automation/object.h"
#include "tessivar/automation/registry.h"
#include "tessivar/automation/typeinfo.h"

// Everything here is compiled into each server library separately and must
// bind to that library's own copy, never to one in the host or another server.
#pragma GCC visibility push(hidden)

namespace tsv {

// The class identifier of the standard automation marshaler, which serves
// every dual interface of the kit.
inline constexpr CLSID CLSID_PSOAInterface = make_guid("{00020424-0000-0000-C000-000000000046}");

// In an extra entry's text, this stands for the library's absolute path
// (for example "{module}, 30000" for a toolbox bitmap).
inline constexpr std::string_view kModulePathToken = "{module}";

// One more value written below a class's key, e.g.
// {"MiscStatus\\1", "", "132497"}, {"ToolboxBitmap32", "", "{module}, 30000"}.
struct ServerEntry {
  std::string_view subkey;      // below CLSID\{clsid}; "" is the class key itself
  std::string_view name = {};   // "" is the default value
  std::string_view text = {};   // written when `number` is empty
  std::optional<std::uint32_t> number = {};
};

// One class the library creates: `create` makes a new object and stores its
// `riid` interface in *ppv (see create_instance). The class is described,
// under the same identifier, in the library's description.
struct ServerClass {
  CLSID clsid;
  HRESULT (*create)(REFIID riid, void** ppv);
  std::span<const ServerEntry> extra = {};
};

struct ServerModule {
  std::span<const ServerClass> classes;
};

// Creates a T (T::create(), see ComObject) and hands out its `riid` interface.
template <class T>
HRESULT create_instance(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  ComPtr<T> object = T::create();
  if (!object) return E_OUTOFMEMORY;
  return object->QueryInterface(riid, ppv);
}

// The class factory of one table entry; counts as a live object of the
// library, and LockServer keeps the library loaded without objects.
class ClassFactory : public ComObject<ClassFactory, IClassFactory> {
 public:
  explicit ClassFactory(const ServerClass& entry) : entry_(entry) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  HRESULT LockServer(int lock) override;

 private:
  const ServerClass& entry_;
};

// The absolute path of the library this code is linked into.
std::string server_module_path();

// The registry keys and values the module writes, applied to `root`;
// server_remove undoes exactly that. `path` is the library's path.
Status server_add(const ServerModule& module, const std::string& path, RegistryKey& root);
void server_remove(const ServerModule& module, RegistryKey& root);

// The four entry points' bodies.
HRESULT server_get_class_object(const ServerModule& module, REFCLSID clsid, REFIID riid, void** ppv);
HRESULT server_can_unload_now();
HRESULT server_register(const ServerModule& module);
HRESULT server_unregister(const ServerModule& module);

}  // namespace tsv

#pragma GCC visibility pop

// Defines the four exported entry points of an in-process server from its
// module table. Use once, at global scope, in one file of the library.
#define TSV_SERVER_ENTRY_POINTS(module)                                                        \
  extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(               \
      REFCLSID clsid, REFIID riid, void** ppv) {                                               \
    return ::tsv::server_get_class_object(module, clsid, riid, ppv);                           \
  }                                                                                            \
  extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {              \
    return ::tsv::server_can_unload_now();                                                     \
  }                                                                                            \
  extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {            \
    return ::tsv::server_register(module);                                                     \
  }                                                                                            \
  extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {          \
    return ::tsv::server_unregister(module);                                                   \
  }

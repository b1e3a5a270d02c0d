// Loading of in-process servers and creation of their objects.
//
// Only the absolute path registered under CLSID\{clsid}\InprocServer32 is
// ever passed to dlopen, so no search path is consulted, and only once
// check_library_file found the file whole and safe from other users. Each
// path is loaded once per process; the handle stays until
// CoFreeUnusedLibraries finds that the library's DllCanUnloadNow answers
// S_OK and no creation is under way in it.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "tessivar/automation/apartment.h"
#include "tessivar/automation/bstr.h"
#include "tessivar/automation/com_ptr.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/loader.h"
#include "tessivar/automation/registry.h"
#include "tessivar/automation/result.h"

namespace tsv {

namespace {

// One loaded server, kept in Libraries under its path. The two function pointers lead into the
// library's code, so they are valid only until the handle is closed.
struct Library {
  void* handle = nullptr;
  DllGetClassObjectFn get_class_object = nullptr;
  DllCanUnloadNowFn can_unload_now = nullptr;
  int in_use = 0;  // calls into DllGetClassObject under way
};

// The mutex guards the map and the fields of its entries. A std::map does not move its nodes, so a
// Library* stays good while other paths are added or erased, and callers may use it without the
// lock as long as in_use is above zero.
struct Libraries {
  std::mutex mutex;
  // Keyed by the exact registered text: /opt/a.so and /opt/./a.so get an entry and a handle each.
  std::map<std::string, Library> by_path;
};
Libraries& libraries() {
  static Libraries* l = new Libraries;  // outlives every thread, never unloaded at exit
  return *l;
}

HRESULT fail(HRESULT hr, const std::string& message) { return set_error(hr, from_utf8(message)); }

std::string clsid_text(REFCLSID clsid) { return to_string(clsid); }

// The registered server path of `clsid`, or a failure with error information.
HRESULT server_path(REFCLSID clsid, std::string& path) {
  RegistryKey root;
  std::string file = registry_path();
  // A registry file that does not exist reads as an empty tree, so on a fresh system the failure
  // below is "not registered", not a read error.
  if (Status status = read_registry(root, file); !status.ok())
    return fail(status.error().code.hr, status.error().message);
  std::string key = "CLSID\\" + clsid_text(clsid) + "\\InprocServer32";
  const RegistryKey* server = root.find(key);
  std::optional<std::string> text = server ? server->text() : std::nullopt;
  if (!text || text->empty()) {
    return fail(REGDB_E_CLASSNOTREG, "Class " + clsid_text(clsid) + " is not registered: " + file + " has no " +
                                         key + "; register the library that provides it");
  }
  // dlopen searches for a name without a slash and takes other relative paths from the current
  // directory, so only a leading slash makes the result independent of the environment.
  if ((*text)[0] != '/') {
    return fail(REGDB_E_CLASSNOTREG, "Class " + clsid_text(clsid) + " is registered with the relative path \"" +
                                         *text + "\", which is never loaded; register the library again by its "
                                         "absolute path");
  }
  struct stat st;
  // stat follows symbolic links, so a link to a regular file is accepted; a directory or device is
  // not.
  if (::stat(text->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return fail(REGDB_E_CLASSNOTREG, "Class " + clsid_text(clsid) + " is registered to " + *text + ", but " +
                                         (::stat(text->c_str(), &st) != 0 ? std::string(std::strerror(errno))
                                                                          : std::string("that is not a file")) +
                                         "; install or register the library again");
  }
  path = std::move(*text);
  return S_OK;
}

// Loads `path` (or finds it loaded) and marks it in use; `library` stays
// valid until release_library.
HRESULT acquire_library(const std::string& path, Library*& library) {
  Libraries& libs = libraries();
  {
    // This lock ends with the block, before the slow work below. Counting in_use under it keeps
    // CoFreeUnusedLibraries from unloading the entry between the lookup and the call.
    std::lock_guard lock(libs.mutex);
    auto it = libs.by_path.find(path);
    if (it != libs.by_path.end()) {
      ++it->second.in_use;
      library = &it->second;
      return S_OK;
    }
  }
  // The file is checked first: dlopen runs the library's constructors.
  if (std::string why; !check_library_file(path, why)) return fail(CO_E_ERRORINDLL, "Cannot load " + why);
  // dlopen runs the library's initialisers, which may create objects
  // themselves, so it runs without the lock.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror clears its message when read, so it is called once and the result kept.
    const char* why = ::dlerror();
    return fail(CO_E_DLLNOTFOUND, "Cannot load " + path + ": " + (why ? why : "unknown reason"));
  }
  auto get = reinterpret_cast<DllGetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
  auto can_unload = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(handle, "DllCanUnloadNow"));
  // Both exports are required, since CoFreeUnusedLibraries calls can_unload_now without testing
  // it. When both are missing, the message names DllGetClassObject.
  if (!get || !can_unload) {
    ::dlclose(handle);
    return fail(CO_E_ERRORINDLL, path + " is not an in-process server: it does not export " +
                                     (get ? "DllCanUnloadNow" : "DllGetClassObject"));
  }
  std::lock_guard lock(libs.mutex);
  // Two threads may both miss the lookup and open the same file. try_emplace lets the first one
  // fill the entry; the second gives back its extra dlopen reference and uses the entry that is
  // there.
  auto [it, inserted] = libs.by_path.try_emplace(path);
  if (inserted) {
    it->second.handle = handle;
    it->second.get_class_object = get;
    it->second.can_unload_now = can_unload;
  } else {
    ::dlclose(handle);  // another thread loaded it meanwhile; keep one handle
  }
  ++it->second.in_use;
  library = &it->second;
  return S_OK;
}

// The pointer must not be used after this call: with in_use back at zero, CoFreeUnusedLibraries
// may erase the entry.
void release_library(Library* library) {
  std::lock_guard lock(libraries().mutex);
  --library->in_use;
}

}  // namespace

}  // namespace tsv

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID riid, void** ppv) {
  using namespace tsv;
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  TSV_HR_TRY(require_apartment());
  // One in-process bit is enough. Other bits in the mask are ignored, so a caller asking for
  // in-process or local servers still gets the in-process one.
  if (!(context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)))
    return fail(REGDB_E_CLASSNOTREG, "Only in-process servers exist: ask for CLSCTX_INPROC_SERVER");
  std::string path;
  TSV_HR_TRY(server_path(clsid, path));
  Library* library = nullptr;
  TSV_HR_TRY(acquire_library(path, library));
  // Clears error information left by earlier calls, so that whatever is found after a failure
  // below was set during this one.
  SetErrorInfo(0, nullptr);
  HRESULT hr = library->get_class_object(clsid, riid, ppv);
  // Given back on success and on failure alike. From here on the library itself must answer,
  // through DllCanUnloadNow, for the objects it handed out.
  release_library(library);
  // CoCreateInstance uses the factory without a null test and relies on this check.
  if (SUCCEEDED(hr) && !*ppv)
    return fail(CO_E_ERRORINDLL, path + " reported success from DllGetClassObject but returned no object");
  if (FAILED(hr)) {
    *ppv = nullptr;
    ComPtr<IErrorInfo> info;
    // GetErrorInfo takes the object away from the thread, so a library's own, more exact message
    // is put back for the caller. Only when there is none is a general one made.
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
      SetErrorInfo(0, info.get());
    } else if (hr == CLASS_E_CLASSNOTAVAILABLE) {
      return fail(hr, path + " does not provide class " + clsid_text(clsid) +
                          " although the registry says so; register the library again");
    } else {
      return fail(hr, "The class factory of " + clsid_text(clsid) + " in " + path + " could not be obtained: " +
                          to_utf8(hresult_text(hr)));
    }
  }
  return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv) {
  using namespace tsv;
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return fail(CLASS_E_NOAGGREGATION, "Objects of the kit cannot be aggregated");
  ComPtr<IClassFactory> factory;
  // On failure the error information set by CoGetClassObject is left as it is for the caller.
  TSV_HR_TRY(CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.put_void()));
  HRESULT hr = factory->CreateInstance(nullptr, riid, ppv);
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* clsid) {
  using namespace tsv;
  if (!progid || !clsid) return E_INVALIDARG;
  *clsid = GUID_NULL;
  std::string name = to_utf8(progid);
  RegistryKey root;
  if (Status status = read_registry(root); !status.ok()) return fail(status.error().code.hr, status.error().message);
  // A name with a backslash is refused, because it would reach into some deeper key instead of
  // naming one top-level key. For "Kit.App" the key read is Kit.App\CLSID.
  const RegistryKey* key = valid_key_path(name) && name.find('\\') == std::string::npos ? root.find(name + "\\CLSID")
                                                                                          : nullptr;
  std::optional<std::string> text = key ? key->text() : std::nullopt;
  std::optional<GUID> parsed = text ? parse_guid(*text) : std::nullopt;
  // A missing key, a value that is not text and a malformed identifier all end here with the same
  // message.
  if (!parsed) {
    return fail(CO_E_CLASSSTRING, "No class is registered with the programmatic identifier \"" + name +
                                      "\" in " + registry_path() + "; register the library that provides it");
  }
  *clsid = *parsed;
  return S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progid) {
  using namespace tsv;
  if (!progid) return E_INVALIDARG;
  *progid = nullptr;
  RegistryKey root;
  if (Status status = read_registry(root); !status.ok()) return fail(status.error().code.hr, status.error().message);
  const RegistryKey* key = root.find("CLSID\\" + clsid_text(clsid) + "\\ProgID");
  std::optional<std::string> text = key ? key->text() : std::nullopt;
  if (!text || text->empty()) {
    return fail(REGDB_E_CLASSNOTREG, "Class " + clsid_text(clsid) + " has no programmatic identifier in " +
                                         registry_path());
  }
  std::u16string wide = from_utf8(*text);
  // The caller owns the text and frees it with CoTaskMemFree. The extra unit holds the terminator:
  // "Kit.App" has 7 units, so 8 units or 16 bytes are allocated and copied.
  auto* out = static_cast<OLECHAR*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
  if (!out) return E_OUTOFMEMORY;
  std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
  *progid = out;
  return S_OK;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  using namespace tsv;
  if (!text || !clsid) return E_INVALIDARG;
  std::string narrow = to_utf8(text);
  if (std::optional<GUID> parsed = parse_guid(narrow)) {
    *clsid = *parsed;
    return S_OK;
  }
  // Like the standard call, a programmatic identifier is accepted as well.
  if (SUCCEEDED(CLSIDFromProgID(text, clsid))) return S_OK;
  *clsid = GUID_NULL;
  // Reported in place of the failure from CLSIDFromProgID, which speaks only of programmatic
  // identifiers.
  return fail(CO_E_CLASSSTRING, "\"" + narrow + "\" is neither a class identifier ({8-4-4-4-12}) nor a registered "
                                                "programmatic identifier");
}

void CoFreeUnusedLibraries() {
  using namespace tsv;
  Libraries& libs = libraries();
  // Held across the question and the dlclose, so no thread can find the entry and start a call
  // into it in between.
  std::lock_guard lock(libs.mutex);
  for (auto it = libs.by_path.begin(); it != libs.by_path.end();) {
    Library& library = it->second;
    // in_use is tested first: while DllGetClassObject is still running, the library may not have
    // counted its new object yet and could answer S_OK.
    if (library.in_use == 0 && library.can_unload_now() == S_OK) {
      ::dlclose(library.handle);
      it = libs.by_path.erase(it);
    } else {
      ++it;
    }
  }
}

// malloc(0) may return null, which callers such as ProgIDFromCLSID would take for a lack of
// memory.
void* CoTaskMemAlloc(std::size_t bytes) { return std::malloc(bytes ? bytes : 1); }

void CoTaskMemFree(void* p) { std::free(p); }

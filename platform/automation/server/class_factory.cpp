// The class factory and DllGetClassObject/DllCanUnloadNow of a server
// library, answered from its module table and its own module state.
#include "tessivar/automation/error.h"
#include "tessivar/automation/server.h"

namespace tsv {

// Hands out class factories for the classes in a module table and decides whether the library may
// be unloaded. A factory creates objects through its table entry, while LockServer changes the
// lock count that server_can_unload_now reads along with the object count. Both calls that return
// an interface null the result first, so a failure does not leave a stale pointer.
HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return set_error(CLASS_E_NOAGGREGATION, u"Objects of the kit cannot be aggregated");
  HRESULT hr = entry_.create(riid, ppv);
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

HRESULT ClassFactory::LockServer(int lock) {
  ModuleState& state = module_state();
  if (lock) {
    state.locks.fetch_add(1);
    return S_OK;
  }
  long current = state.locks.load();
  // Decrements only while the count is positive, so an unmatched unlock cannot take it below zero.
  // A failed exchange reloads `current`, and the test runs again.
  while (current > 0 && !state.locks.compare_exchange_weak(current, current - 1)) {
  }
  // After a successful exchange `current` still holds the old count, so zero means there was no
  // lock to release.
  return current > 0 ? S_OK : E_UNEXPECTED;
}

HRESULT server_get_class_object(const ServerModule& module, REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (const ServerClass& entry : module.classes) {
    if (entry.clsid != clsid) continue;
    ComPtr<ClassFactory> factory = ClassFactory::create(entry);
    if (!factory) return E_OUTOFMEMORY;
    // The caller gets its own reference from QueryInterface. The local one is dropped on return,
    // which also disposes of the factory when `riid` is not supported.
    return factory->QueryInterface(riid, ppv);
  }
  return set_error(CLASS_E_CLASSNOTAVAILABLE,
                   from_utf8("This library does not provide class " + to_string(clsid) + " (" + server_module_path() +
                             ")"));
}

HRESULT server_can_unload_now() {
  const ModuleState& state = module_state();
  return state.objects.load() == 0 && state.locks.load() == 0 ? S_OK : S_FALSE;
}

}  // namespace tsv

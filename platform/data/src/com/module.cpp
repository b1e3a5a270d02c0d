// The in-process server entry points of the data library: the class
// factory of Recordset and its registration.
#include <dlfcn.h>

#include "recordset.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/registry.h"
#include "tessivar/data/data.h"

namespace tsv::data {
namespace {

class RecordsetFactory final : public ComObject<RecordsetFactory, IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    ComPtr<_Recordset> rs = create_recordset();
    if (!rs) return E_OUTOFMEMORY;
    return rs->QueryInterface(iid, ppv);
  }
  HRESULT LockServer(int lock) override {
    if (lock)
      module_state().locks.fetch_add(1);
    else
      module_state().locks.fetch_sub(1);
    return S_OK;
  }

 private:
  friend class ComObject<RecordsetFactory, IClassFactory>;
  ~RecordsetFactory() override = default;
};

std::string library_path() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&library_path), &info) || !info.dli_fname) return {};
  return info.dli_fname;
}

const std::string kProgId = "TessivarData.Recordset";

}  // namespace
}  // namespace tsv::data

using namespace tsv::data;

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!(clsid == CLSID_Recordset)) return CLASS_E_CLASSNOTAVAILABLE;
  auto factory = tsv::ComPtr<IClassFactory>::adopt(RecordsetFactory::create());
  if (!factory) return E_OUTOFMEMORY;
  return factory->QueryInterface(iid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return tsv::module_state().objects.load() == 0 && tsv::module_state().locks.load() == 0 ? S_OK : S_FALSE;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  const std::string path = library_path();
  if (path.empty() || path.front() != '/')
    return tsv::set_error(SELFREG_E_CLASS, u"The data library cannot tell its own absolute path.");
  const std::string clsid = tsv::to_string(CLSID_Recordset);
  auto status = tsv::update_registry([&](tsv::RegistryKey& root) {
    tsv::RegistryKey* server = root.create("CLSID\\" + clsid + "\\InprocServer32");
    server->set("", path);
    server->set("ThreadingModel", std::string("Apartment"));
    root.create("CLSID\\" + clsid)->set("", std::string("Recordset"));
    root.create("CLSID\\" + clsid + "\\ProgID")->set("", kProgId);
    root.create(kProgId + "\\CLSID")->set("", clsid);
    return tsv::RegistryStatus::success();
  });
  if (!status.ok()) return tsv::set_error(SELFREG_E_CLASS, tsv::from_utf8(status.message));
  return S_OK;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  const std::string clsid = tsv::to_string(CLSID_Recordset);
  auto status = tsv::update_registry([&](tsv::RegistryKey& root) {
    root.remove("CLSID\\" + clsid);
    root.remove(kProgId);
    return tsv::RegistryStatus::success();
  });
  if (!status.ok()) return tsv::set_error(SELFREG_E_CLASS, tsv::from_utf8(status.message));
  return S_OK;
}

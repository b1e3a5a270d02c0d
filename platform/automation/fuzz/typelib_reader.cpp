// Fuzzes the type library reader: any input is rejected with a message or
// read into contents that print and browse without fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tessivar/automation/typelib.h"

// Accepted bytes are printed, then rebuilt as an ITypeLib whose functions, parameters, names and
// implemented types are walked. No result is compared, so a fault shows only as a crash, hang or
// sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tsv::TypeLibData lib;
  std::string error;
  if (FAILED(tsv::read_type_library(data, size, lib, &error))) return 0;
  (void)tsv::type_library_text(lib);
  tsv::ComPtr<ITypeLib> tl = tsv::make_type_library(lib);
  for (UINT i = 0; i < tl->GetTypeInfoCount(); ++i) {
    tsv::ComPtr<ITypeInfo> info;
    if (FAILED(tl->GetTypeInfo(i, info.put()))) continue;
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr))) continue;
    for (UINT f = 0; f < attr->cFuncs; ++f) {
      FUNCDESC* desc = nullptr;
      if (SUCCEEDED(info->GetFuncDesc(f, &desc))) {
        for (SHORT p = 0; p < desc->cParams; ++p) {
          // Follows nested pointers to the type they end at; t points into desc, so desc is
          // released only after this loop.
          const TYPEDESC* t = &desc->lprgelemdescParam[p].tdesc;
          while (t->vt == VT_PTR) t = t->lptdesc;
          // hreftype shares a union with lptdesc and holds a reference only under this tag.
          if (t->vt == VT_USERDEFINED) {
            tsv::ComPtr<ITypeInfo> ref;
            info->GetRefTypeInfo(t->hreftype, ref.put());
          }
        }
        // Room for the function's name and three parameter names; the caller frees each BSTR.
        BSTR names[4] = {};
        UINT n = 0;
        if (SUCCEEDED(info->GetNames(desc->memid, names, 4, &n)))
          for (UINT k = 0; k < n; ++k) SysFreeString(names[k]);
        info->ReleaseFuncDesc(desc);
      }
    }
    for (UINT k = 0; k < attr->cImplTypes; ++k) {
      HREFTYPE ref = 0;
      tsv::ComPtr<ITypeInfo> other;
      if (SUCCEEDED(info->GetRefTypeOfImplType(k, &ref))) info->GetRefTypeInfo(ref, other.put());
    }
    // Released last, because cFuncs and cImplTypes bound the loops above.
    info->ReleaseTypeAttr(attr);
  }
  return 0;
}

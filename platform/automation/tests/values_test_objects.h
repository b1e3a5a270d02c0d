// Hand-made objects for the value tests that count what happens to them.
#pragma once

#include <atomic>

#include "tessivar/automation/bstr.h"
#include "tessivar/automation/unknown.h"
#include "tessivar/automation/variant.h"

namespace tsv::testing {

// An object with only IUnknown; counts its references.
class PlainObject : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (iid != IID_IUnknown) return E_NOINTERFACE;
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  std::atomic<ULONG> refs{1};
};

// A dispatch object whose default member (DISPID_VALUE) answers `value`,
// fails with DISP_E_MEMBERNOTFOUND when it has none, or raises an error with
// a description. It lives on the stack: the test checks `refs` at the end.
class ValueObject : public IDispatch {
 public:
  enum class Mode { kValue, kNoDefault, kRaises };
  explicit ValueObject(VARIANT v, Mode m = Mode::kValue) : value(v), mode(m) {}
  ~ValueObject() { VariantClear(&value); }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDispatch) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                 UINT*) override {
    ++invokes;
    if (id != DISPID_VALUE || mode == Mode::kNoDefault) return DISP_E_MEMBERNOTFOUND;
    if (!(flags & DISPATCH_PROPERTYGET) || (params && params->cArgs != 0)) return DISP_E_BADPARAMCOUNT;
    if (mode == Mode::kRaises) {
      if (excep) {
        *excep = EXCEPINFO{};
        excep->scode = runtime_hresult(380);
        excep->bstrDescription = SysAllocString(u"The value is not ready");
        excep->bstrSource = SysAllocString(u"ValueObject");
      }
      return DISP_E_EXCEPTION;
    }
    return result ? VariantCopy(result, &value) : S_OK;
  }

  VARIANT value;
  Mode mode;
  std::atomic<ULONG> refs{1};
  int invokes = 0;
};

}  // namespace tsv::testing

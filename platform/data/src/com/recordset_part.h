// The base of the objects that live inside a recordset (Fields, Field):
// they share its reference count, answer QueryInterface for their one
// interface, and answer IDispatch from that interface's member table,
// failing off the recordset's thread as the recordset itself does.
#pragma once

#include "tessivar/automation/dispatch.h"
#include "tessivar/automation/result.h"

namespace tsv::data {

// Owner is the recordset (a template parameter so that it may still be
// incomplete where a part is declared).
template <class Owner, class I>
class RecordsetPart : public I {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != iid_of<I>()) return E_NOINTERFACE;
    *ppv = static_cast<I*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return owner_->AddRef(); }
  ULONG Release() override { return owner_->Release(); }

  HRESULT GetTypeInfoCount(UINT* count) override {
    TSV_HR_TRY(owner_->check_apartment());
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    TSV_HR_TRY(owner_->check_apartment());
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return type_info_of(this_library(), iid_of<I>(), info);
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    TSV_HR_TRY(owner_->check_apartment());
    return dispatch_ids_of_names(interface_desc<I>(), riid, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* arg_err) override {
    TSV_HR_TRY(owner_->check_apartment());
    return dispatch_invoke(interface_desc<I>(), static_cast<I*>(this), id, riid, flags, params, result, excep,
                           arg_err);
  }

 protected:
  explicit RecordsetPart(Owner* owner) : owner_(owner) {}
  ~RecordsetPart() = default;

  Owner* owner_;
};

}  // namespace tsv::data

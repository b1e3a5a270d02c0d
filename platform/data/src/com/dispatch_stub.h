// IDispatch for the objects that live inside a recordset (Fields, Field):
// declared in the class, defined from the member tables by
// TSV_DATA_DEFINE_DISPATCH, checking the apartment of the owning recordset.
#pragma once

#include "tessivar/automation/dispatch.h"

// Supplies the four IDispatch methods for a class that is part of a larger object: one macro
// declares them in the class body, the other defines them outside it. Each generated method first
// asks the owner whether the call comes from the right apartment, and returns that failure before
// it touches an argument. Name lookup and invocation are then answered from the member table of
// the interface, so the class itself only implements the interface's ordinary methods.
#define TSV_DATA_DECLARE_DISPATCH()                                                                 \
  HRESULT GetTypeInfoCount(UINT* count) override;                                                   \
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;                            \
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override; \
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, \
                 EXCEPINFO* excep, UINT* arg_err) override;

// Class needs an owner_ member with check_apartment() and must derive from Interface, since Invoke
// casts `this` to it. The definitions are not inline, so expand this once per class, in a source
// file and in the namespace of the class. One type description is reported, hence only index 0 is
// accepted by GetTypeInfo, and *info is set to null before that test so that a refused index
// leaves no stale pointer.
#define TSV_DATA_DEFINE_DISPATCH(Class, Interface)                                                   \
  HRESULT Class::GetTypeInfoCount(UINT* count) {                                                     \
    if (HRESULT hr = owner_->check_apartment(); FAILED(hr)) return hr;                               \
    if (!count) return E_POINTER;                                                                    \
    *count = 1;                                                                                      \
    return S_OK;                                                                                     \
  }                                                                                                  \
  HRESULT Class::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {                                   \
    if (HRESULT hr = owner_->check_apartment(); FAILED(hr)) return hr;                               \
    if (!info) return E_POINTER;                                                                     \
    *info = nullptr;                                                                                 \
    if (index != 0) return DISP_E_BADINDEX;                                                          \
    return ::tsv::type_info_of(::tsv::this_library(), ::tsv::iid_of<Interface>(), info);             \
  }                                                                                                  \
  HRESULT Class::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {        \
    if (HRESULT hr = owner_->check_apartment(); FAILED(hr)) return hr;                               \
    return ::tsv::dispatch_ids_of_names(::tsv::interface_desc<Interface>(), riid, names, count, ids); \
  }                                                                                                  \
  HRESULT Class::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, \
                        EXCEPINFO* excep, UINT* arg_err) {                                           \
    if (HRESULT hr = owner_->check_apartment(); FAILED(hr)) return hr;                               \
    return ::tsv::dispatch_invoke(::tsv::interface_desc<Interface>(), static_cast<Interface*>(this), id, riid, \
                                  flags, params, result, excep, arg_err);                            \
  }

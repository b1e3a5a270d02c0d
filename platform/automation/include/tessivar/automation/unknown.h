// The root interfaces of the object model: IUnknown, IDispatch, IClassFactory.
//
// An interface is an abstract class with only pure virtual members, declared
// in slot order and without a virtual destructor, so slot N of the C++ vtable
// is slot N of the binary contract. Members are only ever appended.
#pragma once

#include "tessivar/automation/base.h"
#include "tessivar/automation/guid.h"
#include "tessivar/automation/variant.h"

namespace tsv {
// Interface identifier and base interface of interface type I; see
// TSV_DECLARE_IID.
template <class I>
struct InterfaceId;

template <class I>
constexpr const GUID& iid_of() {
  return InterfaceId<I>::value;
}

// True when `iid` names I or one of the interfaces it derives from.
template <class I>
constexpr bool interface_matches(REFIID iid) {
  if (iid == InterfaceId<I>::value) return true;
  if constexpr (requires { typename InterfaceId<I>::base; })
    return interface_matches<typename InterfaceId<I>::base>(iid);
  else
    return false;
}
}  // namespace tsv

// Declares, at global namespace scope, the identifier of `Interface` and the
// interface it derives from (IUnknown has none).
#define TSV_DECLARE_IID(Interface, Base, text)                               \
  template <>                                                                \
  struct tsv::InterfaceId<Interface> {                                       \
    using base = Base;                                                       \
    static constexpr GUID value = ::tsv::make_guid(text);                    \
  }
#define TSV_DECLARE_ROOT_IID(Interface, text)                                \
  template <>                                                                \
  struct tsv::InterfaceId<Interface> {                                       \
    static constexpr GUID value = ::tsv::make_guid(text);                    \
  }

struct ITypeInfo;

struct IUnknown {
  // Stores an added reference to the interface `riid` in *ppv and returns
  // S_OK, or stores null and returns E_NOINTERFACE.
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};
TSV_DECLARE_ROOT_IID(IUnknown, "{00000000-0000-0000-C000-000000000046}");

struct IDispatch : IUnknown {
  // Stores 1 in *count when type information is available, 0 otherwise.
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  // Maps member names (ignoring letter case) to dispatch identifiers; unknown
  // names get DISPID_UNKNOWN and the call returns DISP_E_UNKNOWNNAME.
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
  // Calls member `id`. Arguments in params are in reverse order; a property
  // put carries its value as the named argument DISPID_PROPERTYPUT. On
  // DISP_E_TYPEMISMATCH or DISP_E_PARAMNOTFOUND, *arg_err holds the index
  // of the failing argument; on DISP_E_EXCEPTION, *excep holds the error.
  virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excep, UINT* arg_err) = 0;
};
TSV_DECLARE_IID(IDispatch, IUnknown, "{00020400-0000-0000-C000-000000000046}");

struct IClassFactory : IUnknown {
  // Creates a new object and stores its `riid` interface in *ppv. Aggregation
  // is not supported: a non-null outer gives CLASS_E_NOAGGREGATION.
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  virtual HRESULT LockServer(int lock) = 0;
};
TSV_DECLARE_IID(IClassFactory, IUnknown, "{00000001-0000-0000-C000-000000000046}");

inline constexpr IID IID_IUnknown = tsv::iid_of<IUnknown>();
inline constexpr IID IID_IDispatch = tsv::iid_of<IDispatch>();
inline constexpr IID IID_IClassFactory = tsv::iid_of<IClassFactory>();
inline constexpr IID IID_NULL = GUID_NULL;

inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

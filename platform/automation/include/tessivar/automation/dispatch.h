// Late binding from the interface table: GetIDsOfNames, Invoke and a mixin
// that gives a dual-interface class its IDispatch members.
//
//   class Engine final : public tsv::Dispatch<Engine, _Tessivar> {
//     HRESULT get_Found1(VARIANT_BOOL* result) override;
//     ...
//   };
//
// The mixin answers IDispatch from tsv::interface_desc<_Tessivar>() and
// gets type information from the library's type library (tsv::this_library(),
// or Derived::type_library() when the class has one). Like every member,
// each IDispatch member fails with RPC_E_WRONG_THREAD off the owner thread;
// a class whose objects belong to another object's apartment declares its
// own check_apartment(), which the mixin then calls.
#pragma once

#include <span>
#include <string_view>

#include "tessivar/automation/error.h"
#include "tessivar/automation/object.h"
#include "tessivar/automation/result.h"
#include "tessivar/automation/variant.h"
#include "tessivar/automation/typeinfo.h"
#include "tessivar/automation/typelib.h"

namespace tsv {

// GetIDsOfNames over a table: names[0] is a member, names[1..] parameters
// of that member; letter case is ignored. Unknown names get DISPID_UNKNOWN
// and the result DISP_E_UNKNOWNNAME.
HRESULT dispatch_ids_of_names(const InterfaceDesc& desc, REFIID riid, LPOLESTR* names, UINT count, DISPID* ids);

// Invoke over a table, calling the member on `self` (a pointer to the
// described interface). Arguments arrive in reverse order; a property let
// or set carries its value as the named argument DISPID_PROPERTYPUT; other
// named arguments are parameter positions (as GetIDsOfNames gives them).
// Arguments are coerced with VariantChangeType; by-reference arguments of
// the parameter's type are passed through, others are converted and
// written back. A missing optional argument becomes the missing-argument
// marker. Errors: DISP_E_MEMBERNOTFOUND, DISP_E_BADPARAMCOUNT,
// DISP_E_PARAMNOTOPTIONAL, DISP_E_TYPEMISMATCH / DISP_E_OVERFLOW /
// DISP_E_PARAMNOTFOUND with *arg_err the index in rgvarg of the failing
// argument; a failing member gives DISP_E_EXCEPTION with its error
// information in *excep (or its own result when excep is null).
HRESULT dispatch_invoke(const InterfaceDesc& desc, void* self, DISPID id, REFIID riid, WORD flags,
                        DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* arg_err);

// Frees what an EXCEPINFO holds and zeroes it.
void clear_excepinfo(EXCEPINFO* excep);

// Calls member `name` of `object` by name, as a script does. `flags` says
// how (DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT,
// DISPATCH_PROPERTYPUTREF); `args` are in the order a caller writes them,
// and a property put's value, the last of them, goes as the named argument
// DISPID_PROPERTYPUT. `result` may be null.
//
// A name the object does not know fails with what GetIDsOfNames said
// (DISP_E_UNKNOWNNAME); arguments Invoke refuses fail with its code
// (DISP_E_TYPEMISMATCH, ...). A member that fails gives its own code, and its
// description, source and help become the thread's error information.
HRESULT call_by_name(IDispatch* object, std::u16string_view name, WORD flags, std::span<const Variant> args,
                     Variant* result);

template <class Derived, class I, class... More>
class Dispatch : public ComObject<Derived, I, More...> {
 public:
  Dispatch() { (void)interface_desc<I>(); }

  HRESULT GetTypeInfoCount(UINT* count) override {
    TSV_HR_TRY(apartment_ok());
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    TSV_HR_TRY(apartment_ok());
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return type_info_of(library(), iid_of<I>(), info);
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    TSV_HR_TRY(apartment_ok());
    return dispatch_ids_of_names(interface_desc<I>(), riid, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* arg_err) override {
    TSV_HR_TRY(apartment_ok());
    return dispatch_invoke(interface_desc<I>(), static_cast<I*>(this), id, riid, flags, params, result, excep,
                           arg_err);
  }

 private:
  HRESULT apartment_ok() const { return static_cast<const Derived*>(this)->check_apartment(); }
  static const LibraryDesc& library() {
    if constexpr (requires { Derived::type_library(); })
      return Derived::type_library();
    else
      return this_library();
  }
};

}  // namespace tsv

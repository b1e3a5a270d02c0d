// GetIDsOfNames and Invoke driven by an interface table: arguments are
// matched to parameters, coerced into the C++ types of the member's
// signature, and the member is called through its thunk.
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

#include "tessivar/automation/dispatch.h"
#include "tessivar/automation/error.h"

namespace tsv {

namespace {

// Compares under Unicode case folding, so names match whatever their case. The first name carries
// its length, the second ends at its terminator (-1). An ICU error counts as no match.
bool same_name(std::u16string_view a, const OLECHAR* b) {
  if (!b) return false;
  UErrorCode status = U_ZERO_ERROR;
  int r = u_strCaseCompare(a.data(), static_cast<int32_t>(a.size()), b, -1, U_FOLD_CASE_DEFAULT, &status);
  return U_SUCCESS(status) && r == 0;
}

// For these types a by-value argument is the pointer itself; for other types the thunk gets the
// address of the value.
bool is_pointer_value(VARTYPE vt) {
  return vt == VT_BSTR || vt == VT_DISPATCH || vt == VT_UNKNOWN || vt == VT_USERDEFINED;
}

// Where a by-reference value of base type `vt` lives inside a VARIANT.
void* value_address(VARIANT& v) { return &v.llVal; }

// Stores `value` (already of the caller's base type, owned) through the
// caller's by-reference argument, releasing what was there.
void store_byref(VARIANT* caller, VARIANT& value) {
  const VARTYPE base = static_cast<VARTYPE>(caller->vt & ~VT_BYREF);
  switch (base) {
    case VT_VARIANT:
      VariantClear(caller->pvarVal);
      *caller->pvarVal = value;
      break;
    case VT_BSTR:
      SysFreeString(*caller->pbstrVal);
      *caller->pbstrVal = value.bstrVal;
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (*caller->ppunkVal) (*caller->ppunkVal)->Release();
      *caller->ppunkVal = value.punkVal;
      break;
    case VT_I1: case VT_UI1: *caller->pbVal = value.bVal; break;
    case VT_I2: case VT_UI2: case VT_BOOL: *caller->piVal = value.iVal; break;
    // A float shares the union's four bytes with lVal, so VT_R4 is copied bit for bit, not
    // converted.
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: case VT_R4: *caller->plVal = value.lVal; break;
    default: *caller->pllVal = value.llVal; break;
  }
  // The assignments above moved ownership to the caller. Emptying the source keeps a later
  // VariantClear from freeing the same string or object twice.
  VariantInit(&value);
}

// Owns one converted argument until dispatch_invoke returns. It can't be copied, because the
// argument array points into `local` and a bitwise copy would be cleared twice.
struct ArgSlot {
  VARIANT local;
  VARIANT* write_back = nullptr;  // the caller's by-reference argument, when converted
  ArgSlot() { VariantInit(&local); }
  ~ArgSlot() { VariantClear(&local); }
  ArgSlot(const ArgSlot&) = delete;
  ArgSlot& operator=(const ArgSlot&) = delete;
};

// Overflow keeps its own code; other conversion failures are reported as a type mismatch.
HRESULT conversion_failure(HRESULT hr) {
  return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
}

// Prepares one argument; returns a failure for the caller's *arg_err.
HRESULT prepare(const ParamDesc& p, VARIANT* src, ArgSlot& slot, void*& arg) {
  const VARTYPE vt = p.type.vt;
  if (!src) {  // omitted optional Variant
    slot.local.vt = VT_ERROR;
    slot.local.scode = DISP_E_PARAMNOTFOUND;
    arg = &slot.local;
    return S_OK;
  }
  if (vt == VT_VARIANT) {
    if (p.by_ref) {
      // The callee gets the caller's own VARIANT, so its changes land there directly and need no
      // write-back.
      if (src->vt == (VT_BYREF | VT_VARIANT)) {
        arg = src->pvarVal;
      } else if (src->vt & VT_BYREF) {
        arg = src;  // the callee sees the caller's reference
      } else {
        // The caller passed a plain value, so the callee works on a copy and what it stores there
        // is dropped with the slot.
        TSV_HR_TRY(VariantCopy(&slot.local, src));
        arg = &slot.local;
      }
    } else {
      HRESULT hr = VariantCopyInd(&slot.local, src);
      if (FAILED(hr)) return conversion_failure(hr);
      arg = &slot.local;
    }
    return S_OK;
  }
  // An object must answer the parameter's interface. A null object and VT_EMPTY both arrive as a
  // null pointer; other types are a mismatch.
  if (vt == VT_USERDEFINED) {
    Variant value;
    HRESULT hr = VariantCopyInd(value.ptr(), src);
    if (FAILED(hr)) return conversion_failure(hr);
    IUnknown* object = nullptr;
    if (value.vt() == VT_UNKNOWN || value.vt() == VT_DISPATCH) {
      if (value.get().punkVal && FAILED(value.get().punkVal->QueryInterface(p.type.iid, reinterpret_cast<void**>(&object))))
        return DISP_E_TYPEMISMATCH;
    } else if (value.vt() != VT_EMPTY) {
      return DISP_E_TYPEMISMATCH;
    }
    // The slot takes over the reference from QueryInterface, and its destructor releases it after
    // the call.
    slot.local.vt = VT_UNKNOWN;
    slot.local.punkVal = object;
    arg = p.by_ref ? static_cast<void*>(&slot.local.punkVal) : static_cast<void*>(object);
    return S_OK;
  }
  // With exactly matching types the callee works on the caller's storage, so nothing is converted
  // or written back.
  if (p.by_ref && src->vt == (VT_BYREF | vt)) {
    arg = src->byref;
    return S_OK;
  }
  Variant value;
  HRESULT hr = VariantCopyInd(value.ptr(), src);
  if (SUCCEEDED(hr)) hr = VariantChangeType(&slot.local, value.ptr(), 0, vt);
  if (FAILED(hr)) return conversion_failure(hr);
  if (p.by_ref) {
    arg = value_address(slot.local);
    // Only a converted reference needs copying back. A caller's VT_I2 reference holding 7, given
    // to a VT_I4 parameter, is widened into the slot; if the callee sets 9, write_back turns it
    // into a VT_I2 again.
    if (src->vt & VT_BYREF) slot.write_back = src;
  } else {
    arg = is_pointer_value(vt) ? static_cast<void*>(slot.local.punkVal) : value_address(slot.local);
  }
  return S_OK;
}

void write_back(ArgSlot& slot) {
  VARIANT* caller = slot.write_back;
  const VARTYPE base = static_cast<VARTYPE>(caller->vt & ~VT_BYREF);
  VARIANT converted;
  VariantInit(&converted);
  HRESULT hr = base == VT_VARIANT ? VariantCopy(&converted, &slot.local)
                                  : VariantChangeType(&converted, &slot.local, 0, base);
  // If the new value doesn't fit the caller's type, such as 70000 for VT_I2, the caller's variable
  // keeps its old value and the call's result is unaffected.
  if (SUCCEEDED(hr)) store_byref(caller, converted);
  VariantClear(&converted);
}

}  // namespace

// Leaves the structure zeroed, so clearing it twice is harmless. The string fields must be null or
// owned BSTRs on entry.
void clear_excepinfo(EXCEPINFO* e) {
  if (!e) return;
  SysFreeString(e->bstrSource);
  SysFreeString(e->bstrDescription);
  SysFreeString(e->bstrHelpFile);
  *e = EXCEPINFO{};
}

HRESULT dispatch_ids_of_names(const InterfaceDesc& desc, REFIID riid, LPOLESTR* names, UINT count, DISPID* ids) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (count == 0) return S_OK;
  if (!names || !ids) return E_POINTER;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  const MemberDesc* member = nullptr;
  // The first entry of that name is taken, but a method replaces a property entry found earlier.
  for (const MemberDesc& m : desc.members())
    if (same_name(m.name, names[0]) && (!member || m.kind == INVOKE_FUNC)) member = &m;
  if (!member) return DISP_E_UNKNOWNNAME;
  ids[0] = member->id;
  bool all = true;
  for (UINT i = 1; i < count; ++i) {
    // Parameter names are looked up in every entry of that name (a get and a
    // let of one property may name their parameters differently).
    for (const MemberDesc& m : desc.members()) {
      if (m.id != member->id) continue;
      // A parameter's id is its position from zero, which dispatch_invoke later uses as an index
      // for named arguments.
      for (std::size_t k = 0; k < m.arg_count(); ++k)
        if (same_name(m.params[k].name, names[i])) ids[i] = static_cast<DISPID>(k);
      if (ids[i] != DISPID_UNKNOWN) break;
    }
    // The loop goes on after an unknown name, so the caller gets the ids that were found, with
    // DISPID_UNKNOWN marking the others.
    if (ids[i] == DISPID_UNKNOWN) all = false;
  }
  return all ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT dispatch_invoke(const InterfaceDesc& desc, void* self, DISPID id, REFIID riid, WORD flags,
                        DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* arg_err) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (!params) params = &none;
  if (params->cNamedArgs > params->cArgs || (params->cArgs && !params->rgvarg) ||
      (params->cNamedArgs && !params->rgdispidNamedArgs))
    return E_INVALIDARG;
  const MemberDesc* m = desc.find(id, flags);
  if (!m) return DISP_E_MEMBERNOTFOUND;
  auto fail_at = [&](HRESULT hr, UINT index) {
    if (arg_err) *arg_err = index;
    return hr;
  };

  const bool put = m->kind == INVOKE_PROPERTYPUT || m->kind == INVOKE_PROPERTYPUTREF;
  const std::size_t formal = m->arg_count();
  // A put's value is its last parameter. Index parameters come before it, so positional arguments
  // and ordinary named ones must stay below this index.
  const std::size_t value_index = put ? formal - 1 : formal;  // formal index of a put's value
  constexpr long kNone = -1;
  std::vector<long> source(formal, kNone);  // formal parameter -> index in rgvarg

  const UINT named = params->cNamedArgs;
  for (UINT k = 0; k < named; ++k) {
    const DISPID nid = params->rgdispidNamedArgs[k];
    std::size_t target;
    if (nid == DISPID_PROPERTYPUT && put)
      target = value_index;
    else if (nid >= 0 && static_cast<std::size_t>(nid) < value_index)
      target = static_cast<std::size_t>(nid);
    else
      return fail_at(DISP_E_PARAMNOTFOUND, k);
    // A parameter may be filled only once, so a repeated named argument is refused.
    if (source[target] != kNone) return fail_at(DISP_E_PARAMNOTFOUND, k);
    source[target] = k;
  }
  // A property let or set carries its value only as the named argument.
  if (put && source[value_index] == kNone) return DISP_E_PARAMNOTOPTIONAL;
  const UINT positional = params->cArgs - named;
  if (positional > value_index) return DISP_E_BADPARAMCOUNT;
  for (UINT j = 0; j < positional; ++j) {
    // rgvarg holds arguments last first, with the named ones at the front. For a put with one
    // index, cArgs is 2 and named is 1: the value is rgvarg[0], and j = 0 gives index 1, the index
    // argument.
    const UINT index = params->cArgs - 1 - j;
    if (source[j] != kNone) return fail_at(DISP_E_PARAMNOTFOUND, index);
    source[j] = index;
  }
  for (std::size_t f = 0; f < formal; ++f) {
    if (source[f] != kNone || (m->params[f].flags & PARAMFLAG_FOPT)) continue;
    return named ? DISP_E_PARAMNOTOPTIONAL : DISP_E_BADPARAMCOUNT;
  }

  // Sized once and never resized, because args keeps addresses inside the slots. They outlive the
  // call, so the write-back below can still read them.
  std::vector<ArgSlot> slots(formal);
  std::vector<void*> args(m->params.size() + 1, nullptr);
  for (std::size_t f = 0; f < formal; ++f) {
    VARIANT* src = source[f] == kNone ? nullptr : &params->rgvarg[source[f]];
    HRESULT hr = prepare(m->params[f], src, slots[f], args[f]);
    // An omitted argument can't fail in prepare, so source[f] is a real rgvarg index here and
    // never kNone.
    if (FAILED(hr)) return fail_at(hr, static_cast<UINT>(source[f]));
  }
  VARIANT value;
  VariantInit(&value);
  VARTYPE result_vt = VT_EMPTY;
  if (const ParamDesc* r = m->result()) {
    result_vt = r->type.vt;
    if (result_vt == VT_VARIANT)
      args[formal] = &value;
    else
      args[formal] = value_address(value);
  }

  HRESULT hr = m->call(*m, self, args.data());

  // The member wrote only the raw payload. Setting the type now lets VariantClear release a
  // returned string or object, on the failure path too.
  if (result_vt != VT_EMPTY && result_vt != VT_VARIANT) value.vt = result_vt == VT_USERDEFINED ? VARTYPE{VT_UNKNOWN} : result_vt;
  // By-reference values go back to the caller whether or not the call
  // succeeded, as they would have through a direct pointer.
  for (ArgSlot& s : slots)
    if (s.write_back) write_back(s);
  if (FAILED(hr)) {
    VariantClear(&value);
    if (!excep) return hr;
    // The member's own code travels in scode while Invoke returns DISP_E_EXCEPTION. A caller that
    // passed no EXCEPINFO got the plain code above, with the thread's error information not taken.
    ErrorDetails e = take_error(hr);
    clear_excepinfo(excep);
    excep->bstrSource = alloc_bstr(e.source);
    excep->bstrDescription = alloc_bstr(e.description);
    excep->bstrHelpFile = e.help_file.empty() ? nullptr : alloc_bstr(e.help_file);
    excep->dwHelpContext = e.help_context;
    excep->scode = hr;
    return DISP_E_EXCEPTION;
  }
  // An object returned through a specific interface is handed out as VT_DISPATCH when it supports
  // IDispatch. The new reference replaces the old one, so the count held by `value` stays at one;
  // otherwise it remains VT_UNKNOWN.
  if (value.vt == VT_UNKNOWN && result_vt == VT_USERDEFINED && value.punkVal) {
    IDispatch* d = nullptr;
    if (SUCCEEDED(value.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)))) {
      value.punkVal->Release();
      value.vt = VT_DISPATCH;
      value.pdispVal = d;
    }
  }
  // Ownership passes to the caller by plain assignment. The old content of *result isn't cleared,
  // so it must not own anything.
  if (result)
    *result = value;
  else
    VariantClear(&value);
  return hr;
}

}  // namespace tsv

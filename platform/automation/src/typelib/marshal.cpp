// Cross-apartment proxies built from interface tables.
//
// A call through a proxy goes in three steps: on the caller's thread the
// arguments are copied into a frame (texts duplicated, object references
// wrapped in proxies back to the caller's apartment); on the owner thread
// the member runs on the frame, and what it returns is copied into the
// caller's form (objects wrapped in proxies to the owner); back on the
// caller's thread the results are stored through the caller's pointers.
#include "tessivar/automation/marshal.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <typeinfo>
#include <vector>

#include "tessivar/automation/apartment_call.h"
#include "tessivar/automation/bstr.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/result.h"
#include "tessivar/automation/typeinfo.h"
#include "tessivar/automation/typelib.h"

namespace tsv {

namespace {

class Proxy;

// The interface pointer a proxy hands out: a vtable pointer, then the proxy.
struct Face {
  const AnyFunction* vtbl;
  Proxy* proxy;
};

HRESULT proxy_query_interface(void* self, REFIID iid, void** ppv);
ULONG proxy_add_ref(void* self);
ULONG proxy_release(void* self);
HRESULT proxy_get_type_info_count(void* self, UINT* count);
HRESULT proxy_get_type_info(void* self, UINT index, LCID lcid, ITypeInfo** info);
HRESULT proxy_get_ids_of_names(void* self, REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids);
HRESULT proxy_invoke(void* self, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                     VARIANT* result, EXCEPINFO* excep, UINT* arg_err);

bool is_proxy(IUnknown* p) {
  const AnyFunction* vtbl = *reinterpret_cast<const AnyFunction* const*>(p);
  return vtbl[0] == reinterpret_cast<AnyFunction>(&proxy_query_interface);
}

// The error information of the current thread, taken, as plain values.
struct CarriedError {
  bool present = false;
  ErrorDetails details;
};
CarriedError take_error_info() {
  CarriedError e;
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || !info) return e;
  e.present = true;
  Bstr text;
  if (SUCCEEDED(info->GetDescription(text.put()))) e.details.description = text.str();
  if (SUCCEEDED(info->GetSource(text.put()))) e.details.source = text.str();
  if (SUCCEEDED(info->GetHelpFile(text.put()))) e.details.help_file = text.str();
  info->GetHelpContext(&e.details.help_context);
  info->GetGUID(&e.details.iid);
  info->Release();
  return e;
}

class Proxy {
 public:
  // Takes over one reference to `target` (interface `iid`).
  Proxy(IUnknown* target, const GUID& iid, const InterfaceDesc* desc, ApartmentId owner)
      : target_(target), iid_(iid), desc_(desc), owner_(owner) {
    const unsigned slots = desc ? desc->slot_end() : (iid == IID_IUnknown ? 3u : 7u);
    // Laid out like a compiler's vtable, offset to top and type first, so
    // that the proxy has the dynamic type of its interface.
    const std::type_info* type = desc && desc->cxx_type() ? desc->cxx_type()
                                 : iid == IID_IUnknown    ? &typeid(IUnknown)
                                                          : &typeid(IDispatch);
    table_.resize(slots + kPrefix);
    table_[0] = nullptr;
    table_[1] = reinterpret_cast<AnyFunction>(const_cast<std::type_info*>(type));
    AnyFunction* vtable = table_.data() + kPrefix;
    vtable[0] = reinterpret_cast<AnyFunction>(&proxy_query_interface);
    vtable[1] = reinterpret_cast<AnyFunction>(&proxy_add_ref);
    vtable[2] = reinterpret_cast<AnyFunction>(&proxy_release);
    if (slots >= 7) {
      vtable[3] = reinterpret_cast<AnyFunction>(&proxy_get_type_info_count);
      vtable[4] = reinterpret_cast<AnyFunction>(&proxy_get_type_info);
      vtable[5] = reinterpret_cast<AnyFunction>(&proxy_get_ids_of_names);
      vtable[6] = reinterpret_cast<AnyFunction>(&proxy_invoke);
    }
    if (desc)
      for (const MemberDesc& m : desc->members()) vtable[m.slot] = m.proxy_stub(m.slot);
    face_.vtbl = vtable;
    face_.proxy = this;
  }

  IUnknown* face() { return reinterpret_cast<IUnknown*>(&face_); }
  IUnknown* target() const { return target_; }
  const GUID& iid() const { return iid_; }
  const InterfaceDesc* desc() const { return desc_; }
  ApartmentId owner() const { return owner_; }

  ULONG add_ref() { return static_cast<ULONG>(refs_.fetch_add(1) + 1); }
  ULONG release() {
    long left = refs_.fetch_sub(1) - 1;
    if (left == 0) {
      IUnknown* t = target_;
      if (current_apartment() == owner_ || owner_ == 0)
        t->Release();
      else
        apartment_post(owner_, [t] { t->Release(); });  // an ended apartment keeps it
      delete this;
    }
    return static_cast<ULONG>(left);
  }

  // True when the proxy answers `iid` itself.
  bool answers(const GUID& iid) const {
    if (iid == IID_IUnknown || iid == iid_) return true;
    if (iid == IID_IDispatch) return desc_ ? desc_->is_dispatch() : iid_ == IID_IDispatch;
    const InterfaceDesc* d = desc_;
    for (int depth = 0; d && depth < 16; ++depth) {
      if (d->base_iid() == iid) return true;
      d = find_interface(d->base_iid());
    }
    return false;
  }

  // Runs `work` on the owner thread (directly when already there) and
  // carries the failure's error information back.
  HRESULT call(const std::function<HRESULT()>& work) {
    if (current_apartment() == owner_ || owner_ == 0) return work();
    CarriedError error;
    HRESULT hr = apartment_call(owner_, [&]() -> HRESULT {
      SetErrorInfo(0, nullptr);
      HRESULT r = work();
      if (FAILED(r)) error = take_error_info();
      return r;
    });
    if (FAILED(hr)) {
      if (error.present)
        set_error(hr, error.details);
      else
        SetErrorInfo(0, nullptr);  // no stale description for this failure
    }
    return hr;
  }

 private:
  static constexpr std::size_t kPrefix = 2;
  Face face_{};
  std::vector<AnyFunction> table_;
  std::atomic<long> refs_{1};
  IUnknown* target_;
  GUID iid_;
  const InterfaceDesc* desc_;
  ApartmentId owner_;
};

Proxy* proxy_of(void* self) { return static_cast<Face*>(self)->proxy; }

// Wraps `object` (interface `iid`, belonging to apartment `from`) for use in
// apartment `to`: the object itself when it is already there, else a proxy.
// Adds one reference to what it returns; null stays null.
HRESULT wrap(IUnknown* object, const GUID& iid, ApartmentId from, ApartmentId to, IUnknown** out) {
  *out = nullptr;
  if (!object) return S_OK;
  if (is_proxy(object)) {
    Proxy* p = proxy_of(object);
    if (p->owner() == to) {
      // Back home: the object itself, at the interface the proxy stands for.
      *out = p->target();
      p->target()->AddRef();
      return S_OK;
    }
    object->AddRef();  // a proxy works from any thread as it is
    *out = object;
    return S_OK;
  }
  if (from == to || from == 0) {
    object->AddRef();
    *out = object;
    return S_OK;
  }
  const InterfaceDesc* desc = nullptr;
  if (iid != IID_IUnknown && iid != IID_IDispatch) {
    desc = find_interface(iid);
    if (!desc) return REGDB_E_IIDNOTREG;
    if (desc->slot_end() > detail::kMaxProxySlots) return E_NOTIMPL;  // more slots than a proxy carries
  }
  object->AddRef();
  auto* proxy = new (std::nothrow) Proxy(object, iid, desc, from);
  if (!proxy) {
    object->Release();
    return E_OUTOFMEMORY;
  }
  *out = proxy->face();
  return S_OK;
}

// ---- values across apartments ----

std::size_t scalar_size(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_R4: case VT_ERROR: case VT_INT: case VT_UINT: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: case VT_CY: return 8;
    default: return 0;
  }
}

// A deep copy of `src` for apartment `to`: texts duplicated, objects
// wrapped; by-reference values become the values they refer to.
HRESULT copy_across(const VARIANT& src, VARIANT& dst, const GUID& unknown_iid, ApartmentId from, ApartmentId to) {
  VariantInit(&dst);
  if (src.vt & VT_BYREF) {
    VARIANT value;
    VariantInit(&value);
    // Reading through the reference only: the referenced value is the caller's.
    HRESULT hr = VariantCopyInd(&value, &src);
    if (FAILED(hr)) return hr;
    hr = copy_across(value, dst, unknown_iid, from, to);
    VariantClear(&value);
    return hr;
  }
  switch (src.vt) {
    case VT_BSTR:
      dst.vt = VT_BSTR;
      dst.bstrVal = src.bstrVal ? alloc_bstr(view(src.bstrVal)) : nullptr;
      return S_OK;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      IUnknown* w = nullptr;
      TSV_HR_TRY(wrap(src.punkVal, src.vt == VT_DISPATCH ? IID_IDispatch : unknown_iid, from, to, &w));
      dst.vt = src.vt;
      dst.punkVal = w;
      return S_OK;
    }
    case VT_EMPTY:
    case VT_NULL:
      dst.vt = src.vt;
      return S_OK;
    default:
      if (!scalar_size(src.vt)) return DISP_E_BADVARTYPE;
      dst = src;
      return S_OK;
  }
}

// The base type of a parameter as a VARIANT storage type.
VARTYPE storage_vt(const ParamDesc& p) { return p.type.vt == VT_USERDEFINED ? VARTYPE{VT_UNKNOWN} : p.type.vt; }
GUID unknown_iid_of(const ParamDesc& p) { return p.type.vt == VT_USERDEFINED ? p.type.iid : IID_IUnknown; }
bool pointer_value(VARTYPE vt) { return vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH; }

// A non-owning view of the caller's value of parameter `p`.
VARIANT view_of(const ParamDesc& p, void* arg) {
  VARIANT v;
  VariantInit(&v);
  const VARTYPE vt = storage_vt(p);
  if (vt == VT_VARIANT) return *static_cast<VARIANT*>(arg);
  v.vt = vt;
  if (p.by_ref) {
    if (pointer_value(vt))
      v.punkVal = *static_cast<IUnknown**>(arg);
    else
      std::memcpy(&v.llVal, arg, scalar_size(vt));
  } else if (pointer_value(vt)) {
    v.punkVal = static_cast<IUnknown*>(arg);
  } else {
    std::memcpy(&v.llVal, arg, scalar_size(vt));
  }
  return v;
}

// Where the callee finds its value in a frame slot.
void* arg_in(const ParamDesc& p, VARIANT& v) {
  const VARTYPE vt = storage_vt(p);
  if (vt == VT_VARIANT) return &v;
  if (p.by_ref) return &v.llVal;
  return pointer_value(vt) ? static_cast<void*>(v.punkVal) : static_cast<void*>(&v.llVal);
}

// Stores `value` (owned, in the caller's form) through the caller's pointer,
// releasing the old value unless the parameter is out only.
void store_out(const ParamDesc& p, void* arg, VARIANT& value) {
  const VARTYPE vt = storage_vt(p);
  const bool in_out = (p.flags & PARAMFLAG_FIN) != 0;
  if (vt == VT_VARIANT) {
    auto* target = static_cast<VARIANT*>(arg);
    if (in_out) VariantClear(target);
    *target = value;
  } else if (vt == VT_BSTR) {
    auto* target = static_cast<BSTR*>(arg);
    if (in_out) SysFreeString(*target);
    *target = value.bstrVal;
  } else if (pointer_value(vt)) {
    auto* target = static_cast<IUnknown**>(arg);
    if (in_out && *target) (*target)->Release();
    *target = value.punkVal;
  } else {
    std::memcpy(arg, &value.llVal, scalar_size(vt));
  }
  VariantInit(&value);
}

// Slots 7 on: a call through the interface's vtable.
HRESULT forward_member(Proxy* proxy, const MemberDesc& m, void* const* args) {
  const ApartmentId caller = current_apartment();
  const ApartmentId owner = proxy->owner();
  const std::size_t n = m.params.size();
  std::vector<VARIANT> in(n), out(n);
  for (VARIANT& v : in) VariantInit(&v);
  for (VARIANT& v : out) VariantInit(&v);
  struct Clear {
    std::vector<VARIANT>& v;
    ~Clear() {
      for (VARIANT& x : v) VariantClear(&x);
    }
  } clear_out{out};
  // Copy in, on the caller's thread.
  for (std::size_t i = 0; i < n; ++i) {
    const ParamDesc& p = m.params[i];
    if (p.by_ref && !args[i]) return E_POINTER;
    if (p.flags & PARAMFLAG_FIN) {
      HRESULT hr = copy_across(view_of(p, args[i]), in[i], unknown_iid_of(p), caller, owner);
      if (FAILED(hr)) {
        for (VARIANT& v : in) VariantClear(&v);
        return hr;
      }
      if (storage_vt(p) != VT_VARIANT && in[i].vt == VT_EMPTY) in[i].vt = storage_vt(p);
    } else if (storage_vt(p) != VT_VARIANT) {
      in[i].vt = storage_vt(p);
    }
  }
  HRESULT hr = proxy->call([&]() -> HRESULT {
    std::vector<void*> frame(n + 1, nullptr);
    for (std::size_t i = 0; i < n; ++i) frame[i] = arg_in(m.params[i], in[i]);
    HRESULT r = m.call(m, proxy->target(), frame.data());
    // What goes back, in the caller's form, made here where the values live.
    for (std::size_t i = 0; i < n; ++i) {
      const ParamDesc& p = m.params[i];
      if (p.by_ref && (p.flags & PARAMFLAG_FOUT) && SUCCEEDED(copy_across(in[i], out[i], unknown_iid_of(p), owner, caller))) {
        if (storage_vt(p) != VT_VARIANT && out[i].vt == VT_EMPTY) out[i].vt = storage_vt(p);
      }
    }
    for (VARIANT& v : in) VariantClear(&v);
    return r;
  });
  for (VARIANT& v : in) VariantClear(&v);  // when the call never ran
  for (std::size_t i = 0; i < n; ++i) {
    const ParamDesc& p = m.params[i];
    if (p.by_ref && (p.flags & PARAMFLAG_FOUT) && out[i].vt != VT_EMPTY) store_out(p, args[i], out[i]);
    else if (p.by_ref && (p.flags & PARAMFLAG_FRETVAL) && storage_vt(p) == VT_VARIANT) VariantInit(static_cast<VARIANT*>(args[i]));
  }
  return hr;
}

HRESULT proxy_query_interface(void* self, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  Proxy* proxy = proxy_of(self);
  if (proxy->answers(iid)) {
    proxy->add_ref();
    *ppv = self;
    return S_OK;
  }
  const ApartmentId caller = current_apartment();
  IUnknown* result = nullptr;
  HRESULT hr = proxy->call([&]() -> HRESULT {
    void* p = nullptr;
    HRESULT r = proxy->target()->QueryInterface(iid, &p);
    if (FAILED(r)) return r;
    auto* unk = static_cast<IUnknown*>(p);
    r = wrap(unk, iid, proxy->owner(), caller, &result);
    unk->Release();
    return FAILED(r) ? E_NOINTERFACE : r;
  });
  if (FAILED(hr)) return hr;
  *ppv = result;
  return S_OK;
}

ULONG proxy_add_ref(void* self) { return proxy_of(self)->add_ref(); }
ULONG proxy_release(void* self) { return proxy_of(self)->release(); }

IDispatch* target_dispatch(Proxy* p) { return reinterpret_cast<IDispatch*>(p->target()); }

HRESULT proxy_get_type_info_count(void* self, UINT* count) {
  Proxy* p = proxy_of(self);
  return p->call([&] { return target_dispatch(p)->GetTypeInfoCount(count); });
}

HRESULT proxy_get_type_info(void* self, UINT index, LCID lcid, ITypeInfo** info) {
  Proxy* p = proxy_of(self);
  // Type information is immutable and free-threaded: it crosses as it is.
  return p->call([&] { return target_dispatch(p)->GetTypeInfo(index, lcid, info); });
}

HRESULT proxy_get_ids_of_names(void* self, REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
  Proxy* p = proxy_of(self);
  return p->call([&] { return target_dispatch(p)->GetIDsOfNames(riid, names, count, lcid, ids); });
}

HRESULT proxy_invoke(void* self, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                     VARIANT* result, EXCEPINFO* excep, UINT* arg_err) {
  Proxy* p = proxy_of(self);
  const ApartmentId caller = current_apartment();
  const ApartmentId owner = p->owner();
  if (current_apartment() == owner || owner == 0)
    return target_dispatch(p)->Invoke(id, riid, lcid, flags, params, result, excep, arg_err);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (!params) params = &none;
  if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
  const UINT n = params->cArgs;
  // Owner-side arguments; a by-reference argument refers to a value of its
  // own in `refs`, copied back afterwards.
  std::vector<VARIANT> args(n), refs(n), back(n);
  for (UINT i = 0; i < n; ++i) {
    VariantInit(&args[i]);
    VariantInit(&refs[i]);
    VariantInit(&back[i]);
  }
  auto clear_all = [&] {
    for (UINT i = 0; i < n; ++i) {
      VariantClear(&args[i]);
      VariantClear(&refs[i]);
    }
  };
  for (UINT i = 0; i < n; ++i) {
    const VARIANT& a = params->rgvarg[i];
    HRESULT hr = copy_across(a, (a.vt & VT_BYREF) ? refs[i] : args[i], IID_IUnknown, caller, owner);
    if (FAILED(hr)) {
      clear_all();
      if (arg_err) *arg_err = i;
      return hr;
    }
  }
  std::vector<DISPID> named(params->rgdispidNamedArgs, params->rgdispidNamedArgs + params->cNamedArgs);
  VARIANT value;
  VariantInit(&value);
  VARIANT value_back;
  VariantInit(&value_back);
  EXCEPINFO info{};
  UINT err = 0;
  HRESULT hr = p->call([&]() -> HRESULT {
    for (UINT i = 0; i < n; ++i) {
      const VARIANT& a = params->rgvarg[i];
      if (!(a.vt & VT_BYREF)) continue;
      const VARTYPE base = static_cast<VARTYPE>(a.vt & ~VT_BYREF);
      if (base == VT_VARIANT) {
        args[i].vt = VT_BYREF | VT_VARIANT;
        args[i].pvarVal = &refs[i];
      } else {
        if (refs[i].vt == VT_EMPTY) refs[i].vt = base;
        args[i].vt = static_cast<VARTYPE>(VT_BYREF | base);
        args[i].byref = &refs[i].llVal;
      }
    }
    DISPPARAMS dp{args.data(), named.data(), n, static_cast<UINT>(named.size())};
    HRESULT r = target_dispatch(p)->Invoke(id, riid, lcid, flags, &dp, result ? &value : nullptr, &info, &err);
    for (UINT i = 0; i < n; ++i)
      if (params->rgvarg[i].vt & VT_BYREF) copy_across(refs[i], back[i], IID_IUnknown, owner, caller);
    copy_across(value, value_back, IID_IUnknown, owner, caller);
    VariantClear(&value);
    for (UINT i = 0; i < n; ++i) {
      if (args[i].vt & VT_BYREF) VariantInit(&args[i]);
      VariantClear(&args[i]);
      VariantClear(&refs[i]);
    }
    return r;
  });
  clear_all();
  for (UINT i = 0; i < n; ++i) {
    VARIANT& a = params->rgvarg[i];
    if (!(a.vt & VT_BYREF) || back[i].vt == VT_EMPTY) continue;
    const VARTYPE base = static_cast<VARTYPE>(a.vt & ~VT_BYREF);
    if (base == VT_VARIANT) {
      VariantClear(a.pvarVal);
      *a.pvarVal = back[i];
    } else if (back[i].vt == base) {
      if (base == VT_BSTR) SysFreeString(*a.pbstrVal);
      if ((base == VT_UNKNOWN || base == VT_DISPATCH) && *a.ppunkVal) (*a.ppunkVal)->Release();
      if (pointer_value(base))
        *a.ppunkVal = back[i].punkVal;
      else
        std::memcpy(a.byref, &back[i].llVal, scalar_size(base));
    } else {
      VariantClear(&back[i]);
    }
    VariantInit(&back[i]);
  }
  if (result) *result = value_back;
  else VariantClear(&value_back);
  if (excep) *excep = info;
  else {
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
  }
  if (arg_err && (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND || hr == DISP_E_OVERFLOW)) *arg_err = err;
  return hr;
}

}  // namespace

namespace detail {
HRESULT proxy_forward(void* self, unsigned slot, void* const* args) {
  Proxy* proxy = proxy_of(self);
  const MemberDesc* m = proxy->desc() ? proxy->desc()->at_slot(slot) : nullptr;
  if (!m) return E_UNEXPECTED;
  return forward_member(proxy, *m, args);
}
}  // namespace detail

MarshaledInterface::~MarshaledInterface() {
  if (!object_) return;
  IUnknown* o = object_;
  if (current_apartment() == owner_ || owner_ == 0)
    o->Release();
  else
    apartment_post(owner_, [o] { o->Release(); });
}

HRESULT marshal_interface(REFIID iid, IUnknown* object, MarshaledInterface& out) {
  if (!object) return E_POINTER;
  if (iid != IID_IUnknown && iid != IID_IDispatch && !find_interface(iid)) return REGDB_E_IIDNOTREG;
  void* p = nullptr;
  TSV_HR_TRY(object->QueryInterface(iid, &p));
  MarshaledInterface m;
  m.object_ = static_cast<IUnknown*>(p);
  m.iid_ = iid;
  m.owner_ = current_apartment();
  out = std::move(m);
  return S_OK;
}

HRESULT unmarshal_interface(MarshaledInterface& marshaled, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (marshaled.empty()) return E_INVALIDARG;
  if (iid != marshaled.iid_ && iid != IID_IUnknown) return E_NOINTERFACE;
  MarshaledInterface m = std::move(marshaled);
  IUnknown* w = nullptr;
  TSV_HR_TRY(wrap(m.object_, m.iid_, m.owner_, current_apartment(), &w));
  // What wrap returned holds a reference of its own, so giving up the
  // marshaled one here is never the last release and may happen on any
  // thread (counts are atomic); posting it would lose it when the owner ends.
  std::exchange(m.object_, nullptr)->Release();
  *ppv = w;
  return S_OK;
}

HRESULT make_proxy(IUnknown* object, REFIID iid, ApartmentId owner, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  IUnknown* w = nullptr;
  TSV_HR_TRY(wrap(object, iid, owner, current_apartment(), &w));
  *ppv = w;
  return S_OK;
}

}  // namespace tsv

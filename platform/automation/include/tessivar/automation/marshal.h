// Marshaling interfaces between apartments.
//
// An object may only be called on its owner thread. To use it from another
// thread, its owner marshals an interface pointer, and the other thread
// unmarshals it into a proxy. The proxy has the interface's own vtable
// (built from the interface's table, which the process-wide map finds by
// identifier); each call, through the vtable or through Invoke, runs on the
// owner thread through tsv::apartment_post, with arguments and results
// copied (texts, variants, by-reference values written back), object
// references in them marshaled in turn, and the failure's error information
// carried back. The caller waits, serving its own apartment meanwhile, so
// calls back into it do not deadlock.
//
//   // owner thread                         // other thread
//   tsv::MarshaledInterface m;              ComPtr<_Tessivar> engine;
//   tsv::marshal_interface(IID__Tessivar,   tsv::unmarshal_interface(m, IID__Tessivar,
//                          object, m);                                engine.put_void());
//   hand m to the other thread  --------->  engine->get_Found1(&found);
//
// Thread safety: a MarshaledInterface is unmarshaled once, on any thread.
// Proxies may be called and released on any thread.
#pragma once

#include <utility>

#include "tessivar/automation/apartment.h"
#include "tessivar/automation/unknown.h"

namespace tsv {

// An interface pointer made ready on its owner thread for use on another.
class MarshaledInterface {
 public:
  MarshaledInterface() = default;
  MarshaledInterface(const MarshaledInterface&) = delete;
  MarshaledInterface& operator=(const MarshaledInterface&) = delete;
  MarshaledInterface(MarshaledInterface&& o) noexcept { swap(o); }
  MarshaledInterface& operator=(MarshaledInterface&& o) noexcept {
    MarshaledInterface(std::move(o)).swap(*this);
    return *this;
  }
  // Releases the reference it holds (on the owner thread).
  ~MarshaledInterface();

  bool empty() const { return object_ == nullptr; }

 private:
  friend HRESULT marshal_interface(REFIID, IUnknown*, MarshaledInterface&);
  friend HRESULT unmarshal_interface(MarshaledInterface&, REFIID, void**);
  void swap(MarshaledInterface& o) noexcept {
    std::swap(object_, o.object_);
    std::swap(iid_, o.iid_);
    std::swap(owner_, o.owner_);
  }
  IUnknown* object_ = nullptr;  // the interface iid_ of the object
  GUID iid_ = GUID_NULL;
  ApartmentId owner_ = 0;
};

// On the owner thread of `object`: prepares its interface `iid` for another
// thread. E_NOINTERFACE when the object lacks it; REGDB_E_IIDNOTREG when
// no table of `iid` has been built (IUnknown and IDispatch need none). The
// Dispatch mixin builds its interface's table when an object is created;
// other classes call tsv::interface_desc<I>() in their constructor.
HRESULT marshal_interface(REFIID iid, IUnknown* object, MarshaledInterface& out);

// On any thread: the object itself on its owner thread, a proxy elsewhere.
// `iid` is the marshaled interface or IUnknown. Empties `marshaled`.
HRESULT unmarshal_interface(MarshaledInterface& marshaled, REFIID iid, void** ppv);

// A proxy for interface `iid` of `object`, which belongs to apartment
// `owner`, adding a reference to `object`. A proxy for an object of the
// current apartment is the object itself.
HRESULT make_proxy(IUnknown* object, REFIID iid, ApartmentId owner, void** ppv);

}  // namespace tsv

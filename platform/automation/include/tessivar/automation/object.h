// ComObject: the implementation base of every object of the kit.
//
// It answers QueryInterface for the listed interfaces and the interfaces they
// derive from, counts references, and counts live objects per library so
// that DllCanUnloadNow can tell when the library may go. The thread that
// creates an object is its owner; check_apartment() fails on any other.
//
// Thread safety: reference counting is atomic (proxies release from other
// threads); everything else is called on the owner thread.
#pragma once

#include <atomic>
#include <new>
#include <tuple>
#include <utility>

#include "tessivar/automation/apartment.h"
#include "tessivar/automation/com_ptr.h"
#include "tessivar/automation/unknown.h"

namespace tsv {

// Live objects and server locks of one library. Every library that links
// the static `tessivar_server` gets a copy of its own (hidden symbol).
struct ModuleState {
  std::atomic<long> objects{0};
  std::atomic<long> locks{0};
};
__attribute__((visibility("hidden"))) ModuleState& module_state();

template <class Derived, class... Interfaces>
class ComObject : public Interfaces... {
  static_assert(sizeof...(Interfaces) > 0, "an object implements at least one interface");
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

 public:
  ComObject() : owner_(current_apartment()) { module_state().objects.fetch_add(1); }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(static_cast<First*>(this));
    } else {
      (void)((interface_matches<Interfaces>(iid) ? (*ppv = static_cast<Interfaces*>(this), true) : false) || ...);
      if (!*ppv) *ppv = static_cast<Derived*>(this)->query_extra(iid);
    }
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(refs_.fetch_add(1, std::memory_order_relaxed) + 1); }
  ULONG Release() override {
    long left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete static_cast<Derived*>(this);
    return static_cast<ULONG>(left);
  }

  // Creates an object whose one reference the returned pointer holds; an
  // empty pointer when memory is short.
  template <class... Args>
  static ComPtr<Derived> create(Args&&... args) {
    return ComPtr<Derived>::adopt(new (std::nothrow) Derived(std::forward<Args>(args)...));
  }

  // The identity IUnknown of this object (no reference added).
  IUnknown* identity() { return static_cast<IUnknown*>(static_cast<First*>(this)); }

  // S_OK on the owner thread; RPC_E_WRONG_THREAD elsewhere.
  HRESULT check_apartment() const {
    return current_apartment() == owner_ ? S_OK : RPC_E_WRONG_THREAD;
  }

  // Hook for interfaces answered outside the list (tear-offs, aggregates).
  void* query_extra(REFIID) { return nullptr; }

 protected:
  virtual ~ComObject() { module_state().objects.fetch_sub(1); }

 private:
  std::atomic<long> refs_{1};
  ApartmentId owner_;
};

}  // namespace tsv

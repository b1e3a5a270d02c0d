// Error objects and the per-thread current error. An error object is plain
// data written once by the failing side and read by the caller; its reference
// count is atomic because a proxy may hand it to another thread. It does not
// count towards any library's live objects: it belongs to the runtime.
#include <atomic>
#include <new>

#include "tessivar/automation/bstr.h"
#include "tessivar/automation/com_ptr.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/result.h"

namespace {

// Carries error details from failing code to its caller through one slot per thread. set_error
// fills a new ErrorObject through ICreateErrorInfo, stores its IErrorInfo side in that slot and
// returns the code it was given, so a failing function can report and return in one statement.
// take_error empties the slot, copies the fields out and, lacking a description, falls back to the
// text of the code. Reading therefore works once: a second read on the same thread finds nothing
// until another error is set.
class ErrorObject final : public IErrorInfo, public ICreateErrorInfo {
 public:
  // IUnknown, answered the same on both interfaces; IErrorInfo is the identity.
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || iid == tsv::iid_of<IErrorInfo>())
      *ppv = static_cast<IErrorInfo*>(this);
    else if (iid == tsv::iid_of<ICreateErrorInfo>())
      *ppv = static_cast<ICreateErrorInfo*>(this);
    else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    // Counted only after one of the two matching branches; a refused interface returns earlier and
    // leaves the count alone.
    AddRef();
    return S_OK;
  }
  // Relaxed order is enough because whoever adds a reference already holds one.
  ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    // Acquire and release order make writes by other owners visible before the last one deletes
    // the object.
    ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  // IErrorInfo
  HRESULT GetGUID(GUID* guid) override {
    if (!guid) return E_INVALIDARG;
    *guid = details_.iid;
    return S_OK;
  }
  HRESULT GetSource(BSTR* out) override { return copy_text(details_.source, out); }
  HRESULT GetDescription(BSTR* out) override { return copy_text(details_.description, out); }
  HRESULT GetHelpFile(BSTR* out) override { return copy_text(details_.help_file, out); }
  HRESULT GetHelpContext(DWORD* out) override {
    if (!out) return E_INVALIDARG;
    *out = details_.help_context;
    return S_OK;
  }

  // ICreateErrorInfo
  HRESULT SetGUID(REFGUID guid) override {
    details_.iid = guid;
    return S_OK;
  }
  HRESULT SetSource(LPOLESTR text) override { return set_text(details_.source, text); }
  HRESULT SetDescription(LPOLESTR text) override { return set_text(details_.description, text); }
  HRESULT SetHelpFile(LPOLESTR text) override { return set_text(details_.help_file, text); }
  HRESULT SetHelpContext(DWORD context) override {
    details_.help_context = context;
    return S_OK;
  }

 private:
  // Private, so that the object ends only through Release, not on a stack or by an outside delete.
  ~ErrorObject() = default;

  static HRESULT copy_text(const std::u16string& text, BSTR* out) {
    if (!out) return E_INVALIDARG;
    *out = tsv::alloc_bstr(text);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  // A null text clears the field; otherwise reading stops at the first null character.
  static HRESULT set_text(std::u16string& field, LPOLESTR text) {
    field = text ? std::u16string(text) : std::u16string();
    return S_OK;
  }

  std::atomic<ULONG> refs_{1};
  tsv::ErrorDetails details_;
};

tsv::ComPtr<IErrorInfo>& current_error() {
  thread_local tsv::ComPtr<IErrorInfo> current;
  return current;
}

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** out) {
  if (!out) return E_INVALIDARG;
  auto* object = new (std::nothrow) ErrorObject;
  *out = object;  // the one reference the constructor holds
  return object ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetErrorInfo(ULONG, IErrorInfo* info) {
  current_error() = tsv::ComPtr<IErrorInfo>(info);
  return S_OK;
}

// Moves the reference out of the slot, so the caller must release it. An empty slot gives a null
// pointer and S_FALSE, which is a success code, so callers have to compare with S_OK.
HRESULT GetErrorInfo(ULONG, IErrorInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = current_error().detach();
  return *info ? S_OK : S_FALSE;
}

namespace tsv {

// If no error object can be made, hr still comes back and the slot keeps whatever it held before.
HRESULT set_error(HRESULT hr, const ErrorDetails& details) {
  ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.put()))) return hr;
  // Null-terminated copies for the setters, which take plain pointers.
  std::u16string description = details.description, source = details.source, help_file = details.help_file;
  create->SetGUID(details.iid);
  create->SetDescription(description.data());
  create->SetSource(source.data());
  create->SetHelpFile(help_file.data());
  create->SetHelpContext(details.help_context);
  SetErrorInfo(0, create.as<IErrorInfo>().get());
  return hr;
}

HRESULT set_error(HRESULT hr, std::u16string_view description, std::u16string_view source, const GUID& iid) {
  ErrorDetails details;
  details.description = description;
  details.source = source;
  details.iid = iid;
  return set_error(hr, details);
}

HRESULT report_error(const Error& error, std::u16string_view source) {
  return set_error(error.code.hr, from_utf8(error.message), source);
}

HRESULT runtime_error(int number) { return set_error(runtime_hresult(number), runtime_error_text(number)); }

ErrorDetails take_error(HRESULT hr) {
  ErrorDetails details;
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) == S_OK && info) {
    Bstr text;
    // Each text is taken only if its getter succeeds, so one failure does not cost the others.
    if (SUCCEEDED(info->GetDescription(text.put()))) details.description = text.str();
    if (SUCCEEDED(info->GetSource(text.put()))) details.source = text.str();
    if (SUCCEEDED(info->GetHelpFile(text.put()))) details.help_file = text.str();
    info->GetHelpContext(&details.help_context);
    info->GetGUID(&details.iid);
  }
  if (details.description.empty()) details.description = hresult_text(hr);
  return details;
}

// Empties the slot as take_error does, so the source, help file and other fields are gone
// afterwards.
std::u16string error_description(HRESULT hr) { return take_error(hr).description; }

}  // namespace tsv

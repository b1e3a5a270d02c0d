// Late-bound calls by member name.
#include "automation_calls.h"

#include <string>

#include "tessivar/automation/bstr.h"
#include "tessivar/automation/dispatch.h"
#include "tessivar/automation/error.h"

namespace customers {

namespace {

// Looks up the member's DISPID by name and invokes it with the given flags; the three public
// functions differ only in what they pass here.
HRESULT invoke(IDispatch* object, const char16_t* name, WORD flags, std::vector<tsv::Variant> args,
               tsv::Variant& result) {
  // GetIDsOfNames takes a pointer to non-const text, so the name is copied first.
  std::u16string member(name);
  LPOLESTR names[] = {member.data()};
  DISPID id = DISPID_UNKNOWN;
  if (HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id); FAILED(hr)) return hr;
  // Arguments travel in reverse order; a property let names its value.
  std::vector<VARIANT> reversed;
  // Arguments a, b, c go in as c, b, a. These are plain struct copies that own nothing, so args
  // must live until Invoke returns.
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->get());
  DISPID put_id = DISPID_PROPERTYPUT;
  // A put sends its single value as one named argument, DISPID_PROPERTYPUT; other calls send a
  // null pointer and a count of 0.
  DISPPARAMS params{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &put_id : nullptr,
                    static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
  EXCEPINFO excep{};
  UINT arg_err = 0;
  HRESULT hr = object->Invoke(id, IID_NULL, 0, flags, &params, result.put(), &excep, &arg_err);
  if (hr == DISP_E_EXCEPTION) {
    // A zero scode becomes E_FAIL, so an exception is not returned as S_OK.
    HRESULT code = excep.scode ? excep.scode : E_FAIL;
    // The text is copied before clear_excepinfo releases the description.
    std::u16string text(tsv::view(excep.bstrDescription));
    tsv::clear_excepinfo(&excep);
    return text.empty() ? code : tsv::set_error(code, text);
  }
  tsv::clear_excepinfo(&excep);
  return hr;
}

}  // namespace

HRESULT call_method(IDispatch* object, const char16_t* name, std::vector<tsv::Variant> args, tsv::Variant& result) {
  return invoke(object, name, DISPATCH_METHOD, std::move(args), result);
}

HRESULT get_property(IDispatch* object, const char16_t* name, tsv::Variant& value) {
  return invoke(object, name, DISPATCH_PROPERTYGET, {}, value);
}

HRESULT put_property(IDispatch* object, const char16_t* name, tsv::Variant value) {
  // A put has no result to hand back, but invoke needs somewhere to write one.
  tsv::Variant ignored;
  std::vector<tsv::Variant> args;
  args.push_back(std::move(value));
  return invoke(object, name, DISPATCH_PROPERTYPUT, std::move(args), ignored);
}

}  // namespace customers

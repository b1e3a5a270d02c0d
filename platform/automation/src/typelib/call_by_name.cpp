// Late-bound calls by member name: the one place where a caller of the kit
// turns a name and arguments into GetIDsOfNames and Invoke, and a member's
// exception information back into the thread's error information.
#include <string>
#include <vector>

#include "tessivar/automation/dispatch.h"
#include "tessivar/automation/result.h"

namespace tsv {

HRESULT call_by_name(IDispatch* object, std::u16string_view name, WORD flags, std::span<const Variant> args,
                     Variant* result) {
  if (!object) return E_POINTER;
  std::u16string member(name);
  LPOLESTR names[] = {member.data()};
  DISPID id = DISPID_UNKNOWN;
  TSV_HR_TRY(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
  // Arguments travel in reverse order; the value of a property put is named.
  std::vector<VARIANT> reversed;
  reversed.reserve(args.size());
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->get());
  DISPID put = DISPID_PROPERTYPUT;
  const bool named = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  DISPPARAMS params{reversed.data(), named ? &put : nullptr, static_cast<UINT>(reversed.size()), named ? 1u : 0u};
  EXCEPINFO excep{};
  UINT arg_err = 0;
  Variant ignored;
  HRESULT hr = object->Invoke(id, IID_NULL, 0, flags, &params, (result ? result : &ignored)->put(),
                              &excep, &arg_err);
  if (hr == DISP_E_EXCEPTION) {
    const HRESULT code = excep.scode ? excep.scode : E_FAIL;
    ErrorDetails details;
    details.description = view(excep.bstrDescription);
    if (details.description.empty()) details.description = hresult_text(code);
    details.source = view(excep.bstrSource);
    details.help_file = view(excep.bstrHelpFile);
    details.help_context = excep.dwHelpContext;
    clear_excepinfo(&excep);
    return set_error(code, details);
  }
  clear_excepinfo(&excep);
  return hr;
}

}  // namespace tsv

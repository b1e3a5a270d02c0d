// Late-bound calls by member name, as a form's code calls a control placed
// on it: GetIDsOfNames, then Invoke. A failure comes back as the HRESULT with
// its description in the thread's error information.
#pragma once

#include <vector>

#include "tessivar/automation/unknown.h"
#include "tessivar/automation/variant.h"

namespace customers {

// Calls method `name` of `object` with `args` in the order a caller writes them.
HRESULT call_method(IDispatch* object, const char16_t* name, std::vector<tsv::Variant> args, tsv::Variant& result);
// Reads property `name`.
HRESULT get_property(IDispatch* object, const char16_t* name, tsv::Variant& value);
// Assigns `value` to property `name` (a property let).
HRESULT put_property(IDispatch* object, const char16_t* name, tsv::Variant value);

}  // namespace customers

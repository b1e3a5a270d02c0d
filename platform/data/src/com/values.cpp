// Value conversions and error reporting of the COM layer.
#include "values.h"

#include <limits>

#include "tessivar/automation/error.h"
#include "tessivar/automation/safearray.h"
#include "tessivar/data/interfaces.h"

namespace tsv::data {

// Turns automation variants into the values a field can store, and layer errors into automation
// errors under the recordset's ProgID. Integers widen to 64 bits, both real widths and currency
// become a double, and a type outside the switch is refused with a message naming it. Both report
// overloads end in report_error, the second by first building a failure from its code and text.
Result<Value> variant_to_value(const VARIANT& in) {
  Variant holder;
  const VARIANT* v = &in;
  if (in.vt & VT_BYREF) {
    // The copy lives in holder, declared outside this block, so v stays valid through the switch.
    if (FAILED(VariantCopyInd(holder.put(), &in)))
      return failure(errc::invalid_argument, "The value cannot be read.");
    v = &holder.get();
  }
  switch (v->vt) {
    case VT_EMPTY:
    case VT_NULL: return Value{Null{}};
    case VT_I1: return Value{std::int64_t{v->cVal}};
    case VT_UI1: return Value{std::int64_t{v->bVal}};
    case VT_I2: return Value{std::int64_t{v->iVal}};
    case VT_UI2: return Value{std::int64_t{v->uiVal}};
    case VT_I4:
    case VT_INT: return Value{std::int64_t{v->lVal}};
    case VT_UI4:
    case VT_UINT: return Value{std::int64_t{v->ulVal}};
    case VT_I8: return Value{std::int64_t{v->llVal}};
    case VT_R4: return Value{double{v->fltVal}};
    case VT_R8: return Value{v->dblVal};
    // Currency is an integer count of ten-thousandths: 12345 becomes 1.2345.
    case VT_CY: return Value{static_cast<double>(v->cyVal.int64) / 10000.0};
    // Any nonzero value counts as true, not just VARIANT_TRUE (-1).
    case VT_BOOL: return Value{v->boolVal != VARIANT_FALSE};
    case VT_DATE: return Value{Date{v->date}};
    case VT_BSTR: return Value{std::u16string(view(v->bstrVal))};
    case VT_ARRAY | VT_UI1: {
      std::span<const std::uint8_t> bytes;
      bytes_of(*v, bytes);
      return Value{Bytes{std::vector<std::uint8_t>(bytes.begin(), bytes.end())}};
    }
    default: break;
  }
  return failure(errc::invalid_argument,
                 "A field cannot hold a value of type " + vartype_name(v->vt) + "; give a number, a text, a date, a Boolean, bytes (a Byte array) or Null.");
}

HRESULT report(const Error& error) { return report_error(error, kRecordsetProgId); }

HRESULT report(ErrorCode code, const std::string& description) { return report(failure(code, description)); }

}  // namespace tsv::data

// Cells as automation variants, and the text a list shows for them.
#include "cell_variant.h"

#include <limits>

#include "tessivar/automation/safearray.h"
#include "tessivar/automation/text.h"

namespace tsv::data {

// Converts a stored cell into an automation variant and derives from it the upper-cased text by
// which a value is compared. Text cells are upper-cased straight from their view, while numbers,
// Booleans and dates first pass through cell_to_variant and then variant_to_text. Null and bytes
// are turned away before either path.
HRESULT cell_to_variant(const Cell& c, VARIANT* out) {
  if (!out) return E_POINTER;
  VariantClear(out);
  switch (c.kind) {
    case CellKind::null: out->vt = VT_NULL; break;
    case CellKind::integer:
      // The narrower type is used while it fits: 2147483647 becomes VT_I4, 2147483648 becomes
      // VT_I8.
      if (c.integer >= std::numeric_limits<std::int32_t>::min() && c.integer <= std::numeric_limits<std::int32_t>::max())
        out->vt = VT_I4, out->lVal = static_cast<LONG>(c.integer);
      else
        out->vt = VT_I8, out->llVal = c.integer;
      break;
    case CellKind::real: out->vt = VT_R8, out->dblVal = c.real; break;
    case CellKind::boolean: out->vt = VT_BOOL, out->boolVal = c.integer ? VARIANT_TRUE : VARIANT_FALSE; break;
    case CellKind::date: out->vt = VT_DATE, out->date = c.real; break;
    case CellKind::text:
      out->bstrVal = SysAllocStringLen(c.text.data(), static_cast<UINT>(c.text.size()));
      if (!out->bstrVal) return E_OUTOFMEMORY;
      // The type is set only once the string exists, so a failed allocation leaves an empty
      // variant.
      out->vt = VT_BSTR;
      break;
    case CellKind::bytes: {
      const std::vector<std::uint8_t> bytes = c.bytes();
      *out = bytes_variant(bytes).release();
      if (out->vt == VT_EMPTY) return E_OUTOFMEMORY;
      break;
    }
  }
  return S_OK;
}

bool shown_text(const Cell& cell, std::u16string& out) {
  if (cell.kind == CellKind::null || cell.kind == CellKind::bytes) return false;
  if (cell.kind == CellKind::text) {
    upper_case(cell.text, out);
    return true;
  }
  Variant value;
  std::u16string text;
  if (FAILED(cell_to_variant(cell, value.put())) || FAILED(variant_to_text(value.get(), text))) return false;
  upper_case(text, out);
  return true;
}

}  // namespace tsv::data

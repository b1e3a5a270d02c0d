// The container's property bag.
#include "tessivar/forms/property_bag.h"

#include <algorithm>

#include "tessivar/automation/result.h"

namespace tsv::forms {
namespace {

// Keeps named values in entries_ and leaves out those equal to the default given with them. Write
// stores, replaces or erases an entry; Read answers with the stored value, then the caller's
// default, then an empty variant. Both match names exactly. Write also notes the name in writes_,
// even when the value turns out to be the default and nothing is stored.
bool is_number(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_I8: case VT_UI8:
    case VT_INT: case VT_UINT: case VT_R4: case VT_R8: case VT_CY: case VT_BOOL: case VT_DECIMAL:
      return true;
    default:
      return false;
  }
}

std::u16string_view name_of(LPCOLESTR name) { return name ? std::u16string_view(name) : std::u16string_view(); }

}  // namespace

bool equals_default(const VARIANT& value, const VARIANT& default_value) {
  const VARTYPE a = value.vt, b = default_value.vt;
  // Numbers compare by value across types, so an i2 5 equals an r8 5.0. VT_BOOL counts as a number
  // too, with True as -1.
  if (is_number(a) && is_number(b)) {
    VARIANT x, y;
    VariantInit(&x);
    VariantInit(&y);
    bool equal = SUCCEEDED(VariantChangeType(&x, &value, 0, VT_R8)) &&
                 SUCCEEDED(VariantChangeType(&y, &default_value, 0, VT_R8)) && x.dblVal == y.dblVal;
    VariantClear(&x);
    VariantClear(&y);
    return equal;
  }
  if (a == VT_BSTR && b == VT_BSTR) return view(value.bstrVal) == view(default_value.bstrVal);
  if ((a == VT_EMPTY || a == VT_NULL) && a == b) return true;
  return false;
}

PropertyBag::~PropertyBag() = default;

ComPtr<PropertyBag> PropertyBag::make(std::vector<BagEntry> entries) {
  return PropertyBag::create(std::move(entries));
}

HRESULT PropertyBag::Read(LPCOLESTR name, const VARIANT* default_value, VARIANT* value) {
  TSV_HR_TRY(check_apartment());
  if (!value) return E_POINTER;
  VariantInit(value);
  const std::u16string_view key = name_of(name);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const BagEntry& e) { return e.name == key; });
  if (it != entries_.end()) return VariantCopy(value, &it->value.get());
  if (default_value) return VariantCopy(value, default_value);
  return S_OK;
}

HRESULT PropertyBag::Write(LPCOLESTR name, const VARIANT* value, const VARIANT* default_value) {
  TSV_HR_TRY(check_apartment());
  if (!value) return E_POINTER;
  const std::u16string key(name_of(name));
  if (key.empty()) return E_INVALIDARG;
  writes_.push_back(key);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const BagEntry& e) { return e.name == key; });
  if (default_value && equals_default(*value, *default_value)) {
    // The old entry must go, or Read would keep returning the earlier value instead of the
    // default.
    if (it != entries_.end()) entries_.erase(it);
    return S_OK;
  }
  Variant copy(*value);
  // The constructor returns no code, so a changed type is the sign of a failed copy. Testing it
  // before the entry is touched keeps the old value.
  if (copy.vt() != value->vt) return E_OUTOFMEMORY;
  if (it != entries_.end())
    it->value = std::move(copy);
  else
    entries_.push_back({key, std::move(copy)});
  return S_OK;
}

}  // namespace tsv::forms

// Feeds arbitrary text to every conversion from text, and checks that what
// converts comes back unchanged through its own text. The first byte picks
// the locale; the same bytes are also read as raw numbers and dates.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tessivar/automation/bstr.h"
#include "tessivar/automation/unknown.h"
#include "tessivar/automation/variant.h"

namespace {

constexpr LCID kLocales[] = {LOCALE_USER_DEFAULT, 0x0409, 0x0407, 0x040C, 0x0411, 0x0419, 0x0401, 0x041E};
constexpr VARTYPE kTargets[] = {VT_I1,  VT_UI1, VT_I2, VT_UI2, VT_I4,   VT_UI4,  VT_I8,   VT_UI8, VT_INT,
                                VT_UINT, VT_R4, VT_R8, VT_CY,  VT_DATE, VT_BOOL, VT_BSTR, VT_EMPTY, VT_NULL,
                                VT_ERROR, VT_UNKNOWN, VT_DISPATCH, VT_VARIANT};

void check(bool condition) {
  if (!condition) std::abort();
}

void to_text(const VARIANT& v, LCID lcid, tsv::Variant& out) {
  check(VariantChangeTypeEx(out.ptr(), &v, lcid, 0, VT_BSTR) == S_OK);
  check(out.vt() == VT_BSTR);
}

bool same_value(const VARIANT& a, const VARIANT& b) {
  if (a.vt != b.vt) return false;
  switch (a.vt) {
    case VT_I1: case VT_UI1: return a.bVal == b.bVal;
    case VT_I2: case VT_UI2: case VT_BOOL: return a.uiVal == b.uiVal;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: return a.ulVal == b.ulVal;
    default: return a.ullVal == b.ullVal;
  }
}

// A value that converted from text: its text must convert back to it
// (integers, currency, Booleans), or to a value with the same text (floating
// values and dates, which their text rounds).
void round_trip(const VARIANT& value, LCID lcid) {
  tsv::Variant text;
  to_text(value, lcid, text);
  tsv::Variant back;
  HRESULT hr = VariantChangeTypeEx(back.ptr(), &text.get(), lcid, 0, value.vt);
  check(hr == S_OK);
  if (value.vt == VT_R4 || value.vt == VT_R8 || value.vt == VT_DATE) {
    tsv::Variant text_again;
    to_text(back.get(), lcid, text_again);
    check(tsv::view(text.get().bstrVal) == tsv::view(text_again.get().bstrVal));
  } else {
    check(same_value(value, back.get()));
  }
}

void convert_text(std::u16string_view text, LCID lcid) {
  tsv::Variant source(text);
  for (VARTYPE t : kTargets) {
    tsv::Variant dest;
    HRESULT hr = VariantChangeTypeEx(dest.ptr(), &source.get(), lcid, 0, t);
    if (FAILED(hr)) {
      check(hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW);
      check(dest.vt() == VT_EMPTY);
      continue;
    }
    check(dest.vt() == t || t == VT_VARIANT);
    if (t != VT_BSTR && t != VT_VARIANT) round_trip(dest.get(), lcid);
  }
  std::u16string out;
  check(tsv::variant_to_text(source.get(), out) == S_OK && out == text);
  check(tsv::variant_equal(source.get(), tsv::Variant(text).get()));
}

// The bytes as numbers: every finite double and every integer has a text that reads back.
void convert_numbers(const std::uint8_t* data, std::size_t size, LCID lcid) {
  if (size < 8) return;
  VARIANT v;
  VariantInit(&v);
  std::memcpy(&v.llVal, data, 8);
  for (VARTYPE t : {VT_I8, VT_UI8, VT_CY, VT_I4, VT_I2, VT_R8, VT_R4, VT_DATE}) {
    v.vt = t;
    if ((t == VT_R8 || t == VT_DATE) && !std::isfinite(v.dblVal)) continue;
    if (t == VT_R4 && !std::isfinite(v.fltVal)) continue;
    tsv::Variant text;
    HRESULT hr = VariantChangeTypeEx(text.ptr(), &v, lcid, 0, VT_BSTR);
    if (t == VT_DATE && hr == DISP_E_OVERFLOW) continue;  // outside the years 100 to 9999
    check(hr == S_OK);
    tsv::Variant back;
    hr = VariantChangeTypeEx(back.ptr(), &text.get(), lcid, 0, t);
    check(hr == S_OK);
    if (t == VT_R8 || t == VT_R4 || t == VT_DATE) {
      tsv::Variant text_again;
      to_text(back.get(), lcid, text_again);
      check(tsv::view(text.get().bstrVal) == tsv::view(text_again.get().bstrVal));
    } else {
      check(same_value(v, back.get()));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  LCID lcid = kLocales[data[0] % (sizeof kLocales / sizeof kLocales[0])];
  ++data;
  --size;
  if (size > 4096) return 0;
  std::u16string text = tsv::from_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  convert_text(text, lcid);
  convert_numbers(data, size, lcid);
  return 0;
}

// VARIANT life cycle (init, clear, copy) and the one place where values change
// type. The conversion rules are automation's: text becomes a number only
// when it is one, integers take whole numbers in range, floating values round
// half to even, Null becomes nothing but Null, Empty is 0, "" and False, and
// numbers and dates become text in the user's locale.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

#include "tessivar/automation/com_ptr.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/result.h"
#include "tessivar/automation/safearray.h"
#include "tessivar/automation/unknown.h"
#include "tessivar/automation/variant.h"
#include "value_text.h"

namespace {

using tsv::values::Decimal;
using Int128 = __int128;

// ---------------------------------------------------------------------------
// Kinds of variant

bool is_value_type(VARTYPE t) {
  // VT_VARIANT, VT_DECIMAL and arrays are absent on purpose of the callers: change_type refuses a
  // target that fails this test, and handles VT_VARIANT before asking.
  switch (t) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4:
    case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT: case VT_R4: case VT_R8:
    case VT_CY: case VT_DATE: case VT_BSTR: case VT_BOOL: case VT_ERROR: case VT_UNKNOWN:
    case VT_DISPATCH:
      return true;
    default:
      return false;
  }
}

constexpr VARTYPE kBytes = VT_ARRAY | VT_UI1;

// A type tag this runtime can hold: a value type, the byte array, or a
// reference to one (or to a VARIANT). No other arrays.
bool is_valid_tag(VARTYPE vt) {
  // The byte array is tested first because its VT_ARRAY bit would make it fail both tests below.
  if (vt == kBytes || vt == (VT_BYREF | kBytes)) return true;
  if (vt & VT_BYREF) {
    VARTYPE base = vt & ~VT_BYREF;
    // There is no storage to point at for Empty or Null, so a reference to either is not a valid
    // tag.
    return base == VT_VARIANT || (is_value_type(base) && base != VT_EMPTY && base != VT_NULL);
  }
  return is_value_type(vt);
}

bool is_integer_type(VARTYPE t) {
  switch (t) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_I8:
    case VT_UI8: case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

// Both ends are inclusive. 128 bits are needed because one type has to hold INT64_MIN as well as
// UINT64_MAX.
struct Range {
  Int128 low, high;
};

// Call it for integer types only: any other tag would get the range of VT_UI8 from the default
// case.
Range integer_range(VARTYPE t) {
  switch (t) {
    case VT_I1: return {INT8_MIN, INT8_MAX};
    case VT_UI1: return {0, UINT8_MAX};
    case VT_I2: return {INT16_MIN, INT16_MAX};
    case VT_UI2: return {0, UINT16_MAX};
    case VT_I4: case VT_INT: return {INT32_MIN, INT32_MAX};
    case VT_UI4: case VT_UINT: return {0, UINT32_MAX};
    case VT_I8: return {INT64_MIN, INT64_MAX};
    default: return {0, UINT64_MAX};  // VT_UI8
  }
}

// The casts do not check anything, so the callers compare `x` with integer_range(t) first.
void store_integer(VARIANT& v, VARTYPE t, Int128 x) {
  v.vt = t;
  // Clears the whole eight bytes, so that a narrow value leaves no old bits beside it.
  v.ullVal = 0;
  switch (t) {
    case VT_I1: v.cVal = static_cast<signed char>(x); break;
    case VT_UI1: v.bVal = static_cast<BYTE>(x); break;
    case VT_I2: v.iVal = static_cast<SHORT>(x); break;
    case VT_UI2: v.uiVal = static_cast<USHORT>(x); break;
    case VT_I4: case VT_INT: v.lVal = static_cast<LONG>(x); break;
    case VT_UI4: case VT_UINT: v.ulVal = static_cast<ULONG>(x); break;
    case VT_I8: v.llVal = static_cast<std::int64_t>(x); break;
    default: v.ullVal = static_cast<std::uint64_t>(x); break;
  }
}

// ---------------------------------------------------------------------------
// Reading through references

// A shallow, non-owning view of the value `src` holds or refers to.
HRESULT read_through(const VARIANT& src, VARIANT& out) {
  // The result borrows text, objects and arrays from `src`. It must not be cleared, and it is good
  // only while `src` and what it refers to stay unchanged.
  if (!is_valid_tag(src.vt)) return DISP_E_BADVARTYPE;
  if (!(src.vt & VT_BYREF)) {
    out = src;
    return S_OK;
  }
  // The typed pointers below share storage with byref, so this one test covers each of them.
  if (!src.byref) return E_INVALIDARG;
  VARTYPE base = src.vt & ~VT_BYREF;
  if (base == kBytes) {
    VariantInit(&out);
    out.vt = kBytes;
    out.parray = *src.pparray;
    return S_OK;
  }
  if (base == VT_VARIANT) {
    const VARIANT& inner = *src.pvarVal;
    // A reference to a variant that is itself a reference to a variant is malformed.
    if (inner.vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
    // One more level is possible here, a variant that refers to a plain value such as VT_BYREF |
    // VT_I4. The test above keeps the recursion from going deeper.
    return read_through(inner, out);
  }
  VariantInit(&out);
  out.vt = base;
  switch (base) {
    case VT_I1: out.cVal = *src.pcVal; break;
    case VT_UI1: out.bVal = *src.pbVal; break;
    case VT_I2: out.iVal = *src.piVal; break;
    case VT_UI2: out.uiVal = *src.puiVal; break;
    case VT_I4: case VT_INT: out.lVal = *src.plVal; break;
    case VT_UI4: case VT_UINT: out.ulVal = *src.pulVal; break;
    case VT_I8: out.llVal = *src.pllVal; break;
    case VT_UI8: out.ullVal = *src.pullVal; break;
    case VT_R4: out.fltVal = *src.pfltVal; break;
    case VT_R8: out.dblVal = *src.pdblVal; break;
    case VT_CY: out.cyVal = *src.pcyVal; break;
    case VT_DATE: out.date = *src.pdate; break;
    case VT_BSTR: out.bstrVal = *src.pbstrVal; break;
    case VT_BOOL: out.boolVal = *src.pboolVal; break;
    case VT_ERROR: out.scode = *src.pscode; break;
    case VT_UNKNOWN: out.punkVal = *src.ppunkVal; break;
    case VT_DISPATCH: out.pdispVal = *src.ppdispVal; break;
    default: return DISP_E_BADVARTYPE;
  }
  return S_OK;
}

// Owning copy of a shallow value: text duplicated, references added. A
// by-reference value is copied as the reference.
HRESULT deep_copy(VARIANT& out, const VARIANT& src) {
  // Copies the bits first, which is enough for numbers, dates and references. The branches below
  // then replace or count what the two variants would otherwise share.
  out = src;
  if (src.vt == VT_BSTR && src.bstrVal) {
    // The length is passed explicitly, so text with embedded zero characters is copied whole.
    out.bstrVal = SysAllocStringLen(src.bstrVal, SysStringLen(src.bstrVal));
    if (!out.bstrVal) {
      // `out` still holds the source's pointer or null here; making it Empty keeps a caller from
      // freeing text it does not own.
      VariantInit(&out);
      return E_OUTOFMEMORY;
    }
  } else if ((src.vt == VT_UNKNOWN || src.vt == VT_DISPATCH) && src.punkVal) {
    // VT_DISPATCH is counted through punkVal too, as the two pointers share storage and IDispatch
    // derives from IUnknown.
    src.punkVal->AddRef();
  } else if (src.vt == kBytes && src.parray) {
    if (FAILED(SafeArrayCopy(src.parray, &out.parray))) {
      VariantInit(&out);
      return E_OUTOFMEMORY;
    }
  }
  return S_OK;
}

// Puts the owned value `fresh` into `dest`, clearing what dest held.
HRESULT replace(VARIANT* dest, VARIANT& fresh) {
  // Clearing can fail, for example when dest holds a locked array. Then dest keeps its value and
  // `fresh` is released here, so the caller has nothing to clean up on either path.
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&fresh);
    return hr;
  }
  *dest = fresh;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Numbers

// A number held by a variant, in the widest form that keeps it exact.
struct Number {
  // The kind tells which field counts: `integer` for kInteger and kCurrency, `real` for kReal. A
  // currency of 1.5 is held as 15000.
  enum Kind { kInteger, kReal, kCurrency } kind;
  Int128 integer = 0;  // kInteger; kCurrency: scaled by 10,000
  double real = 0;
};

// Expects a value already read through its reference. Text, Null, errors, objects and arrays have
// no number here and give nullopt; text goes through text_to instead.
std::optional<Number> number_of(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY: return Number{Number::kInteger, 0};
    // True is -1 as a number, so it converts to -1 in signed types and overflows in unsigned ones.
    case VT_BOOL: return Number{Number::kInteger, v.boolVal ? -1 : 0};
    case VT_I1: return Number{Number::kInteger, v.cVal};
    case VT_UI1: return Number{Number::kInteger, v.bVal};
    case VT_I2: return Number{Number::kInteger, v.iVal};
    case VT_UI2: return Number{Number::kInteger, v.uiVal};
    case VT_I4: case VT_INT: return Number{Number::kInteger, v.lVal};
    case VT_UI4: case VT_UINT: return Number{Number::kInteger, v.ulVal};
    case VT_I8: return Number{Number::kInteger, v.llVal};
    case VT_UI8: return Number{Number::kInteger, v.ullVal};
    case VT_R4: return Number{Number::kReal, 0, v.fltVal};
    case VT_R8: return Number{Number::kReal, 0, v.dblVal};
    case VT_DATE: return Number{Number::kReal, 0, v.date};
    case VT_CY: return Number{Number::kCurrency, v.cyVal.int64};
    default: return std::nullopt;
  }
}

double round_half_even(double x) {
  // Working from the floor handles both signs: 2.5 has floor 2, which is even, and stays 2; -2.5
  // has floor -3, which is odd, and becomes -2. A difference other than one half goes to the
  // nearer whole number.
  double floor = std::floor(x);
  double diff = x - floor;
  if (diff > 0.5) return floor + 1;
  if (diff < 0.5) return floor;
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

// value / divisor, rounded half to even.
Int128 divide_half_even(Int128 value, Int128 divisor) {
  Int128 q = value / divisor;
  Int128 r = value % divisor;
  Int128 twice = (r < 0 ? -r : r) * 2;
  // The divisor must be positive. The sign is taken from `value`, because the quotient may be 0
  // and have none: -7500 / 10000 gives q = 0 with twice = 15000, and so -1. A tie moves only an
  // odd quotient: 25000 gives 2, while 35000 gives 4.
  if (twice > divisor || (twice == divisor && (q % 2 != 0))) q += value < 0 ? -1 : 1;
  return q;
}

// A finite double that is already whole, as an integer if it fits in [low, high].
std::optional<Int128> whole_double_in(double x, Range range) {
  // Both bounds are exact doubles, and every target range lies between them.
  if (!(x >= -9223372036854775808.0 && x < 18446744073709551616.0)) return std::nullopt;
  // The magnitude goes through an unsigned 64-bit integer, which has room for 2^63, the magnitude
  // of the lowest value let through. NaN does not get this far, as it fails the comparison above.
  Int128 i = x < 0 ? -static_cast<Int128>(static_cast<std::uint64_t>(-x)) : static_cast<Int128>(static_cast<std::uint64_t>(x));
  if (i < range.low || i > range.high) return std::nullopt;
  return i;
}

// Fractions are rounded here, unlike in text_to, which refuses them. The range is tested after
// rounding: for VT_UI1, 254.5 becomes 254 and fits, but 255.5 becomes 256 and overflows.
HRESULT number_to_integer(const Number& n, VARTYPE t, VARIANT& out) {
  Range range = integer_range(t);
  Int128 value = 0;
  switch (n.kind) {
    case Number::kInteger:
      value = n.integer;
      break;
    case Number::kCurrency:
      value = divide_half_even(n.integer, 10000);
      break;
    case Number::kReal: {
      if (!std::isfinite(n.real)) return DISP_E_OVERFLOW;
      auto whole = whole_double_in(round_half_even(n.real), range);
      if (!whole) return DISP_E_OVERFLOW;
      value = *whole;
      break;
    }
  }
  // Integers and currency are checked here for the first time; a real number has already passed
  // the same range in whole_double_in.
  if (value < range.low || value > range.high) return DISP_E_OVERFLOW;
  store_integer(out, t, value);
  return S_OK;
}

// May lose precision: a 64-bit integer can have more digits than a double keeps.
double number_to_double(const Number& n) {
  switch (n.kind) {
    case Number::kInteger: return static_cast<double>(n.integer);
    case Number::kCurrency: return static_cast<double>(n.integer) / 10000.0;
    default: return n.real;
  }
}

constexpr Int128 kCurrencyMin = INT64_MIN;
constexpr Int128 kCurrencyMax = INT64_MAX;

// Shared by change_type and by the last step of text_to. On failure `out` owns nothing, so callers
// can drop it without clearing.
HRESULT number_to(const Number& n, VARTYPE t, VARIANT& out) {
  if (is_integer_type(t)) return number_to_integer(n, t, out);
  VariantInit(&out);
  switch (t) {
    case VT_BOOL: {
      // Tests the stored number without rounding, so 0.25 is True although it would convert to the
      // integer 0. A currency needs no unscaling for this.
      bool nonzero = n.kind == Number::kReal ? n.real != 0 : n.integer != 0;
      out.vt = VT_BOOL;
      out.boolVal = tsv::to_variant_bool(nonzero);
      return S_OK;
    }
    case VT_R4: {
      double d = number_to_double(n);
      // Only a finite value can overflow. Infinity and NaN exist in single precision as well and
      // pass through.
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
      out.vt = VT_R4;
      out.fltVal = static_cast<float>(d);
      return S_OK;
    }
    case VT_R8:
      out.vt = VT_R8;
      out.dblVal = number_to_double(n);
      return S_OK;
    case VT_DATE: {
      double d = number_to_double(n);
      // The finite test comes with the range test so that infinity and NaN get the same overflow
      // error as a day outside the calendar.
      if (!std::isfinite(d) || !tsv::values::date_in_range(d)) return DISP_E_OVERFLOW;
      out.vt = VT_DATE;
      out.date = d;
      return S_OK;
    }
    case VT_CY: {
      Int128 scaled = 0;
      if (n.kind == Number::kCurrency) {
        scaled = n.integer;
      } else if (n.kind == Number::kInteger) {
        // Cannot overflow 128 bits, since an integer here has at most 64. The check after the
        // branches then decides: 922337203685477 scales to 9223372036854770000 and fits, and one
        // more does not.
        scaled = n.integer * 10000;
      } else {
        if (!std::isfinite(n.real)) return DISP_E_OVERFLOW;
        // Scales first and rounds after, which keeps four decimals; 0.25 becomes 2500.
        auto whole = whole_double_in(round_half_even(n.real * 10000.0), {kCurrencyMin, kCurrencyMax});
        if (!whole) return DISP_E_OVERFLOW;
        scaled = *whole;
      }
      if (scaled < kCurrencyMin || scaled > kCurrencyMax) return DISP_E_OVERFLOW;
      out.vt = VT_CY;
      out.cyVal.int64 = static_cast<std::int64_t>(scaled);
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// ---------------------------------------------------------------------------
// Text to values

// digits × 10^(exponent + shift), rounded half to even to a whole number;
// nullopt when it does not fit 128 bits (far beyond every target range).
std::optional<Int128> decimal_to_integer(const Decimal& d, std::int64_t shift) {
  // No digits means zero, whatever the exponent says.
  if (d.digits.empty()) return Int128{0};
  const std::int64_t length = static_cast<std::int64_t>(d.digits.size());
  const std::int64_t point = length + d.exponent + shift;  // digits before the decimal point
  // Up to 38 digits fit in a signed 128-bit integer, so neither loop below can overflow.
  if (point > 38) return std::nullopt;
  Int128 value = 0;
  // Takes the digits before the decimal point. When the exponent puts the point past the last
  // digit, the next loop adds the missing zeros: "12" with exponent 3 becomes 12000.
  for (std::int64_t i = 0; i < std::min(point, length); ++i) value = value * 10 + (d.digits[static_cast<std::size_t>(i)] - '0');
  for (std::int64_t i = length; i < point; ++i) value *= 10;
  if (point < length) {
    // Round on the dropped digits: above half, or exactly half and odd. When
    // the first decimal place is an implied zero the value is below a tenth.
    char first = point >= 0 ? d.digits[static_cast<std::size_t>(point)] : '0';
    bool rest_nonzero =
        point < 0 || d.digits.find_first_not_of('0', static_cast<std::size_t>(point) + 1) != std::string::npos;
    // For currency, 1.23455 is "123455" with exponent -5 and shift 4, so point is 5 and value
    // 12345. The dropped digit is a lone 5 and 12345 is odd, so the result is 12346; 1.23445 would
    // stay at 12344.
    if (first > '5' || (first == '5' && (rest_nonzero || value % 2 != 0))) ++value;
  }
  return d.negative ? -value : value;
}

// Looks at the exponent alone and does not search the digits for trailing zeros.
bool decimal_is_whole(const Decimal& d) { return d.digits.empty() || d.exponent >= 0; }

// True when |d| is at most the largest finite value as its own text rounds
// it ("1.79769313486232E+308" for doubles), so that this text reads back.
template <class Real>
bool not_above_largest_text(const Decimal& d) {
  // The same digit counts as value_to_text uses for VT_R4 and VT_R8, so the limit matches the text
  // written for the largest value.
  constexpr int significant = std::is_same_v<Real, float> ? 7 : 15;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::numeric_limits<Real>::max(), std::chars_format::scientific,
                         significant - 1);
  std::string text(buf, r.ptr);
  std::size_t e = text.find('e');
  // Drops the decimal point, which is always the second character in this form:
  // "1.79769313486232e+308" gives the digits "179769313486232", and the order below is 309.
  std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
  std::int64_t order = std::stoll(text.substr(e + 1)) + 1;  // digits before the point
  std::int64_t d_order = static_cast<std::int64_t>(d.digits.size()) + d.exponent;
  // With no leading zeros, more digits before the point means a larger number, so the digits
  // matter only when the orders agree.
  if (d_order != order) return d_order < order;
  std::size_t n = std::max(digits.size(), d.digits.size());
  // Padding both to one length makes the text comparison below a numeric one.
  digits.resize(n, '0');
  std::string mine = d.digits;
  mine.resize(n, '0');
  return mine <= digits;
}

// The nearest float or double to `d`; `overflow` when it is too large, zero
// when it is too small. Parsed directly in the target precision, so that a
// single's text reads back to the same single.
template <class Real>
Real decimal_to_real(const Decimal& d, bool& overflow) {
  overflow = false;
  // Zero keeps its sign, so "-0" reads as negative zero.
  if (d.digits.empty()) return d.negative ? -Real(0) : Real(0);
  // The sign is left out here and put back at the end, so the range handling below deals with
  // magnitudes only.
  std::string text = d.digits + "e" + std::to_string(d.exponent);
  Real value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars reports too large and too small with the same code. No digits before the decimal
    // point means a value below 1, which can only be too small: "1" with exponent -400 gives -399
    // and becomes 0.
    if (static_cast<std::int64_t>(d.digits.size()) + d.exponent <= 0) {
      value = 0;
    } else if (not_above_largest_text<Real>(d)) {
      // The largest double is written with 15 digits as 1.79769313486232E+308, slightly above the
      // real maximum. It is read back as that maximum instead of failing.
      value = std::numeric_limits<Real>::max();
    } else {
      overflow = true;
      return 0;
    }
  }
  return d.negative ? -value : value;
}

// Folds A to Z only and compares other characters exactly, so the user's case rules have no effect
// on the words True and False.
bool equal_ignoring_ascii_case(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

std::u16string_view trim_blanks(std::u16string_view s) {
  // Includes the no-break space and the narrow no-break space, beside the plain space and the tab.
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\u00A0' || c == u'\u202F'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Used only for targets that change_type lets through. The order matters: dates have their own
// grammar, and the Boolean words are tried before the text is read as a number.
HRESULT text_to(std::u16string_view text, VARTYPE t, const tsv::values::TextLocales& locales, VARIANT& out) {
  VariantInit(&out);
  if (t == VT_DATE) {
    DATE d = 0;
    TSV_HR_TRY(tsv::values::parse_date(text, locales.dates, d));
    out.vt = VT_DATE;
    out.date = d;
    return S_OK;
  }
  if (t == VT_BOOL) {
    std::u16string_view word = trim_blanks(text);
    // These are the same words value_to_text writes, in any locale. Other text falls through, so
    // "0" and "12" still work as Booleans.
    if (equal_ignoring_ascii_case(word, u"True") || equal_ignoring_ascii_case(word, u"False")) {
      out.vt = VT_BOOL;
      out.boolVal = tsv::to_variant_bool(equal_ignoring_ascii_case(word, u"True"));
      return S_OK;
    }
  }
  std::optional<Decimal> d = tsv::values::parse_number(text, locales.numbers);
  if (!d) return DISP_E_TYPEMISMATCH;
  if (t == VT_BOOL) {
    out.vt = VT_BOOL;
    // Digits are empty only for zero, so this is the nonzero test even for values too small for a
    // double.
    out.boolVal = tsv::to_variant_bool(!d->digits.empty());
    return S_OK;
  }
  if (is_integer_type(t)) {
    // Text with a fraction is a type mismatch, not a rounding case. A whole number that is too
    // large is an overflow, so the two errors stay apart.
    if (!decimal_is_whole(*d)) return DISP_E_TYPEMISMATCH;
    std::optional<Int128> value = decimal_to_integer(*d, 0);
    Range range = integer_range(t);
    if (!value || *value < range.low || *value > range.high) return DISP_E_OVERFLOW;
    store_integer(out, t, *value);
    return S_OK;
  }
  if (t == VT_CY) {
    // The shift of 4 applies the currency scale to the exact decimal digits, without the rounding
    // a double would bring in.
    std::optional<Int128> scaled = decimal_to_integer(*d, 4);
    if (!scaled || *scaled < kCurrencyMin || *scaled > kCurrencyMax) return DISP_E_OVERFLOW;
    out.vt = VT_CY;
    out.cyVal.int64 = static_cast<std::int64_t>(*scaled);
    return S_OK;
  }
  bool overflow = false;
  if (t == VT_R4) {
    float value = decimal_to_real<float>(*d, overflow);
    if (overflow) return DISP_E_OVERFLOW;
    out.vt = VT_R4;
    out.fltVal = value;
    return S_OK;
  }
  double value = decimal_to_real<double>(*d, overflow);
  if (overflow) return DISP_E_OVERFLOW;
  // Only VT_R8 is left among the targets change_type sends here; number_to fills in the variant.
  return number_to(Number{Number::kReal, 0, value}, t, out);
}

// ---------------------------------------------------------------------------
// Values to text

HRESULT value_to_text(const VARIANT& v, const tsv::values::TextLocales& locales, std::u16string& out) {
  // Numbers and dates may follow different locales, so VT_DATE below uses the other one.
  const icu::Locale& numbers = locales.numbers;
  switch (v.vt) {
    case VT_EMPTY: out.clear(); return S_OK;
    case VT_BSTR: out = tsv::view(v.bstrVal); return S_OK;
    case VT_BOOL: out = v.boolVal ? u"True" : u"False"; return S_OK;
    case VT_I1: out = tsv::values::format_integer(v.cVal, numbers); return S_OK;
    case VT_UI1: out = tsv::values::format_integer(v.bVal, numbers); return S_OK;
    case VT_I2: out = tsv::values::format_integer(v.iVal, numbers); return S_OK;
    case VT_UI2: out = tsv::values::format_integer(v.uiVal, numbers); return S_OK;
    case VT_I4: case VT_INT: out = tsv::values::format_integer(v.lVal, numbers); return S_OK;
    case VT_UI4: case VT_UINT: out = tsv::values::format_integer(v.ulVal, numbers); return S_OK;
    case VT_I8: out = tsv::values::format_integer(v.llVal, numbers); return S_OK;
    // Needs the unsigned form, because values above INT64_MAX would turn negative in
    // format_integer.
    case VT_UI8: out = tsv::values::format_unsigned(v.ullVal, numbers); return S_OK;
    // A single is widened to double on the way. Seven digits hide what that uncovers: 0.1 as a
    // single would show as 0.100000001490116 with 15.
    case VT_R4: out = tsv::values::format_real(v.fltVal, 7, numbers); return S_OK;
    case VT_R8: out = tsv::values::format_real(v.dblVal, 15, numbers); return S_OK;
    case VT_CY: out = tsv::values::format_currency(v.cyVal.int64, numbers); return S_OK;
    case VT_DATE: return tsv::values::format_date(v.date, locales.dates, out);
    default: return DISP_E_TYPEMISMATCH;
  }
}

// ---------------------------------------------------------------------------
// Objects

// Reads the default member of an object: its value when it answers
// DISPID_VALUE. An object without one is a type mismatch; an error the member
// raises is passed on with its error information.
HRESULT default_value(IDispatch* object, LCID lcid, VARIANT& out) {
  if (!object) return DISP_E_TYPEMISMATCH;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXCEPINFO excep{};
  UINT arg_err = 0;
  VariantInit(&out);
  // Asks for a property or a method at once, so a default member of either form answers.
  HRESULT hr = object->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none, &out,
                              &excep, &arg_err);
  if (hr == DISP_E_EXCEPTION) {
    // The object may put off filling in the details, so this has to run before any field of excep
    // is read.
    if (excep.pfnDeferredFillIn) excep.pfnDeferredFillIn(&excep);
    // An explicit scode wins, then the runtime error number in wCode. E_FAIL makes sure that a
    // raised error never turns into success.
    HRESULT raised = excep.scode ? excep.scode : (excep.wCode ? tsv::runtime_hresult(excep.wCode) : E_FAIL);
    tsv::set_error(raised, tsv::view(excep.bstrDescription), tsv::view(excep.bstrSource));
    // The caller of Invoke owns these strings. They are freed after set_error, which is given
    // views into them.
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    VariantClear(&out);
    return raised;
  }
  if (FAILED(hr)) {
    VariantClear(&out);
    return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

// Default members that answer objects are followed this far, so that an
// object whose value is itself cannot loop forever.
constexpr int kMaxDefaultDepth = 8;

// Declared ahead because object_to and change_type call each other: a default member's value goes
// through the full conversion again.
HRESULT change_type(VARIANT& out, const VARIANT& src, LCID lcid, USHORT flags, VARTYPE t, int depth);

HRESULT object_to(VARIANT& out, const VARIANT& src, LCID lcid, USHORT flags, VARTYPE t, int depth) {
  IUnknown* object = src.punkVal;
  VariantInit(&out);
  if (t == VT_UNKNOWN || t == VT_DISPATCH) {
    // A null object converts to a null reference of the other type and is no error.
    out.vt = t;
    if (!object) return S_OK;
    // Asks the object itself even when going from VT_DISPATCH to VT_UNKNOWN. On success the
    // variant owns the reference QueryInterface returned.
    HRESULT hr = object->QueryInterface(t == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, &out.byref);
    if (FAILED(hr)) {
      VariantInit(&out);
      return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
  }
  // The depth starts at 0, so eight default members may be read in a row; if the eighth answers
  // with yet another object, the conversion ends in a type mismatch.
  if ((flags & VARIANT_NOVALUEPROP) || depth >= kMaxDefaultDepth || !object) return DISP_E_TYPEMISMATCH;
  tsv::ComPtr<IDispatch> dispatch;
  if (src.vt == VT_DISPATCH)
    dispatch = tsv::ComPtr<IDispatch>(src.pdispVal);
  else if (FAILED(object->QueryInterface(IID_IDispatch, dispatch.put_void())))
    return DISP_E_TYPEMISMATCH;
  tsv::Variant value;
  TSV_HR_TRY(default_value(dispatch.get(), lcid, *value.ptr()));
  // `value` is released on return, so `out` must not borrow from it; change_type always builds an
  // owned result.
  return change_type(out, value.get(), lcid, flags, t, depth + 1);
}

// Converts the value `src` holds or refers to into a new owned value `out`.
HRESULT change_type(VARIANT& out, const VARIANT& src, LCID lcid, USHORT flags, VARTYPE t, int depth) {
  // Whatever fails below, `out` must end up owning nothing, since the callers do not clear it
  // after an error.
  VariantInit(&out);
  if (t == VT_VARIANT) {
    // For VT_VARIANT the value keeps its own type and only the reference is removed. This is also
    // the only way a byte array gets through.
    VARIANT shallow;
    HRESULT hr = read_through(src, shallow);
    return FAILED(hr) ? hr : deep_copy(out, shallow);
  }
  if (!is_value_type(t)) return DISP_E_BADVARTYPE;
  VARIANT v;
  TSV_HR_TRY(read_through(src, v));
  // Has to come before the refusals below, so that Null to Null, Empty to Empty and Error to Error
  // are plain copies.
  if (v.vt == t) return deep_copy(out, v);
  // An Empty source is not refused: it goes on as 0, False or empty text, and only Empty as a
  // target is turned down.
  if (v.vt == kBytes || v.vt == VT_NULL || t == VT_NULL || t == VT_EMPTY) return DISP_E_TYPEMISMATCH;
  // Objects leave here before the next test, so their default member may still supply a value for
  // any target.
  if (v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH) return object_to(out, v, lcid, flags, t, depth);
  if (t == VT_UNKNOWN || t == VT_DISPATCH || v.vt == VT_ERROR || t == VT_ERROR) return DISP_E_TYPEMISMATCH;

  if (t == VT_BSTR) {
    const tsv::values::TextLocales& locales = tsv::values::text_locales(lcid);
    std::u16string text;
    TSV_HR_TRY(value_to_text(v, locales, text));
    out.bstrVal = tsv::alloc_bstr(text);
    if (!out.bstrVal) return E_OUTOFMEMORY;
    // The type is set only once the text exists, so a failed allocation leaves `out` Empty.
    out.vt = VT_BSTR;
    return S_OK;
  }
  if (v.vt == VT_BSTR) return text_to(tsv::view(v.bstrVal), t, tsv::values::text_locales(lcid), out);
  std::optional<Number> n = number_of(v);
  if (!n) return DISP_E_TYPEMISMATCH;
  return number_to(*n, t, out);
}

// ---------------------------------------------------------------------------
// Comparison

enum class Kind { kEmpty, kNull, kNumber, kText, kError, kObject, kOther };

Kind kind_of(VARTYPE t) {
  switch (t) {
    case VT_EMPTY: return Kind::kEmpty;
    case VT_NULL: return Kind::kNull;
    case VT_BSTR: return Kind::kText;
    case VT_ERROR: return Kind::kError;
    case VT_UNKNOWN: case VT_DISPATCH: return Kind::kObject;
    // Booleans, dates and currency count as numbers, so variant_equal can compare them with each
    // other. Byte arrays end up in kOther.
    default: return is_value_type(t) ? Kind::kNumber : Kind::kOther;
  }
}

// A real number on either side moves the comparison to long double; NaN then equals nothing, not
// even itself.
bool numbers_equal(const Number& a, const Number& b) {
  if (a.kind == Number::kReal || b.kind == Number::kReal) {
    auto as_long_double = [](const Number& n) {
      switch (n.kind) {
        case Number::kInteger: return static_cast<long double>(n.integer);
        case Number::kCurrency: return static_cast<long double>(n.integer) / 10000.0L;
        default: return static_cast<long double>(n.real);
      }
    };
    return as_long_double(a) == as_long_double(b);
  }
  // Without a real number the comparison is exact: the integer 3 is scaled to 30000 and meets the
  // currency 3.0000, stored as the same number.
  Int128 x = a.kind == Number::kCurrency ? a.integer : a.integer * 10000;
  Int128 y = b.kind == Number::kCurrency ? b.integer : b.integer * 10000;
  return x == y;
}

// One object can have a different address for each of its interfaces, but COM requires the same
// IUnknown pointer at every request. If the query fails, the given pointer stands in. The result
// must not be called through, as its reference is already given back.
IUnknown* identity_of(IUnknown* p) {
  if (!p) return nullptr;
  IUnknown* identity = nullptr;
  if (FAILED(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || !identity) return p;
  identity->Release();  // only the address is compared
  return identity;
}

}  // namespace

void VariantInit(VARIANT* v) {
  if (!v) return;
  // Overwrites without releasing, so it is for new storage or for values whose contents were moved
  // or freed; VariantClear is for the rest.
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (!is_valid_tag(v->vt)) return DISP_E_BADVARTYPE;
  // By-reference tags match none of these branches: the variant does not own what it refers to, so
  // only the reference is dropped.
  if (v->vt == VT_BSTR) {
    SysFreeString(v->bstrVal);
  } else if (v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) {
    if (v->punkVal) v->punkVal->Release();
  } else if (v->vt == kBytes) {
    // A locked array returns its error here, before VariantInit, so the variant still holds the
    // array and can be cleared later.
    TSV_HR_TRY(SafeArrayDestroy(v->parray));
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  // Copying onto itself is a no-op, which saves a needless duplicate of text or array.
  if (dest == src) return S_OK;
  if (!is_valid_tag(src->vt)) return DISP_E_BADVARTYPE;
  // The copy is complete before dest is cleared. A failed copy leaves dest as it was, and src may
  // depend on something dest owns.
  VARIANT fresh;
  TSV_HR_TRY(deep_copy(fresh, *src));
  return replace(dest, fresh);
}

// dest may be src: the referenced value is duplicated before dest is cleared, so a reference can
// be replaced in place by its own value.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  VARIANT shallow;
  TSV_HR_TRY(read_through(*src, shallow));
  VARIANT fresh;
  TSV_HR_TRY(deep_copy(fresh, shallow));
  return replace(dest, fresh);
}

HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  VARIANT fresh;
  // Depth 0 starts the count of default members. The new value is finished before dest changes, so
  // converting a variant in place works and a failure keeps the old value.
  TSV_HR_TRY(change_type(fresh, *src, lcid, flags, vt, 0));
  return replace(dest, fresh);
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  return VariantChangeTypeEx(dest, src, LOCALE_USER_DEFAULT, flags, vt);
}

namespace tsv {

Variant Variant::unknown(IUnknown* p) {
  Variant r;
  r.v_.vt = VT_UNKNOWN;
  r.v_.punkVal = p;
  // The variant gets a reference of its own and the caller keeps the one it had. A null pointer is
  // allowed and gives an object variant that holds nothing.
  if (p) p->AddRef();
  return r;
}

Variant Variant::dispatch(IDispatch* p) {
  Variant r;
  r.v_.vt = VT_DISPATCH;
  r.v_.pdispVal = p;
  if (p) p->AddRef();
  return r;
}

std::string vartype_name(VARTYPE vt) {
  // Flags are peeled off one at a time, the array first. VT_BYREF | VT_ARRAY | VT_UI1 becomes
  // "Byte()", and being a reference does not show in the name.
  if (vt & VT_ARRAY) return vartype_name(vt & ~VT_ARRAY) + "()";
  if (vt & VT_BYREF) return vartype_name(vt & ~VT_BYREF);
  switch (vt) {
    case VT_EMPTY: return "Empty";
    case VT_NULL: return "Null";
    case VT_I1: return "SByte";
    case VT_UI1: return "Byte";
    case VT_I2: return "Integer";
    case VT_UI2: return "UInteger";
    case VT_I4: case VT_INT: return "Long";
    case VT_UI4: case VT_UINT: return "ULong";
    case VT_I8: return "LongLong";
    case VT_UI8: return "ULongLong";
    case VT_R4: return "Single";
    case VT_R8: return "Double";
    case VT_CY: return "Currency";
    case VT_DATE: return "Date";
    case VT_BSTR: return "String";
    case VT_DISPATCH: return "Object";
    case VT_ERROR: return "Error";
    case VT_BOOL: return "Boolean";
    case VT_VARIANT: return "Variant";
    case VT_UNKNOWN: return "Unknown";
    case VT_DECIMAL: return "Decimal";
    case VT_VOID: return "Void";
    case VT_HRESULT: return "HRESULT";
    case VT_PTR: return "Pointer";
    case VT_USERDEFINED: return "UserDefined";
    default: return "Type " + std::to_string(vt);
  }
}

std::u16string real_to_text(double value) {
  return tsv::values::format_shortest_real(value, tsv::values::text_locales(LOCALE_USER_DEFAULT).numbers);
}

std::u16string decimal_to_text(std::string_view decimal) {
  // The digits stay text all the way and never pass through a double, which would cut long ones
  // short.
  return tsv::values::format_decimal(decimal, tsv::values::text_locales(LOCALE_USER_DEFAULT).numbers);
}

HRESULT date_to_text(DATE value, std::u16string_view fraction, std::u16string_view offset, std::u16string& out) {
  return tsv::values::format_date(value, fraction, offset, tsv::values::text_locales(LOCALE_USER_DEFAULT).dates, out);
}

HRESULT variant_to_text(const VARIANT& v, std::u16string& out) {
  VARIANT shallow;
  TSV_HR_TRY(read_through(v, shallow));
  // Caught ahead of change_type, which would report Null as a plain type mismatch.
  if (shallow.vt == VT_NULL) return runtime_error(94);
  // Text is copied straight from the view, without allocating a BSTR in between.
  if (shallow.vt == VT_BSTR) {
    out = view(shallow.bstrVal);
    return S_OK;
  }
  VARIANT text;
  // An object is read through its default member here, so this call can run the object's code and
  // pass on the error it raises.
  TSV_HR_TRY(change_type(text, shallow, LOCALE_USER_DEFAULT, 0, VT_BSTR, 0));
  out = view(text.bstrVal);
  VariantClear(&text);
  return S_OK;
}

bool variant_equal(const VARIANT& a, const VARIANT& b) {
  VARIANT x, y;
  // A malformed or dangling-null reference makes the two unequal, even when both sides are the
  // same variant.
  if (FAILED(read_through(a, x)) || FAILED(read_through(b, y))) return false;
  Kind kind = kind_of(x.vt);
  // Nothing is converted between kinds: the text "1" differs from the number 1, and Empty differs
  // from 0 and from empty text. Byte arrays are never equal, not even to themselves.
  if (kind != kind_of(y.vt) || kind == Kind::kOther) return false;
  switch (kind) {
    case Kind::kEmpty:
    case Kind::kNull:
      return true;
    case Kind::kText:
      return view(x.bstrVal) == view(y.bstrVal);
    case Kind::kError:
      return x.scode == y.scode;
    case Kind::kObject:
      return identity_of(x.punkVal) == identity_of(y.punkVal);
    default:
      // Only kNumber is left, and number_of has a case for each type of that kind, so both
      // optionals hold a value.
      return numbers_equal(*number_of(x), *number_of(y));
  }
}

}  // namespace tsv

// The conversion rules of VariantChangeType, as one table of cases: source
// value, target type, and the value or error that must come out. The suite
// runs in the C locale, whose formatting is en_US without grouping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "tessivar/automation/bstr.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/variant.h"

namespace {

using tsv::Variant;

// Builds a variant with an exact type tag, which the cases need for types such as VT_I1 or
// VT_UINT. assign must fill the union member that belongs to vt. adopt then takes over the
// contents, so v is not cleared here.
Variant make(VARTYPE vt, auto assign) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  assign(v);
  return Variant::adopt(v);
}

Variant I1(signed char x) { return make(VT_I1, [&](VARIANT& v) { v.cVal = x; }); }
Variant UI1(BYTE x) { return make(VT_UI1, [&](VARIANT& v) { v.bVal = x; }); }
Variant I2(SHORT x) { return make(VT_I2, [&](VARIANT& v) { v.iVal = x; }); }
Variant UI2(USHORT x) { return make(VT_UI2, [&](VARIANT& v) { v.uiVal = x; }); }
Variant I4(LONG x) { return make(VT_I4, [&](VARIANT& v) { v.lVal = x; }); }
Variant UI4(ULONG x) { return make(VT_UI4, [&](VARIANT& v) { v.ulVal = x; }); }
Variant I8(std::int64_t x) { return make(VT_I8, [&](VARIANT& v) { v.llVal = x; }); }
Variant UI8(std::uint64_t x) { return make(VT_UI8, [&](VARIANT& v) { v.ullVal = x; }); }
Variant Int(LONG x) { return make(VT_INT, [&](VARIANT& v) { v.lVal = x; }); }
Variant UInt(ULONG x) { return make(VT_UINT, [&](VARIANT& v) { v.ulVal = x; }); }
Variant R4(float x) { return make(VT_R4, [&](VARIANT& v) { v.fltVal = x; }); }
Variant R8(double x) { return make(VT_R8, [&](VARIANT& v) { v.dblVal = x; }); }
// Takes the stored integer, which is the amount times 10,000: Cy(125000) is 12.5 and Cy(1) is
// 0.0001.
Variant Cy(std::int64_t scaled) { return make(VT_CY, [&](VARIANT& v) { v.cyVal.int64 = scaled; }); }
Variant Date(double d) { return Variant::date(d); }
Variant Bool(bool b) { return Variant(b); }
Variant Text(std::u16string_view s) { return Variant(s); }
Variant Empty() { return Variant(); }
Variant Null() { return Variant::null(); }
Variant Missing() { return Variant::missing(); }
// Sets the tag and leaves the value as VariantInit left it. It serves for source types that must
// be refused because of the tag alone.
Variant Raw(VARTYPE vt) { return make(vt, [](VARIANT&) {}); }

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double k2026_12_22 = 46378;  // 22 December 2026 as a DATE

// One row of the table. Either expected or error matters, so rows are made through ok and fails,
// which fill in the other one.
struct Case {
  const char* name;
  Variant source;
  VARTYPE target;
  Variant expected;   // used when error is S_OK
  HRESULT error = S_OK;
};

Case ok(const char* name, Variant source, VARTYPE target, Variant expected) {
  return {name, std::move(source), target, std::move(expected), S_OK};
}
Case fails(const char* name, Variant source, VARTYPE target, HRESULT error) {
  return {name, std::move(source), target, Variant(), error};
}

// Same type and same value, bit for bit where it matters (texts exactly,
// floating values including the sign of zero).
::testing::AssertionResult same(const VARIANT& a, const VARIANT& b) {
  // The tag is compared first because it decides which union member may be read in the switch.
  if (a.vt != b.vt)
    return ::testing::AssertionFailure() << "type " << tsv::vartype_name(a.vt) << " instead of " << tsv::vartype_name(b.vt);
  bool equal = true;
  switch (a.vt) {
    // The views carry their lengths, so nulls inside a text are compared too, and a null string
    // equals an empty one.
    case VT_BSTR: equal = tsv::view(a.bstrVal) == tsv::view(b.bstrVal); break;
    case VT_R4: equal = std::memcmp(&a.fltVal, &b.fltVal, sizeof(float)) == 0; break;
    // NaN is not equal to itself, so two NaNs need the extra test to count as the same.
    case VT_R8: case VT_DATE: equal = a.dblVal == b.dblVal || (std::isnan(a.dblVal) && std::isnan(b.dblVal)); break;
    case VT_EMPTY: case VT_NULL: break;
    // Signed and unsigned types of one width share their bytes in the union, so one member can
    // compare both.
    case VT_I1: case VT_UI1: equal = a.bVal == b.bVal; break;
    case VT_I2: case VT_UI2: case VT_BOOL: equal = a.uiVal == b.uiVal; break;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: equal = a.ulVal == b.ulVal; break;
    // The 64-bit integers and currency arrive here; these types use the full eight bytes.
    default: equal = a.ullVal == b.ullVal; break;
  }
  if (equal) return ::testing::AssertionSuccess();
  // The texts are made for the failure message alone and take no part in the comparison.
  std::u16string ta, tb;
  tsv::variant_to_text(a, ta);
  tsv::variant_to_text(b, tb);
  return ::testing::AssertionFailure() << "value \"" << tsv::to_utf8(ta) << "\" instead of \"" << tsv::to_utf8(tb) << "\"";
}

// Returns the rows in groups by source and target. Two errors must be kept apart:
// DISP_E_TYPEMISMATCH for input that has no meaning in the target type, and DISP_E_OVERFLOW for a
// meaningful value that does not fit.
std::vector<Case> conversion_cases() {
  std::vector<Case> c;
  // Text to integers: whole numbers in range only, blanks around allowed.
  c.push_back(ok("text to I2", Text(u"12"), VT_I2, I2(12)));
  c.push_back(ok("text to I2 with blanks", Text(u"  -12\t "), VT_I2, I2(-12)));
  c.push_back(ok("text to I2 with plus", Text(u"+7"), VT_I2, I2(7)));
  c.push_back(ok("text to I2 lowest", Text(u"-32768"), VT_I2, I2(-32768)));
  c.push_back(ok("text to I2 highest", Text(u"32767"), VT_I2, I2(32767)));
  c.push_back(fails("text to I2 above range", Text(u"32768"), VT_I2, DISP_E_OVERFLOW));
  c.push_back(fails("text to I2 below range", Text(u"-32769"), VT_I2, DISP_E_OVERFLOW));
  // With 41 digits the number exceeds 64 bits as well. It is still a well-formed number, so
  // running out of digits must be reported as overflow and not as a mismatch.
  c.push_back(fails("text to I2 huge", Text(u"99999999999999999999999999999999999999999"), VT_I2, DISP_E_OVERFLOW));
  // Text with a real fraction is refused, while the double 1.5 is rounded further down. Zeros
  // after the point, as in the next row, leave the number whole.
  c.push_back(fails("text to I2 fraction", Text(u"1.5"), VT_I2, DISP_E_TYPEMISMATCH));
  c.push_back(ok("text to I2 whole with decimals", Text(u"12.000"), VT_I2, I2(12)));
  c.push_back(ok("text to I2 exponent", Text(u"1e3"), VT_I2, I2(1000)));
  c.push_back(fails("text to I2 exponent overflow", Text(u"1e10"), VT_I2, DISP_E_OVERFLOW));
  // Grouping separators are accepted when reading, although numbers are written without them.
  c.push_back(ok("text to I2 grouping", Text(u"1,234"), VT_I2, I2(1234)));
  // Zero stays zero whatever the exponent. The exponent itself is larger than 32 bits, so it has
  // to be read without wrapping.
  c.push_back(ok("text to I2 zero with exponent", Text(u"0e99999999999"), VT_I2, I2(0)));
  c.push_back(fails("text to I2 letters", Text(u"abc"), VT_I2, DISP_E_TYPEMISMATCH));
  c.push_back(fails("text to I2 trailing letters", Text(u"12abc"), VT_I2, DISP_E_TYPEMISMATCH));
  c.push_back(fails("text to I2 inner blank", Text(u"1 2"), VT_I2, DISP_E_TYPEMISMATCH));
  c.push_back(fails("text to I2 empty", Text(u""), VT_I2, DISP_E_TYPEMISMATCH));
  c.push_back(fails("text to I2 blanks only", Text(u"   "), VT_I2, DISP_E_TYPEMISMATCH));
  c.push_back(fails("text to I2 sign only", Text(u"-"), VT_I2, DISP_E_TYPEMISMATCH));
  c.push_back(fails("text to I2 hex", Text(u"0x10"), VT_I2, DISP_E_TYPEMISMATCH));
  c.push_back(fails("text to I2 leading separator", Text(u",5"), VT_I2, DISP_E_TYPEMISMATCH));
  c.push_back(fails("text to I2 exponent without digits", Text(u"1e"), VT_I2, DISP_E_TYPEMISMATCH));
  c.push_back(fails("text to I2 True", Text(u"True"), VT_I2, DISP_E_TYPEMISMATCH));
  c.push_back(ok("text to I1", Text(u"-128"), VT_I1, I1(-128)));
  c.push_back(fails("text to I1 above range", Text(u"128"), VT_I1, DISP_E_OVERFLOW));
  c.push_back(ok("text to UI1", Text(u"255"), VT_UI1, UI1(255)));
  c.push_back(fails("text to UI1 above range", Text(u"256"), VT_UI1, DISP_E_OVERFLOW));
  // A minus sign is valid number syntax, so a negative text for an unsigned type is out of range,
  // not malformed.
  c.push_back(fails("text to UI1 negative", Text(u"-1"), VT_UI1, DISP_E_OVERFLOW));
  c.push_back(ok("text to UI2", Text(u"65535"), VT_UI2, UI2(65535)));
  c.push_back(ok("text to I4", Text(u"2147483647"), VT_I4, I4(2147483647)));
  c.push_back(fails("text to I4 above range", Text(u"2147483648"), VT_I4, DISP_E_OVERFLOW));
  c.push_back(ok("text to UI4", Text(u"4294967295"), VT_UI4, UI4(4294967295u)));
  // Written as a difference because 2147483648 does not fit a 32-bit int, so the lowest value has
  // no direct literal of that type.
  c.push_back(ok("text to INT", Text(u"-2147483648"), VT_INT, Int(-2147483647 - 1)));
  c.push_back(fails("text to UINT negative", Text(u"-5"), VT_UINT, DISP_E_OVERFLOW));
  // The lowest value has a magnitude one above the highest, so the digits cannot be collected as a
  // positive 64-bit signed number and negated afterwards.
  c.push_back(ok("text to I8 lowest", Text(u"-9223372036854775808"), VT_I8, I8(std::numeric_limits<std::int64_t>::min())));
  c.push_back(fails("text to I8 above range", Text(u"9223372036854775808"), VT_I8, DISP_E_OVERFLOW));
  // A double cannot hold this value and would round it to 2^64, so the digits must not pass
  // through one.
  c.push_back(ok("text to UI8 highest", Text(u"18446744073709551615"), VT_UI8, UI8(18446744073709551615ull)));
  c.push_back(fails("text to UI8 above range", Text(u"18446744073709551616"), VT_UI8, DISP_E_OVERFLOW));

  // Text to floating values and currency.
  c.push_back(ok("text to R8", Text(u"1.5"), VT_R8, R8(1.5)));
  c.push_back(ok("text to R8 exponent", Text(u"-2.5e-3"), VT_R8, R8(-0.0025)));
  c.push_back(ok("text to R8 leading point", Text(u".5"), VT_R8, R8(0.5)));
  c.push_back(ok("text to R8 trailing point", Text(u"5."), VT_R8, R8(5)));
  c.push_back(ok("text to R8 grouping and decimals", Text(u"1,234.5"), VT_R8, R8(1234.5)));
  // A number too small for a double becomes 0 without an error, while one too large, in the next
  // row, is an overflow.
  c.push_back(ok("text to R8 underflow is zero", Text(u"1e-400"), VT_R8, R8(0)));
  c.push_back(fails("text to R8 overflow", Text(u"1e400"), VT_R8, DISP_E_OVERFLOW));
  // Fifteen digits round ...23157 up to ...232, so the text written here is slightly above the
  // largest double.
  c.push_back(ok("largest double to text", R8(-1.7976931348623157e308), VT_BSTR, Text(u"-1.79769313486232E+308")));
  // Read strictly, this text would overflow. It has to give the largest double again so that a
  // value survives the way to text and back. One step more in the last digit, ...233, is an
  // overflow.
  c.push_back(ok("text of the largest double reads back", Text(u"-1.79769313486232E+308"), VT_R8,
                 R8(-1.7976931348623157e308)));
  c.push_back(fails("text just above the largest double", Text(u"1.79769313486233E+308"), VT_R8, DISP_E_OVERFLOW));
  c.push_back(fails("text to R8 infinity word", Text(u"inf"), VT_R8, DISP_E_TYPEMISMATCH));
  c.push_back(fails("text to R8 two points", Text(u"1.2.3"), VT_R8, DISP_E_TYPEMISMATCH));
  c.push_back(ok("text to R4", Text(u"0.1"), VT_R4, R4(0.1f)));
  // The value fits a double but lies above the largest single, about 3.4028E+38, so the range of
  // the narrower type has to be checked too.
  c.push_back(fails("text to R4 overflow", Text(u"3.5e38"), VT_R4, DISP_E_OVERFLOW));
  c.push_back(ok("text to CY", Text(u"12.5"), VT_CY, Cy(125000)));
  // Scaled by 10,000 this is 123456.5, a tie, and goes to the even 123456. The next row scales to
  // 123457.5 and goes up to 123458.
  c.push_back(ok("text to CY half to even down", Text(u"12.34565"), VT_CY, Cy(123456)));
  c.push_back(ok("text to CY half to even up", Text(u"12.34575"), VT_CY, Cy(123458)));
  // The scaled value 0.51 is above half, so it rounds up to 1, the smallest amount.
  c.push_back(ok("text to CY above half", Text(u"0.000051"), VT_CY, Cy(1)));
  // The highest 64-bit integer divided by 10,000. One more in the fourth decimal no longer fits.
  c.push_back(ok("text to CY highest", Text(u"922337203685477.5807"), VT_CY, Cy(std::numeric_limits<std::int64_t>::max())));
  c.push_back(fails("text to CY above range", Text(u"922337203685477.5808"), VT_CY, DISP_E_OVERFLOW));

  // Text to Boolean: the two words in any case, or any number.
  c.push_back(ok("text True", Text(u"True"), VT_BOOL, Bool(true)));
  c.push_back(ok("text false", Text(u"false"), VT_BOOL, Bool(false)));
  c.push_back(ok("text TRUE with blanks", Text(u" TRUE "), VT_BOOL, Bool(true)));
  c.push_back(ok("text zero to Boolean", Text(u"0"), VT_BOOL, Bool(false)));
  // The number is compared with zero as it stands. Rounding -0.5 to an integer first would give 0
  // and thus False.
  c.push_back(ok("text number to Boolean", Text(u"-0.5"), VT_BOOL, Bool(true)));
  c.push_back(fails("text yes to Boolean", Text(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH));
  c.push_back(fails("empty text to Boolean", Text(u""), VT_BOOL, DISP_E_TYPEMISMATCH));

  // Text to dates: the locale's short date, with or without time, and ISO 8601.
  c.push_back(ok("text short date", Text(u"12/22/2026"), VT_DATE, Date(k2026_12_22)));
  c.push_back(ok("text short date two-digit year 26", Text(u"12/22/26"), VT_DATE, Date(k2026_12_22)));
  // Two-digit years split between 29 and 30: 30 means 1930, which is day 10959, and the next row
  // reads 29 as 2029, day 47474.
  c.push_back(ok("text short date two-digit year 30", Text(u"1/1/30"), VT_DATE, Date(10959)));
  c.push_back(ok("text short date two-digit year 29", Text(u"12/22/29"), VT_DATE, Date(47474)));
  // 2:30 PM is 14.5 hours, so 14.5 / 24 is added to the day number.
  c.push_back(ok("text date and time", Text(u"12/22/2026 2:30:00 PM"), VT_DATE, Date(k2026_12_22 + 14.5 / 24)));
  c.push_back(ok("text date and short time", Text(u"12/22/2026 2:30 PM"), VT_DATE, Date(k2026_12_22 + 14.5 / 24)));
  // Without a date the day part is 0 and the result is the fraction alone: six hours are 0.25.
  c.push_back(ok("text time only", Text(u"6:00:00 AM"), VT_DATE, Date(0.25)));
  c.push_back(ok("text 24-hour time", Text(u"14:30"), VT_DATE, Date(14.5 / 24)));
  c.push_back(ok("text 24-hour time with seconds", Text(u"06:00:00"), VT_DATE, Date(0.25)));
  c.push_back(fails("text time out of range", Text(u"14:60"), VT_DATE, DISP_E_TYPEMISMATCH));
  c.push_back(ok("text ISO date", Text(u"2026-12-22"), VT_DATE, Date(k2026_12_22)));
  c.push_back(ok("text ISO date and time", Text(u"2026-12-22T14:30:00"), VT_DATE, Date(k2026_12_22 + 14.5 / 24)));
  c.push_back(ok("text ISO with blank", Text(u" 2026-12-22 14:30 "), VT_DATE, Date(k2026_12_22 + 14.5 / 24)));
  // The day is -1 and the time 0.25, but the fraction of a negative date counts forward from
  // midnight, so the result is -1 - 0.25 = -1.25. Plain addition would give -0.75.
  c.push_back(ok("text ISO before 1900 with time", Text(u"1899-12-29T06:00:00"), VT_DATE, Date(-1.25)));
  // 1600 is divisible by 400 and so a leap year, unlike 1900. The day lies 109512 days before day
  // 0.
  c.push_back(ok("text ISO proleptic leap day", Text(u"1600-02-29"), VT_DATE, Date(-109512)));
  c.push_back(fails("text ISO no such day", Text(u"2026-02-29"), VT_DATE, DISP_E_TYPEMISMATCH));
  c.push_back(fails("text short date no such day", Text(u"2/30/2026"), VT_DATE, DISP_E_TYPEMISMATCH));
  c.push_back(fails("text short date trailing letters", Text(u"12/22/2026x"), VT_DATE, DISP_E_TYPEMISMATCH));
  c.push_back(fails("text ISO hour 24", Text(u"2026-12-22T24:00"), VT_DATE, DISP_E_TYPEMISMATCH));
  // Digits alone are not read as a day number when they come as text. The integer 46378 does
  // convert to this date further down.
  c.push_back(fails("text number to date", Text(u"46378"), VT_DATE, DISP_E_TYPEMISMATCH));
  // The text is a valid ISO date but lies one day before 1 January 0100, the earliest date, which
  // makes it an overflow and not a mismatch.
  c.push_back(fails("text ISO before year 100", Text(u"0099-12-31"), VT_DATE, DISP_E_OVERFLOW));
  c.push_back(fails("text word to date", Text(u"soon"), VT_DATE, DISP_E_TYPEMISMATCH));

  // Values to text: the locale's digits, no grouping; up to 15 significant
  // digits for doubles, 7 for singles, 4 decimals for currency.
  c.push_back(ok("I2 to text", I2(-5), VT_BSTR, Text(u"-5")));
  c.push_back(ok("I4 to text without grouping", I4(1234567), VT_BSTR, Text(u"1234567")));
  c.push_back(ok("I1 to text", I1(-128), VT_BSTR, Text(u"-128")));
  c.push_back(ok("UI1 to text", UI1(200), VT_BSTR, Text(u"200")));
  c.push_back(ok("UI4 to text", UI4(4294967295u), VT_BSTR, Text(u"4294967295")));
  c.push_back(ok("I8 to text", I8(std::numeric_limits<std::int64_t>::min()), VT_BSTR, Text(u"-9223372036854775808")));
  c.push_back(ok("UI8 to text", UI8(18446744073709551615ull), VT_BSTR, Text(u"18446744073709551615")));
  c.push_back(ok("R8 to text", R8(1.5), VT_BSTR, Text(u"1.5")));
  // The sum is 0.30000000000000004 as a double. At 15 significant digits the error disappears and
  // trailing zeros are dropped.
  c.push_back(ok("R8 sum to text", R8(0.1 + 0.2), VT_BSTR, Text(u"0.3")));
  c.push_back(ok("R8 third to text", R8(1.0 / 3), VT_BSTR, Text(u"0.333333333333333")));
  c.push_back(ok("R8 fifteen digits to text", R8(123456789012345), VT_BSTR, Text(u"123456789012345")));
  // Written out, 1e15 needs 16 digits, one more than the limit, so it switches to scientific form.
  c.push_back(ok("R8 large to text", R8(1e15), VT_BSTR, Text(u"1E+15")));
  // Rounding to 15 digits carries this value up to 1e15. The choice between plain and scientific
  // form therefore has to follow the rounding.
  c.push_back(ok("R8 rounds up into scientific", R8(999999999999999.9), VT_BSTR, Text(u"1E+15")));
  c.push_back(ok("R8 small to text", R8(0.0001), VT_BSTR, Text(u"0.0001")));
  // 0.0001 is the smallest power of ten shown here in plain form; the next one down is scientific,
  // with at least two digits in the exponent.
  c.push_back(ok("R8 smaller to text", R8(0.00001), VT_BSTR, Text(u"1E-05")));
  c.push_back(ok("R8 negative scientific", R8(-1.5e-7), VT_BSTR, Text(u"-1.5E-07")));
  // The sign of a negative zero is dropped, so the text is not "-0".
  c.push_back(ok("R8 negative zero to text", R8(-0.0), VT_BSTR, Text(u"0")));
  // Widened to a double, 0.1f is 0.10000000149..., and 15 digits would show that. Singles need
  // their own limit of 7.
  c.push_back(ok("R4 to text", R4(0.1f), VT_BSTR, Text(u"0.1")));
  c.push_back(ok("R4 seven digits", R4(1234567.f), VT_BSTR, Text(u"1234567")));
  c.push_back(ok("R4 large to text", R4(1e7f), VT_BSTR, Text(u"1E+07")));
  c.push_back(ok("CY to text", Cy(125000), VT_BSTR, Text(u"12.5")));
  c.push_back(ok("CY whole to text", Cy(10000), VT_BSTR, Text(u"1")));
  // The whole part is 0 and carries no sign, so the minus has to be written separately.
  c.push_back(ok("CY smallest to text", Cy(-1), VT_BSTR, Text(u"-0.0001")));
  // The stored integer is the lowest 64-bit value, whose magnitude has no positive signed
  // counterpart. Simply negating it before splitting off the decimals would overflow.
  c.push_back(ok("CY lowest to text", Cy(std::numeric_limits<std::int64_t>::min()), VT_BSTR, Text(u"-922337203685477.5808")));
  c.push_back(ok("Boolean True to text", Bool(true), VT_BSTR, Text(u"True")));
  c.push_back(ok("Boolean False to text", Bool(false), VT_BSTR, Text(u"False")));
  c.push_back(ok("date to text", Date(k2026_12_22), VT_BSTR, Text(u"12/22/2026")));
  c.push_back(ok("date and time to text", Date(k2026_12_22 + 14.5 / 24), VT_BSTR, Text(u"12/22/2026 2:30:00 PM")));
  // Just under half a second rounds down to midnight, and a date at midnight is written without a
  // time.
  c.push_back(ok("time rounds to the second", Date(k2026_12_22 + 0.4999999 / 86400), VT_BSTR, Text(u"12/22/2026")));
  // Day 0 is written as a time without a date, even at midnight, which is the reverse of the rule
  // for other days.
  c.push_back(ok("day 0 is a time", Date(0), VT_BSTR, Text(u"12:00:00 AM")));
  c.push_back(ok("day 0 afternoon", Date(0.5), VT_BSTR, Text(u"12:00:00 PM")));
  // The counterpart of reading -1.25 from text: the whole part selects 29 December 1899 and the
  // fraction 0.25 is added forward as 6 AM.
  c.push_back(ok("date before 1900 counts time forward", Date(-1.25), VT_BSTR, Text(u"12/29/1899 6:00:00 AM")));
  c.push_back(ok("earliest date to text", Date(-657434), VT_BSTR, Text(u"1/1/0100")));
  c.push_back(ok("latest date to text", Date(2958465), VT_BSTR, Text(u"12/31/9999")));
  // The last day that can be held is 2958465, so 1e7 is out of range. NaN, in the next row, gets
  // the same error.
  c.push_back(fails("date out of range to text", Date(1e7), VT_BSTR, DISP_E_OVERFLOW));
  c.push_back(fails("NaN date to text", Date(kNaN), VT_BSTR, DISP_E_OVERFLOW));
  c.push_back(ok("Empty to text", Empty(), VT_BSTR, Text(u"")));
  c.push_back(ok("text to text", Text(u"a\0b"), VT_BSTR, Text(u"a\0b")));

  // Boolean to numbers is -1 and 0.
  c.push_back(ok("True to I2", Bool(true), VT_I2, I2(-1)));
  c.push_back(ok("True to I4", Bool(true), VT_I4, I4(-1)));
  c.push_back(ok("True to R8", Bool(true), VT_R8, R8(-1)));
  // Currency stores -1 scaled by 10,000.
  c.push_back(ok("True to CY", Bool(true), VT_CY, Cy(-10000)));
  c.push_back(ok("False to UI1", Bool(false), VT_UI1, UI1(0)));
  // True counts as -1, which an unsigned type cannot hold, while False converts without trouble.
  c.push_back(fails("True to UI1", Bool(true), VT_UI1, DISP_E_OVERFLOW));
  c.push_back(ok("True to date", Bool(true), VT_DATE, Date(-1)));

  // Numbers to Boolean: non-zero is True.
  c.push_back(ok("I4 2 to Boolean", I4(2), VT_BOOL, Bool(true)));
  c.push_back(ok("I4 0 to Boolean", I4(0), VT_BOOL, Bool(false)));
  // Tested against zero before any rounding, which would turn 0.1 into False.
  c.push_back(ok("R8 0.1 to Boolean", R8(0.1), VT_BOOL, Bool(true)));
  c.push_back(ok("R8 -0 to Boolean", R8(-0.0), VT_BOOL, Bool(false)));
  // Cy(1) is 0.0001, the smallest positive amount, and is still True.
  c.push_back(ok("CY 1 to Boolean", Cy(1), VT_BOOL, Bool(true)));
  c.push_back(ok("date 0 to Boolean", Date(0), VT_BOOL, Bool(false)));

  // Floating and currency to integers: round half to even, range checked.
  c.push_back(ok("R8 2.5 to I2", R8(2.5), VT_I2, I2(2)));
  c.push_back(ok("R8 3.5 to I2", R8(3.5), VT_I2, I2(4)));
  c.push_back(ok("R8 -2.5 to I2", R8(-2.5), VT_I2, I2(-2)));
  c.push_back(ok("R8 -3.5 to I2", R8(-3.5), VT_I2, I2(-4)));
  c.push_back(ok("R8 2.4999 to I2", R8(2.4999), VT_I2, I2(2)));
  c.push_back(ok("R8 2.5001 to I2", R8(2.5001), VT_I2, I2(3)));
  // The tie goes to the even 32768, one above the range. The range is judged after rounding: in
  // the next row -32768.5 goes to the even -32768 and fits.
  c.push_back(fails("R8 32767.5 to I2", R8(32767.5), VT_I2, DISP_E_OVERFLOW));
  c.push_back(ok("R8 -32768.5 to I2", R8(-32768.5), VT_I2, I2(-32768)));
  // Rounds to zero first, so a slightly negative value is accepted for an unsigned type.
  c.push_back(ok("R8 -0.4 to UI1", R8(-0.4), VT_UI1, UI1(0)));
  c.push_back(fails("R8 255.5 to UI1", R8(255.5), VT_UI1, DISP_E_OVERFLOW));
  c.push_back(fails("R8 NaN to I4", R8(kNaN), VT_I4, DISP_E_OVERFLOW));
  c.push_back(fails("R8 infinity to I4", R8(kInf), VT_I4, DISP_E_OVERFLOW));
  // The highest signed 64-bit integer becomes exactly 2^63 when converted to a double, so a check
  // for "greater than the maximum" would let this value through. The upper limit itself has to be
  // excluded.
  c.push_back(fails("R8 2^63 to I8", R8(9223372036854775808.0), VT_I8, DISP_E_OVERFLOW));
  // The lower limit is a power of two, held exactly by a double, and belongs to the range.
  c.push_back(ok("R8 -2^63 to I8", R8(-9223372036854775808.0), VT_I8, I8(std::numeric_limits<std::int64_t>::min())));
  c.push_back(ok("R8 2^63 to UI8", R8(9223372036854775808.0), VT_UI8, UI8(9223372036854775808ull)));
  c.push_back(fails("R8 2^64 to UI8", R8(18446744073709551616.0), VT_UI8, DISP_E_OVERFLOW));
  c.push_back(ok("R4 1.5 to I4", R4(1.5f), VT_I4, I4(2)));
  c.push_back(ok("date 1.5 to I2", Date(1.5), VT_I2, I2(2)));
  // Currency is divided by 10,000 with the same tie rule: 25000 is 2.5 and goes to 2, 35000 is 3.5
  // and goes to 4, and 25001 is just above the tie and goes to 3.
  c.push_back(ok("CY 2.5 to I2", Cy(25000), VT_I2, I2(2)));
  c.push_back(ok("CY 3.5 to I2", Cy(35000), VT_I2, I2(4)));
  c.push_back(ok("CY -2.5 to I2", Cy(-25000), VT_I2, I2(-2)));
  c.push_back(ok("CY 2.5001 to I2", Cy(25001), VT_I2, I2(3)));

  // Integers between themselves: range checked.
  c.push_back(fails("I4 128 to I1", I4(128), VT_I1, DISP_E_OVERFLOW));
  c.push_back(fails("I4 -129 to I1", I4(-129), VT_I1, DISP_E_OVERFLOW));
  // The bits of -1 would fit 32 bits as 4294967295. The value is what counts, so a change of
  // signedness is checked in both directions.
  c.push_back(fails("I4 -1 to UI4", I4(-1), VT_UI4, DISP_E_OVERFLOW));
  c.push_back(fails("UI4 highest to I4", UI4(4294967295u), VT_I4, DISP_E_OVERFLOW));
  c.push_back(fails("UI8 highest to I8", UI8(18446744073709551615ull), VT_I8, DISP_E_OVERFLOW));
  c.push_back(fails("I8 -1 to UI8", I8(-1), VT_UI8, DISP_E_OVERFLOW));
  // 40000 is above the signed 16-bit limit of 32767 but within the unsigned one.
  c.push_back(ok("I4 40000 to UI2", I4(40000), VT_UI2, UI2(40000)));
  c.push_back(ok("I2 -1 to I8", I2(-1), VT_I8, I8(-1)));
  c.push_back(ok("UINT to I2", UInt(7), VT_I2, I2(7)));
  c.push_back(ok("INT to UI1", Int(255), VT_UI1, UI1(255)));

  // Between floating types, currency and dates.
  c.push_back(ok("UI8 2^63 to R8", UI8(9223372036854775808ull), VT_R8, R8(9223372036854775808.0)));
  c.push_back(fails("R8 1e39 to R4", R8(1e39), VT_R4, DISP_E_OVERFLOW));
  c.push_back(ok("R8 1.5 to R4", R8(1.5), VT_R4, R4(1.5f)));
  c.push_back(ok("R8 1.5 to CY", R8(1.5), VT_CY, Cy(15000)));
  c.push_back(ok("R8 half of smallest currency rounds to even", R8(0.25), VT_CY, Cy(2500)));
  // The largest currency amount is about 9.22E+14, so the scaled value no longer fits 64 bits.
  c.push_back(fails("R8 1e15 to CY", R8(1e15), VT_CY, DISP_E_OVERFLOW));
  c.push_back(fails("UI8 highest to CY", UI8(18446744073709551615ull), VT_CY, DISP_E_OVERFLOW));
  c.push_back(ok("CY to R8", Cy(125000), VT_R8, R8(12.5)));
  c.push_back(ok("I4 to date", I4(46378), VT_DATE, Date(k2026_12_22)));
  // Noon on the earliest day, since the fraction counts forward within the day. The range thus
  // reaches below -657434, and -657435 is the first whole number outside it.
  c.push_back(ok("R8 earliest date", R8(-657434.5), VT_DATE, Date(-657434.5)));
  c.push_back(fails("R8 before earliest date", R8(-657435), VT_DATE, DISP_E_OVERFLOW));
  c.push_back(fails("R8 after latest date", R8(2958466), VT_DATE, DISP_E_OVERFLOW));
  c.push_back(ok("date to R8", Date(1.25), VT_R8, R8(1.25)));

  // Empty is 0, "" and False.
  c.push_back(ok("Empty to I2", Empty(), VT_I2, I2(0)));
  c.push_back(ok("Empty to UI1", Empty(), VT_UI1, UI1(0)));
  c.push_back(ok("Empty to R8", Empty(), VT_R8, R8(0)));
  c.push_back(ok("Empty to CY", Empty(), VT_CY, Cy(0)));
  c.push_back(ok("Empty to Boolean", Empty(), VT_BOOL, Bool(false)));
  c.push_back(ok("Empty to date", Empty(), VT_DATE, Date(0)));
  c.push_back(ok("Empty to Empty", Empty(), VT_EMPTY, Empty()));
  // Empty converts to the value types as zero, but the tags Empty and Null are not interchangeable
  // in either direction.
  c.push_back(fails("Empty to Null", Empty(), VT_NULL, DISP_E_TYPEMISMATCH));
  c.push_back(fails("I4 to Empty", I4(1), VT_EMPTY, DISP_E_TYPEMISMATCH));

  // Null converts to nothing but Null or a variant.
  c.push_back(ok("Null to Null", Null(), VT_NULL, Null()));
  // VT_VARIANT as a target asks for the value as it is, so even Null passes with its type
  // unchanged.
  c.push_back(ok("Null to variant", Null(), VT_VARIANT, Null()));
  c.push_back(fails("Null to I2", Null(), VT_I2, DISP_E_TYPEMISMATCH));
  c.push_back(fails("Null to text", Null(), VT_BSTR, DISP_E_TYPEMISMATCH));
  c.push_back(fails("Null to Boolean", Null(), VT_BOOL, DISP_E_TYPEMISMATCH));
  c.push_back(fails("Null to Empty", Null(), VT_EMPTY, DISP_E_TYPEMISMATCH));
  c.push_back(fails("I2 to Null", I2(0), VT_NULL, DISP_E_TYPEMISMATCH));

  // The missing-argument marker and other error values stay errors.
  c.push_back(ok("missing to error", Missing(), VT_ERROR, Missing()));
  c.push_back(ok("missing to variant", Missing(), VT_VARIANT, Missing()));
  c.push_back(fails("missing to I4", Missing(), VT_I4, DISP_E_TYPEMISMATCH));
  c.push_back(fails("missing to text", Missing(), VT_BSTR, DISP_E_TYPEMISMATCH));
  // A number is not taken for an error code; a source of type VT_ERROR is what the rows above
  // accept.
  c.push_back(fails("I4 to error", I4(5), VT_ERROR, DISP_E_TYPEMISMATCH));

  // Values never become objects.
  c.push_back(fails("I4 to unknown", I4(1), VT_UNKNOWN, DISP_E_TYPEMISMATCH));
  c.push_back(fails("text to dispatch", Text(u"x"), VT_DISPATCH, DISP_E_TYPEMISMATCH));

  // Target and source types this runtime does not hold.
  c.push_back(fails("to decimal", I4(1), VT_DECIMAL, DISP_E_BADVARTYPE));
  // A reference or array flag in the target makes it a type that cannot be produced, which is
  // DISP_E_BADVARTYPE and not a mismatch of values.
  c.push_back(fails("to a reference", I4(1), VT_I4 | VT_BYREF, DISP_E_BADVARTYPE));
  c.push_back(fails("to an array", I4(1), VT_I4 | VT_ARRAY, DISP_E_BADVARTYPE));
  c.push_back(fails("to an unknown tag", I4(1), 999, DISP_E_BADVARTYPE));
  // The source tag is checked as well, so its meaningless value is not read as a number.
  c.push_back(fails("from decimal", Raw(VT_DECIMAL), VT_I4, DISP_E_BADVARTYPE));
  c.push_back(fails("from an unknown tag", Raw(0x0777), VT_I4, DISP_E_BADVARTYPE));
  return c;
}

// Runs the rows one by one, with the row name attached to a failure. The destination is new for
// each row, so a result cannot be left over from the row before.
TEST(Conversion, EveryCaseOfTheTable) {
  for (Case& c : conversion_cases()) {
    SCOPED_TRACE(c.name);
    Variant dest;
    HRESULT hr = VariantChangeType(dest.ptr(), &c.source.get(), 0, c.target);
    if (c.error != S_OK) {
      EXPECT_EQ(hr, c.error) << tsv::hresult_hex(hr);
      // dest started out Empty, so any other type here means that the failed call wrote to it.
      EXPECT_EQ(dest.vt(), VT_EMPTY) << "a failed conversion leaves the destination alone";
    } else {
      // With no result there is nothing to compare, so an unexpected error ends the whole table at
      // this row.
      ASSERT_EQ(hr, S_OK) << tsv::hresult_hex(hr);
      EXPECT_TRUE(same(dest.get(), c.expected.get()));
    }
  }
}

// Source and destination are the same variant here, so the new value must be complete before the
// old one is given up. The second conversion, to a type that has room for 40000, shows that the
// text is still usable.
TEST(Conversion, InPlaceFailureLeavesTheValue) {
  Variant v = Text(u"40000");
  EXPECT_EQ(v.change_type(VT_I2), DISP_E_OVERFLOW);
  EXPECT_TRUE(same(v.get(), Text(u"40000").get()));
  EXPECT_EQ(v.change_type(VT_I4), S_OK);
  EXPECT_TRUE(same(v.get(), I4(40000).get()));
}

TEST(Conversion, InPlaceSuccessFreesTheOldText) {
  // Under the address sanitizer a leaked or doubly freed text fails this test.
  Variant v = Text(u"12");
  // The first conversion replaces a text by a number and has to free the text. The second
  // allocates a new one, which v frees at the end of the test.
  ASSERT_EQ(v.change_type(VT_I2), S_OK);
  EXPECT_TRUE(same(v.get(), I2(12).get()));
  ASSERT_EQ(v.change_type(VT_BSTR), S_OK);
  EXPECT_TRUE(same(v.get(), Text(u"12").get()));
}

TEST(Conversion, ReadsThroughReferences) {
  SHORT i = 7;
  BSTR text = SysAllocString(u" 41 ");
  Variant inner = R8(2.5);
  // These variants point at i, text and inner without owning them. They are not cleared at the
  // end, and the three targets must outlive the calls.
  VARIANT by_i2{}, by_text{}, by_variant{};
  by_i2.vt = VT_BYREF | VT_I2;
  by_i2.piVal = &i;
  by_text.vt = VT_BYREF | VT_BSTR;
  by_text.pbstrVal = &text;
  by_variant.vt = VT_BYREF | VT_VARIANT;
  by_variant.pvarVal = inner.ptr();

  Variant out;
  ASSERT_EQ(VariantChangeType(out.ptr(), &by_i2, 0, VT_BSTR), S_OK);
  EXPECT_TRUE(same(out.get(), Text(u"7").get()));
  // out still holds the text from the call before, so from here on the calls also replace an
  // earlier result.
  ASSERT_EQ(VariantChangeType(out.ptr(), &by_text, 0, VT_I4), S_OK);
  EXPECT_TRUE(same(out.get(), I4(41).get()));
  // The reference leads to a whole variant, whose own type decides the conversion: the double 2.5
  // rounds to the even 2.
  ASSERT_EQ(VariantChangeType(out.ptr(), &by_variant, 0, VT_I2), S_OK);
  EXPECT_TRUE(same(out.get(), I2(2).get()));
  ASSERT_EQ(VariantChangeType(out.ptr(), &by_i2, 0, VT_I2), S_OK);
  EXPECT_TRUE(same(out.get(), I2(7).get())) << "same base type yields the value, not the reference";
  // VT_VARIANT as the target removes the reference but keeps the type. The text must be a copy,
  // because out frees its own and the original is freed below.
  ASSERT_EQ(VariantChangeType(out.ptr(), &by_text, 0, VT_VARIANT), S_OK);
  EXPECT_TRUE(same(out.get(), Text(u" 41 ").get()));
  SysFreeString(text);
}

TEST(Conversion, NullReferenceIsAnError) {
  // Zero initialisation leaves the pointer null while the tag promises a SHORT behind it. The call
  // has to notice this before reading and return E_INVALIDARG.
  VARIANT by_i2{};
  by_i2.vt = VT_BYREF | VT_I2;
  Variant out;
  EXPECT_EQ(VariantChangeType(out.ptr(), &by_i2, 0, VT_I4), E_INVALIDARG);
}

TEST(VariantToText, NullIsRuntimeError94) {
  // The starting text is a marker: it must still be there after the failure, which shows that the
  // output is not cleared on error.
  std::u16string text = u"unchanged";
  HRESULT hr = tsv::variant_to_text(Null().get(), text);
  EXPECT_EQ(hr, tsv::runtime_hresult(94));
  EXPECT_EQ(tsv::to_utf8(tsv::error_description(hr)), "Invalid use of Null");
  EXPECT_EQ(text, u"unchanged");
}

TEST(VariantToText, Values) {
  struct Row {
    Variant value;
    std::u16string text;
  };
  // A text passes unchanged and Empty gives an empty text; the remaining rows use the same formats
  // as conversion to VT_BSTR.
  Row rows[] = {{Text(u"as is"), u"as is"}, {Empty(), u""}, {I2(-3), u"-3"}, {Bool(true), u"True"},
                {R8(2.25), u"2.25"}, {Date(k2026_12_22), u"12/22/2026"}};
  for (Row& r : rows) {
    std::u16string text;
    ASSERT_EQ(tsv::variant_to_text(r.value.get(), text), S_OK);
    EXPECT_EQ(tsv::to_utf8(text), tsv::to_utf8(r.text));
  }
  std::u16string text;
  // The marker for a missing argument is an error value and has no text form. Its error differs
  // from the one for Null above.
  EXPECT_EQ(tsv::variant_to_text(Missing().get(), text), DISP_E_TYPEMISMATCH);
}

}  // namespace

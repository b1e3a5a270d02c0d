// Text of numbers in a locale: reading with the locale's separators, writing
// through ICU without grouping, as the automation conversions need.
#include <unicode/dcfmtsym.h>
#include <unicode/numberformatter.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>

#include "value_text.h"

namespace tsv::values {

namespace {

namespace number = icu::number;

// Formatters and symbols of one locale, built once per thread.
struct NumberText {
  // The scientific formatter is built from the plain one and so inherits its lack of grouping and
  // its unlimited precision. Its exponent has a sign and at least two digits, as in 1.5E+20 or
  // 1E-05.
  explicit NumberText(const icu::Locale& locale)
      : plain(number::NumberFormatter::withLocale(locale)
                  .grouping(UNUM_GROUPING_OFF)
                  .precision(number::Precision::unlimited())),
        scientific(plain.notation(number::Notation::scientific()
                                      .withMinExponentDigits(2)
                                      .withExponentSignDisplay(UNUM_SIGN_ALWAYS))) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(locale, status);
    // Gives the fallback when the symbols could not be loaded or the locale leaves this one empty.
    auto symbol = [&](icu::DecimalFormatSymbols::ENumberFormatSymbol which, std::u16string fallback) {
      if (U_FAILURE(status)) return fallback;
      const icu::UnicodeString& s = symbols.getConstSymbol(which);
      return s.isEmpty() ? fallback : std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length()));
    };
    decimal = symbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol, u".");
    grouping = symbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol, u",");
    minus = symbol(icu::DecimalFormatSymbols::kMinusSignSymbol, u"-");
    plus = symbol(icu::DecimalFormatSymbols::kPlusSignSymbol, u"+");

    // Whole numbers are ASCII digits between the locale's negative prefix and
    // suffix; learn those once from ICU's own text of -1.
    status = U_ZERO_ERROR;
    icu::UnicodeString minus_one = plain.formatInt(-1, status).toString(status);
    int32_t one = minus_one.indexOf(u'1');
    // The text can be split only around a single ASCII 1. A locale that writes other digits fails
    // this test and gets a plain hyphen in front and nothing behind.
    if (U_SUCCESS(status) && one >= 0 && minus_one.indexOf(u'1', one + 1) < 0) {
      negative_prefix.assign(minus_one.getBuffer(), static_cast<std::size_t>(one));
      negative_suffix.assign(minus_one.getBuffer() + one + 1, static_cast<std::size_t>(minus_one.length() - one - 1));
    } else {
      negative_prefix = u"-";
    }
  }

  // Must stay declared before scientific, whose initializer reads it; members are initialized in
  // order of declaration.
  number::LocalizedNumberFormatter plain;
  number::LocalizedNumberFormatter scientific;
  std::u16string decimal, grouping, minus, plus;
  std::u16string negative_prefix, negative_suffix;
};

// The reference stays good until the thread ends: entries are not removed, and each sits behind
// its own pointer, so growth of the map does not move it.
const NumberText& number_text(const icu::Locale& locale) {
  thread_local std::unordered_map<std::string, std::unique_ptr<NumberText>> cache;
  auto& slot = cache[locale.getName()];
  if (!slot) slot = std::make_unique<NumberText>(locale);
  return *slot;
}

std::u16string to_u16(const icu::UnicodeString& s) {
  return std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length()));
}

// Formats a decimal number given as ASCII text ("-12.5", "1.5E-5").
std::u16string format_decimal_text(const number::LocalizedNumberFormatter& f, const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString s = f.formatDecimal(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status)
                             .toString(status);
  // On failure the ASCII input itself is the result, so the caller still gets a readable number.
  if (U_FAILURE(status)) return std::u16string(text.begin(), text.end());
  return to_u16(s);
}

bool is_blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\u00A0' || c == u'\u202F'; }
bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Removes the prefix only on a match. An empty symbol never matches, so it cannot pass for a sign
// or separator.
bool take(std::u16string_view& s, std::u16string_view what) {
  if (what.empty() || s.substr(0, what.size()) != what) return false;
  s.remove_prefix(what.size());
  return true;
}

}  // namespace

// The value is digits times ten to the exponent, without zeros at either end of the digits. In an
// English locale "-1,234.50" collects 123450 with two fraction digits; one trailing zero goes,
// leaving 12345 and exponent -1, marked negative.
std::optional<Decimal> parse_number(std::u16string_view s, const icu::Locale& locale) {
  const NumberText& nt = number_text(locale);
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);

  Decimal d;
  if (take(s, u"-") || take(s, nt.minus))
    d.negative = true;
  else if (!take(s, u"+"))
    take(s, nt.plus);

  std::string all;  // every mantissa digit, whole part then fraction
  std::int64_t fraction_digits = 0;
  bool any_digit = false;
  while (!s.empty()) {
    // Group sizes are not checked: with a comma as separator "1,2,3" reads as 123. A separator
    // without a digit after it ends the whole part.
    if (is_digit(s.front())) {
      all.push_back(static_cast<char>(s.front()));
      s.remove_prefix(1);
      any_digit = true;
    } else if (any_digit && s.size() > nt.grouping.size() && s.substr(0, nt.grouping.size()) == nt.grouping &&
               is_digit(s[nt.grouping.size()])) {
      s.remove_prefix(nt.grouping.size());  // a grouping separator sits between digits
    } else {
      break;
    }
  }
  if (take(s, nt.decimal)) {
    while (!s.empty() && is_digit(s.front())) {
      all.push_back(static_cast<char>(s.front()));
      s.remove_prefix(1);
      ++fraction_digits;
      any_digit = true;
    }
  }
  // ".5" and "5." both pass, but a sign or a separator alone does not.
  if (!any_digit) return std::nullopt;

  // Can reach 9,999,999,999 before the clamp stops it, hence the 64-bit type.
  std::int64_t exponent = 0;
  if (!s.empty() && (s.front() == u'E' || s.front() == u'e')) {
    s.remove_prefix(1);
    bool negative_exponent = false;
    if (take(s, u"-") || take(s, nt.minus))
      negative_exponent = true;
    else if (!take(s, u"+"))
      take(s, nt.plus);
    if (s.empty() || !is_digit(s.front())) return std::nullopt;
    while (!s.empty() && is_digit(s.front())) {
      // Beyond this every value overflows or is zero; clamping keeps the arithmetic safe.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s.front() - u'0');
      s.remove_prefix(1);
    }
    if (negative_exponent) exponent = -exponent;
  }
  if (!s.empty()) return std::nullopt;

  std::size_t first = all.find_first_not_of('0');
  // Zero has no digits and exponent 0, whatever exponent was typed; the sign is kept.
  if (first == std::string::npos) {
    d.digits.clear();
    d.exponent = 0;
    return d;
  }
  std::size_t last = all.find_last_not_of('0');
  // For "1200" two zeros are cut, leaving 12 with exponent 2; for "0.050" the result is 5 with
  // exponent 0 - 3 + 1 = -2.
  std::int64_t trailing_zeros = static_cast<std::int64_t>(all.size() - 1 - last);
  d.digits = all.substr(first, last - first + 1);
  d.exponent = exponent - fraction_digits + trailing_zeros;
  return d;
}

namespace {
std::u16string whole_number_text(const NumberText& nt, bool negative, std::uint64_t magnitude) {
  // The largest 64-bit magnitude has 20 digits; to_chars adds no null, so the end pointer marks
  // the length.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  std::u16string out;
  if (negative) out = nt.negative_prefix;
  out.append(digits, end);
  if (negative) out += nt.negative_suffix;
  return out;
}
}  // namespace

std::u16string format_integer(std::int64_t value, const icu::Locale& locale) {
  // Negating after the conversion to unsigned also works for the smallest value, whose magnitude
  // does not fit in int64_t.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  return whole_number_text(number_text(locale), value < 0, magnitude);
}

std::u16string format_unsigned(std::uint64_t value, const icu::Locale& locale) {
  return whole_number_text(number_text(locale), false, value);
}

std::u16string format_real(double value, int significant, const icu::Locale& locale) {
  const NumberText& nt = number_text(locale);
  if (!std::isfinite(value)) {
    UErrorCode status = U_ZERO_ERROR;
    return to_u16(nt.plain.formatDouble(value, status).toString(status));
  }
  // Negative zero compares equal too and so prints without a sign.
  if (value == 0) return format_integer(0, locale);

  // Correctly rounded to `significant` digits: "d.ddddde+XX".
  char buf[64];
  // One digit stands before the point, hence significant - 1. Sign, point and an exponent such as
  // e-308 need seven more characters, so significant must not exceed 57 for this buffer.
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, significant - 1);
  std::string text(buf, r.ptr);
  std::size_t e = text.find('e');
  int exponent = std::stoi(text.substr(e + 1));
  std::string mantissa = text.substr(0, e);
  if (mantissa.find('.') != std::string::npos) {
    // 1234.5 at 15 digits arrives as 1.23450000000000 and leaves as 1.2345, which with its
    // exponent becomes "1.2345E3".
    mantissa.erase(mantissa.find_last_not_of('0') + 1);
    if (mantissa.back() == '.') mantissa.pop_back();
  }
  std::string decimal = mantissa + "E" + std::to_string(exponent);
  // Uses the exponent after rounding: 999999.9 at six digits has become 1E6 and is written in
  // scientific form.
  bool scientific = exponent < -4 || exponent >= significant;
  return format_decimal_text(scientific ? nt.scientific : nt.plain, decimal);
}

// Without a precision to_chars gives the fewest digits that read back as the same double, so no
// zeros need trimming.
std::u16string format_shortest_real(double value, const icu::Locale& locale) {
  if (!std::isfinite(value) || value == 0) return format_real(value, 15, locale);
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string text(buf, r.ptr);
  std::size_t e = text.find('e');
  int exponent = std::stoi(text.substr(e + 1));
  std::string decimal = text.substr(0, e) + "E" + std::to_string(exponent);
  const NumberText& nt = number_text(locale);
  return format_decimal_text(exponent < -4 || exponent >= 15 ? nt.scientific : nt.plain, decimal);
}

// The root locale serves as a check of form only; text that is not a number is returned unchanged.
std::u16string format_decimal(std::string_view decimal, const icu::Locale& locale) {
  if (!parse_number(std::u16string(decimal.begin(), decimal.end()), icu::Locale::getRoot()))
    return std::u16string(decimal.begin(), decimal.end());
  return format_decimal_text(number_text(locale).plain, std::string(decimal));
}

std::u16string format_currency(std::int64_t scaled, const icu::Locale& locale) {
  // Exact: the digits of the scaled integer with the point moved four places.
  std::string text = std::to_string(scaled);
  // Taking the sign from the text avoids negating the smallest value, which would overflow.
  bool negative = text[0] == '-';
  std::string digits = negative ? text.substr(1) : text;
  // Guarantees a whole digit before the four decimals: -5 becomes 00005 and ends as -0.0005.
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  std::string whole = digits.substr(0, digits.size() - 4);
  std::string fraction = digits.substr(digits.size() - 4);
  // If all four are zeros, the search gives npos, npos + 1 wraps to 0 and the whole fraction goes,
  // along with its point.
  fraction.erase(fraction.find_last_not_of('0') + 1);
  std::string decimal = (negative ? "-" : "") + whole + (fraction.empty() ? "" : "." + fraction);
  return format_decimal_text(number_text(locale).plain, decimal);
}

}  // namespace tsv::values

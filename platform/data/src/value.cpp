// Value helpers: dates, numbers, plain text forms, UTF conversion, case folding.
#include "tessivar/data/value.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tsv::data {

// Which member holds the payload depends on `kind`: a Boolean sits in `integer`, a date's serial
// in `real`, and bytes share `text` with real text. A null cell leaves the switch and ends as
// Null.
Value Cell::to_value() const {
  switch (kind) {
    case CellKind::integer: return integer;
    case CellKind::real: return real;
    case CellKind::boolean: return integer != 0;
    case CellKind::text: return std::u16string(text);
    case CellKind::date: return Date{real};
    case CellKind::bytes: return Bytes{bytes()};
    case CellKind::null: break;
  }
  return Null{};
}

// A bytes cell keeps one byte in each 16-bit unit of `text`, so the cast keeps the low eight bits
// and the length stays the same.
std::vector<std::uint8_t> Cell::bytes() const {
  std::vector<std::uint8_t> out(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<std::uint8_t>(text[i]);
  return out;
}

// The high half of each byte comes first, so the bytes 10 and 255 give "0aff".
std::string hex_of(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) out += kDigits[b >> 4], out += kDigits[b & 15];
  return out;
}

// Days from 1970-01-01 by the proleptic Gregorian calendar (H. Hinnant's
// algorithm), shifted so that 1899-12-30 is day 0.
static constexpr std::int64_t kEpochShift = 25569;  // 1899-12-30 .. 1970-01-01

// Does not check its arguments; `valid_civil` does that for parsed text. 1970-01-01 becomes year
// 1969, era 4, `yoe` 369, `doy` 306 and `doe` 135080, which cancels 719468 and leaves 25569.
std::int64_t days_from_civil(int y, unsigned m, unsigned d) {
  // The computing year starts in March, which puts the leap day at its end; January and February
  // therefore count to the year before.
  y -= m <= 2;
  // Subtracting 399 first makes the division round down for negative years, so `yoe` stays in
  // 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468 + kEpochShift;
}

// The inverse of `days_from_civil`: both shifts must mirror the ones there, or dates stop
// surviving the round trip.
void civil_from_days(std::int64_t z, int& year, unsigned& month, unsigned& day) {
  z -= kEpochShift;
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. The last term matters on the final day of an
  // era: for `doe` 146096 it gives 145999 / 365 = 399, where 146000 would give year 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // `mp` counts months from March as 0, so 10 and 11 are January and February, which go back to
  // the next calendar year below.
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(y + (month <= 2));
}

// The month is checked before it indexes `kDays`. Century years need a multiple of 400: 29
// February passes in 2000 and fails in 1900.
static bool valid_civil(int y, unsigned m, unsigned d) {
  if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned limit = kDays[m - 1];
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) limit = 29;
  return d <= limit;
}

// Expects fields already in range. 1899-12-29 06:00 is day -1 with a fraction of 0.25, stored as
// -1.25 and not -0.75; `format_date` undoes the same rule.
Date make_date(int year, unsigned month, unsigned day, unsigned hour, unsigned minute, double second) {
  double serial = static_cast<double>(days_from_civil(year, month, day));
  double frac = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  // Automation dates before day 0 count the time of day away from zero.
  return Date{serial >= 0 ? serial + frac : serial - frac};
}

namespace {

// A cursor over the text. `peek` gives 0 at the end, so tests for a given character simply fail
// there. A failed `number` may already have moved `i`, so a caller that wants to try another form
// must put it back.
struct Scanner {
  std::u16string_view s;
  std::size_t i = 0;
  bool done() const { return i >= s.size(); }
  char16_t peek() const { return done() ? 0 : s[i]; }
  bool eat(char16_t c) {
    if (peek() != c) return false;
    ++i;
    return true;
  }
  // Reads 1..max digits.
  bool number(unsigned max, unsigned& out, unsigned min = 1) {
    unsigned n = 0, v = 0;
    while (!done() && n < max && s[i] >= u'0' && s[i] <= u'9') v = v * 10 + (s[i++] - u'0'), ++n;
    out = v;
    return n >= min;
  }
  void blanks() {
    while (!done() && (s[i] == u' ' || s[i] == u'\t')) ++i;
  }
};

// Takes H:MM or HH:MM, with optional seconds and a fraction of any length. It stops after the time
// and leaves what follows to `parse_date`.
bool parse_time(Scanner& sc, unsigned& h, unsigned& mi, double& sec) {
  unsigned s = 0;
  if (!sc.number(2, h) || !sc.eat(u':') || !sc.number(2, mi, 2)) return false;
  sec = 0;
  if (sc.eat(u':')) {
    if (!sc.number(2, s, 2)) return false;
    sec = s;
    if (sc.eat(u'.')) {
      // Each further digit weighs a tenth of the one before: ".25" adds 0.2 and then 0.05.
      double scale = 0.1;
      unsigned digits = 0;
      while (!sc.done() && sc.peek() >= u'0' && sc.peek() <= u'9') sec += scale * (sc.s[sc.i++] - u'0'), scale /= 10, ++digits;
      if (digits == 0) return false;
    }
  }
  // A 12-hour marker right after the digits refuses the text, so it cannot pass for a 24-hour
  // time.
  if (!sc.done() && (sc.peek() == u'A' || sc.peek() == u'a' || sc.peek() == u'P' || sc.peek() == u'p')) return false;
  return h < 24 && mi < 60 && sec < 60;
}

}  // namespace

// Tries year-month-day, then month/day/year, then a time alone. Once the first separator has
// matched, a later mismatch fails at once instead of trying the next form. `out` is written only
// on success.
bool parse_date(std::u16string_view text, Date& out) {
  Scanner sc{text};
  sc.blanks();
  unsigned a = 0, b = 0, c = 0;
  std::size_t start = sc.i;
  unsigned h = 0, mi = 0;
  double sec = 0;
  bool have_date = false;
  int y = 0;
  unsigned m = 0, d = 0;
  if (sc.number(4, a, 4) && sc.eat(u'-')) {
    if (!sc.number(2, b) || !sc.eat(u'-') || !sc.number(2, c)) return false;
    y = static_cast<int>(a), m = b, d = c, have_date = true;
  } else {
    // The failed attempt may have consumed digits: "12/05/2024" has lost its "12" by now, so
    // scanning starts over.
    sc.i = start;
    if (sc.number(2, a) && sc.eat(u'/')) {
      if (!sc.number(2, b) || !sc.eat(u'/') || !sc.number(4, c, 4)) return false;
      y = static_cast<int>(c), m = a, d = b, have_date = true;
    } else {
      // Same rewind for a time alone: in "10:30" the "10" was read as a possible month.
      sc.i = start;
    }
  }
  if (have_date && !valid_civil(y, m, d)) return false;
  bool have_time = false;
  if (have_date) {
    // A date followed by just a "T" or blanks still counts as a date without a time.
    if (sc.eat(u'T') || sc.peek() == u' ') {
      sc.blanks();
      if (!sc.done()) {
        if (!parse_time(sc, h, mi, sec)) return false;
        have_time = true;
      }
    }
  } else {
    if (!parse_time(sc, h, mi, sec)) return false;
    have_time = true;
  }
  // A time-zone offset of a database text form: the value is already local.
  if (have_time && (sc.peek() == u'+' || sc.peek() == u'-' || sc.peek() == u'Z')) {
    // The offset is skipped, not applied: "2024-03-05 10:00:00+02" gives 10:00.
    ++sc.i;
    while (!sc.done() && ((sc.peek() >= u'0' && sc.peek() <= u'9') || sc.peek() == u':')) ++sc.i;
  }
  sc.blanks();
  if (!sc.done()) return false;
  // A time alone becomes a fraction of day 0: 18:00 gives 0.75.
  out = have_date ? make_date(y, m, d, h, mi, sec) : Date{(h * 3600.0 + mi * 60.0 + sec) / 86400.0};
  return true;
}

std::string format_date(Date d) {
  double whole = std::floor(d.serial);
  double frac = d.serial - whole;
  if (d.serial < 0 && frac != 0) {
    // Negative serials carry the time of day away from zero.
    whole = std::ceil(d.serial);
    // For -1.25 the floor would give day -2 and 0.75; the ceiling gives day -1 and 0.25, which is
    // 06:00 on 1899-12-29.
    frac = whole - d.serial;
  }
  int y;
  unsigned m, day;
  civil_from_days(static_cast<std::int64_t>(whole), y, m, day);
  char buf[48];
  long secs = std::lround(frac * 86400.0);
  // Rounding can reach a full day, as 0.999999 does; holding it at 23:59:59 avoids printing hour
  // 24 beside the old date.
  if (secs >= 86400) secs = 86399;
  if (secs == 0)
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", y, m, day);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02ld:%02ld:%02ld", y, m, day, secs / 3600, secs / 60 % 60, secs % 60);
  return buf;
}

// Trims blanks at both ends and refuses empty, non-ASCII or longer than 64 characters. Callers
// rely on a non-empty result when they look at its first character.
static bool ascii_of(std::u16string_view text, std::string& out) {
  std::size_t b = 0, e = text.size();
  while (b < e && (text[b] == u' ' || text[b] == u'\t')) ++b;
  while (e > b && (text[e - 1] == u' ' || text[e - 1] == u'\t')) --e;
  if (b == e || e - b > 64) return false;
  out.clear();
  for (std::size_t i = b; i < e; ++i) {
    if (text[i] > 0x7f) return false;
    out.push_back(static_cast<char>(text[i]));
  }
  return true;
}

// The whole trimmed text must be a finite number, so "12abc" and "1e999" fail. `out` may have been
// written even when the result is false.
bool parse_number(std::u16string_view text, double& out) {
  std::string a;
  if (!ascii_of(text, a)) return false;
  const char* first = a.data();
  // `from_chars` takes no leading plus, so it is stepped over here. For a lone "+" this reaches
  // the string's terminator, which the next test refuses.
  if (*first == '+') ++first;
  if (*first != '-' && *first != '.' && (*first < '0' || *first > '9')) return false;  // no "inf", "nan"
  auto [p, ec] = std::from_chars(first, a.data() + a.size(), out);
  return ec == std::errc() && p == a.data() + a.size() && std::isfinite(out);
}

bool parse_integer(std::u16string_view text, std::int64_t& out) {
  std::string a;
  if (!ascii_of(text, a)) return false;
  const char* first = a.data();
  if (*first == '+') ++first;
  auto [p, ec] = std::from_chars(first, a.data() + a.size(), out);
  // Stopping short of the end refuses "1.5", and a value beyond 64 bits comes back as an error.
  return ec == std::errc() && p == a.data() + a.size();
}

// `to_chars` writes the shortest text that reads back as the same double and picks plain or
// exponent form by length, so 1e100 gives "1e+100".
std::string format_real(double d) {
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, ec == std::errc() ? p : buf);
}

// Differs from `format_real` in when the exponent form appears: below 1e-6 and from 1e21 on.
// 1234.5 comes as "1.2345e+03", so the digits are "12345", the point goes after four of them, and
// the result is "1234.5". Infinities and NaN give "".
std::string shortest_real(double d) {
  if (!std::isfinite(d)) return {};
  // The shortest digits, then placed as the exponent says.
  char buf[40];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, p);
  const std::size_t e = sci.find('e');
  const int exponent = std::atoi(sci.c_str() + e + 1);
  std::string digits;
  bool negative = sci[0] == '-';
  for (std::size_t i = negative ? 1 : 0; i < e; ++i)
    if (sci[i] != '.') digits.push_back(sci[i]);
  if (exponent < -6 || exponent >= 21) {
    std::string out = negative ? "-" : "";
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    return out + (exponent < 0 ? "e-" : "e+") + std::to_string(std::abs(exponent));
  }
  std::string out = negative ? "-" : "";
  const int point = exponent + 1;  // digits before the point
  if (point <= 0) {
    // For 0.00123 `point` is -2, so two zeros go between "0." and "123".
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // For 1500 the digits are just "15" and `point` is 4, so two zeros fill up the whole part.
    out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

namespace {

// A decimal number as sign, significant digits (no zeros at either end) and
// the exponent of its last digit; false on text that is none.
bool decimal_parts(std::string_view s, bool& negative, std::string& digits, long long& exponent) {
  std::size_t i = 0;
  negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  digits.clear();
  exponent = 0;
  bool any = false, point = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      any = true;
      if (!(digits.empty() && c == '0')) digits.push_back(c);
      // Digits after the point lower the exponent even when they are dropped as leading zeros.
      // "0.050" arrives at digits "50" and exponent -3, and the trimming below turns that into "5"
      // and -2.
      if (point) --exponent;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    long long e = 0;
    // Steps over a plus sign, which `from_chars` would refuse; an exponent without digits fails
    // the next test.
    auto [p, ec] = std::from_chars(s.data() + i + 1 + (i + 1 < s.size() && s[i + 1] == '+'), s.data() + s.size(), e);
    if (ec != std::errc() || p != s.data() + s.size()) return false;
    exponent += e;
  } else if (i != s.size()) {
    return false;
  }
  // Leading zeros are gone; trailing ones move into the exponent.
  while (!digits.empty() && digits.back() == '0') digits.pop_back(), ++exponent;
  // Zero gets a single form, so "-0" and "0.00" compare equal.
  if (digits.empty()) negative = false, exponent = 0;
  return true;
}

}  // namespace

// Compares without going through a double, so no rounding can make two numbers equal: "1.50" and
// "15e-1" both become "15" with exponent -1. Text that is no number equals nothing, not even
// itself.
bool same_decimal(std::string_view a, std::string_view b) {
  bool na, nb;
  std::string da, db;
  long long ea, eb;
  if (!decimal_parts(a, na, da, ea) || !decimal_parts(b, nb, db, eb)) return false;
  // The exponents above count from each number's own digits: compare where
  // the last significant digits stand.
  return na == nb && da == db && ea == eb;
}

// Tells whether a decimal text survives being kept as a double. "0.10" does; "9007199254740993"
// does not, as it reads back as 9007199254740992. Unlike `parse_number` it does not trim, so
// blanks make it false.
bool reads_back_exactly(std::string_view text) {
  double d = 0;
  std::string a(text);
  const char* first = a.data() + (!a.empty() && a[0] == '+');
  auto [p, ec] = std::from_chars(first, a.data() + a.size(), d);
  return ec == std::errc() && p == a.data() + a.size() && std::isfinite(d) && same_decimal(text, shortest_real(d));
}

std::string iso_date(Date d) {
  std::string text = format_date(d);  // "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS"
  if (text.size() > 10) text[10] = 'T';
  // Serials strictly between -1 and 1 lie on day 0 and are written as a time alone: 0.75 gives
  // "18:00:00", and 0 gives "00:00:00".
  const bool day_zero = d.serial > -1 && d.serial < 1;
  if (day_zero) return text.size() > 10 ? text.substr(11) : "00:00:00";
  return text;
}

// Rewrites a date or time text without going through a Date, so fractions and offsets survive:
// "2024-03-05 10:20:30.5+02" gives "2024-03-05T10:20:30.5+02:00". It checks the shape and not the
// ranges, and gives "" for text of another shape.
std::string iso_date_text(std::string_view t) {
  std::size_t i = 0;
  // Moves on only when all `n` characters are digits; the length test keeps it inside the view.
  auto digits = [&](std::size_t n) {
    if (i + n > t.size()) return false;
    for (std::size_t k = 0; k < n; ++k)
      if (t[i + k] < '0' || t[i + k] > '9') return false;
    i += n;
    return true;
  };
  auto eat = [&](char c) {
    if (i < t.size() && t[i] == c) return ++i, true;
    return false;
  };
  std::string out;
  const bool has_date = t.size() >= 10 && t[4] == '-';
  if (has_date) {
    if (!digits(4) || !eat('-') || !digits(2) || !eat('-') || !digits(2)) return {};
    out.assign(t.substr(0, 10));
    if (i == t.size()) return out;
    if (!eat(' ') && !eat('T')) return {};
    out += 'T';
  }
  std::size_t start = i;
  if (!digits(2) || !eat(':') || !digits(2)) return {};
  out.append(t.substr(start, i - start));
  if (eat(':')) {
    // Goes back one so that the copied piece includes the colon.
    start = i - 1;
    if (!digits(2)) return {};
    if (eat('.')) {
      std::size_t before = i;
      while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
      if (i == before) return {};
    }
    out.append(t.substr(start, i - start));
  } else {
    out += ":00";
  }
  if (i == t.size()) return out;
  if (eat('Z')) return i == t.size() ? out + "Z" : std::string();
  if (t[i] != '+' && t[i] != '-') return {};
  out += t[i++];
  start = i;
  if (!digits(2)) return {};
  out.append(t.substr(start, 2));
  if (i == t.size()) return out + ":00";
  // The colon is optional, so "+0230" and "+02:30" give the same result.
  eat(':');
  start = i;
  if (!digits(2)) return {};
  out += ":" + std::string(t.substr(start, 2));
  if (eat(':')) {
    start = i;
    if (!digits(2)) return {};
    out += ":" + std::string(t.substr(start, 2));
  }
  return i == t.size() ? out : std::string();
}

// Gives "" when the Date already says everything, and also when the text does not fit
// `iso_date_text`. A fraction of a second makes the two differ, so that text is kept.
std::string exact_date_text(std::string_view text, Date date) {
  std::string iso = iso_date_text(text);
  return iso == iso_date(date) ? std::string() : iso;
}

// Compares spelling, not value: "1.50" is kept for 1.5, while "1.5" gives "".
std::string exact_number_text(std::string_view text, double value) {
  return format_real(value) == text ? std::string() : std::string(text);
}

// Widens char by char, which is right for ASCII alone; the numbers, dates and hex passed in are
// that.
static std::u16string ascii16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Null and an empty text both give "", so callers that must tell them apart need `kind`.
std::u16string to_text(const Cell& c) {
  switch (c.kind) {
    case CellKind::integer: return ascii16(std::to_string(c.integer));
    case CellKind::real: return ascii16(format_real(c.real));
    case CellKind::boolean: return c.integer ? u"True" : u"False";
    case CellKind::text: return std::u16string(c.text);
    case CellKind::date: return ascii16(format_date(Date{c.real}));
    case CellKind::bytes: return ascii16(hex_of(c.bytes()));
    case CellKind::null: break;
  }
  return {};
}

// Pure ASCII is folded in place without calling ICU; a single character above 0x7f sends the whole
// text through full Unicode folding.
std::u16string fold_case(std::u16string_view text) {
  std::u16string out;
  bool ascii = true;
  for (char16_t c : text)
    if (c > 0x7f) {
      ascii = false;
      break;
    }
  if (ascii) {
    out.assign(text);
    for (char16_t& c : out)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return out;
  }
  // Folding can lengthen text, as "ß" becomes "ss", so the buffer starts with room to spare.
  out.resize(text.size() * 3 + 4);
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strFoldCase(out.data(), static_cast<int32_t>(out.size()), text.data(), static_cast<int32_t>(text.size()),
                            U_FOLD_CASE_DEFAULT, &status);
  // On overflow ICU returns the length it needs, so a second call with exactly that size is
  // enough. The status must be reset first, because ICU does nothing when handed a failure.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<std::size_t>(n));
    status = U_ZERO_ERROR;
    n = u_strFoldCase(out.data(), n, text.data(), static_cast<int32_t>(text.size()), U_FOLD_CASE_DEFAULT, &status);
  }
  // If folding fails, the text comes back unfolded, so comparisons on it become case-sensitive.
  if (U_FAILURE(status)) return std::u16string(text);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace tsv::data

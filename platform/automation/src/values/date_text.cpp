// Text of dates in a locale. DATE is a count of days since 30 December 1899
// whose fraction is the time of day; before that day the whole part counts
// back while the fraction still counts forward from midnight (-1.25 is
// 29 December 1899, 06:00). Dates are wall-clock values without a zone, so
// ICU works in GMT with the Gregorian calendar extended back to year 100.
#include <unicode/dcfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "value_text.h"

namespace tsv::values {

namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr std::int64_t kEpochOffsetDays = 25569;  // 1970-01-01 as a DATE

// The zone every date is read and written in. ICU's own GMT object is made
// on first use behind ICU's once-only guard; the kit's threads take their
// copies from one copy made behind a C++ static, so that first use by many
// apartments at once is ordered where the thread checker can see it.
const icu::TimeZone& gmt() {
  static const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::getGMT()->clone());
  return *zone;
}

std::unique_ptr<icu::Calendar> proleptic_gmt_calendar(const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  auto calendar = std::make_unique<icu::GregorianCalendar>(gmt().clone(), locale, status);
  calendar->setGregorianChange(-1.0e300, status);  // no Julian calendar before 1582
  calendar->setLenient(false);
  return calendar;
}

std::u16string pattern_of(const icu::DateFormat* format) {
  icu::UnicodeString pattern;
  if (auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(format)) simple->toPattern(pattern);
  std::u16string p(pattern.getBuffer(), static_cast<std::size_t>(pattern.length()));
  // Plain blanks where the locale data has no-break spaces, so that typed text matches.
  for (char16_t& c : p)
    if (c == u'\u202F' || c == u'\u00A0') c = u' ';
  return p;
}

// Replaces each run of the year letter outside quotes by `year`.
std::u16string with_year(const std::u16string& pattern, std::u16string_view year) {
  std::u16string out;
  bool quoted = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char16_t c = pattern[i];
    if (c == u'\'') quoted = !quoted;
    if (!quoted && c == u'y') {
      while (i + 1 < pattern.size() && pattern[i + 1] == u'y') ++i;
      out += year;
    } else {
      out += c;
    }
  }
  return out;
}

struct DateText {
  explicit DateText(const icu::Locale& locale) {
    std::unique_ptr<icu::DateFormat> short_date(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
    std::unique_ptr<icu::DateFormat> medium_time(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale));
    std::unique_ptr<icu::DateFormat> short_time(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    std::u16string date = pattern_of(short_date.get());
    std::u16string time = pattern_of(medium_time.get());
    std::u16string time_short = pattern_of(short_time.get());
    if (date.empty()) date = u"M/d/yy";
    if (time.empty()) time = u"h:mm:ss a";
    if (time_short.empty()) time_short = u"h:mm a";

    date_format = make(with_year(date, u"yyyy"), locale);
    time_format = make(time, locale);
    std::u16string date_parse = with_year(date, u"yy");
    date_parsers.push_back(make(date_parse + u" " + time, locale));
    date_parsers.push_back(make(date_parse + u" " + time_short, locale));
    date_parsers.push_back(make(date_parse, locale));
    time_parsers.push_back(make(time, locale));
    time_parsers.push_back(make(time_short, locale));
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(locale, status);
    const icu::UnicodeString& d = symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol);
    if (U_SUCCESS(status) && !d.isEmpty()) decimal.assign(d.getBuffer(), static_cast<std::size_t>(d.length()));
  }

  static std::unique_ptr<icu::SimpleDateFormat> make(const std::u16string& pattern, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString(pattern.data(), static_cast<int32_t>(pattern.size())), locale, status);
    if (U_FAILURE(status)) return nullptr;
    format->adoptCalendar(proleptic_gmt_calendar(locale).release());
    format->setLenient(false);
    // Two-digit years: 1930 to 2029.
    auto calendar = proleptic_gmt_calendar(locale);
    calendar->clear();
    calendar->set(1930, UCAL_JANUARY, 1);
    format->set2DigitYearStart(calendar->getTime(status), status);
    return format;
  }

  std::unique_ptr<icu::SimpleDateFormat> date_format, time_format;
  std::u16string decimal = u".";  // the locale's decimal separator, before a fraction of a second
  std::vector<std::unique_ptr<icu::SimpleDateFormat>> date_parsers, time_parsers;
};

DateText& date_text(const icu::Locale& locale) {
  thread_local std::unordered_map<std::string, std::unique_ptr<DateText>> cache;
  auto& slot = cache[locale.getName()];
  if (!slot) slot = std::make_unique<DateText>(locale);
  return *slot;
}

std::u16string format_with(icu::SimpleDateFormat* format, double ms) {
  if (!format) return {};
  icu::UnicodeString text;
  format->format(ms, text);
  return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

// Days from 1970-01-01 of a proleptic Gregorian date (the well-known civil-date algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// A DATE from a day (relative to 30 December 1899) and seconds into it.
DATE make_date(std::int64_t day, double seconds) {
  double fraction = seconds / 86400.0;
  return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

bool read_digits(std::u16string_view& s, std::size_t count, unsigned& out) {
  if (s.size() < count) return false;
  out = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (s[i] < u'0' || s[i] > u'9') return false;
    out = out * 10 + static_cast<unsigned>(s[i] - u'0');
  }
  s.remove_prefix(count);
  return true;
}

// "hh:mm[:ss[.fff]]", 24-hour; the seconds into the day.
std::optional<double> parse_iso_time(std::u16string_view s) {
  unsigned hour, minute, second = 0;
  if (!read_digits(s, 2, hour) || s.empty() || s[0] != u':') return std::nullopt;
  s.remove_prefix(1);
  if (!read_digits(s, 2, minute)) return std::nullopt;
  double fraction = 0;
  if (!s.empty() && s[0] == u':') {
    s.remove_prefix(1);
    if (!read_digits(s, 2, second)) return std::nullopt;
    if (!s.empty() && (s[0] == u'.' || s[0] == u',')) {
      s.remove_prefix(1);
      if (s.empty()) return std::nullopt;
      double scale = 0.1;
      while (!s.empty() && s[0] >= u'0' && s[0] <= u'9') {
        fraction += (s[0] - u'0') * scale;
        scale /= 10;
        s.remove_prefix(1);
      }
    }
  }
  if (!s.empty() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return hour * 3600.0 + minute * 60.0 + second + fraction;
}

// "YYYY-MM-DD", optionally followed by "T" or a blank and a time; or a time alone.
std::optional<DATE> parse_iso(std::u16string_view s) {
  if (auto seconds = parse_iso_time(s)) return make_date(0, *seconds);
  unsigned year, month, day;
  if (!read_digits(s, 4, year) || s.empty() || s[0] != u'-') return std::nullopt;
  s.remove_prefix(1);
  if (!read_digits(s, 2, month) || s.empty() || s[0] != u'-') return std::nullopt;
  s.remove_prefix(1);
  if (!read_digits(s, 2, day)) return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  double seconds = 0;
  if (!s.empty()) {
    if (s[0] != u'T' && s[0] != u' ') return std::nullopt;
    s.remove_prefix(1);
    auto time = parse_iso_time(s);
    if (!time) return std::nullopt;
    seconds = *time;
  }
  return make_date(days_from_civil(year, month, day) + kEpochOffsetDays, seconds);
}

// The ICU parse of `s` that consumes all of it, in milliseconds since 1970.
std::optional<double> parse_whole(const std::vector<std::unique_ptr<icu::SimpleDateFormat>>& parsers,
                                  const icu::UnicodeString& s) {
  for (const auto& parser : parsers) {
    if (!parser) continue;
    icu::ParsePosition position(0);
    UDate ms = parser->parse(s, position);
    if (position.getErrorIndex() < 0 && position.getIndex() == s.length()) return ms;
  }
  return std::nullopt;
}

}  // namespace

HRESULT format_date(DATE value, const icu::Locale& locale, std::u16string& out) {
  return format_date(value, {}, {}, locale, out);
}

HRESULT format_date(DATE value, std::u16string_view fraction, std::u16string_view offset, const icu::Locale& locale,
                    std::u16string& out) {
  if (!std::isfinite(value) || !date_in_range(value)) return DISP_E_OVERFLOW;
  double whole = std::trunc(value);
  auto day = static_cast<std::int64_t>(whole);
  // Whole seconds, less the fraction the text brings, which the value may
  // hold rounded.
  double part = 0;
  for (std::size_t i = 0, scale = 10; i < fraction.size() && i < 9; ++i, scale *= 10)
    part += static_cast<double>(fraction[i] - u'0') / static_cast<double>(scale);
  auto seconds = static_cast<std::int64_t>(std::llround(std::fabs(value - whole) * 86400.0 - part));
  if (seconds >= 86400) {
    ++day;
    seconds -= 86400;
  }
  double ms = static_cast<double>(day - kEpochOffsetDays) * kMsPerDay + static_cast<double>(seconds) * 1000.0;
  DateText& text = date_text(locale);
  auto time = [&] {
    if (fraction.empty() || !text.time_format) return format_with(text.time_format.get(), ms);
    // The fraction goes after the seconds, wherever the locale puts them.
    icu::UnicodeString formatted;
    icu::FieldPosition seconds_field(UDAT_SECOND_FIELD);
    text.time_format->format(ms, formatted, seconds_field);
    std::u16string t(formatted.getBuffer(), static_cast<std::size_t>(formatted.length()));
    if (seconds_field.getEndIndex() > 0)
      t.insert(static_cast<std::size_t>(seconds_field.getEndIndex()), text.decimal + std::u16string(fraction));
    return t;
  };
  if (day == 0)
    out = time();
  else if (seconds == 0 && fraction.empty() && offset.empty())
    out = format_with(text.date_format.get(), ms);
  else
    out = format_with(text.date_format.get(), ms) + u" " + time();
  if (!offset.empty()) out += u" " + std::u16string(offset);
  return S_OK;
}

HRESULT parse_date(std::u16string_view s, const icu::Locale& locale, DATE& out) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\u00A0' || c == u'\u202F'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  if (s.empty()) return DISP_E_TYPEMISMATCH;

  std::optional<DATE> result = parse_iso(s);
  if (!result) {
    DateText& text = date_text(locale);
    icu::UnicodeString u(s.data(), static_cast<int32_t>(s.size()));
    if (auto ms = parse_whole(text.date_parsers, u)) {
      double days = std::floor(*ms / kMsPerDay);
      result = make_date(static_cast<std::int64_t>(days) + kEpochOffsetDays, (*ms - days * kMsPerDay) / 1000.0);
    } else if (auto ms = parse_whole(text.time_parsers, u)) {
      double days = std::floor(*ms / kMsPerDay);
      result = make_date(0, (*ms - days * kMsPerDay) / 1000.0);
    }
  }
  if (!result) return DISP_E_TYPEMISMATCH;
  if (!date_in_range(*result)) return DISP_E_OVERFLOW;
  out = *result;
  return S_OK;
}

}  // namespace tsv::values

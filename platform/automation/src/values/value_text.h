// Internal to the value layer: the user's locale, and the locale-dependent
// text of numbers and dates that the variant conversions use.
//
// Thread safety: the locale names are read once from the environment under a
// lock; ICU formatters are cached per thread, so every function here may be
// called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/locid.h>

#include "tessivar/automation/base.h"

namespace tsv::values {

// The locales used for numbers and for dates. The user's locale comes from
// LC_ALL, then LC_NUMERIC (numbers) or LC_TIME (dates), then LANG; the C and
// POSIX locales (and an unset environment) mean en_US.
struct TextLocales {
  icu::Locale numbers;
  icu::Locale dates;
};

// The locales for `lcid`: the user's locale for LOCALE_USER_DEFAULT,
// LOCALE_SYSTEM_DEFAULT and 0 (and any identifier ICU does not know),
// otherwise the locale the identifier names. Cached per thread; the
// reference stays valid for the thread's life.
const TextLocales& text_locales(LCID lcid);

// Re-reads the user's locale from the environment. Tests change the
// environment and call this (through tsv::reload_user_locale); nothing else
// needs it.
void reload_user_locale();

// The ICU name of the user's case locale (LC_ALL, LC_CTYPE, LANG), empty for
// the root rules; read once, like the others.
std::string case_locale_name();
// Counts reloads, so that a per-thread cache can tell it is stale.
unsigned locale_generation();

// A number read from text, exactly: (-1)^negative × digits × 10^exponent.
// `digits` has no leading zeros; it is empty for zero.
struct Decimal {
  bool negative = false;
  std::string digits;
  std::int64_t exponent = 0;
};

// Reads a number written in the locale: optional blanks, sign, digits with
// the locale's grouping separator between digits of the whole part, the
// locale's decimal separator, an exponent "E" or "e" with optional sign,
// optional blanks. Nothing else is a number.
std::optional<Decimal> parse_number(std::u16string_view text, const icu::Locale& locale);

// Texts of numbers in the locale, without grouping.
std::u16string format_integer(std::int64_t value, const icu::Locale& locale);
std::u16string format_unsigned(std::uint64_t value, const icu::Locale& locale);
// A floating value with at most `significant` significant digits (15 for
// doubles, 7 for singles); scientific form ("1E+15", "1,5E-05") when the
// decimal exponent is below -4 or at least `significant`.
std::u16string format_real(double value, int significant, const icu::Locale& locale);
// The same in the shortest digits that read back as `value` (up to
// seventeen), scientific from the same exponents as with 15 significant.
std::u16string format_shortest_real(double value, const icu::Locale& locale);
// A decimal number given exactly in ASCII text, every digit kept.
std::u16string format_decimal(std::string_view decimal, const icu::Locale& locale);
// A currency value (scaled by 10,000) with at most four decimals.
std::u16string format_currency(std::int64_t scaled, const icu::Locale& locale);

// Automation dates run from 1 January 100 (day -657434, any time of it) to
// 31 December 9999 (day 2958465).
constexpr bool date_in_range(double d) { return d > -657435.0 && d < 2958466.0; }

// The locale's short date with a four-digit year, and its time with seconds;
// the date alone when the time is midnight, the time alone on day 0
// (30 December 1899). Whole seconds, rounded. DISP_E_OVERFLOW outside the
// date range.
HRESULT format_date(DATE value, const icu::Locale& locale, std::u16string& out);
// The same with `fraction` (digits of a fraction of a second, which `value`
// may hold rounded) after the seconds, and `offset` after the time; the time
// is shown whenever there is a fraction.
HRESULT format_date(DATE value, std::u16string_view fraction, std::u16string_view offset, const icu::Locale& locale,
                    std::u16string& out);

// Reads a date and/or time in the locale's short date form (two-digit years
// 30..99 are 19xx, 00..29 are 20xx) with an optional time, or in ISO 8601
// ("2026-12-22", "2026-12-22T14:05:00", with a space instead of "T" too,
// or a 24-hour time alone, "14:05").
// DISP_E_TYPEMISMATCH on anything else.
HRESULT parse_date(std::u16string_view text, const icu::Locale& locale, DATE& out);

}  // namespace tsv::values

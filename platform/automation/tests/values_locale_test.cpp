// Numbers and dates in the user's locale. The suite starts with
// LC_ALL=de_DE.UTF-8 (the C library need not have that locale: the text goes
// through ICU only); later tests change the environment and re-read it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "tessivar/automation/error.h"
#include "tessivar/automation/unknown.h"
#include "tessivar/automation/variant.h"
#include "value_text.h"

namespace {

using tsv::Variant;

// Converts variants to text and back and compares the result with what a locale prescribes.
// text_of and from_text turn a failed conversion into a value, so it shows up as a mismatch in the
// calling check. The locale comes from the LCID given or, by default, from environment variables
// shared by the whole process. The GermanLocale tests depend on the German setting being in force,
// so the test that changes it puts it back at its end.
std::string text_of(const Variant& v, LCID lcid = LOCALE_USER_DEFAULT) {
  Variant out;
  HRESULT hr = VariantChangeTypeEx(out.ptr(), &v.get(), lcid, 0, VT_BSTR);
  if (FAILED(hr)) return "error " + tsv::hresult_hex(hr);
  return tsv::to_utf8(tsv::view(out.get().bstrVal));
}

// Converts in place. On failure the returned variant holds the error code instead of a value;
// hr_out, when given, receives the result in both cases.
Variant from_text(const char* text, VARTYPE vt, HRESULT* hr_out = nullptr) {
  Variant v(tsv::from_utf8(text));
  HRESULT hr = v.change_type(vt);
  if (hr_out) *hr_out = hr;
  return FAILED(hr) ? Variant::error(hr) : v;
}

// VT_CY is an integer counting ten-thousandths, so 125000 stands for 12.5.
Variant cy(std::int64_t scaled) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_CY;
  v.cyVal.int64 = scaled;
  return Variant::adopt(v);
}

// A DATE counts days from 30 December 1899, with the time of day as the fraction: adding 14.5 / 24
// gives 14:30.
constexpr double k2026_12_22 = 46378;

// A null pointer removes the variable, while "" leaves it set but empty. The environment belongs
// to the process, so call this only while no other thread reads it.
void use_environment(const char* all, const char* numeric, const char* time, const char* lang) {
  auto put = [](const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  };
  put("LC_ALL", all);
  put("LC_NUMERIC", numeric);
  put("LC_TIME", time);
  put("LANG", lang);
  // Changing the variables is not enough: the conversions follow them once the locale has been
  // read again.
  tsv::values::reload_user_locale();
}

TEST(GermanLocale, NumbersToText) {
  EXPECT_EQ(text_of(Variant(1.5)), "1,5");
  EXPECT_EQ(text_of(Variant(1234567.25)), "1234567,25") << "no grouping";
  EXPECT_EQ(text_of(Variant(-1.5e-7)), "-1,5E-07");
  EXPECT_EQ(text_of(Variant(std::int32_t{-1234567})), "-1234567");
  EXPECT_EQ(text_of(cy(125000)), "12,5");
  EXPECT_EQ(text_of(Variant(true)), "True") << "Boolean text is not translated";
}

TEST(GermanLocale, DatesToText) {
  EXPECT_EQ(text_of(Variant::date(k2026_12_22)), "22.12.2026");
  EXPECT_EQ(text_of(Variant::date(k2026_12_22 + 14.5 / 24)), "22.12.2026 14:30:00");
  // The whole part is zero, so the time stands alone; a whole number of days likewise prints
  // without a time.
  EXPECT_EQ(text_of(Variant::date(0.25)), "06:00:00");
}

TEST(GermanLocale, TextToNumbers) {
  EXPECT_EQ(from_text("1,5", VT_R8).get().dblVal, 1.5);
  // Grouping points and outer spaces are accepted on input, although output has no grouping.
  EXPECT_EQ(from_text(" 1.234,5 ", VT_R8).get().dblVal, 1234.5);
  // The point groups digits here, so this is 1234 and not a fraction.
  EXPECT_EQ(from_text("1.234", VT_I2).get().iVal, 1234);
  HRESULT hr = S_OK;
  from_text("2,5", VT_I2, &hr);
  EXPECT_EQ(hr, DISP_E_TYPEMISMATCH) << "a German fraction is no whole number";
  // All four decimals fit the currency scale: 12.3456 * 10000 = 123456.
  EXPECT_EQ(from_text("12,3456", VT_CY).get().cyVal.int64, 123456);
}

TEST(GermanLocale, TextToDates) {
  EXPECT_EQ(from_text("22.12.2026", VT_DATE).get().date, k2026_12_22);
  EXPECT_EQ(from_text("22.12.26 14:30", VT_DATE).get().date, k2026_12_22 + 14.5 / 24);
  EXPECT_EQ(from_text("2026-12-22", VT_DATE).get().date, k2026_12_22) << "ISO 8601 in every locale";
  HRESULT hr = S_OK;
  from_text("12/22/2026", VT_DATE, &hr);
  EXPECT_EQ(hr, DISP_E_TYPEMISMATCH) << "the American form is not the German short date";
}

TEST(GermanLocale, RoundTripThroughText) {
  // Compared exactly, so the text has to carry enough digits to restore the same double, for very
  // small and very large exponents too.
  for (double d : {0.1, -2.75, 123456789.125, 1e-12, 6.02214076e23}) {
    Variant back = from_text(text_of(Variant(d)).c_str(), VT_R8);
    EXPECT_EQ(back.get().dblVal, d) << text_of(Variant(d));
  }
  double date = k2026_12_22 + (13 * 3600 + 5 * 60 + 7) / 86400.0;
  Variant back = from_text(text_of(Variant::date(date)).c_str(), VT_DATE);
  // The text holds whole seconds, here 13:05:07, so the date may differ by up to half a second.
  EXPECT_NEAR(back.get().date, date, 0.5 / 86400);
}

TEST(ExplicitLocale, IdentifierOverridesTheUser) {
  constexpr LCID kEnglishUS = 0x0409, kFrench = 0x040C;
  EXPECT_EQ(text_of(Variant(1.5), kEnglishUS), "1.5");
  EXPECT_EQ(text_of(Variant::date(k2026_12_22), kEnglishUS), "12/22/2026");
  EXPECT_EQ(text_of(Variant(1.5), kFrench), "1,5");
  EXPECT_EQ(text_of(Variant(1.5), 0x7F), "1.5") << "the invariant locale";
  EXPECT_EQ(text_of(Variant(1.5), 0x1234), "1,5") << "an unknown identifier means the user's locale";
}

TEST(ExplicitLocale, ThreadsConvertSideBySide) {
  // Each thread keeps formatters of its own; two threads in two locales at once.
  auto convert_many = [](LCID lcid, const char* expected, bool& all_right) {
    all_right = true;
    // Once a conversion differs, the flag stays false and the rest are skipped.
    for (int i = 0; i < 200; ++i) all_right = all_right && text_of(Variant(1.5), lcid) == expected;
  };
  bool german = false, american = false;
  // std::thread copies its arguments, so std::ref is needed for the result to reach the local
  // flag. Each flag has one writer and is read after the join.
  std::thread a(convert_many, LCID{0x0407}, "1,5", std::ref(german));
  std::thread b(convert_many, LCID{0x0409}, "1.5", std::ref(american));
  a.join();
  b.join();
  EXPECT_TRUE(german);
  EXPECT_TRUE(american);
}

TEST(EnvironmentLocale, CategoriesAndFallbacks) {
  // Three different locales, so each result shows which variable was used: French for the comma,
  // American for the date, German for neither.
  use_environment(nullptr, "fr_FR.UTF-8", "en_US.UTF-8", "de_DE.UTF-8");
  EXPECT_EQ(text_of(Variant(1.5)), "1,5");
  EXPECT_EQ(text_of(Variant::date(k2026_12_22)), "12/22/2026") << "dates follow LC_TIME";

  // The "@euro" modifier must not keep the locale from being recognised.
  use_environment(nullptr, nullptr, nullptr, "de_DE.UTF-8@euro");
  EXPECT_EQ(text_of(Variant(1.5)), "1,5") << "LANG when no category is set";
  EXPECT_EQ(text_of(Variant::date(k2026_12_22)), "22.12.2026");

  use_environment("C", "de_DE.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8");
  EXPECT_EQ(text_of(Variant(1234.5)), "1234.5") << "LC_ALL wins; C means en_US without grouping";
  EXPECT_EQ(text_of(Variant::date(k2026_12_22)), "12/22/2026");

  use_environment("", "", "", "C.UTF-8");
  EXPECT_EQ(text_of(Variant(1.5)), "1.5");

  use_environment(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(text_of(Variant(1.5)), "1.5") << "nothing set means en_US";
  // 0.75 of a day is 18:00, shown on the twelve-hour clock.
  EXPECT_EQ(text_of(Variant::date(k2026_12_22 + 0.75)), "12/22/2026 6:00:00 PM");

  // Restores the German locale for tests that run later in this process.
  use_environment("de_DE.UTF-8", nullptr, nullptr, nullptr);
}

}  // namespace

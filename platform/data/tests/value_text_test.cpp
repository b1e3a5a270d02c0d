// The exact texts of values: the shortest digits of a double, decimal
// equality, ISO 8601 dates and times, and what a store keeps beside a value.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <random>

#include "tessivar/data/value.h"

namespace tsv::data {
namespace {

TEST(ShortestReal, ReadsBackAsTheSameDoubleInTheFormJsonWritersUse) {
  // Every kind of double: random bit patterns over the whole range.
  std::mt19937_64 random(20240305);
  for (int i = 0; i < 200000; ++i) {
    // Random bits have every exponent bit set about once in 2048, so roughly 98 of the 200000 are
    // NaN or infinite, for which the text must be empty.
    const double d = std::bit_cast<double>(random());
    if (!std::isfinite(d)) {
      EXPECT_EQ(shortest_real(d), "");
      continue;
    }
    const std::string text = shortest_real(d);
    double back = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_TRUE(ec == std::errc() && p == text.data() + text.size()) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(d)) << text;
    // The digits of the shortest round trip, no more.
    char sci[40];
    auto end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
    // to_chars without a precision gives the fewest digits that read back. same_decimal ignores
    // the spelling, so "100000" matches "1e+05", but a further nonzero digit in `text` would make
    // another decimal and fail.
    ASSERT_TRUE(same_decimal(text, std::string_view(sci, static_cast<std::size_t>(end - sci)))) << text;
    const double magnitude = std::fabs(d);
    // The lower bound belongs to the plain form, the upper does not: 1e-6 is "0.000001" and 1e20
    // is written out, but 1e21 is "1e+21".
    const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21);
    ASSERT_EQ(text.find('e') == std::string::npos, plain) << text;
  }
  struct Case {
    double d;
    const char* text;
  } cases[] = {
      {1e6, "1000000"},        {0.1, "0.1"},      {1e21, "1e+21"},  {1e20, "100000000000000000000"},
      {1.5e-7, "1.5e-7"},      {1e-6, "0.000001"}, {-0.0025, "-0.0025"}, {123.456, "123.456"},
      {5e-324, "5e-324"},      {0.0, "0"},        {-0.0, "-0"},     {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortest_real(c.d), c.text) << c.text;
}

TEST(Decimal, SameValueWhateverTheSpellingAndReadBackExactlyOrNot) {
  struct Case {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"12.20", "12.2", true},   {"1.22e1", "12.2", true},   {"1000000", "1e+06", true}, {"0.001", "1e-3", true},
      {"-0", "0", true},          {"0.000", "0", true},        {"+5", "5", true},          {"12.21", "12.2", false},
      {"-1", "1", false},         {"1e400", "1e+400", true},   {"10", "1", false},         {"1.", "1", true},
      {"abc", "abc", false},      {"1e", "1", false},          {"", "", false},
  };
  // "1e400" and "1e+400" are equal though neither fits a double. Text that is no number equals
  // nothing, itself included: "abc" and "abc" give false.
  for (const Case& c : cases) EXPECT_EQ(same_decimal(c.a, c.b), c.same) << c.a << " " << c.b;

  // Generated: the shortest digits of a double, however padded, read back;
  // one more digit than a double holds does not.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> spread(-30, 30);
  for (int i = 0; i < 20000; ++i) {
    const double d = std::pow(10.0, spread(random)) * (i % 2 ? -1 : 1);
    const std::string text = shortest_real(d);
    ASSERT_TRUE(reads_back_exactly(text)) << text;
    const std::size_t e = text.find('e');
    // Digits have to go in before the exponent: "1.5e-7" becomes "1.5000e-7". Without an `e`,
    // substr(0, npos) takes the whole text.
    std::string mantissa = text.substr(0, e), exponent = e == std::string::npos ? "" : text.substr(e);
    // Without the point the zeros would scale a whole number, turning 5 into 5000.
    if (mantissa.find('.') == std::string::npos) mantissa += ".";
    ASSERT_TRUE(reads_back_exactly(mantissa + "000" + exponent)) << mantissa << "000" << exponent;
    // The added tail is too small to change the double, so the text still parses to `d`, but the
    // shortest digits of `d` are no longer the same decimal.
    ASSERT_FALSE(reads_back_exactly(mantissa + "0000000000000000000001" + exponent)) << mantissa << exponent;
  }
  // Integers beyond 2^53 that a double holds only rounded do not.
  for (const char* text : {"12345678901234567.89", "12345678901234567", "9007199254740993", "0.1000000000000000000001",
                           "NaN", "1e400", ""})
    EXPECT_FALSE(reads_back_exactly(text)) << text;
  // Near 1.2e16 doubles lie 2 apart, so 12345678901234568 is one of them and the odd number before
  // it, refused above, rounds to it. Likewise 2^53 is held exactly and 2^53 + 1 is not.
  for (const char* text : {"12345678901234568", "9007199254740992", "20864024527479040000", "12.20", "-0.5", "1e-320"})
    EXPECT_TRUE(reads_back_exactly(text)) << text;
}

TEST(IsoDate, DatesAndTimesOfDatabasesInIso8601) {
  struct Case {
    const char *text, *iso;
  } cases[] = {
      {"2019-05-06", "2019-05-06"},
      {"2024-03-05 08:11:12", "2024-03-05T08:11:12"},
      {"2024-03-05T08:11:12", "2024-03-05T08:11:12"},
      {"2024-03-05 08:11", "2024-03-05T08:11:00"},
      {"2024-03-05 08:11:12.123456", "2024-03-05T08:11:12.123456"},
      {"2024-03-05 08:11:12.5+01", "2024-03-05T08:11:12.5+01:00"},
      {"2024-03-05 08:11:12-0330", "2024-03-05T08:11:12-03:30"},
      {"2024-03-05 08:11:12+05:30", "2024-03-05T08:11:12+05:30"},
      {"1850-03-05 08:11:12+00:53:28", "1850-03-05T08:11:12+00:53:28"},
      {"2024-03-05T08:11:12Z", "2024-03-05T08:11:12Z"},
      {"04:05:06.25", "04:05:06.25"},
      {"04:05:06+05:30", "04:05:06+05:30"},
      {"5/6/2019", ""},
      {"2019-05-06 BC", ""},
      {"infinity", ""},
      {"2024-03-05 08:11:12.", ""},
      {"2024-03-05 08:11:12+1", ""},
      {"12345-01-01", ""},
      {"", ""},
  };
  // Missing parts are completed and nothing is shifted to another zone: "08:11" gains ":00", "+01"
  // becomes "+01:00", and the digits of a fraction stay as written. An empty result means the text
  // is not accepted as ISO, as with the one-digit offset "+1".
  for (const Case& c : cases) EXPECT_EQ(iso_date_text(c.text), c.iso) << c.text;

  EXPECT_EQ(iso_date(make_date(2019, 5, 6)), "2019-05-06");
  EXPECT_EQ(iso_date(make_date(2024, 3, 5, 8, 11, 12)), "2024-03-05T08:11:12");
  // A quarter of a day is 06:00:00, and with no whole days the time stands alone, just as midnight
  // above leaves the date alone.
  EXPECT_EQ(iso_date(Date{0.25}), "06:00:00");
  EXPECT_EQ(iso_date(make_date(1850, 1, 2, 3, 4, 5)), "1850-01-02T03:04:05");
}

TEST(ExactText, IsKeptOnlyWhereTheValueLosesSomething) {
  struct DateCase {
    const char *text, *kept;
  } dates[] = {
      {"2019-05-06", ""},
      {"2024-03-05 08:11:12", ""},
      {"5/6/2019", ""},  // no ISO text: the date says it all
      {"2024-03-05 00:00:00", "2024-03-05T00:00:00"},
      {"2024-03-05 08:11:12.5", "2024-03-05T08:11:12.5"},
      {"2024-03-05 08:11:12+01", "2024-03-05T08:11:12+01:00"},
      {"04:05:06", ""},
      {"04:05:06.250", "04:05:06.250"},
  };
  // A text is kept, in its ISO form, when the date value would not give it back: for a fraction,
  // an offset, or a midnight written out, since iso_date shows midnight as the bare date.
  for (const DateCase& c : dates) {
    Date d;
    ASSERT_TRUE(parse_date(from_utf8(c.text), d)) << c.text;
    EXPECT_EQ(exact_date_text(c.text, d), c.kept) << c.text;
  }
  struct NumberCase {
    const char *text, *kept;
  } numbers[] = {{"12.25", ""}, {"0.1", ""}, {"12.20", "12.20"}, {"1000000", "1000000"},
                 {"12345678901234567.89", "12345678901234567.89"}, {"-3", ""}};
  // "12.20" is kept for its last zero and the long number for digits a double rounds away.
  // "1000000" is kept too, although shortest_real writes the same text, so that is not the
  // yardstick here.
  for (const NumberCase& c : numbers) {
    double v = 0;
    ASSERT_TRUE(parse_number(from_utf8(c.text), v)) << c.text;
    EXPECT_EQ(exact_number_text(c.text, v), c.kept) << c.text;
  }
}

}  // namespace
}  // namespace tsv::data

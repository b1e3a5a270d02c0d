// The text functions: upper-casing by locale, cuts, trailing spaces, spaces
// and the position rules.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tessivar/automation/text.h"
#include "tessivar/forms/text.h"

namespace tsv::forms {
namespace {

struct PositionCase {
  std::u16string searched, sought;
  std::int32_t expected;
};

void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.searched.size() << "/" << c.sought.size() << "->" << c.expected; }

class PositionOf : public testing::TestWithParam<PositionCase> {};

TEST_P(PositionOf, FollowsThePositionRules) {
  const PositionCase& c = GetParam();
  EXPECT_EQ(position_of(c.searched, c.sought), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PositionOf,
                         testing::Values(PositionCase{u"PARIS", u"PA", 1}, PositionCase{u"PARIS", u"RIS", 3},
                                         PositionCase{u"PARIS", u"X", 0},
                                         PositionCase{u"", u"", 0},        // empty searched text: 0
                                         PositionCase{u"", u"A", 0},       //
                                         PositionCase{u"ABC", u"", 1},     // only the sought text empty: 1
                                         PositionCase{u"AB", u"ABC", 0},   // longer than the text
                                         PositionCase{u"abc", u"B", 0},    // exact, no folding
                                         PositionCase{u"AAB", u"AB", 2},   // first occurrence
                                         PositionCase{u"A  ", u" ", 2}));

TEST(TrimTrailingSpaces, RemovesOnlyCharacter32AtTheEnd) {
  EXPECT_EQ(trim_trailing_spaces(u"  AB  "), u"  AB");
  EXPECT_EQ(trim_trailing_spaces(u"AB\t"), u"AB\t");
  EXPECT_EQ(trim_trailing_spaces(u"AB \t "), u"AB \t");
  EXPECT_EQ(trim_trailing_spaces(u"AB\u00A0"), u"AB\u00A0");  // no-break space stays
  EXPECT_EQ(trim_trailing_spaces(u"    "), u"");
  EXPECT_EQ(trim_trailing_spaces(u""), u"");
}

TEST(FirstChars, CutsOrTakesWhole) {
  EXPECT_EQ(first_chars(u"ABCDEF", 3), u"ABC");
  EXPECT_EQ(first_chars(u"AB", 40), u"AB");
  EXPECT_EQ(first_chars(u"AB", 0), u"");
  EXPECT_EQ(first_chars(u"AB", -1), u"");
  std::u16string fifty(50, u'X');
  EXPECT_EQ(text_length(first_chars(fifty, 40)), 40);
}

TEST(Spaces, GivesNSpaces) {
  EXPECT_EQ(spaces(3), u"   ");
  EXPECT_EQ(spaces(0), u"");
  EXPECT_EQ(spaces(-2), u"");
  EXPECT_EQ(text_length(u"caf\u00E9"), 4);
}

class UpperCase : public testing::Test {
 protected:
  void TearDown() override { use_locale("en_US.UTF-8"); }
  // The user's locale is read once; a program that changes it says so.
  static void use_locale(const char* name) {
    setenv("LC_ALL", name, 1);
    tsv::reload_user_locale();
  }
};

TEST_F(UpperCase, NullStaysNullAndEmptyStaysEmpty) {
  EXPECT_EQ(upper_case(std::optional<std::u16string>()), std::nullopt);
  EXPECT_EQ(upper_case(std::optional<std::u16string>(u"")), std::u16string());
  EXPECT_EQ(upper_case(std::optional<std::u16string>(u"paris")), std::u16string(u"PARIS"));
}

TEST_F(UpperCase, FollowsTheUsersLocale) {
  use_locale("en_US.UTF-8");
  EXPECT_EQ(upper_case(std::u16string_view(u"istanbul")), u"ISTANBUL");
  EXPECT_EQ(upper_case(std::u16string_view(u"stra\u00DFe")), u"STRASSE");  // may grow
  EXPECT_EQ(upper_case(std::u16string_view(u"\u00E9t\u00E9")), u"\u00C9T\u00C9");
  use_locale("tr_TR.UTF-8");
  EXPECT_EQ(upper_case(std::u16string_view(u"istanbul")), u"\u0130STANBUL");  // dotted capital I
  use_locale("C");
  EXPECT_EQ(upper_case(std::u16string_view(u"istanbul")), u"ISTANBUL");
}

TEST(Utf, RoundTripsAndReplacesIllFormedInput) {
  EXPECT_EQ(utf16_to_utf8(u"Z\u00FCrich \U0001F600"), "Z\xC3\xBCrich \xF0\x9F\x98\x80");
  EXPECT_EQ(utf8_to_utf16("Z\xC3\xBCrich"), u"Z\u00FCrich");
  EXPECT_EQ(utf8_to_utf16("A\xFF"), u"A\uFFFD");
}

}  // namespace
}  // namespace tsv::forms

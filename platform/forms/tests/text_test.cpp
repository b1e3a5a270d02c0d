// The text functions: upper-casing by locale, cuts, trailing spaces, spaces
// and the position rules.
#include <gtest/gtest.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <random>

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
  EXPECT_EQ(tsv::to_utf8(u"Z\u00FCrich \U0001F600"), "Z\xC3\xBCrich \xF0\x9F\x98\x80");
  EXPECT_EQ(tsv::from_utf8("Z\xC3\xBCrich"), u"Z\u00FCrich");
  EXPECT_EQ(tsv::from_utf8("A\xFF"), u"A\uFFFD");
}

struct WidthCase {
  const char16_t* text;
  std::int32_t width;
};

TEST(DisplayWidth, CountsWideCharactersTwiceAndMarksNotAtAll) {
  const WidthCase cases[] = {
      {u"", 0},
      {u"PARIS", 5},
      {u"\u00C9T\u00C9", 3},                  // precomposed
      {u"E\u0301TE\u0301", 3},                // accents as marks of their own
      {u"\u0915\u094D\u0937", 2},            // Devanagari: the virama is a mark
      {u"\uD55C\uAD6D", 4},                   // Hangul syllables
      {u"\u1112\u1161\u11AB", 2},            // the same syllable as conjoining jamo
      {u"\u5317\u4EAC", 4},                   // CJK ideographs
      {u"\uFF21\uFF22", 4},                   // full-width Latin
      {u"\uFF71", 1},                          // half-width katakana
      {u"\U0001F600", 2},                      // an emoji, one surrogate pair
      {u"A\u200BB", 2},                        // zero-width space
      {u"A\tB", 3},                            // a control is one visible mark
      {u"\u0391\u03A9", 2},                   // ambiguous width counts one
  };
  for (const WidthCase& c : cases) EXPECT_EQ(display_width(c.text), c.width) << tsv::to_utf8(c.text);
}

// The rule behind the cases: a text measures as its NFC form (and its NFD
// form) does, and a prefix is never wider than asked, never parts a mark
// from its letter and is the longest that fits.
TEST(DisplayWidth, MeasuresATextAsItsNormalFormsAndCutsOnlyBetweenCharacters) {
  const std::u16string pool[] = {u"A", u"z", u" ", u"\u00E9", u"e\u0301", u"\u0301", u"\uD55C", u"\u1112\u1161",
                                 u"\u11AB", u"\u5317", u"\uFF21", u"\u3070", u"\u306F\u3099", u"\U0001F600",
                                 u"\u00C5", u"A\u030A", u"\u212B", u"\u0915\u094D"};
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  ASSERT_TRUE(U_SUCCESS(status));
  auto normal = [&](const icu::Normalizer2* form, const std::u16string& text) {
    icu::UnicodeString out = form->normalize(icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())), status);
    return std::u16string(out.getBuffer(), static_cast<std::size_t>(out.length()));
  };
  std::mt19937 random(19);
  for (int round = 0; round < 2000; ++round) {
    std::u16string text;
    const int parts = static_cast<int>(random() % 12);
    for (int i = 0; i < parts; ++i) text += pool[random() % std::size(pool)];
    const std::int32_t width = display_width(text);
    ASSERT_EQ(width, display_width(normal(nfc, text))) << tsv::to_utf8(text);
    ASSERT_EQ(width, display_width(normal(nfd, text))) << tsv::to_utf8(text);
    const std::int32_t columns = static_cast<std::int32_t>(random() % 14);
    const std::size_t cut = display_prefix(text, columns);
    const std::u16string_view head = std::u16string_view(text).substr(0, cut);
    const std::u16string_view rest = std::u16string_view(text).substr(cut);
    ASSERT_LE(display_width(head), columns) << tsv::to_utf8(text);
    if (columns > 0 && !rest.empty()) {
      // What follows starts a character of its own, which would not fit.
      EXPECT_GT(display_width(rest.substr(0, 1)), 0) << tsv::to_utf8(text) << " at " << cut;
      const std::size_t next = (rest[0] >= 0xD800 && rest[0] < 0xDC00) ? 2 : 1;
      EXPECT_GT(display_width(std::u16string_view(text).substr(0, cut + next)), columns) << tsv::to_utf8(text);
    }
    const std::u16string padded = pad_to_display_width(text, columns);
    EXPECT_EQ(display_width(padded), std::max(width, columns));
    EXPECT_EQ(std::u16string_view(padded).substr(0, text.size()), text);
  }
}

}  // namespace
}  // namespace tsv::forms

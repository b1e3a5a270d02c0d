// The narrowing of text equality against the criterion itself: over texts of
// many scripts and their case variants, in several locales, every text a
// criterion matches passes the test on its stored bytes, and is one of the
// literal's case variants but for the case of its ASCII letters. A change of
// the comparison that these no longer describe fails here.
#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "narrowing.h"
#include "tessivar/automation/text.h"
#include "tessivar/data/criterion.h"
#include "tessivar/data/rowset.h"

namespace tsv::data {
namespace {

// Characters of every kind of case mapping: ASCII, accents, Turkic i's,
// sharp s, long s, Kelvin and Ångström signs, ligatures, Greek sigmas and
// iota subscript, titlecase digraphs, Cherokee, Georgian, Armenian, fullwidth
// forms, Deseret beyond the BMP, combining marks, digits and punctuation.
const std::vector<char32_t>& pool() {
  static const std::vector<char32_t> chars = {
      U'a', U'b', U'f', U'i', U'k', U's', U't', U'z', U'A', U'F', U'I', U'K', U'S', U'T', U'Z', U'0', U'7', U' ',
      U'-', U'.', U'\'', U'é', U'É', U'ü', U'Ü', U'ß', U'ẞ', U'ø', U'Ø', U'å', U'Å', U'æ', U'ñ', U'ç', U'İ', U'ı',
      U'ǰ', U'ŉ', U'ſ', U'\u212A', U'\u212B', U'ﬀ', U'ﬁ', U'ﬂ', U'ﬃ', U'ﬅ', U'ﬆ', U'σ', U'ς', U'Σ', U'ά', U'ΐ',
      U'ι', U'\u0345', U'Ω', U'\u2126', U'д', U'Д', U'ё', U'և', U'ǅ', U'ǆ', U'Ǆ', U'ǈ', U'\u13A0', U'\uAB70',
      U'ა', U'\u1C90', U'Ａ', U'ａ', U'１', U'\u0301', U'\u0307', U'\U00010400', U'\U00010428', U'ẖ', U'ﬓ'};
  return chars;
}

std::u16string of(const std::u32string& s) {
  std::u16string out;
  for (char32_t c : s) {
    if (c > 0xFFFF) {
      out.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// One character changed the way a user's data might hold it: upper, lower
// or title case, folded, or a spelling that the rules equate.
std::u16string variant_of(char32_t c, std::mt19937& rng) {
  static const std::vector<std::pair<char32_t, std::u32string>> spellings = {
      {U'ß', U"ss"}, {U'ß', U"SS"}, {U'ẞ', U"ss"}, {U'ﬁ', U"fi"}, {U'ﬀ', U"FF"}, {U'ﬃ', U"ffi"}, {U'ﬆ', U"st"},
      {U'ſ', U"s"},  {U'ı', U"I"},  {U'İ', U"i\u0307"}, {U'\u212A', U"k"}, {U'ς', U"σ"}, {U'ǅ', U"DŽ"}, {U'ŉ', U"\u02BCN"}};
  std::u32string out;
  switch (rng() % 6) {
    case 0: out = {static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)))}; break;
    case 1: out = {static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)))}; break;
    case 2: out = {static_cast<char32_t>(u_totitle(static_cast<UChar32>(c)))}; break;
    case 3: out = {static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT))}; break;
    case 4:
      for (const auto& [from, to] : spellings)
        if (from == c && rng() % 2) out = to;
      if (out.empty()) out = {c};
      break;
    default: out = {c}; break;
  }
  return of(out);
}

std::u16string ascii_lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return s;
}

std::u16string criterion_text(const std::u16string& literal) {
  std::u16string out = u"f = '";
  for (char16_t c : literal) {
    out += c;
    if (c == u'\'') out += u'\'';
  }
  return out + u"'";
}

TEST(TextNarrowing, NeverDropsATextTheCriterionMatches) {
  const char* saved = std::getenv("LC_ALL");
  const std::string restore = saved ? saved : "";
  std::mt19937 rng(20240817);
  const auto& chars = pool();
  std::size_t matched = 0, rejected = 0;
  for (const char* locale : {"C.UTF-8", "en_US.UTF-8", "tr_TR.UTF-8", "de_DE.UTF-8", "az_AZ.UTF-8"}) {
    SCOPED_TRACE(locale);
    setenv("LC_ALL", locale, 1);
    tsv::reload_user_locale();
    for (int round = 0; round < 400; ++round) {
      std::u32string literal32;
      const std::size_t length = 1 + rng() % 6;
      for (std::size_t i = 0; i < length; ++i) literal32.push_back(chars[rng() % chars.size()]);
      const std::u16string literal = of(literal32);
      auto criterion = Criterion::parse(criterion_text(literal));
      ASSERT_TRUE(criterion.ok()) << criterion.error().message;
      auto narrowing = TextEquality::of(criterion.value());
      ASSERT_TRUE(narrowing);
      const auto variants = narrowing->variants(4096);
      std::set<std::u16string> known;
      if (variants) known.insert(variants->begin(), variants->end());
      for (int t = 0; t < 40; ++t) {
        // Mostly spellings of the literal, now and then another text.
        std::u16string text;
        if (t % 8 == 7) {
          for (std::size_t i = 0, n = 1 + rng() % 6; i < n; ++i) text += of({chars[rng() % chars.size()]});
        } else {
          for (char32_t c : literal32) text += variant_of(c, rng);
        }
        Rowset one({Column{u"f"}});
        one.push_text(text);
        const bool matches = criterion->matches(one.cell(0, 0));
        const bool may = narrowing->may_match(to_utf8(text));
        if (!may) ++rejected;
        if (!matches) continue;
        ++matched;
        ASSERT_TRUE(may) << "narrowing dropped \"" << to_utf8(text) << "\" for \"" << to_utf8(literal) << "\"";
        if (variants) {
          ASSERT_TRUE(known.count(ascii_lower(text)))
              << "\"" << to_utf8(text) << "\" is no case variant of \"" << to_utf8(literal) << "\" (" << known.size()
              << " variants)";
        }
      }
    }
  }
  if (saved) setenv("LC_ALL", restore.c_str(), 1);
  else unsetenv("LC_ALL");
  tsv::reload_user_locale();
  // The cases must have held matches, and texts the narrowing rejects.
  EXPECT_GT(matched, 4000u);
  EXPECT_GT(rejected, 500u);
}

TEST(TextNarrowing, RejectsTextsWhoseDigitsSpacesOrPunctuationDiffer) {
  auto criterion = Criterion::parse(u"Name = 'O''Brien 2'");
  ASSERT_TRUE(criterion.ok());
  auto narrowing = TextEquality::of(criterion.value());
  ASSERT_TRUE(narrowing);
  struct Case {
    const char* text;
    bool may;
  };
  for (const Case& c : {Case{"o'brien 2", true}, Case{"Ö'BRİEN 2", true}, Case{"OBrien 2", false}, Case{"O'Brien 3", false},
                        Case{"O'Brien  2", false}, Case{"O'Brien 2.", false}, Case{"", false}}) {
    EXPECT_EQ(narrowing->may_match(c.text), c.may) << c.text;
  }
  EXPECT_FALSE(TextEquality::of(*Criterion::parse(u"Name <> 'x'")));
  EXPECT_FALSE(TextEquality::of(*Criterion::parse(u"Name = 5")));
  EXPECT_FALSE(TextEquality::of(*Criterion::parse(u"Name LIKE 'x*'")));
}

}  // namespace
}  // namespace tsv::data

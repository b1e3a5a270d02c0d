// Text in terminal cells: decoding, widths, cuts at glyph boundaries, wrapping.
#include "text_cells.h"

#include <gtest/gtest.h>

#include <clocale>

namespace tsv::term {
namespace {

class TextCells : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { std::setlocale(LC_CTYPE, "C.UTF-8"); }
};

std::string glyph_text(const std::vector<Glyph>& gs) {
  std::u32string s;
  for (const Glyph& g : gs) s += g.chars;
  return tsv::to_utf8(s);
}

// The terminal decodes as the rest of the kit does (tsv::to_utf32): each
// maximal ill-formed part of a sequence becomes one U+FFFD.
TEST_F(TextCells, DecodesUtf8AndReplacesEachMalformedSequence) {
  struct Case {
    std::string in;
    std::u32string want;
  } cases[] = {
      {"abc", U"abc"},
      {"\xc3\xa9", U"\u00e9"},
      {"\xe6\xbc\xa2", U"\u6f22"},
      {"\xf0\x9f\x98\x80", U"\U0001F600"},
      {"a\x80z", U"a\uFFFDz"},                   // stray continuation byte
      {"\xc0\x80", U"\uFFFD\uFFFD"},             // overlong encoding
      {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},   // an encoded surrogate
      {"ab\xe6\xbc", U"ab\uFFFD"},               // cut off at the end: one sequence
      {"\xe6\xbcz\xbc", U"\uFFFDz\uFFFD"},        // cut off by a letter, then a stray byte
      {"\xff", U"\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(tsv::to_utf32(c.in), c.want) << c.in;
}

TEST_F(TextCells, Utf16RoundTripsAndReplacesUnpairedSurrogates) {
  std::u16string pair = u"x\U0001F600y";
  EXPECT_EQ(tsv::to_utf32(pair), U"x\U0001F600y");
  EXPECT_EQ(tsv::to_utf16(tsv::to_utf32(pair)), pair);
  std::u16string lone = {u'a', 0xD800, u'b', 0xDC00};
  EXPECT_EQ(tsv::to_utf32(lone), U"a\uFFFDb\uFFFD");
  EXPECT_EQ(tsv::to_utf8(U"\u00e9\u6f22"), "\xc3\xa9\xe6\xbc\xa2");
}

TEST_F(TextCells, MeasuresNarrowWideAndCombiningCharacters) {
  struct Case {
    std::u32string text;
    int width;
    size_t glyphs;
  } cases[] = {
      {U"ABC", 3, 3},
      {U"\u6f22\u5b57", 4, 2},            // two CJK ideographs
      {U"\ud55c\uae00", 4, 2},            // Hangul syllables
      {U"e\u0301x", 2, 2},                // a combining accent joins its base
      {U"\U0001F600", 2, 1},              // emoji
      {U"\uff21", 2, 1},                  // full-width A
      {U"a\x1b[2Jb", 6, 6},               // controls are shown, never sent
  };
  for (const Case& c : cases) {
    auto gs = to_glyphs(c.text);
    EXPECT_EQ(display_width(gs), c.width) << tsv::to_utf8(c.text);
    EXPECT_EQ(gs.size(), c.glyphs) << tsv::to_utf8(c.text);
  }
  for (const Glyph& g : to_glyphs(U"a\x1b\x07")) {
    for (char32_t ch : g.chars) EXPECT_GE(ch, 0x20u);
  }
}

TEST_F(TextCells, SlicesColumnsWithoutSplittingAWideGlyph) {
  // "ab漢cd": columns a0 b1 漢2-3 c4 d5.
  auto gs = to_glyphs(U"ab\u6f22cd");
  struct Case {
    int first, width;
    int lead;
    std::string text;
    int trail;
  } cases[] = {
      {0, 6, 0, "ab\xe6\xbc\xa2" "cd", 0},
      {0, 3, 0, "ab", 1},                     // the ideograph would stick out
      {3, 2, 1, "c", 0},                      // its right half is cut off
      {2, 2, 0, "\xe6\xbc\xa2", 0},
      {1, 10, 0, "b\xe6\xbc\xa2" "cd", 0},
      {6, 4, 0, "", 0},
      {0, 0, 0, "", 0},
  };
  for (const Case& c : cases) {
    CellSlice s = slice_columns(gs, c.first, c.width);
    EXPECT_EQ(s.lead_blanks, c.lead) << c.first << "+" << c.width;
    EXPECT_EQ(glyph_text(s.glyphs), c.text) << c.first << "+" << c.width;
    EXPECT_EQ(s.trail_blanks, c.trail) << c.first << "+" << c.width;
    EXPECT_LE(s.lead_blanks + display_width(s.glyphs) + s.trail_blanks, std::max(c.width, 0));
  }
}

TEST_F(TextCells, FitsLeadingPartAtGlyphBoundary) {
  EXPECT_EQ(fit_width(U"\u6f22\u5b57abc", 3), U"\u6f22");
  EXPECT_EQ(fit_width(U"\u6f22\u5b57abc", 4), U"\u6f22\u5b57");
  EXPECT_EQ(fit_width(U"e\u0301tude", 1), U"e\u0301");
  EXPECT_EQ(fit_width(U"abc", 10), U"abc");
  EXPECT_EQ(fit_width(U"abc", 0), U"");
}

TEST_F(TextCells, WrapsWordsAndBreaksOnlyOverlongWords) {
  struct Case {
    std::u32string text;
    int width;
    std::vector<std::u32string> lines;
  } cases[] = {
      {U"Type in the keyword to find:", 23, {U"Type in the keyword to", U"find:"}},
      {U"Type in the keyword to find:", 40, {U"Type in the keyword to find:"}},
      {U"ABCDEFGHIJ", 4, {U"ABCD", U"EFGH", U"IJ"}},
      {U"\u6f22\u5b57\u6f22", 3, {U"\u6f22", U"\u5b57", U"\u6f22"}},
      {U"one\ntwo", 10, {U"one", U"two"}},
      {U"", 5, {U""}},
      {U"  - one two three", 10, {U"  - one", U"  two", U"  three"}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrap_words(c.text, c.width), c.lines) << tsv::to_utf8(c.text);
}

TEST_F(TextCells, ReflowsHelpTextToTheWidthAtHand) {
  const std::u32string topic =
      U"The search could not list\nthe records. The usual causes:\n\n"
      U"  - The data source has no records. A search\n    needs one record.\n"
      U"  - The field is unknown.\n\nWhat to do: check.";
  struct Case {
    int width;
    std::vector<std::u32string> lines;
  } cases[] = {
      {80,
       {U"The search could not list the records. The usual causes:", U"",
        U"  - The data source has no records. A search needs one record.",
        U"  - The field is unknown.", U"", U"What to do: check."}},
      {24,
       {U"The search could not", U"list the records. The", U"usual causes:", U"",
        // An item wraps as a block at its hanging indent.
        U"  - The data source", U"    has no records. A", U"    search needs one", U"    record.",
        U"  - The field is", U"    unknown.", U"", U"What to do: check."}},
  };
  for (const Case& c : cases) EXPECT_EQ(reflow_text(topic, c.width), c.lines) << c.width;
  for (const auto& line : reflow_text(topic, 24)) EXPECT_LE(display_width(line), 24);
}

}  // namespace
}  // namespace tsv::term

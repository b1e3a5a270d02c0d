// Row format, keyword filter and criterion text of the searches.
#include <gtest/gtest.h>

#include "../src/criterion.h"
#include "../src/rows.h"
#include "tessivar/forms/text.h"

namespace tsv::engine {
namespace {

TEST(TwoColumnRow, ColumnTwoStartsAtCharacter44UnlessColumnOneIsLonger) {
  struct Case {
    std::size_t c1_length;
    std::size_t c2_start;  // 0-based position of column 2
  };
  for (Case c : {Case{0, 43}, Case{39, 43}, Case{40, 43}, Case{45, 48}}) {
    std::u16string c1(c.c1_length, u'A');
    std::u16string row = two_column_row(pad_column(c1), std::u16string(u"PARIS"));
    EXPECT_EQ(row.substr(0, c.c1_length), c1) << c.c1_length;
    EXPECT_EQ(row.substr(c.c2_start), u"PARIS") << c.c1_length;
    EXPECT_EQ(row.substr(c.c2_start - 3, 3), u"   ") << c.c1_length;
  }
}

// Column 2 starts at display column 44 whatever script column 1 is in: wide
// and full-width characters take two columns, marks none.
TEST(TwoColumnRow, ColumnTwoStartsAtDisplayColumn44WhateverColumnOneHolds) {
  for (std::u16string c1 : {std::u16string(u"ABERNATHY"), std::u16string(u"\uAE40\uBBFC\uC900"),
                            std::u16string(u"\u5317\u4EAC\u5927\u5B66"), std::u16string(u"\uFF26\uFF35\uFF2C\uFF2C"),
                            std::u16string(u"RE\u0301MY"), std::u16string(u"R\u00C9MY"),
                            std::u16string(u"\u1112\u1161\u11AB"), std::u16string(20, u'\u5317')}) {
    const std::u16string row = two_column_row(pad_column(c1), std::u16string(u"PARIS"));
    const std::size_t at = row.find(u"PARIS");
    ASSERT_NE(at, std::u16string::npos);
    EXPECT_EQ(forms::display_width(std::u16string_view(row).substr(0, at)), 43) << tsv::to_utf8(c1);
    EXPECT_EQ(row.substr(0, c1.size()), c1);
  }
  // Wider than 40 columns: never cut, column 2 right after the separator.
  const std::u16string wide(21, u'\u5317');
  const std::u16string row = two_column_row(pad_column(wide), std::u16string(u"PARIS"));
  EXPECT_EQ(row, wide + u"   PARIS");
}

TEST(TwoColumnRow, NullColumnTwoEndsInSevenSpaces) {
  std::u16string row = two_column_row(pad_column(u"SMITH"), std::nullopt);
  EXPECT_EQ(row.size(), 47u);
  EXPECT_EQ(row, u"SMITH" + std::u16string(35, u' ') + std::u16string(7, u' '));
}

TEST(Keyword, ContainsFollowsTheTextRules) {
  EXPECT_TRUE(contains(u"PARIS", u"AR"));
  EXPECT_TRUE(contains(u"PARIS", u""));
  EXPECT_FALSE(contains(u"", u""));
  EXPECT_FALSE(contains(u"PARIS", u"ar"));  // no folding: both sides arrive upper-cased
}

TEST(Keyword, TwoColumnTestUsesTheValuesThemselves) {
  EXPECT_TRUE(two_column_keeps(u"SMITH", std::u16string(u"LONDON"), u"LOND"));  // column 2 only
  EXPECT_FALSE(two_column_keeps(u"SMITH", std::nullopt, u"LOND"));
  // The padding that lines column 2 up is no part of column 1.
  EXPECT_FALSE(two_column_keeps(u"SMITH", std::nullopt, u" "));
  EXPECT_FALSE(two_column_keeps(u"SMITH", std::u16string(u"LONDON"), u" "));
  EXPECT_TRUE(two_column_keeps(u"VAN DYKE", std::nullopt, u" "));
  EXPECT_TRUE(two_column_keeps(u"SMITH", std::u16string(u"NEW YORK"), u" "));
  EXPECT_FALSE(two_column_keeps(std::u16string(40, u'X'), std::u16string(u"Y"), u" "));
  // An empty keyword keeps every row, an empty column 1 too.
  EXPECT_TRUE(two_column_keeps(u"", std::nullopt, u""));
}

TEST(Criterion, QuotesValueAndBracketsFieldOnlyWhereNeeded) {
  struct Case {
    std::u16string_view field, value, expected;
  };
  for (Case c : {
           Case{u"City", u"PARIS", u"City='PARIS'"},
           Case{u"LastName", u"O'BRIEN", u"LastName='O''BRIEN'"},
           Case{u"Last Name", u"X", u"[Last Name]='X'"},
           Case{u"[Last Name]", u"X", u"[Last Name]='X'"},
           Case{u"Field_1", u"", u"Field_1=''"},
           Case{u"Straße", u"A", u"[Straße]='A'"},
           Case{u"", u"A", u"[]='A'"},  // the field whose name is empty
           // A ] inside brackets is doubled.
           Case{u"a]b", u"A", u"[a]]b]='A'"},
           Case{u"[x", u"A", u"[[x]='A'"},
       }) {
    EXPECT_EQ(build_criterion(c.field, c.value), c.expected);
  }
  // A field named with brackets of its own is bracketed again.
  EXPECT_EQ(build_criterion(u"[x]", u"A", FieldName::literal), u"[[x]]]='A'");
  EXPECT_EQ(build_criterion(u"Last Name", u"A", FieldName::literal), u"[Last Name]='A'");
  EXPECT_EQ(build_criterion(u"City", u"A", FieldName::literal), u"City='A'");
}

}  // namespace
}  // namespace tsv::engine

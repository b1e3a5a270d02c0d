// The Find criterion grammar and its comparisons, as tables of cases.
#include "tessivar/data/criterion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tsv::data {
namespace {

using ::testing::HasSubstr;

struct Parsed {
  std::u16string text;
  std::u16string field;
  CompareOp op;
  Criterion::Literal literal;
  std::u16string value;
};

TEST(CriterionParse, ReadsFieldOperatorAndValue) {
  using L = Criterion::Literal;
  const Parsed cases[] = {
      {u"City='PARIS'", u"City", CompareOp::equal, L::text, u"PARIS"},
      {u"  City = 'PARIS'  ", u"City", CompareOp::equal, L::text, u"PARIS"},
      {u"[First Name]='Ann'", u"First Name", CompareOp::equal, L::text, u"Ann"},
      {u"Name='O''Brien'", u"Name", CompareOp::equal, L::text, u"O'Brien"},
      {u"Name=''''", u"Name", CompareOp::equal, L::text, u"'"},
      {u"Name=''", u"Name", CompareOp::equal, L::text, u""},
      {u"Name<>'x'", u"Name", CompareOp::not_equal, L::text, u"x"},
      {u"ID<3", u"ID", CompareOp::less, L::number, u""},
      {u"ID<=3", u"ID", CompareOp::less_equal, L::number, u""},
      {u"ID>-3.5", u"ID", CompareOp::greater, L::number, u""},
      {u"ID>=1e3", u"ID", CompareOp::greater_equal, L::number, u""},
      {u"Born=#2001-02-03#", u"Born", CompareOp::equal, L::date, u""},
      {u"Born<#2/3/2001#", u"Born", CompareOp::less, L::date, u""},
      {u"Name LIKE 'Sm*'", u"Name", CompareOp::like, L::text, u"Sm"},
      {u"Name like '%ith'", u"Name", CompareOp::like, L::text, u"ith"},
      {u"Name Like '*mit*'", u"Name", CompareOp::like, L::text, u"mit"},
      {u"Straße='x'", u"Straße", CompareOp::equal, L::text, u"x"},
      {u"[a=b]='c'", u"a=b", CompareOp::equal, L::text, u"c"},
  };
  for (const Parsed& c : cases) {
    auto r = Criterion::parse(c.text);
    ASSERT_TRUE(r.ok()) << utf8(c.text) << ": " << r.error().description;
    EXPECT_EQ(r->field(), c.field) << utf8(c.text);
    EXPECT_EQ(r->op(), c.op) << utf8(c.text);
    EXPECT_EQ(r->literal(), c.literal) << utf8(c.text);
    if (c.literal == L::text) {
      EXPECT_EQ(r->text(), c.value) << utf8(c.text);
    }
  }
}

TEST(CriterionParse, NumbersAndDatesHaveTheirValues) {
  EXPECT_DOUBLE_EQ(Criterion::parse(u"ID>-3.5")->number(), -3.5);
  EXPECT_DOUBLE_EQ(Criterion::parse(u"ID=1e3")->number(), 1000);
  EXPECT_DOUBLE_EQ(Criterion::parse(u"D=#1899-12-31#")->number(), 1);
  EXPECT_DOUBLE_EQ(Criterion::parse(u"D=#2000-01-01 12:00#")->number(), 36526.5);
  EXPECT_DOUBLE_EQ(Criterion::parse(u"D=#1/1/2000#")->number(), 36526);
}

struct Refused {
  std::u16string text;
  std::string why;
};

TEST(CriterionParse, RefusesAnythingElseAndQuotesTheCriterion) {
  const Refused cases[] = {
      {u"Name='O'Brien'", "unexpected text \"Brien'\""},
      {u"Name='Smith' extra", "unexpected text \"extra\""},
      {u"Name='a' OR 1=1", "unexpected text"},
      {u"Name 'Smith'", "operator"},
      {u"Name", "operator"},
      {u"Name LIKE", "value is missing"},
      {u"Name='Smith", "not closed with an apostrophe"},
      {u"Name='", "not closed with an apostrophe"},
      {u"='Smith'", "field name is missing"},
      {u"  = 3", "field name is missing"},
      {u"[]='Smith'", "empty"},
      {u"[Name='Smith'", "not closed with ]"},
      {u"]='x'", "]"},
      {u"Name=", "value is missing"},
      {u"Name=   ", "value is missing"},
      {u"Name=Smith", "text in apostrophes, a number or a #date#"},
      {u"ID=1.2.3", "text in apostrophes"},
      {u"ID==3", "text in apostrophes"},
      {u"Born=#2001-02-30#", "is not a date"},
      {u"Born=#tomorrow#", "is not a date"},
      {u"Born=#2001-02-03", "not closed with #"},
      {u"Name LIKE 'S*h'", "only at the start or the end"},
      {u"Name LIKE 3", "LIKE needs a text"},
      {u"", "field name is missing"},
      {u"Name=\"Smith\"", "text in apostrophes"},
  };
  for (const Refused& c : cases) {
    auto r = Criterion::parse(c.text);
    ASSERT_FALSE(r.ok()) << utf8(c.text);
    EXPECT_EQ(r.error().number, errc::bad_criterion);
    EXPECT_THAT(r.error().description, HasSubstr("\"" + utf8(c.text) + "\"")) << utf8(c.text);
    EXPECT_THAT(r.error().description, HasSubstr(c.why)) << utf8(c.text);
  }
}

TEST(CriterionParse, QuotesOnlyTheStartOfAVeryLongCriterion) {
  std::u16string text = u"Name='" + std::u16string(1000, u'x');
  auto r = Criterion::parse(text);
  ASSERT_FALSE(r.ok());
  EXPECT_LT(r.error().description.size(), 400u);
}

Cell text(std::u16string_view t) { return Cell{CellKind::text, 0, 0, t}; }
Cell integer(std::int64_t v) { return Cell{CellKind::integer, v, 0, {}}; }
Cell real(double v) { return Cell{CellKind::real, 0, v, {}}; }
Cell boolean(bool v) { return Cell{CellKind::boolean, v ? 1 : 0, 0, {}}; }
Cell date(Date d) { return Cell{CellKind::date, 0, d.serial, {}}; }
Cell null() { return Cell{}; }

struct Match {
  std::u16string criterion;
  Cell cell;
  bool expected;
};

TEST(CriterionMatch, ComparesAsTheValuesKindsSay) {
  const Match cases[] = {
      // Text equality ignores letter case by full case folding.
      {u"F='PARIS'", text(u"Paris"), true},
      {u"F='paris'", text(u"PARIS"), true},
      {u"F='STRASSE'", text(u"Straße"), true},
      {u"F='straße'", text(u"STRASSE"), true},
      {u"F='ÉMILE'", text(u"émile"), true},
      {u"F='ΣΊΣΥΦΟΣ'", text(u"σίσυφος"), true},
      {u"F='STRAßE'", text(u"strasse"), true},
      {u"F<>'STRAßE'", text(u"STRASSE"), false},
      {u"F='\u212A'", text(u"k"), true},  // KELVIN SIGN folds to k
      {u"F LIKE 'straß*'", text(u"STRASSENBAHN"), true},
      {u"F LIKE '*ße'", text(u"GROSSE"), true},
      {u"F LIKE 'abc*'", text(u"ab"), false},
      {u"F LIKE '*abc'", text(u"bc"), false},
      {u"F='Paris'", text(u"Paris "), false},
      {u"F='Paris'", text(u"Pari"), false},
      {u"F<>'Paris'", text(u"Rome"), true},
      {u"F<>'Paris'", text(u"paris"), false},
      {u"F<'b'", text(u"A"), true},
      {u"F>'b'", text(u"C"), true},
      // Null satisfies no comparison; the empty text is a text.
      {u"F=''", null(), false},
      {u"F<>''", null(), false},
      {u"F<>'x'", null(), false},
      {u"F=''", text(u""), true},
      {u"F LIKE '*'", null(), false},
      // LIKE with wildcards at the ends.
      {u"F LIKE 'sm*'", text(u"Smith"), true},
      {u"F LIKE 'sm%'", text(u"ASmith"), false},
      {u"F LIKE '*TH'", text(u"Smith"), true},
      {u"F LIKE '*mi*'", text(u"Smith"), true},
      {u"F LIKE '*x*'", text(u"Smith"), false},
      {u"F LIKE 'smith'", text(u"SMITH"), true},
      {u"F LIKE 'smith'", text(u"Smiths"), false},
      {u"F LIKE '*'", text(u""), true},
      {u"F LIKE 'STRASS*'", text(u"Straße"), true},
      {u"F LIKE '4*'", integer(42), true},
      // Numbers.
      {u"F=42", integer(42), true},
      {u"F=42", real(42.0), true},
      {u"F>41.5", integer(42), true},
      {u"F<=-1", integer(-1), true},
      {u"F='42'", integer(42), true},
      {u"F='42.0'", integer(42), true},
      {u"F='forty'", integer(42), false},
      {u"F=42", text(u"42"), true},
      {u"F=42", text(u" 42 "), true},
      {u"F=42", text(u"forty-two"), false},
      {u"F<>42", text(u"forty-two"), false},
      // Booleans.
      {u"F=-1", boolean(true), true},
      {u"F=0", boolean(false), true},
      {u"F='True'", boolean(true), true},
      {u"F='false'", boolean(true), false},
      // Dates.
      {u"F=#2001-02-03#", date(make_date(2001, 2, 3)), true},
      {u"F>#2001-02-03#", date(make_date(2001, 2, 3, 12)), true},
      {u"F<#2/3/2001#", date(make_date(2001, 2, 2)), true},
      {u"F='2001-02-03'", date(make_date(2001, 2, 3)), true},
      {u"F=#2001-02-03#", text(u"2001-02-03"), true},
      {u"F=#2001-02-03#", text(u"Feb 3"), false},
  };
  for (const Match& c : cases) {
    auto r = Criterion::parse(c.criterion);
    ASSERT_TRUE(r.ok()) << utf8(c.criterion) << ": " << r.error().description;
    EXPECT_EQ(r->matches(c.cell), c.expected) << utf8(c.criterion) << " against " << utf8(to_text(c.cell));
  }
}

}  // namespace
}  // namespace tsv::data

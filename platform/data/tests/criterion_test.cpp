// The Find criterion grammar and its comparisons, as tables of cases.
#include "tessivar/data/criterion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "tessivar/automation/text.h"
#include "tessivar/automation/variant.h"

namespace tsv::data {
namespace {

using ::testing::HasSubstr;

// The parts expected of one accepted criterion. Only text literals have their value compared, so
// number and date rows leave it empty and the next test covers their values.
struct Parsed {
  std::u16string text;
  std::u16string field;
  CompareOp op;
  Criterion::Literal literal;
  std::u16string value;
};

TEST(CriterionParse, ReadsFieldOperatorAndValue) {
  using L = Criterion::Literal;
  // Expected values are what remains after unquoting: a doubled apostrophe counts once, so '''' is
  // a single apostrophe, and LIKE patterns lose their wildcards, so 'Sm*' and '*mit*' leave Sm and
  // mit. Field names lose their brackets and any spaces around them.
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
      // Inside brackets a doubled ] stands for one.
      {u"[a]]b]='c'", u"a]b", CompareOp::equal, L::text, u"c"},
      {u"[[x]]]='c'", u"[x]", CompareOp::equal, L::text, u"c"},
      {u"[]]]]]<>'c'", u"]]", CompareOp::not_equal, L::text, u"c"},
      {u"[]='c'", u"", CompareOp::equal, L::text, u"c"},  // the field whose name is empty
  };
  for (const Parsed& c : cases) {
    auto r = Criterion::parse(c.text);
    // A failed parse ends the whole test here, because the checks below reach through r into the
    // parsed criterion; later rows are then not tried.
    ASSERT_TRUE(r.ok()) << to_utf8(c.text) << ": " << r.error().message;
    EXPECT_EQ(r->field(), c.field) << to_utf8(c.text);
    EXPECT_EQ(r->op(), c.op) << to_utf8(c.text);
    EXPECT_EQ(r->literal(), c.literal) << to_utf8(c.text);
    if (c.literal == L::text) {
      EXPECT_EQ(r->text(), c.value) << to_utf8(c.text);
    }
  }
}

// Dates come out as day serials, with the time of day as the fraction: 1899-12-31 is 1, 2000-01-01
// is 36526, and noon on that day adds a half.
TEST(CriterionParse, NumbersAndDatesHaveTheirValues) {
  EXPECT_DOUBLE_EQ(Criterion::parse(u"ID>-3.5")->number(), -3.5);
  EXPECT_DOUBLE_EQ(Criterion::parse(u"ID=1e3")->number(), 1000);
  EXPECT_DOUBLE_EQ(Criterion::parse(u"D=#1899-12-31#")->number(), 1);
  EXPECT_DOUBLE_EQ(Criterion::parse(u"D=#2000-01-01 12:00#")->number(), 36526.5);
  EXPECT_DOUBLE_EQ(Criterion::parse(u"D=#1/1/2000#")->number(), 36526);
}

// One text that must fail to parse. The reason is only a fragment of the message, so the rest of
// its wording can change without touching the table.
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
      {u"[Name='Smith'", "not closed with ]"},
      {u"[a]]='x'", "not closed with ]"},
      {u"[a]b]='x'", "operator"},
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
    // Must be fatal: the checks below read the error, which exists only on a failed result.
    ASSERT_FALSE(r.ok()) << to_utf8(c.text);
    // Reported as a wrong argument is, but a kind of failure of its own.
    EXPECT_EQ(r.error().code, errc::bad_criterion);
    // The two codes share an HRESULT yet compare unequal, so code equality looks at more than hr.
    // Callers that see only the HRESULT get a wrong argument, while C++ callers can still tell a
    // bad criterion apart.
    EXPECT_NE(r.error().code, errc::invalid_argument);
    EXPECT_EQ(r.error().code.hr, errc::invalid_argument.hr);
    // The criterion has to appear whole and in double quotes. For the empty criterion this looks
    // for a bare pair of quotes.
    EXPECT_THAT(r.error().message, HasSubstr("\"" + to_utf8(c.text) + "\"")) << to_utf8(c.text);
    EXPECT_THAT(r.error().message, HasSubstr(c.why)) << to_utf8(c.text);
  }
}

TEST(CriterionParse, QuotesOnlyTheStartOfAVeryLongCriterion) {
  // The literal is never closed, so parsing fails with 1006 characters to report. A message that
  // quoted them all could not stay under the limit of 400 checked below.
  std::u16string text = u"Name='" + std::u16string(1000, u'x');
  auto r = Criterion::parse(text);
  ASSERT_FALSE(r.ok());
  EXPECT_LT(r.error().message.size(), 400u);
}

Cell text(std::u16string_view t) { return Cell{CellKind::text, 0, 0, t}; }
Cell integer(std::int64_t v) { return Cell{CellKind::integer, v, 0, {}}; }
Cell real(double v) { return Cell{CellKind::real, 0, v, {}}; }
// A Boolean travels in the integer member as 1 or 0, although criteria match true as -1, the
// automation value.
Cell boolean(bool v) { return Cell{CellKind::boolean, v ? 1 : 0, 0, {}}; }
// A date travels in the real member as its serial; the VARIANT conversion further down reads it
// back from there.
Cell date(Date d) { return Cell{CellKind::date, 0, d.serial, {}}; }
Cell null() { return Cell{}; }

// One criterion, one cell and whether they match. It serves both this table and the one of plainly
// written values near the end.
struct Match {
  std::u16string criterion;
  Cell cell;
  bool expected;
};

TEST(CriterionMatch, ComparesAsTheValuesKindsSay) {
  // Ordering ignores case as equality does: F>'b' finds C, although the code of C (67) is below
  // that of b (98). A cell that cannot be read as the literal's kind satisfies neither = nor <>,
  // so forty-two fails both F=42 and F<>42. A LIKE without wildcards must cover the whole text,
  // and LIKE also works on the text of a number, so '4*' finds 42.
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
      // The KELVIN SIGN upper-cases to itself, so it is listed as itself and
      // found as itself: a K of k is another row.
      {u"F='\u212A'", text(u"\u212A"), true},
      {u"F='\u212A'", text(u"k"), false},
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
    ASSERT_TRUE(r.ok()) << to_utf8(c.criterion) << ": " << r.error().message;
    // The cell is written out as text in the failure message, since many rows share the same
    // criterion.
    EXPECT_EQ(r->matches(c.cell), c.expected) << to_utf8(c.criterion) << " against " << to_utf8(to_text(c.cell));
  }
}

// The user's locale for one test, and back to what the suite started with.
class InLocale {
 public:
  // LC_ALL belongs to the whole process, so the change reaches everything that runs while this
  // object lives. Two of these must be nested, not interleaved, or the wrong value is put back.
  explicit InLocale(const char* locale) {
    // Copied into a string before setenv runs, because the pointer from getenv may no longer be
    // valid once the variable is changed.
    if (const char* old = std::getenv("LC_ALL")) saved_ = old;
    setenv("LC_ALL", locale, 1);
    // Has to follow setenv: the library takes the new locale up only when told to reload, and
    // reloading first would keep the old one.
    tsv::reload_user_locale();
  }
  ~InLocale() {
    // An empty string stands for a variable that was not set, so it is removed again instead of
    // being left behind with an empty value.
    if (saved_.empty())
      unsetenv("LC_ALL");
    else
      setenv("LC_ALL", saved_.c_str(), 1);
    // Needed after either branch; without it later tests would still run with this test's locale.
    tsv::reload_user_locale();
  }
  // A copy would put the old locale back when it is destroyed, possibly while the test still
  // depends on the new one.
  InLocale(const InLocale&) = delete;
  InLocale& operator=(const InLocale&) = delete;

 private:
  std::string saved_;
};

// Turns a text into an equality criterion on field F. O'Brien becomes F='O''Brien', so a listed
// text can hold apostrophes without ending the literal early.
std::u16string quoted(std::u16string_view text) {
  std::u16string out = u"F='";
  for (char16_t c : text) {
    out += c;
    if (c == u'\'') out += c;
  }
  return out + u"'";
}

bool finds(std::u16string_view literal, const Cell& cell) {
  auto r = Criterion::parse(quoted(literal));
  // Not an ASSERT, which can only be used in functions returning void. A parse failure returns
  // false, which callers expecting no match would accept, but this check has by then already
  // failed the test.
  EXPECT_TRUE(r.ok()) << to_utf8(literal);
  return r.ok() && r->matches(cell);
}

struct CaseMapping {
  const char* locale;
  std::u16string stored;
  std::u16string listed;  // the stored value upper-cased in that locale
};

// A value finds itself by the text a list shows of it, in every locale: the
// comparison upper-cases as the list does, not by another rule.
TEST(CriterionCase, EveryValueFindsItselfByItsUpperCasedText) {
  const CaseMapping cases[] = {
      {"tr_TR.UTF-8", u"istanbul", u"\u0130STANBUL"},
      {"tr_TR.UTF-8", u"I\u011Fd\u0131r", u"I\u011EDIR"},          // Iğdır: dotless i gives I
      {"tr_TR.UTF-8", u"\u0131l\u0131k", u"ILIK"},
      {"tr_TR.UTF-8", u"\u0130zmir", u"\u0130ZM\u0130R"},
      {"az_AZ.UTF-8", u"\u015Fir\u0259", u"\u015E\u0130R\u018F"},  // şirə
      {"en_US.UTF-8", u"\u0131l\u0131k", u"ILIK"},                 // dotless i outside Turkish
      {"en_US.UTF-8", u"istanbul", u"ISTANBUL"},
      {"de_DE.UTF-8", u"Stra\u00DFe", u"STRASSE"},
      {"el_GR.UTF-8", u"\u03BF\u03B4\u03CC\u03C2", u"\u039F\u0394\u039F\u03A3"},  // οδός: accent dropped, final sigma
      {"en_US.UTF-8", u"\u03BF\u03B4\u03CC\u03C2", u"\u039F\u0394\u038C\u03A3"},  // accent kept
      {"en_US.UTF-8", u"\uFB01le \uFB00", u"FILE FF"},              // ligatures
      {"en_US.UTF-8", u"\uAB70\uAB71", u"\u13A0\u13A1"},          // Cherokee small letters
      {"en_US.UTF-8", u"\u01C5ak \u01C8ub", u"\u01C4AK \u01C7UB"},  // titlecase digraphs
      {"lt_LT.UTF-8", u"i\u0307\u0300", u"I\u0300"},               // the dot above goes
      {"en_US.UTF-8", u"\u0587", u"\u0535\u0552"},                 // Armenian ech-yiwn
  };
  for (const CaseMapping& c : cases) {
    // Must be set before upper-casing and matching, as both depend on the locale. It is undone at
    // the end of each pass, so no row inherits the locale of the one before.
    InLocale in(c.locale);
    // Checks the table against the library first; if this fails, the failures below come from the
    // upper-casing and not from the criterion.
    EXPECT_EQ(tsv::upper_case(c.stored), c.listed) << c.locale << " " << to_utf8(c.stored);
    EXPECT_TRUE(finds(c.listed, text(c.stored))) << c.locale << " " << to_utf8(c.stored);
    // The other direction: the listed text is now the stored one. Both must work, since the
    // upper-cased form can differ in length, as when the sharp s becomes SS.
    EXPECT_TRUE(finds(c.stored, text(c.listed))) << c.locale << " " << to_utf8(c.stored);
    EXPECT_TRUE(equal_ignoring_case(c.stored, c.listed)) << c.locale << " " << to_utf8(c.stored);
  }
}

// A literal and a stored value whose upper-cased forms differ in the given locale.
struct CaseApart {
  const char* locale;
  std::u16string literal;
  std::u16string stored;
};

// Values a list shows as other rows are not found by each other's rows.
TEST(CriterionCase, ValuesListedApartAreFoundApart) {
  const CaseApart cases[] = {
      {"tr_TR.UTF-8", u"ISTANBUL", u"istanbul"},  // listed İSTANBUL
      {"tr_TR.UTF-8", u"I", u"i"},
      {"az_AZ.UTF-8", u"I", u"i"},
      {"tr_TR.UTF-8", u"\u0130", u"\u0131"},      // İ against ı, listed I
      {"en_US.UTF-8", u"K", u"\u212A"},
      {"en_US.UTF-8", u"STRASSE", u"STRASSEN"},
  };
  for (const CaseApart& c : cases) {
    InLocale in(c.locale);
    EXPECT_FALSE(finds(c.literal, text(c.stored))) << c.locale << " " << to_utf8(c.literal) << " " << to_utf8(c.stored);
    EXPECT_FALSE(equal_ignoring_case(c.literal, c.stored)) << c.locale;
  }
}

// The text the automation conversion gives a value, upper-cased: what the
// list shows of it.
std::u16string listed(const VARIANT& v) {
  std::u16string out;
  // The function returns a value, so this can only be an EXPECT; a failed conversion is reported
  // here and the text is still upper-cased and returned.
  EXPECT_EQ(tsv::variant_to_text(v, out), S_OK);
  return tsv::upper_case(out);
}

// One typed value in one locale. The cell is used twice: converted to a VARIANT to get its listed
// text, then matched against that text.
struct Shown {
  const char* locale;
  Cell cell;
  VARIANT_BOOL is_date;  // the cell's value as the list sees it is a date
};

// Numbers, dates and Booleans are found by the text the list shows of them,
// in the user's locale.
TEST(CriterionNumbers, EveryValueFindsItselfByTheTextAListShows) {
  // The values are ones that lose something on a careless path. 9007199254740993 is 2^53 + 1,
  // which no double can hold, and 0.1 + 0.2 needs 17 digits to be told from 0.3. The smallest
  // 64-bit integer is written as a subtraction because its digits alone do not fit a signed 64-bit
  // literal.
  const Shown cases[] = {
      {"en_US.UTF-8", integer(9007199254740993), 0},
      {"en_US.UTF-8", integer(-9223372036854775807 - 1), 0},
      {"sv_SE.UTF-8", integer(-42), 0},
      {"de_DE.UTF-8", real(0.1 + 0.2), 0},
      {"de_DE.UTF-8", real(1234567.25), 0},
      {"en_US.UTF-8", real(1e15), 0},
      {"en_US.UTF-8", real(-1.5e-7), 0},
      {"fr_FR.UTF-8", real(-2.5), 0},
      {"en_US.UTF-8", real(1.0 / 0.0), 0},
      {"en_US.UTF-8", date(make_date(2026, 12, 22)), 1},
      {"en_US.UTF-8", date(make_date(2026, 12, 22, 14, 5, 0.4)), 1},
      {"de_DE.UTF-8", date(make_date(2026, 12, 22, 14, 5, 0)), 1},
      {"ja_JP.UTF-8", date(make_date(1900, 1, 1, 23, 59, 59)), 1},
      {"en_US.UTF-8", boolean(true), 0},
      {"de_DE.UTF-8", boolean(false), 0},
  };
  for (const Shown& c : cases) {
    InLocale in(c.locale);
    VARIANT v;
    // A fresh VARIANT holds garbage until initialised. No VariantClear is needed afterwards, as
    // the integer, real, date and Boolean kinds own no memory.
    VariantInit(&v);
    switch (c.cell.kind) {
      case CellKind::integer: v.vt = VT_I8, v.llVal = c.cell.integer; break;
      case CellKind::real: v.vt = VT_R8, v.dblVal = c.cell.real; break;
      // The serial is copied unchanged: VT_DATE also counts days as a double from 1899-12-30.
      case CellKind::date: v.vt = VT_DATE, v.date = c.cell.real; break;
      // VARIANT_TRUE is -1, so the cell's 1 must be translated and not copied.
      case CellKind::boolean: v.vt = VT_BOOL, v.boolVal = c.cell.integer ? VARIANT_TRUE : VARIANT_FALSE; break;
      default: break;
    }
    // Listing and finding must happen under the same locale, since the text may carry that
    // locale's decimal comma or date order.
    const std::u16string row = listed(v);
    EXPECT_TRUE(finds(row, c.cell)) << c.locale << " " << to_utf8(row);
  }
}

struct NotFound {
  std::u16string literal;
  Cell cell;
};

// Nothing is found by a text that merely rounds to it, nor by a neighbour
// of a big integer.
TEST(CriterionNumbers, ComparesExactlyAndNotByRounding) {
  // Holds for the whole test, as the date rows are written month first with a 12-hour clock.
  InLocale in("en_US.UTF-8");
  // Read as doubles, several pairs would be equal: 9007199254740993 rounds to 9007199254740992,
  // and 0.1000000000000000055511 rounds to the same double as 0.1. The dates differ by one second,
  // or by a missing time of day.
  const NotFound cases[] = {
      {u"9007199254740993", integer(9007199254740992)},
      {u"9007199254740992", integer(9007199254740993)},
      {u"9007199254740993.5", integer(9007199254740994)},
      {u"9223372036854775807", integer(9223372036854775806)},
      {u"0.30000000000000004", real(0.3)},
      {u"0.1000000000000000055511", real(0.1)},
      {u"9007199254740993", real(9007199254740992.0)},
      {u"12/22/2026 2:05:01 PM", date(make_date(2026, 12, 22, 14, 5, 0))},
      {u"12/22/2026", date(make_date(2026, 12, 22, 14, 5, 0))},
      {u"TRUE", boolean(false)},
  };
  for (const NotFound& c : cases) EXPECT_FALSE(finds(c.literal, c.cell)) << to_utf8(c.literal);
  // The same exactness for literals without apostrophes. Through a double, the literal would
  // become 9007199254740992, matching the wrong integer.
  auto parsed = Criterion::parse(u"F=9007199254740993");
  ASSERT_TRUE(parsed.ok());
  EXPECT_FALSE(parsed->matches(integer(9007199254740992)));
  EXPECT_TRUE(parsed->matches(integer(9007199254740993)));
  EXPECT_TRUE(Criterion::parse(u"F>9007199254740992")->matches(integer(9007199254740993)));
  EXPECT_FALSE(Criterion::parse(u"F<9007199254740993")->matches(integer(9007199254740993)));
  // Cutting the fraction off the literal would leave 993 < 993 in the last digits and lose this
  // match.
  EXPECT_TRUE(Criterion::parse(u"F<9007199254740993.5")->matches(integer(9007199254740993)));
  // The digits without the sign exceed the largest 64-bit integer by one, so the sign has to count
  // when the range is judged.
  EXPECT_TRUE(Criterion::parse(u"F>=-9223372036854775808")->matches(integer(-9223372036854775807 - 1)));
}

// A value is also found by a literal that is exactly it, written plainly.
TEST(CriterionNumbers, AlsoFindsTheExactValueWrittenPlainly) {
  // German writes a decimal comma and puts the day first, yet the table expects 0.1 and 2026-12-22
  // to work beside 0,1 and 22.12.2026.
  InLocale in("de_DE.UTF-8");
  // Trailing zeros, a plus sign and an exponent do not change the value: +42.00 and 4.2e1 both
  // find 42. The double nearest 0.1 counts as 0.1 although its binary value is slightly larger.
  const Match cases[] = {
      {u"F='42'", integer(42), true},
      {u"F='+42.00'", integer(42), true},
      {u"F='4.2e1'", integer(42), true},
      {u"F='0.1'", real(0.1), true},
      {u"F='0,1'", real(0.1), true},
      {u"F='0.10'", real(0.1), true},
      {u"F='2026-12-22'", date(make_date(2026, 12, 22)), true},
      {u"F='22.12.2026'", date(make_date(2026, 12, 22)), true},
      {u"F='-1'", boolean(true), true},
      {u"F<>'0,1'", real(0.1), false},
      {u"F<>'0,2'", real(0.1), true},
  };
  for (const Match& c : cases) {
    auto r = Criterion::parse(c.criterion);
    ASSERT_TRUE(r.ok()) << to_utf8(c.criterion);
    EXPECT_EQ(r->matches(c.cell), c.expected) << to_utf8(c.criterion);
  }
}

}  // namespace
}  // namespace tsv::data

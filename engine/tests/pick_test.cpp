// Every row a search lists can be picked, and a pick lands on the first
// record that shows that row: over generated tables of values from many
// scripts (the letters whose upper-casing depends on the locale, ligatures,
// digraphs, Cherokee, scripts without case) and of numbers, dates and
// Booleans, in several locales, through all eight searches, on memory and
// SQLite sources.
//
// The reference is simple and separate from the engine: every record read
// through a recordset of the test's own, its values turned to text by the
// automation conversion and upper-cased by ICU's full case mapping in the
// locale, rows built and filtered by the rules of the row format.
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>

#include "engine_fixture.h"
#include "tessivar/automation/text.h"
#include "tessivar/forms/text.h"

namespace tsv::engine::testing {
namespace {

using data::Null;
using data::Value;

std::string icu_name(const std::string& posix) { return posix.substr(0, posix.find_first_of(".@")); }

std::u16string reference_upper(std::u16string_view text, const std::string& locale) {
  icu::UnicodeString s(text.data(), static_cast<int32_t>(text.size()));
  s.toUpper(icu::Locale(icu_name(locale).c_str()));
  return std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length()));
}

// ---------------------------------------------------------------- the tables

Value t(const char16_t* s) { return Value(std::u16string(s)); }

// Words whose upper-casing is the hard part, each with a column 2 value.
Table scripts_table() {
  const std::vector<std::u16string> words = {
      // Turkish and Azerbaijani i, İ, ı, I
      u"istanbul", u"\u0131l\u0131k", u"\u0130zmir", u"I\u011Fd\u0131r", u"\u00E7i\u011Fdem", u"\u015E\u0131rnak",
      u"\u015Fir\u0259", u"\u018Fli", u"k\u0131z", u"kiz",
      // German sharp s, capital sharp s
      u"stra\u00DFe", u"STRASSE", u"Ma\u00DF", u"\u1E9E",
      // Greek accents and final sigma
      u"\u03BF\u03B4\u03CC\u03C2", u"\u039F\u0394\u039F\u03A3", u"\u03C3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2",
      u"\u0386\u03C1\u03B7\u03C2", u"\u0390",
      // ligatures
      u"\uFB01le", u"FILE", u"\uFB00", u"\uFB03x", u"\uFB06",
      // Cherokee, small and capital
      u"\uAB70\uAB71\uAB72", u"\u13A0\u13A1\u13A2",
      // titlecase digraphs
      u"\u01C5ak", u"\u01C4AK", u"\u01C6ak", u"\u01C8ub", u"\u01F2",
      // Lithuanian dot above, Armenian ech-yiwn, Dutch ij, Georgian, Deseret
      u"i\u0307\u0300", u"\u0587", u"\u0133ssel", u"\u10D7\u10D1\u10D8\u10DA\u10D8\u10E1\u10D8",
      u"\U00010428\U0001042F",
      // signs that look like letters, and letters that grow
      u"\u212A", u"k", u"\u017F", u"\u0149", u"\u01F0",
      // scripts without case, and plain ASCII of every kind
      u"nguy\u1EC5n", u"\u6771\u4EAC", u"\u0627\u0644\u0642\u0627\u0647\u0631\u0629", u"Smith", u"smith",
      u"O'Brien", u"", u"   ", u"van Dyke", u"ends in spaces  ",
      u"forty-five characters, longer than the column", u"\u0130i\u0131I"};
  const std::vector<std::optional<std::u16string>> others = {
      u"Paris", u"London", u"\u0130stanbul", u"\u0131\u011Fd\u0131r", std::nullopt, u"", u"    ", u"M\u00FCnchen"};
  std::mt19937 random(20261222);
  Table table{{u"Value", u"Other", u"TextField"}, {}};
  auto add = [&](std::u16string value) {
    std::optional<std::u16string> other = others[random() % others.size()];
    const std::u16string tag = u"r" + tsv::from_utf8(std::to_string(table.rows.size() + 1));
    table.rows.push_back({Value(std::move(value)), other ? Value(*other) : Value(Null{}), Value(tag)});
  };
  for (const std::u16string& w : words) {
    add(w);
    // A second record of some words, in another letter case or the same,
    // so that rows repeat and column 2 tells them apart.
    if (random() % 3 == 0) {
      icu::UnicodeString s(w.data(), static_cast<int32_t>(w.size()));
      (random() % 2 ? s.toLower(icu::Locale::getRoot()) : s.toUpper(icu::Locale::getRoot()));
      add(std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length())));
    }
  }
  table.rows.push_back({Value(Null{}), t(u"Oslo"), t(u"rnull")});
  return table;
}

// Numbers, dates and Booleans, with values that show alike (rounding to 15
// digits, the same second) and values equal in another kind.
Table numbers_table() {
  using data::Date;
  using data::make_date;
  Table table{{u"Int", u"Real", u"Mixed", u"Born", u"Flag", u"Other", u"TextField"},
              {},
              {"INTEGER", "REAL", "", "DATETIME", "BOOLEAN", "TEXT", "TEXT"}};
  const std::vector<std::int64_t> ints = {9007199254740993, 9007199254740992, 9007199254740991,
                                          INT64_MIN,        INT64_MAX,        0,
                                          -1,               42,               1000000000000000};
  const std::vector<double> reals = {0.1 + 0.2, 0.3,    0.1,        1e15,   1e15 + 1, -2.5,  1.5e-7,
                                     2.0 / 3,   1e300, -0.0,        0.0,    123456789.123456789,
                                     9007199254740993.0, 1e16};
  // An integer and a real of the same value where the real shows otherwise
  // (1E+15), the real first; and 42 in both kinds.
  const std::vector<Value> mixed = {Value(1e15), Value(std::int64_t{1000000000000000}), Value(42.0),
                                    Value(std::int64_t{42}), Value(42.5), Value(0.1)};
  const std::vector<Date> dates = {make_date(2026, 12, 22), make_date(2026, 12, 22, 14, 5, 0.4),
                                   make_date(2026, 12, 22, 14, 5, 0.2), make_date(1899, 12, 30),
                                   make_date(1900, 1, 1, 0, 0, 1), make_date(9999, 12, 31, 23, 59, 59),
                                   make_date(100, 1, 1)};
  const std::vector<bool> flags = {true, false, true};
  const std::vector<std::optional<std::u16string>> others = {u"one", u"two", std::nullopt};
  const std::size_t n = std::max({ints.size(), reals.size(), mixed.size(), dates.size()});
  for (std::size_t i = 0; i < n; ++i) {
    auto pick = [&](const auto& list, auto make) { return i < list.size() ? make(list[i]) : Value(Null{}); };
    table.rows.push_back({pick(ints, [](std::int64_t v) { return Value(v); }),
                          pick(reals, [](double v) { return Value(v); }), pick(mixed, [](const Value& v) { return v; }),
                          pick(dates, [](Date v) { return Value(v); }), pick(flags, [](bool v) { return Value(v); }),
                          others[i % others.size()] ? Value(*others[i % others.size()]) : Value(Null{}),
                          Value(u"r" + tsv::from_utf8(std::to_string(i + 1)))});
  }
  return table;
}

// ---------------------------------------------------------------- the reference

struct Row {
  std::u16string text;  // the row as listed
  std::u16string value;  // column 1, what a pick hands back
  std::string tag;
};

// The text of the field's value on the current record, upper-cased in
// `locale`; nothing for a Null.
std::optional<std::u16string> shown(Fields* fields, SHORT position, const std::string& locale) {
  ComPtr<Field> field;
  Variant index(position), value;
  EXPECT_EQ(fields->get_Item(index.get(), field.put()), S_OK);
  EXPECT_EQ(field->get_Value(value.put()), S_OK);
  if (value.vt() == VT_NULL) return std::nullopt;
  std::u16string text;
  EXPECT_EQ(variant_to_text(value.get(), text), S_OK);
  return reference_upper(text, locale);
}

bool holds(std::u16string_view text, std::u16string_view keyword) {
  return !text.empty() && text.find(keyword) != std::u16string_view::npos;
}

// The rows a search lists, in record order.
std::vector<Row> reference_rows(IRowSource* source, Method m, SHORT column, SHORT column2, const std::u16string& word,
                                const std::string& locale) {
  ComPtr<_Recordset> rs = data::create_recordset();
  EXPECT_EQ(rs->putref_DataSource(source), S_OK);
  EXPECT_EQ(rs->MoveFirst(), S_OK);
  ComPtr<Fields> fields;
  EXPECT_EQ(rs->get_Fields(fields.put()), S_OK);
  ComPtr<Field> tag_field;
  Variant tag_name(u"TextField");
  EXPECT_EQ(fields->get_Item(tag_name.get(), tag_field.put()), S_OK);
  const std::u16string upper_keyword = reference_upper(word, locale);
  std::vector<Row> rows;
  for (;;) {
    VARIANT_BOOL eof = VARIANT_FALSE;
    EXPECT_EQ(rs->get_EOF(&eof), S_OK);
    if (eof == VARIANT_TRUE) break;
    std::optional<std::u16string> c1 = shown(fields.get(), column, locale);
    std::optional<std::u16string> c2 = two_column(m) ? shown(fields.get(), column2, locale) : std::nullopt;
    Variant tag;
    EXPECT_EQ(tag_field->get_Value(tag.put()), S_OK);
    if (c1) {
      bool kept = true;
      if (keyword(m)) {
        // The keyword is tested against the values themselves.
        kept = holds(*c1, upper_keyword) || (two_column(m) && c2 && holds(*c2, upper_keyword));
      }
      if (kept) {
        std::u16string text = two_column(m) ? pad40(*c1) + u"   " + (c2 ? *c2 : u"    ") : *c1;
        rows.push_back({std::move(text), *c1, utf8(view(tag.get().bstrVal))});
      }
    }
    EXPECT_EQ(rs->MoveNext(), S_OK);
  }
  return rows;
}

// ---------------------------------------------------------------- the test

enum class Kind { scripts, numbers };

struct Param {
  const char* locale;
  Kind table;
  SourceKind source;
};

std::string name_of(const ::testing::TestParamInfo<Param>& info) {
  std::string locale = icu_name(info.param.locale);
  return locale + (info.param.table == Kind::scripts ? "_scripts_" : "_numbers_") + source_name(info.param.source);
}

// Under the sanitizers, which look for faults of memory and not of logic and
// make each search many times slower, one locale of each table is enough.
#ifdef TESSIVAR_PICK_TEST_FEW_LOCALES
constexpr bool kFewLocales = true;
#else
constexpr bool kFewLocales = false;
#endif

std::vector<Param> params(Kind kind) {
  std::vector<const char*> locales;
  if (kind == Kind::scripts)
    locales = kFewLocales ? std::vector<const char*>{"tr_TR.UTF-8"}
                          : std::vector<const char*>{"en_US.UTF-8", "tr_TR.UTF-8", "az_AZ.UTF-8", "de_DE.UTF-8",
                                                     "el_GR.UTF-8", "lt_LT.UTF-8", "nl_NL.UTF-8", "C"};
  else
    locales = kFewLocales ? std::vector<const char*>{"de_DE.UTF-8"}
                          : std::vector<const char*>{"en_US.UTF-8", "de_DE.UTF-8", "sv_SE.UTF-8", "fa_IR.UTF-8",
                                                     "ja_JP.UTF-8", "en_GB.UTF-8"};
  std::vector<Param> out;
  for (const char* locale : locales)
    for (SourceKind s : {SourceKind::memory, SourceKind::sqlite}) out.push_back({locale, kind, s});
  return out;
}

std::vector<Param> every_param() {
  std::vector<Param> out = params(Kind::scripts);
  for (const Param& p : params(Kind::numbers)) out.push_back(p);
  return out;
}

// True when ICU knows the locale's language (its case and number data).
bool icu_has(const std::string& locale) {
  if (locale == "C") return true;
  const std::string language = icu_name(locale).substr(0, icu_name(locale).find('_'));
  int32_t count = 0;
  const icu::Locale* all = icu::Locale::getAvailableLocales(count);
  for (int32_t i = 0; i < count; ++i)
    if (language == all[i].getLanguage()) return true;
  return false;
}

class EveryPick : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    if (!icu_has(GetParam().locale)) GTEST_SKIP() << "ICU has no data for " << GetParam().locale;
    if (const char* old = std::getenv("LC_ALL")) saved_ = old;
    setenv("LC_ALL", GetParam().locale, 1);
    tsv::reload_user_locale();
  }
  void TearDown() override {
    if (saved_)
      setenv("LC_ALL", saved_->c_str(), 1);
    else
      unsetenv("LC_ALL");
    tsv::reload_user_locale();
  }
  std::optional<std::string> saved_;
};

INSTANTIATE_TEST_SUITE_P(Engine, EveryPick, ::testing::ValuesIn(every_param()), name_of);

// Texts only: a number is found by Find1 by its exact value too, which is
// another record where one kind shows a value otherwise (1E+15 and
// 1000000000000000).
class EveryFind1 : public EveryPick {};
INSTANTIATE_TEST_SUITE_P(Engine, EveryFind1, ::testing::ValuesIn(params(Kind::scripts)), name_of);

TEST_P(EveryPick, LandsOnTheFirstRecordShowingThePickedRow) {
  const Param& p = GetParam();
  const Table table = p.table == Kind::scripts ? scripts_table() : numbers_table();
  const SHORT other = static_cast<SHORT>(table.columns.size() - 2);
  std::vector<SHORT> listed;
  for (SHORT c = 0; c < other; ++c) listed.push_back(c);
  // A keyword that keeps some rows of each table.
  const std::u16string keyword = p.table == Kind::scripts ? u"i" : u"2";
  on_fresh_thread([&] {
    auto source = open_source(p.source, table);
    ASSERT_TRUE(source);
    auto engine = create_engine();
    for (SHORT column : listed)
      for (Method m : kAllMethods) {
        const std::string what = method_name(m) + " of " + utf8(table.columns[column]);
        SearchArgs args;
        SearchArgs::set(args.field, table.columns[column]);
        SearchArgs::set(args.keyword, keyword);
        args.number = column;
        args.number2 = other;
        const std::vector<Row> reference = reference_rows(source.get(), m, column, other, keyword, p.locale);

        reset_user();
        user("close");
        run(engine.get(), m, args, source.get());
        const auto shows = records("show");
        ASSERT_EQ(shows.size(), 1u) << what;
        const std::vector<std::u16string> rows = shows[0].rows;
        std::vector<std::u16string> expected;
        for (const Row& r : reference) expected.push_back(r.text);
        std::vector<std::u16string> sorted = rows;
        std::sort(sorted.begin(), sorted.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(sorted, expected) << what;

        for (std::size_t i = 0; i < rows.size(); ++i) {
          const auto first = std::find_if(reference.begin(), reference.end(), [&](const Row& r) { return r.text == rows[i]; });
          reset_user();
          user(("select " + std::to_string(i) + ";enter").c_str());
          run(engine.get(), m, args, source.get());
          EXPECT_EQ(current(engine.get()), first->tag) << what << ": row " << i << " \"" << utf8(rows[i]) << "\"";
          EXPECT_TRUE(records("msgbox").empty()) << what << ": row " << i;
        }
      }
  });
}

// Find1 of a listed value lands on the first record that holds it as the
// list shows it, as a pick of it does.
TEST_P(EveryFind1, OfAListedValueFindsTheFirstRecordShowingIt) {
  const Param& p = GetParam();
  const Table table = scripts_table();
  on_fresh_thread([&] {
    auto source = open_source(p.source, table);
    ASSERT_TRUE(source);
    auto engine = create_engine();
    const std::vector<Row> reference = reference_rows(source.get(), Method::SearchOne, 0, 1, u"", p.locale);
    for (const Row& row : reference) {
      const auto first = std::find_if(reference.begin(), reference.end(), [&](const Row& r) { return r.text == row.text; });
      Bstr value(row.value), field(u"Value");
      BSTR vb = value.get(), fb = field.get();
      Variant ds = Variant::unknown(source.get());
      VARIANT_BOOL result = VARIANT_FALSE;
      ASSERT_EQ(engine->Find1(&vb, &fb, ds.get(), &result), S_OK);
      EXPECT_EQ(current(engine.get()), first->tag) << "\"" << utf8(row.value) << "\"";
    }
  });
}

}  // namespace
}  // namespace tsv::engine::testing

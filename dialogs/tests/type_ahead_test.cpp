// Type-ahead in SearchForm3 and SearchForm4: each key release in Text1 makes
// the first matching row the top row, as far as the list scrolls.
#include "dialog_fixture.h"

#include <cstdlib>
#include <random>

#include "tessivar/automation/text.h"
#include "tessivar/forms/text.h"

namespace tsv::dialogs {
namespace {

using testing_support::DialogTest;
using testing_support::Row;
using testing_support::two_column;
using testing_support::utf8;

// In list order, with 12 rows visible (2940 twips), so the top row can go as
// far as 21 of these 33:
//   0 "", 1 "", 2 ALBA, 3 ALMA, 4 BERN, 5 BONN, 6 CORK, 7 DOVER, 8 ESSEN,
//   9 FARO, 10 GENT, 11 HULL, 12 IZMIR, 13 JENA, 14 KIEL, 15 LYON, 16 METZ,
//   17 NICE, 18 OSLO, 19 PADUA, 20 PARIS, 21 PARMA, 22 PISA, 23 QUITO,
//   24 RIGA, 25 ROME, 26 SOFIA, 27 TURIN, 28 ULM, 29 VIGO, 30 WIEN, 31 YORK,
//   32 ZUG
const std::vector<std::u16string> kNames{
    u"ZUG",  u"",     u"PARIS", u"ALMA",  u"BERN",  u"KIEL",  u"",     u"PADUA", u"PARMA", u"ALBA",  u"BONN",
    u"CORK", u"DOVER", u"ESSEN", u"FARO", u"GENT",  u"HULL",  u"IZMIR", u"JENA", u"LYON",  u"METZ",  u"NICE",
    u"OSLO", u"PISA", u"QUITO", u"RIGA", u"ROME",  u"SOFIA", u"TURIN", u"ULM",  u"VIGO",  u"WIEN",  u"YORK"};

// 45 characters. Its first 40 are pasted into the box without a key, and the
// 41st typed, so the key release sees a typed text of 41 characters.
const std::u16string kLong = u"OSLO" + std::u16string(41, u'X');
const std::string kTypedLong = "paste oslo" + std::string(36, 'x') + ";type x";

struct TypeAheadCase {
  std::string name;
  DialogKind kind;
  bool with_long_row;
  std::string script;
  std::vector<std::int32_t> tops;  // TopIndex after each step
  std::int32_t selected;           // ListIndex after the last step
  ShowOutcome outcome;
  std::u16string listdata;
};

void PrintTo(const TypeAheadCase& c, std::ostream* os) { *os << c.name; }

class TypeAhead : public DialogTest, public ::testing::WithParamInterface<TypeAheadCase> {};

TEST_P(TypeAhead, ScrollsToTheFirstMatchingRow) {
  const TypeAheadCase& c = GetParam();
  SearchDialog& d = SearchDialog::of(c.kind);
  std::vector<Row> rows;
  for (const auto& n : kNames) rows.push_back(d.two_column() ? two_column(n, u"XANTEN") : Row{n, {}});
  if (c.with_long_row) rows.push_back(d.two_column() ? two_column(kLong, u"XANTEN") : Row{kLong, {}});
  auto outcome = search(d, rows, c.script.c_str());
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(*outcome, c.outcome);
  EXPECT_EQ(utf8(d.listdata), utf8(c.listdata));
  auto steps = records("step");
  ASSERT_EQ(steps.size(), c.tops.size());
  std::vector<std::int32_t> tops;
  for (const auto& s : steps) tops.push_back(s.top);
  EXPECT_EQ(tops, c.tops);
  EXPECT_EQ(steps.back().selected, c.selected);
}

std::vector<TypeAheadCase> cases() {
  using enum DialogKind;
  const auto picked = ShowOutcome::picked, closed = ShowOutcome::closed;
  std::vector<TypeAheadCase> out;
  for (auto [kind, tag] : {std::pair{SearchForm3, "SearchForm3"}, std::pair{SearchForm4, "SearchForm4"}}) {
    const std::string t = tag;
    const bool four = kind == SearchForm4;
    out.push_back({t + "_lower_case_typing", kind, false, "type p;type a;type r;type m", {19, 19, 20, 21}, -1, closed, u""});
    // Emptying the box goes back to the first non-empty row: past the empty
    // rows in SearchForm3; in SearchForm4 a row with an empty column 1 is
    // still 40 spaces long, so it is the first.
    out.push_back({t + "_emptying_the_box", kind, false, "type k;backspace", {14, four ? 0 : 2}, -1, closed, u""});
    out.push_back({t + "_no_match_keeps_position", kind, false, "type k;type x;type q", {14, 14, 14}, -1, closed, u""});
    out.push_back({t + "_as_far_as_the_list_scrolls", kind, false, "type z;type u", {21, 21}, -1, closed, u""});
    out.push_back({t + "_paste_scrolls_at_the_next_key", kind, false, "paste pa;textenter", {0, 19}, -1, closed, u""});
    // Enter in Text1 neither picks nor closes: the script runs out.
    out.push_back({t + "_enter_in_text_does_not_pick", kind, false, "type ri;textenter", {21, 21}, -1, closed, u""});
    // The selection is untouched; Enter picks it, not the top row.
    out.push_back({t + "_selection_untouched", kind, false, "select 5;type pa;enter", {0, 19, 19}, 5, picked,
                   four ? u"BONN" : u"BONN"});
    // Enter with no row selected picks nothing: the script runs out.
    out.push_back({t + "_enter_after_scroll_without_selection", kind, false, "type pa;enter", {19, 19}, -1, closed, u""});
    // Typed text over 40 characters: SearchForm3 still matches the longer
    // row; SearchForm4 compares only column 1 and never matches.
    out.push_back({t + "_typed_over_40", kind, true, "type k;" + kTypedLong, {14, 14, four ? 14 : 19}, -1, closed,
                   u""});
  }
  // Text that only column 2 holds does not scroll SearchForm4.
  out.push_back({"SearchForm4_prefix_only_in_column_2", SearchForm4, false, "type k;paste;type xan", {14, 14, 14}, -1,
                 closed, u""});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Cases, TypeAhead, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<TypeAheadCase>& info) { return info.param.name; });

// Random typing, deleting and pasting, in locales whose upper case looks
// across characters, against the scan the type-ahead stands for: after each
// key release the top row is the first row beginning with the upper-cased
// box text, as far as the list scrolls, or stays where it was.
TEST_F(DialogTest, EveryKeyScrollsAsAScanFromTheFirstRowWould) {
  const char* old_locale = std::getenv("LC_ALL");
  const std::string restore = old_locale ? old_locale : "";
  const std::vector<std::u16string> words{
      u"ή",           u"ήλιος", u"αθήνα", u"istanbul",
      u"ıspanak",     u"i̇̀s",                 u"įlanka",                      u"straße",
      u"école",      u"école",                     u"paris",                            u"parma",
      u"ἀθήναι", u"käse",  u"käse",                        u"oslo oslo"};
  for (const char* locale : {"en_US.UTF-8", "el_GR.UTF-8", "lt_LT.UTF-8", "tr_TR.UTF-8"}) {
    SCOPED_TRACE(locale);
    setenv("LC_ALL", locale, 1);
    reload_user_locale();
    std::mt19937 random(1225);
    for (int run = 0; run < 12; ++run) {
      SearchDialog& d = SearchForm3::instance();
      std::vector<Row> rows;
      for (const auto& w : words) rows.push_back({forms::upper_case(std::u16string_view(w)), {}});
      for (const auto& n : kNames) rows.push_back({n, {}});
      // The script, and the box text and top row each step should leave.
      std::string script;
      std::u16string text;
      std::int32_t top = 0;
      std::vector<std::int32_t> tops;
      // The list as it sorts (read back after the show), so the reference
      // needs the order: the first show lists it.
      ASSERT_TRUE(search(d, rows, "close"));
      const auto shown = records("show").back().rows;
      const auto max_top = static_cast<std::int32_t>(shown.size()) - 12;
      auto key = [&] {
        const std::u16string typed = forms::upper_case(std::u16string_view(text));
        for (std::size_t r = 0; r < shown.size(); ++r)
          if (!shown[r].empty() && shown[r].starts_with(typed)) {
            top = std::min(static_cast<std::int32_t>(r), max_top);
            break;
          }
      };
      for (int step = 0; step < 25; ++step) {
        const int kind = static_cast<int>(random() % 10);
        const std::u16string& word = words[random() % words.size()];
        if (kind < 6) {
          const std::u16string piece = word.substr(0, 1 + random() % word.size());
          script += "type " + utf8(piece) + ";";
          for (std::size_t i = 0; i < piece.size(); ++i) {
            // One key per character, a surrogate pair being one character.
            text += piece[i];
            if (i + 1 < piece.size() && piece[i] >= 0xD800 && piece[i] <= 0xDBFF) text += piece[++i];
            key();
          }
        } else if (kind < 8) {
          script += "backspace;";
          if (!text.empty()) text.pop_back();
          key();
        } else if (kind < 9) {
          script += "paste " + utf8(word) + ";";
          text = word;
        } else {
          script += "textenter;";
          key();
        }
        tops.push_back(top);
      }
      forms::scripted::clear_transcript();
      ASSERT_TRUE(search(d, rows, script.c_str()));
      std::vector<std::int32_t> got;
      for (const auto& s : records("step")) got.push_back(s.top);
      EXPECT_EQ(got, tops) << script;
    }
  }
  setenv("LC_ALL", restore.c_str(), 1);
  reload_user_locale();
}

TEST_F(DialogTest, TypeAheadOnAnEmptyListDoesNothing) {
  SearchDialog& d = SearchForm4::instance();
  ASSERT_TRUE(search(d, {}, "type abc;backspace;dblclick"));
  for (const auto& s : records("step")) EXPECT_EQ(s.top, 0);
  EXPECT_EQ(d.listdata, u"");
}

// SearchForm4 compares column 1 as its padding makes it: 40 display columns,
// whatever characters fill them. A typed text that runs past them (into the
// separator) matches no row, as it would at 40 letters.
TEST_F(DialogTest, TwoColumnTypeAheadComparesFortyDisplayColumns) {
  SearchDialog& d = SearchForm4::instance();
  const std::u16string wide(20, u'\u5317');  // 40 columns in 20 units
  // 30 rows before it, so that the list can scroll towards it.
  std::vector<Row> rows = {two_column(wide, u"PARIS")};
  for (char16_t c = u'A'; c < u'A' + 15; ++c)
    for (char16_t n : {u'1', u'2'}) rows.push_back(two_column(std::u16string{c, n}, u"X"));
  const std::string in_column1 = tsv::to_utf8(wide);
  const std::string past = tsv::to_utf8(wide + u"  ");  // 22 units, 42 columns
  ASSERT_TRUE(search(d, rows, ("type " + in_column1 + ";close").c_str()));
  EXPECT_GT(records("step").at(0).top, 0);
  ASSERT_TRUE(search(d, rows, ("type a;type " + past + ";close").c_str()));
  const auto steps = records("step");
  EXPECT_EQ(steps.at(steps.size() - 1).top, 0) << "a typed text past column 1 moved the list";
}

TEST_F(DialogTest, TypedTextIsUpperCasedByTheLocale) {
  SearchDialog& d = SearchForm3::instance();
  std::vector<Row> rows;
  for (const auto& n : kNames) rows.push_back({n, {}});
  rows.push_back({u"\u00C9COLE", {}});  // sorts with E: 8, before ESSEN
  ASSERT_TRUE(search(d, rows, "type \xC3\xA9"));
  EXPECT_EQ(records("step").at(0).top, 8);
}

}  // namespace
}  // namespace tsv::dialogs

namespace tsv::dialogs {
namespace {

using testing_support::DialogTest;

// Long lists get their index built while the dialog opens; the answers are
// the same.
TEST_F(DialogTest, ALongListScrollsAsAShortOneDoes) {
  for (DialogKind kind : {DialogKind::SearchForm3, DialogKind::SearchForm4}) {
    forms::scripted::clear_transcript();
    SearchDialog& d = SearchDialog::of(kind);
    std::vector<Row> rows;
    for (int i = 24999; i >= 0; --i) {
      char16_t digits[6];
      for (int k = 4, v = i; k >= 0; --k, v /= 10) digits[k] = static_cast<char16_t>(u'0' + v % 10);
      std::u16string name = u"R" + std::u16string(digits, 5);
      rows.push_back(d.two_column() ? two_column(name, u"X") : Row{name, {}});
    }
    ASSERT_TRUE(search(d, rows, "type r1234;type 9;backspace;backspace;type 7"));
    std::vector<std::int32_t> tops;
    for (const auto& s : records("step")) tops.push_back(s.top);
    // Row n is R followed by n in five digits: "r1234" finds row 12340, "r12349"
    // row 12349, "r1234" again 12340, "r123" 12300, "r1237" 12370.
    EXPECT_EQ(tops, (std::vector<std::int32_t>{12340, 12349, 12340, 12300, 12370})) << static_cast<int>(kind);
  }
}

}  // namespace
}  // namespace tsv::dialogs

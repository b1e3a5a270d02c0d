// The filter mode of SearchForm3 and SearchForm4: typing keeps the rows that
// hold every typed word, letter case and accents aside, selects the first,
// Up and Down move among them, Enter in the box picks; an empty box shows
// every row; the count under the list says how many show. Off, the dialogs
// type ahead as ever.
#include "dialog_fixture.h"

namespace tsv::dialogs {
namespace {

using testing_support::DialogTest;
using testing_support::Row;
using testing_support::two_column;
using testing_support::utf8;

// In list order: 0 BRÜCKNER, 1 ÉMILE DURAND, 2 EMERSON, 3 KOVAČEVIĆ,
// 4 O'BRIEN, 5 STRASSE, 6 STRAUSS.
const std::vector<std::u16string> kNames{u"STRAUSS",  u"\u00C9MILE DURAND", u"O'BRIEN", u"BR\u00DCCKNER",
                                         u"EMERSON", u"KOVA\u010CEVI\u0106", u"STRASSE"};

std::vector<Row> rows_for(const SearchDialog& d) {
  std::vector<Row> rows;
  for (const auto& n : kNames) rows.push_back(d.two_column() ? two_column(n, u"75") : Row{n, {}});
  return rows;
}

struct FilterCase {
  const char* name;
  const char* script;
  std::vector<std::int32_t> shown;  // after each step; -1: every row shows
  std::u16string listdata;          // empty: closed without a pick
};
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class FilterMode : public DialogTest, public ::testing::WithParamInterface<std::tuple<DialogKind, FilterCase>> {};

TEST_P(FilterMode, KeepsTheRowsWithEveryWordAndPicksFromThem) {
  const auto& [kind, c] = GetParam();
  SearchDialog& d = SearchDialog::of(kind);
  d.set_filter_mode(true);
  auto outcome = search(d, rows_for(d), c.script);
  d.set_filter_mode(false);
  ASSERT_TRUE(outcome) << outcome.error().message;
  const auto steps = records("step");
  ASSERT_EQ(steps.size(), c.shown.size()) << c.script;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].shown, c.shown[i]) << "after " << steps[i].action;
    // The first row shown is selected after typing; none when none shows.
    if (steps[i].action.rfind("type", 0) == 0 || steps[i].action == "backspace") {
      EXPECT_EQ(steps[i].selected, c.shown[i] == 0 ? -1 : 0) << "after " << steps[i].action;
    }
  }
  EXPECT_EQ(*outcome, c.listdata.empty() ? ShowOutcome::closed : ShowOutcome::picked);
  if (!c.listdata.empty()) {
    EXPECT_EQ(utf8(d.listdata), utf8(c.listdata));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterMode,
    ::testing::Combine(
        ::testing::Values(DialogKind::SearchForm3, DialogKind::SearchForm4),
        ::testing::Values(
            // "e" in all but STRAUSS; "emi" only in ÉMILE.
            FilterCase{"accents_aside", "type e;type mi;textenter", {6, 1, 1}, u"\u00C9MILE DURAND"},
            FilterCase{"letter_case_aside", "type EmI;textenter", {1, 1}, u"\u00C9MILE DURAND"},
            FilterCase{"typed_accents_match_plain", "type kovacevic;textenter", {1, 1}, u"KOVA\u010CEVI\u0106"},
            FilterCase{"plain_matches_typed_accents", "type \u00E9merson;textenter", {1, 1}, u"EMERSON"},
            // "ss" and "ß" fold alike; both words must be in a row.
            FilterCase{"every_word", "type stra ss;textenter", {2, 2}, u"STRASSE"},
            FilterCase{"words_in_any_order", "type durand \u00E9mile;textenter", {1, 1}, u"\u00C9MILE DURAND"},
            // "s": EMERSON, STRASSE, STRAUSS.
            FilterCase{"down_and_up", "type s;textkey 40;textkey 40;textkey 38;textenter", {3, 3, 3, 3, 3},
                       u"STRASSE"},
            FilterCase{"down_stops_at_the_last", "type strau;textkey 40;textkey 40;textenter", {1, 1, 1, 1},
                       u"STRAUSS"},
            FilterCase{"nothing_matches_enter_picks_nothing", "type zz;textenter", {0, 0}, u""},
            FilterCase{"clearing_shows_every_row", "type zz;backspace;backspace;textenter", {0, 0, -1, -1},
                       u"BR\u00DCCKNER"},
            FilterCase{"the_list_picks_from_the_rows_shown", "type o;select 1;enter", {3, 3, 3},
                       u"KOVA\u010CEVI\u0106"})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == DialogKind::SearchForm3 ? "SearchForm3_" : "SearchForm4_") +
             std::get<1>(info.param).name;
    });

// In SearchForm4 a row holds the words of both its columns.
TEST_F(DialogTest, TwoColumnRowsAreFilteredByBothColumns) {
  SearchDialog& d = SearchForm4::instance();
  d.set_filter_mode(true);
  auto outcome = search(d, {two_column(u"SMITH", u"PARIS"), two_column(u"SMITH", u"LONDON"), two_column(u"JONES", u"PARIS")},
                        "type paris smi;textenter");
  d.set_filter_mode(false);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(records("step").at(0).shown, 1);
  EXPECT_EQ(utf8(d.listdata), "SMITH");
  ASSERT_TRUE(d.picked_column2);
  EXPECT_EQ(utf8(*d.picked_column2), "PARIS");
}

TEST_F(DialogTest, TheCountUnderTheListShowsInTheFilterModeOnly) {
  for (DialogKind kind : {DialogKind::SearchForm3, DialogKind::SearchForm4}) {
    SearchDialog& d = SearchDialog::of(kind);
    forms::scripted::clear_transcript();
    d.set_filter_mode(true);
    ASSERT_TRUE(search(d, rows_for(d), "close"));
    forms::scripted::clear_transcript();
    d.set_filter_mode(false);
    ASSERT_TRUE(search(d, rows_for(d), "type s;close"));
    const auto shows = records("show");
    ASSERT_EQ(shows.size(), 1u);
    for (const auto& [name, caption] : shows[0].labels) EXPECT_NE(name, "lblCount");
    // Off, typing scrolls and hides nothing.
    for (const auto& s : records("step")) EXPECT_EQ(s.shown, -1);
    forms::scripted::clear_transcript();
    d.set_filter_mode(true);
    ASSERT_TRUE(search(d, rows_for(d), "close"));
    d.set_filter_mode(false);
    std::u16string count;
    const auto shown = records("show");
    for (const auto& [name, caption] : shown.at(0).labels)
      if (name == "lblCount") count = caption;
    EXPECT_EQ(utf8(count), "7 of 7 shown");
  }
}

}  // namespace
}  // namespace tsv::dialogs

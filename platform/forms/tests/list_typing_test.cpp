// Typing to select in a list: the caseless prefix test, the prefix built from
// keys in quick succession, and the wrapping lookup over a list's rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tessivar/forms/form.h"
#include "tessivar/forms/list_typing.h"
#include "tessivar/forms/text.h"
#include "tessivar/automation/text.h"

namespace tsv::forms {
namespace {

TEST(ListTyping, PrefixesCompareByCaseFolding) {
  struct Case {
    const char* text;
    const char* prefix;
    bool begins;
  } cases[] = {
      {"PARIS", "par", true},      {"paris", "PAR", true},    {"PARIS", "", true},
      {"", "", true},              {"", "p", false},          {"PA", "par", false},
      {"ÉCOLE", "éc", true},       {"ÉCOLE", "ec", false},    {"ΣΟΦΙΑ", "σο", true},
      {"ΟΔΟΣ", "οδος", true},      // final sigma folds with sigma
      {"ǄEMAL", "ǆe", true},       // a digraph folds as one code point
      {"𐐀BC", "𐐨b", true},        // Deseret, outside the basic plane
      {"ROME", "rio", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(starts_with_ignoring_case(tsv::from_utf8(c.text), tsv::from_utf8(c.prefix)), c.begins)
        << c.text << " / " << c.prefix;
}

// Rows of a search are upper-cased by the user's locale, so typing must find
// them by that same upper-casing: under Turkish rules "mi" is "Mİ" (MİLANO,
// not MADRİD), under German "straß" is "STRASS".
TEST(ListTyping, TypedTextFindsRowsUpperCasedByTheUsersLocale) {
  struct Case {
    const char* locale;
    std::vector<const char*> rows;  // as the list shows them, upper-cased in that locale
    const char* typed;
    const char* lands_on;  // "" for no row
  } cases[] = {
      {"tr_TR.UTF-8", {"MADRİD", "MİLANO", "WARSZAWA", "WİEN"}, "mi", "MİLANO"},
      {"tr_TR.UTF-8", {"MADRİD", "MİLANO", "WARSZAWA", "WİEN"}, "wie", "WİEN"},
      {"tr_TR.UTF-8", {"ILIK", "ISPARTA", "İSTANBUL"}, "ılı", "ILIK"},
      {"az_AZ.UTF-8", {"GƏNCƏ", "İSMAYILLI"}, "is", "İSMAYILLI"},
      {"de_DE.UTF-8", {"STRAND", "STRASSE"}, "straß", "STRASSE"},
      {"en_US.UTF-8", {"MADRID", "MILANO"}, "mi", "MILANO"},
      {"el_GR.UTF-8", {"ΑΘΗΝΑ", "ΟΔΟΣ"}, "οδός", "ΟΔΟΣ"},
  };
  for (const Case& c : cases) {
    setenv("LC_ALL", c.locale, 1);
    tsv::reload_user_locale();
    Form form("F");
    ListBox& list = form.add_listbox("List1", {0, 0, 1000, 1000}, {u"Courier New", 9.75, false}, 0, true);
    for (const char* row : c.rows) list.add_item(tsv::from_utf8(row));
    const std::int32_t row = list.find_next_starting_with(tsv::from_utf8(c.typed), 0);
    EXPECT_EQ(row < 0 ? std::string() : tsv::to_utf8(list.row_text(row)), c.lands_on) << c.locale << " " << c.typed;
  }
  setenv("LC_ALL", "en_US.UTF-8", 1);
  tsv::reload_user_locale();
}

TEST(ListTyping, KeysInQuickSuccessionMakeOnePrefix) {
  using namespace std::chrono_literals;
  using Place = ListTyping::Place;
  const ListTyping::Clock::time_point t0{};
  struct Step {
    const char16_t* typed;
    std::chrono::milliseconds at;
    std::int32_t current;
    Place place;
    std::u16string prefix;
    std::int32_t from;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"a longer text may still fit the current row",
       {{u"p", 0ms, -1, Place::on_row, u"p", 0}, {u"a", 100ms, 4, Place::on_row, u"pa", 4},
        {u"r", 200ms, 4, Place::on_row, u"par", 4}}},
      {"the same letter again steps on",
       {{u"b", 0ms, 2, Place::on_row, u"b", 3}, {u"b", 100ms, 3, Place::on_row, u"b", 4}}},
      {"a pause starts afresh",
       {{u"p", 0ms, -1, Place::on_row, u"p", 0}, {u"r", 401ms, 7, Place::on_row, u"r", 8}}},
      {"before a row the lookup starts at it",
       {{u"p", 0ms, 9, Place::before_row, u"p", 9}}},
  };
  for (const Case& c : cases) {
    ListTyping typing;
    for (const Step& s : c.steps) {
      ListTyping::Lookup at = typing.key(s.typed, t0 + s.at, s.current, s.place);
      EXPECT_EQ(tsv::to_utf8(at.prefix), tsv::to_utf8(s.prefix)) << c.name;
      EXPECT_EQ(at.from, s.from) << c.name;
    }
  }
}

TEST(ListTyping, TheLookupWrapsRoundFromTheGivenRow) {
  Form form("F");
  ListBox& list = form.add_listbox("List1", {0, 0, 1000, 1000}, {u"Courier New", 9.75, false}, 0, true);
  for (const char16_t* row : {u"PARIS", u"ALBA", u"PARMA", u"ROME", u"", u"pisa"}) list.add_item(row);
  // List order: "", ALBA, PARIS, PARMA, pisa, ROME.
  struct Case {
    const char16_t* prefix;
    std::int32_t from;
    std::int32_t row;
  } cases[] = {
      {u"par", 0, 2}, {u"par", 3, 3}, {u"par", 4, 2}, {u"P", 4, 4},
      {u"r", 5, 5},   {u"x", 0, -1},  {u"a", 17, 1},  {u"", 3, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(list.find_next_starting_with(c.prefix, c.from), c.row) << tsv::to_utf8(c.prefix) << " " << c.from;
}

}  // namespace
}  // namespace tsv::forms

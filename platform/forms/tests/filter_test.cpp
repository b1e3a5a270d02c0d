// The filter of a list against the plain reference it stands for: a row
// shows when its folded text (fold_case_and_marks) holds every folded word of
// the typed text. Random lists, random typing, growing and shrinking texts
// (the filter narrows its last answer when it can), and what the list's
// positions count while it is filtered.
#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <random>
#include <vector>

#include "tessivar/forms/form.h"
#include "tessivar/forms/text.h"

namespace tsv::forms {
namespace {

// The reference: the rows, in list order, whose folded text holds every
// folded word of `typed`; every row when it has none.
std::vector<std::u16string> reference(const ListBox& list, std::u16string_view typed) {
  std::vector<std::u16string> words;
  const std::u16string folded = fold_case_and_marks(typed);
  std::size_t start = 0;
  while (start <= folded.size()) {
    std::size_t end = folded.find_first_of(u" \t", start);
    if (end == std::u16string::npos) end = folded.size();
    if (end > start) words.push_back(folded.substr(start, end - start));
    start = end + 1;
  }
  std::vector<std::u16string> rows;
  for (std::int32_t r = 0; r < list.total_count(); ++r) {
    // Rows taken through a fresh unfiltered copy would do as well; the list
    // is read unfiltered here by showing everything first.
    rows.emplace_back(list.row_text(r));
  }
  std::vector<std::u16string> kept;
  for (const std::u16string& row : rows) {
    const std::u16string text = fold_case_and_marks(row);
    bool all = true;
    for (const std::u16string& w : words) all = all && text.find(w) != std::u16string::npos;
    if (all) kept.push_back(row);
  }
  return kept;
}

std::vector<std::u16string> shown(const ListBox& list) {
  std::vector<std::u16string> rows;
  for (std::int32_t r = 0; r < list.row_count(); ++r) rows.emplace_back(list.row_text(r));
  return rows;
}

TEST(FoldCaseAndMarks, LetterCaseAndAccentsAside) {
  EXPECT_EQ(fold_case_and_marks(u"\u00C9mile"), u"emile");
  EXPECT_EQ(fold_case_and_marks(u"E\u0301MILE"), u"emile");
  EXPECT_EQ(fold_case_and_marks(u"STRA\u00DFE"), u"strasse");
  EXPECT_EQ(fold_case_and_marks(u"Stra\u1E9Ee"), u"strasse");  // capital sharp s
  EXPECT_EQ(fold_case_and_marks(u"KOVA\u010CEVI\u0106"), u"kovacevic");
  EXPECT_EQ(fold_case_and_marks(u"\u0391\u0398\u0389\u039D\u0391"), u"\u03B1\u03B8\u03B7\u03BD\u03B1");  // ΑΘΉΝΑ
  EXPECT_EQ(fold_case_and_marks(u"\uAE40\uBBFC\uC900"), u"\u1100\u1175\u11B7\u1106\u1175\u11AB\u110C\u116E\u11AB");
  EXPECT_EQ(fold_case_and_marks(u"PARIS 75"), u"paris 75");
}

// The fold of a whole text by ICU, as the definition reads: full case
// folding, canonical decomposition, non-spacing marks dropped.
std::u16string icu_fold(std::u16string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString s(text.data(), static_cast<int32_t>(text.size()));
  s.foldCase();
  s = icu::Normalizer2::getNFDInstance(status)->normalize(s, status);
  EXPECT_TRUE(U_SUCCESS(status));
  std::u16string out;
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1))
    if (u_charType(s.char32At(i)) != U_NON_SPACING_MARK) out += std::u16string_view(s.getBuffer() + i, U16_LENGTH(s.char32At(i)));
  return out;
}

// Every code point alone, and random texts mixing marks of every combining
// class (spacing ones among them, which decomposition reorders), Hangul,
// letters that fold to several, ill-formed and supplementary code points.
TEST(FoldCaseAndMarks, GivesWhatICUGivesForTheWholeText) {
  for (char32_t c = 1; c <= 0x10FFFF; c += c < 0x30000 ? 1 : 97) {
    icu::UnicodeString one(static_cast<UChar32>(c));
    const std::u16string_view text(one.getBuffer(), static_cast<std::size_t>(one.length()));
    ASSERT_EQ(fold_case_and_marks(text), icu_fold(text)) << std::hex << static_cast<std::uint32_t>(c);
  }
  const char32_t pieces[] = {u'a', u'Z', u' ', 0xC9, 0xDF, 0x130, 0x149, 0x1F0, 0x390, 0x3A3, 0x3C2, 0x301, 0x323,
                             0x345, 0x5B0, 0x93C, 0x94D, 0xE48, 0x1715, 0x1B44, 0x302E, 0x302F, 0x1D165, 0x1D16D, 0xAC00, 0xD7A3,
                             0x1100, 0x1161, 0x11A8, 0xFB00, 0xFF21, 0x10400, 0x1F600, 0xD800, 0xDC00, 0x1E9E,
                             u'\t', 0xA0, 0x3000};
  std::mt19937 rng(19);
  for (int i = 0; i < 20000; ++i) {
    std::u16string text;
    for (std::size_t n = 1 + rng() % 8; n > 0; --n) {
      const char32_t c = pieces[rng() % std::size(pieces)];
      if (c >= 0xD800 && c <= 0xDFFF) text += static_cast<char16_t>(c);  // a lone surrogate
      else text += std::u16string_view(icu::UnicodeString(static_cast<UChar32>(c)).getBuffer(), c > 0xFFFF ? 2 : 1);
    }
    const std::u16string folded = icu_fold(text);
    ASSERT_EQ(fold_case_and_marks(text), folded) << tsv::to_utf8(text);
    // As a filter keeps it: every run of white space one space.
    std::u16string closed;
    for (const char16_t u : folded) {
      const bool space = u_isUWhiteSpace(u);
      if (!space || closed.empty() || closed.back() != u' ') closed += space ? u' ' : u;
    }
    std::u16string appended = u"x";
    append_fold_closing_spaces(text, appended);
    ASSERT_EQ(appended, u"x" + closed) << tsv::to_utf8(text);
  }
}

const std::u16string kPieces[] = {u"A", u"E", u"\u00C9", u"E\u0301", u"e", u"\u00DF", u"SS", u"ss", u" ",
                                  u"   ", u"K", u"\u010C", u"C", u"\uAE40", u"\u5317", u"O", u"\u00D6", u"-"};

std::u16string random_text(std::mt19937& rng, std::size_t parts) {
  std::u16string t;
  for (std::size_t i = 0; i < parts; ++i) t += kPieces[rng() % std::size(kPieces)];
  return t;
}

TEST(ListFilter, ShowsWhatTheReferenceShows) {
  for (std::size_t rows : {0u, 1u, 300u, 70000u}) {
    SCOPED_TRACE(rows);
    std::mt19937 rng(static_cast<unsigned>(rows + 7));
    Form form("F");
    ListBox& list = form.add_listbox("List1", {}, Font{}, 0, true);
    for (std::size_t i = 0; i < rows; ++i) list.add_item(random_text(rng, 1 + rng() % 10));
    const int queries = rows > 10000 ? 20 : 400;
    std::u16string typed;
    for (int q = 0; q < queries; ++q) {
      // Mostly typing on (the filter narrows its last answer), now and then
      // deleting or starting again.
      const unsigned step = rng() % 10;
      if (step < 6) typed += kPieces[rng() % std::size(kPieces)];
      else if (step < 8 && !typed.empty()) typed.pop_back();
      else typed = random_text(rng, rng() % 4);
      list.filter(u"");
      const std::vector<std::u16string> expected = reference(list, typed);
      list.filter(typed);
      ASSERT_EQ(shown(list), expected) << tsv::to_utf8(typed);
    }
  }
}

// Typing on narrows the last answer; the answer is the same as from every
// row, including for words that only a longer word holds.
TEST(ListFilter, GrowingTextGivesWhatAFreshFilterGives) {
  Form form("F");
  ListBox& grown = form.add_listbox("List1", {}, Font{}, 0, true);
  ListBox& fresh = form.add_listbox("List2", {}, Font{}, 0, true);
  std::mt19937 rng(3);
  for (int i = 0; i < 5000; ++i) {
    const std::u16string text = random_text(rng, 1 + rng() % 12);
    grown.add_item(text);
    fresh.add_item(text);
  }
  for (const std::u16string& start : {std::u16string(u"E"), std::u16string(u"SS A"), std::u16string(u"K C")}) {
    std::u16string typed = start;
    for (int i = 0; i < 6; ++i) {
      typed += kPieces[rng() % std::size(kPieces)];
      grown.filter(typed);
      fresh.filter(u"");
      fresh.filter(typed);
      ASSERT_EQ(shown(grown), shown(fresh)) << tsv::to_utf8(typed);
    }
  }
}

// Folded beforehand on worker threads, as a long list's dialog asks when it
// opens: the same answers, and rows added or cleared meanwhile are not lost
// to a fold of the rows before them.
TEST(ListFilter, PreparedFoldingGivesWhatTheReferenceGives) {
  Form form("F");
  ListBox& list = form.add_listbox("List1", {}, Font{}, 0, true);
  std::mt19937 rng(11);
  for (int i = 0; i < 70000; ++i) list.add_item(random_text(rng, 1 + rng() % 10));
  const std::u16string typed[] = {u"e", u"ss \u00C9", u"ko"};
  std::vector<std::vector<std::u16string>> expected;
  for (const std::u16string& t : typed) expected.push_back(reference(list, t));
  // The first text is matched while the fold is still under way.
  list.prepare_filter();
  for (std::size_t i = 0; i < std::size(typed); ++i) {
    list.filter(typed[i]);
    ASSERT_EQ(shown(list), expected[i]) << tsv::to_utf8(typed[i]);
    list.filter(u"");
  }
  // A row added while a fold is under way, then a clear while another is.
  list.prepare_filter();
  list.add_item(u"\u00C9SS ZZKO");
  list.prepare_filter();
  EXPECT_EQ(list.filter(u"zzko"), 1);
  EXPECT_EQ(list.row_text(0), u"\u00C9SS ZZKO");
  list.filter(u"");
  list.prepare_filter();
  list.clear();
  list.add_item(u"ONLY");
  EXPECT_EQ(list.filter(u"o"), 1);
  EXPECT_EQ(list.filter(u"e"), 0);
}

TEST(ListFilter, PositionsCountTheRowsShownAndNewRowsShowEverything) {
  Form form("F");
  ListBox& list = form.add_listbox("List1", {}, Font{}, 0, true);
  for (auto r : {u"ABERNATHY", u"\u00C9MILE", u"BROWN", u"EMERSON"}) list.add_item(r, std::u16string_view(r).substr(0, 2));
  list.set_list_index(2);
  EXPECT_EQ(list.filter(u"  e  "), 3);  // all but BROWN hold an e or an é
  EXPECT_EQ(list.filter(u"emi"), 1);
  EXPECT_TRUE(list.filtered());
  EXPECT_EQ(list.total_count(), 4);
  EXPECT_EQ(list.row_count(), 1);
  EXPECT_EQ(list.list_index(), -1);
  EXPECT_EQ(list.row_text(0), u"\u00C9MILE");
  EXPECT_EQ(list.row_value(0), std::u16string_view(u"\u00C9M"));
  EXPECT_EQ(list.row_text(1), u"");
  list.set_list_index(0);
  EXPECT_EQ(list.text(), u"\u00C9MILE");
  list.set_list_index(3);  // out of the rows shown
  EXPECT_EQ(list.list_index(), -1);
  EXPECT_EQ(list.snapshot()->size(), 1u);
  EXPECT_EQ(list.snapshot()->text(0), u"\u00C9MILE");
  EXPECT_EQ(list.find_first_with_prefix(u"\u00C9"), 0);
  EXPECT_EQ(list.filter(u"no such"), 0);
  EXPECT_EQ(list.filter(u"  "), 4);  // no words: everything
  EXPECT_FALSE(list.filtered());
  list.filter(u"brown");
  list.add_item(u"ZED");
  EXPECT_FALSE(list.filtered());
  EXPECT_EQ(list.row_count(), 5);
}

}  // namespace
}  // namespace tsv::forms

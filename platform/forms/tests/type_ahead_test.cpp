// The type-ahead lookup against the linear scan it replaces, on random lists
// and random prefixes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tessivar/forms/form.h"
#include "tessivar/forms/text.h"

namespace tsv::forms {
namespace {

// A row's taken text: the whole text, or its first `cut` display columns.
std::u16string taken_text(std::u16string_view text, std::optional<std::int32_t> cut) {
  return std::u16string(cut ? text.substr(0, display_prefix(text, *cut)) : text);
}

// The linear scan the index stands in for: from row 0, the first row whose taken text
// (cut to `cut` display columns when set) is not empty and holds the typed text at
// position 1.
std::int32_t linear_scan(const ListBox& list, std::u16string_view typed, std::optional<std::int32_t> cut) {
  for (std::int32_t row = 0; row < list.row_count(); ++row) {
    std::u16string taken = taken_text(list.row_text(row), cut);
    if (!taken.empty() && position_of(taken, typed) == 1) return row;
  }
  return -1;
}

// The same scan over taken texts worked out once, for many queries against
// rows that do not change in between (taken again after any change).
class TakenTexts {
 public:
  TakenTexts(const ListBox& list, std::optional<std::int32_t> cut) {
    taken_.reserve(static_cast<std::size_t>(list.row_count()));
    for (std::int32_t row = 0; row < list.row_count(); ++row)
      taken_.push_back(taken_text(list.row_text(row), cut));
  }
  std::int32_t linear_scan(std::u16string_view typed) const {
    for (std::size_t row = 0; row < taken_.size(); ++row)
      if (!taken_[row].empty() && position_of(taken_[row], typed) == 1) return static_cast<std::int32_t>(row);
    return -1;
  }

 private:
  std::vector<std::u16string> taken_;
};

// A small alphabet so prefixes collide often; a surrogate pair and a space
// among them.
const std::u16string kLetters = u"ABCA \u00C4\U0001F600";
// With characters two columns wide and a combining mark, around a cut that
// counts display columns.
const std::u16string kWide = u"AB \uAE40\u5317\uFF21\u0301\U0001F600";
// The lowest and highest code units beside letters: the index packs the first
// units of each text into a number, with zeros past the text's end.
const std::u16string kExtremeUnits = std::u16string(u"AB\u00C4") + u'\0' + u'\xFFFF' + u'\x0001';

std::u16string random_text(std::mt19937& rng, std::size_t max_length, const std::u16string& alphabet = kLetters) {
  std::u16string t;
  std::size_t len = rng() % (max_length + 1);
  for (std::size_t i = 0; i < len; ++i) t.push_back(alphabet[rng() % alphabet.size()]);
  return t;
}

struct Shape {
  const char* name;
  std::size_t rows;
  std::size_t max_length;
  bool sorted;
  std::optional<std::int32_t> cut;
  std::size_t queries;
  const std::u16string* alphabet = &kLetters;
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

class TypeAhead : public testing::TestWithParam<Shape> {};

TEST_P(TypeAhead, FindsWhatTheLinearScanFinds) {
  const Shape& shape = GetParam();
  std::mt19937 rng(static_cast<unsigned>(shape.rows * 31 + shape.max_length));
  Form form("TypeAheadForm");
  ListBox& list = form.add_listbox("List1", {}, Font{}, 0, shape.sorted);
  for (std::size_t i = 0; i < shape.rows; ++i) list.add_item(random_text(rng, shape.max_length, *shape.alphabet));

  TakenTexts taken(list, shape.cut);
  for (std::size_t q = 0; q < shape.queries; ++q) {
    std::u16string prefix;
    if (q % 3 == 0 && list.row_count() > 0) {
      // A prefix of a row that exists, of any length up to past its end.
      std::u16string row(list.row_text(static_cast<std::int32_t>(rng() % list.row_count())));
      prefix = row.substr(0, rng() % (row.size() + 2));
      if (q % 9 == 0) prefix.push_back(u'B');
    } else {
      prefix = random_text(rng, q % 7 == 1 ? shape.max_length + 3 : 4 + q % 3, *shape.alphabet);
    }
    ASSERT_EQ(list.find_first_with_prefix(prefix, shape.cut), taken.linear_scan(prefix))
        << "prefix of " << prefix.size() << " units, query " << q;
    // Rows added later are found too: the index follows the list.
    if (q == shape.queries / 2) {
      list.add_item(u"A" + random_text(rng, shape.max_length));
      taken = TakenTexts(list, shape.cut);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, TypeAhead,
    testing::Values(Shape{"empty", 0, 5, true, std::nullopt, 20}, Shape{"one", 1, 3, true, 40, 50},
                    Shape{"short_sorted", 200, 4, true, std::nullopt, 3000},
                    Shape{"short_unsorted", 200, 4, false, std::nullopt, 3000},
                    Shape{"around_the_cut", 2000, 46, true, 40, 3000},
                    Shape{"around_the_cut_unsorted", 2000, 46, false, 40, 3000},
                    Shape{"small_cut", 500, 6, false, 2, 2000},
                    Shape{"large", 120000, 8, false, 40, 400},
                    Shape{"extreme_units", 3000, 7, true, std::nullopt, 4000, &kExtremeUnits},
                    Shape{"extreme_units_cut", 3000, 9, false, 5, 4000, &kExtremeUnits},
                    Shape{"wide_around_the_cut", 3000, 30, true, 40, 4000, &kWide},
                    Shape{"wide_small_cut", 3000, 8, false, 5, 4000, &kWide}),
    [](const testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

TEST(TypeAheadCases, EmptyTypedTextFindsTheFirstNonEmptyRow) {
  Form form("F");
  ListBox& list = form.add_listbox("List1", {}, Font{}, 0, true);
  for (auto r : {u"", u"", u"ZED", u"ABE"}) list.add_item(r);
  EXPECT_EQ(list.find_first_with_prefix(u""), 2);  // "", "", "ABE", "ZED"
}

TEST(TypeAheadCases, CutAtFortyIgnoresColumnTwo) {
  Form form("F");
  ListBox& list = form.add_listbox("List1", {}, Font{}, 0, true);
  std::u16string row = u"SMITH" + std::u16string(35, u' ') + u"   PARIS";
  list.add_item(row);
  EXPECT_EQ(list.find_first_with_prefix(u"PARIS", 40), -1);
  EXPECT_EQ(list.find_first_with_prefix(u"PARIS"), -1);
  EXPECT_EQ(list.find_first_with_prefix(u"SMITH ", 40), 0);
  EXPECT_EQ(list.find_first_with_prefix(std::u16string(u"SMITH") + std::u16string(36, u' '), 40), -1);
  EXPECT_EQ(list.find_first_with_prefix(std::u16string(u"SMITH") + std::u16string(36, u' ')), 0);
}

}  // namespace
}  // namespace tsv::forms

namespace tsv::forms {
namespace {

// An index prepared in the background gives the same answers, also when the
// rows change or another cut is asked for before it is done.
TEST(PreparedIndex, AnswersAsTheLinearScanDoes) {
  std::mt19937 rng(5);
  Form form("F");
  ListBox& list = form.add_listbox("List1", {}, Font{}, 0, true);
  for (int i = 0; i < 90000; ++i) list.add_item(random_text(rng, 44));
  list.prepare_prefix_index(40);
  const TakenTexts taken(list, 40);
  for (int q = 0; q < 200; ++q) {
    std::u16string prefix = random_text(rng, 3);
    ASSERT_EQ(list.find_first_with_prefix(prefix, 40), taken.linear_scan(prefix));
  }
  list.prepare_prefix_index(std::nullopt);
  list.add_item(u"AB");  // cancels the build and drops it
  EXPECT_EQ(list.find_first_with_prefix(u"AB"), linear_scan(list, u"AB", std::nullopt));
  list.prepare_prefix_index(std::nullopt);
  EXPECT_EQ(list.find_first_with_prefix(u"A", 40), linear_scan(list, u"A", 40));  // another cut
  list.prepare_prefix_index(40);
  list.clear();
  EXPECT_EQ(list.find_first_with_prefix(u"A", 40), -1);
  list.add_item(u"Z");
  list.prepare_prefix_index(40);
}  // destroyed while a build may still run

}  // namespace
}  // namespace tsv::forms

// List boxes: collation order, duplicates, the empty text first, the one sort
// of rows added before the first look, and selection and top row.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include <unicode/coll.h>

#include "tessivar/forms/form.h"
#include "tessivar/forms/text.h"

namespace tsv::forms {
namespace {

class ListTest : public testing::Test {
 protected:
  void TearDown() override { setenv("LC_ALL", "en_US.UTF-8", 1); }
  ListBox& new_list(bool sorted = true) {
    return form_.add_listbox("List1", {0, 0, 1000, 1000}, Font{}, 0, sorted);
  }
  static std::vector<std::u16string> rows(const ListBox& list) {
    std::vector<std::u16string> out;
    for (std::int32_t i = 0; i < list.row_count(); ++i) out.emplace_back(list.row_text(i));
    return out;
  }
  static std::vector<std::u16string> values(const ListBox& list) {
    std::vector<std::u16string> out;
    for (std::int32_t i = 0; i < list.row_count(); ++i) out.emplace_back(list.row_value(i).value_or(u"-"));
    return out;
  }
  Form form_{"TestForm"};
};

struct CollationCase {
  const char* locale;
  std::vector<std::u16string> added;
  std::vector<std::u16string> expected;
};

void PrintTo(const CollationCase& c, std::ostream* os) { *os << c.locale; }

class CollationOrder : public ListTest, public testing::WithParamInterface<CollationCase> {};

TEST_P(CollationOrder, FollowsTheUsersLocale) {
  setenv("LC_ALL", GetParam().locale, 1);
  ListBox& list = new_list();
  for (const auto& r : GetParam().added) list.add_item(r);
  EXPECT_EQ(rows(list), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, CollationOrder,
    testing::Values(
        // German: A-umlaut files with A; Swedish: after Z.
        CollationCase{"de_DE.UTF-8",
                      {u"ZEBRA", u"\u00C4PFEL", u"APFEL", u"BIRNE"},
                      {u"APFEL", u"\u00C4PFEL", u"BIRNE", u"ZEBRA"}},
        CollationCase{"sv_SE.UTF-8",
                      {u"ZEBRA", u"\u00C4PFEL", u"APFEL", u"BIRNE"},
                      {u"APFEL", u"BIRNE", u"ZEBRA", u"\u00C4PFEL"}},
        // Duplicates all stay; the empty text comes first.
        CollationCase{"en_US.UTF-8",
                      {u"B", u"", u"A", u"B", u"", u"AB"},
                      {u"", u"", u"A", u"AB", u"B", u"B"}},
        // Digits before letters; case and accents as the locale says.
        CollationCase{"en_US.UTF-8",
                      {u"PARIS", u"10 ROAD", u"2 ROAD", u"\u00C9COLE", u"ECOLE"},
                      {u"10 ROAD", u"2 ROAD", u"ECOLE", u"\u00C9COLE", u"PARIS"}}));

// A list's rows are a read under the host's limit: past it the list takes
// no more rows (and says why) until it is cleared; the rows before stay.
TEST_F(ListTest, AListTakesNoRowsPastTheReadLimit) {
  struct Case {
    const char* limit;
    int fits;  // rows taken before the refusal
    const char* says;
  } cases[] = {
      {"100 rows", 100, "the read stopped at 100 rows, the limit that TESSIVAR_READ_LIMIT sets"},
      {"1 row", 1, "the read stopped at 1 row, the limit that TESSIVAR_READ_LIMIT sets"},
      {"0 rows", 0, "the read stopped at 0 rows"},
      {"256 KiB", -1, "which take "},
      {"many", 0, "TESSIVAR_READ_LIMIT is \"many\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    Form form("F");
    ListBox& list = form.add_listbox("List1", {0, 0, 1000, 1000}, Font{}, 0, true);
    setenv("TESSIVAR_READ_LIMIT", c.limit, 1);
    int taken = 0;
    for (int i = 0; i < 100000 && list.add_item(u"ROW NUMBER " + tsv::from_utf8(std::to_string(i))); ++i) ++taken;
    unsetenv("TESSIVAR_READ_LIMIT");
    if (c.fits >= 0) {
      EXPECT_EQ(taken, c.fits);
    }
    EXPECT_GT(taken, c.fits >= 0 ? c.fits - 1 : 1000) << "too few rows for the limit";
    EXPECT_LT(taken, 100000);
    EXPECT_EQ(list.row_count(), taken);
    EXPECT_NE(list.refusal().find(c.says), std::string::npos) << list.refusal();
    EXPECT_FALSE(list.add_item(u"ANOTHER")) << "a refused list takes rows again";
    if (taken > 0) {
      EXPECT_EQ(list.row_text(0), u"ROW NUMBER 0");
    }
    list.clear();
    EXPECT_EQ(list.refusal(), "");
    EXPECT_TRUE(list.add_item(u"AFTER THE CLEAR"));
  }
}

// Memory running out while a list fills (the address space limited in a
// child, as `ulimit -v` limits it) is a refusal that says how many rows the
// list holds, not the end of the program.
TEST_F(ListTest, MemoryRunningOutIsARefusalWithTheRowsHeld) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
#endif
  const pid_t child = fork();
  if (child == 0) {
    unsetenv("TESSIVAR_READ_LIMIT");
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (96u << 20);
    setrlimit(RLIMIT_AS, &limit);
    Form form("F");
    ListBox& list = form.add_listbox("List1", {0, 0, 1000, 1000}, Font{}, 0, true);
    const std::u16string row(100, u'R');
    for (long i = 0; i < 100'000'000 && list.add_item(row); ++i) {
    }
    const std::string expected = "out of memory after " + std::to_string(list.row_count()) + " rows";
    _exit(list.refusal() == expected && list.row_count() > 1000 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the fill ended the program with signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "no refusal saying \"out of memory after N rows\"";
}

TEST_F(ListTest, EqualRowsKeepTheOrderTheyWereAddedIn) {
  ListBox& list = new_list();
  list.add_item(u"B", u"first B");
  list.add_item(u"A", u"A");
  list.add_item(u"B", u"second B");
  list.add_item(u"B", u"third B");
  EXPECT_EQ(values(list), (std::vector<std::u16string>{u"A", u"first B", u"second B", u"third B"}));
  // Inserted after the first look: after the equal rows, too.
  list.add_item(u"B", u"fourth B");
  list.add_item(u"A", u"second A");
  EXPECT_EQ(values(list),
            (std::vector<std::u16string>{u"A", u"second A", u"first B", u"second B", u"third B", u"fourth B"}));
}

TEST_F(ListTest, RowsGiveBackTheValuesTheyWereAddedWith) {
  ListBox& list = new_list();
  list.add_item(u"SMITH     PARIS", u"SMITH");  // the text begins with the value
  list.add_item(u"JONES", u"JONES  ");           // longer than the text
  list.add_item(u"BAKER", u"");                  // an empty value is still a value
  list.add_item(u"ADAMS");                       // none
  list.add_item(u"CLARK", u"LEWIS");
  EXPECT_EQ(values(list), (std::vector<std::u16string>{u"-", u"", u"LEWIS", u"JONES  ", u"SMITH"}));
  EXPECT_EQ(list.row_value(1), std::optional<std::u16string_view>(u""));
  EXPECT_EQ(rows(list), (std::vector<std::u16string>{u"ADAMS", u"BAKER", u"CLARK", u"JONES", u"SMITH     PARIS"}));
}

struct SplitCase {
  const char16_t* text;
  const char16_t* value;  // nullptr: added without one
  const char16_t* column1;
  const char16_t* column2;
};

// Rows of the shape column 1 (padded to 40 display columns), three spaces,
// column 2, as the dialogs write them, and rows that only begin that way.
TEST(SplitRow, GivesBothCellsWithoutTheirSpaces) {
  const std::u16string padded = pad_to_display_width(u"ABERNATHY", 40);
  const std::u16string wide = pad_to_display_width(u"\uAE40\uBBFC\uC900", 40);
  const std::u16string marks = pad_to_display_width(u"RE\u0301MY", 40);
  const std::u16string long1(45, u'L'), first40(40, u'L');
  const std::u16string with_spaces = pad_to_display_width(u"AB  ", 40);
  const std::u16string r1 = padded + u"   BORDEAUX", r2 = wide + u"   SEOUL", r3 = marks + u"   LYON",
                       r4 = long1 + u"   CORK", r5 = padded + u"    ", r6 = with_spaces + u"   X",
                       r7 = padded + u"   NEW YORK  ";
  const SplitCase cases[] = {
      {r1.c_str(), u"ABERNATHY", u"ABERNATHY", u"BORDEAUX"},
      {r2.c_str(), u"\uAE40\uBBFC\uC900", u"\uAE40\uBBFC\uC900", u"SEOUL"},
      {r3.c_str(), u"RE\u0301MY", u"RE\u0301MY", u"LYON"},
      {r4.c_str(), long1.c_str(), long1.c_str(), u"CORK"},  // a long column 1 is whole
      {r5.c_str(), u"ABERNATHY", u"ABERNATHY", u""},        // column 2 Null
      {r6.c_str(), u"AB  ", u"AB", u"X"},
      {r7.c_str(), u"ABERNATHY", u"ABERNATHY", u"NEW YORK"},
      {r1.c_str(), nullptr, u"ABERNATHY", u"BORDEAUX"},     // no value: the first 40 columns
      {r4.c_str(), nullptr, first40.c_str(), u"LLLLL   CORK"},
      {u"SHORT", nullptr, u"SHORT", u""},
      {r1.c_str(), u"OTHER", u"ABERNATHY", u"BORDEAUX"},    // a value the text does not begin with
  };
  for (const SplitCase& c : cases) {
    std::optional<std::u16string_view> value;
    if (c.value) value = c.value;
    const RowCells cells = split_row(c.text, value, TwoColumns{});
    EXPECT_EQ(cells.column1, std::u16string_view(c.column1)) << tsv::to_utf8(c.text);
    EXPECT_EQ(cells.column2, std::u16string_view(c.column2)) << tsv::to_utf8(c.text);
    EXPECT_EQ(std::u16string_view(c.text).substr(cells.column2_at, cells.column2.size()), cells.column2);
  }
}

TEST_F(ListTest, UnsortedListKeepsTheOrderAdded) {
  ListBox& list = new_list(/*sorted=*/false);
  for (auto r : {u"C", u"A", u"B"}) list.add_item(r);
  EXPECT_EQ(rows(list), (std::vector<std::u16string>{u"C", u"A", u"B"}));
}

// Reference: a single-threaded stable sort by the collator, the empty text
// first, as each row would be compared one pair at a time.
std::vector<std::size_t> reference_order(const std::vector<std::u16string>& texts) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale("en_US"), status));
  std::vector<std::size_t> order(texts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const auto &x = texts[a], &y = texts[b];
    if (x.empty() || y.empty()) return x.empty() && !y.empty();
    UErrorCode s = U_ZERO_ERROR;
    return collator->compare(x.data(), static_cast<int32_t>(x.size()), y.data(), static_cast<int32_t>(y.size()),
                             s) == UCOL_LESS;
  });
  return order;
}

std::u16string number(std::size_t i) { return tsv::from_utf8(std::to_string(i)); }

std::vector<std::u16string> random_texts(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  const std::u16string alphabet = u"AB\u00C4E\u00C9 -'0";
  std::vector<std::u16string> texts(n);
  for (auto& t : texts) {
    std::size_t len = rng() % 5;  // short texts: many duplicates and empties
    for (std::size_t i = 0; i < len; ++i) t.push_back(alphabet[rng() % alphabet.size()]);
  }
  return texts;
}

// Long texts that share long beginnings, so their collation keys agree well
// past their first bytes and the sort must compare them whole.
std::vector<std::u16string> shared_beginnings(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  const std::u16string beginnings[] = {u"SMITHERSON JOHN", u"smitherson john", u"SMITHERSON JÖHN", u"SMITHERSON"};
  const std::u16string alphabet = u"AB\u00C4e ";
  std::vector<std::u16string> texts(n);
  for (auto& t : texts) {
    t = beginnings[rng() % 4];
    std::size_t len = rng() % 4;
    for (std::size_t i = 0; i < len; ++i) t.push_back(alphabet[rng() % alphabet.size()]);
    if (rng() % 50 == 0) t.clear();
  }
  return texts;
}

// Large enough for the threaded key building, sorting and merging.
TEST_F(ListTest, OneSortGivesTheOrderOfAStableSingleThreadedSort) {
  const struct {
    const char* name;
    std::vector<std::u16string> texts;
  } cases[] = {{"short texts", random_texts(150000, 7)}, {"shared beginnings", shared_beginnings(140001, 3)}};
  for (const auto& c : cases) {
    const auto& texts = c.texts;
    Form form("SortForm");
    ListBox& list = form.add_listbox("List1", {0, 0, 1000, 1000}, Font{}, 0, true);
    for (std::size_t i = 0; i < texts.size(); ++i) list.add_item(texts[i], number(i));
    const auto order = reference_order(texts);
    ASSERT_EQ(list.row_count(), static_cast<std::int32_t>(texts.size())) << c.name;
    for (std::size_t pos = 0; pos < order.size(); ++pos) {
      const std::size_t i = order[pos];
      ASSERT_EQ(list.row_text(static_cast<std::int32_t>(pos)), texts[i]) << c.name << " at " << pos;
      ASSERT_EQ(list.row_value(static_cast<std::int32_t>(pos)), number(i)) << c.name << " at " << pos;
    }
  }
}

// A snapshot keeps the rows it was taken with through later changes of the
// list and past the list itself, and the list goes on as if none were held.
TEST_F(ListTest, SnapshotKeepsItsRowsThroughChangesAndPastTheList) {
  enum class Then { add_row, clear, destroy };
  for (Then then : {Then::add_row, Then::clear, Then::destroy}) {
    auto form = std::make_unique<Form>("SnapForm");
    ListBox& list = form->add_listbox("List1", {0, 0, 1000, 1000}, Font{}, 0, true);
    for (auto r : {u"PEAR", u"APPLE", u"FIG"}) list.add_item(r);
    std::shared_ptr<const RowSnapshot> snap = list.snapshot();
    switch (then) {
      case Then::add_row:
        list.add_item(u"BANANA");
        EXPECT_EQ(rows(list), (std::vector<std::u16string>{u"APPLE", u"BANANA", u"FIG", u"PEAR"}));
        EXPECT_EQ(list.find_first_with_prefix(u"B"), 1);
        break;
      case Then::clear:
        list.clear();
        EXPECT_EQ(list.row_count(), 0);
        list.add_item(u"KIWI");
        EXPECT_EQ(rows(list), (std::vector<std::u16string>{u"KIWI"}));
        break;
      case Then::destroy:
        form.reset();
        break;
    }
    ASSERT_EQ(snap->size(), 3u) << static_cast<int>(then);
    EXPECT_EQ(snap->text(0), u"APPLE");
    EXPECT_EQ(snap->text(1), u"FIG");
    EXPECT_EQ(snap->text(2), u"PEAR");
  }
}

TEST_F(ListTest, InsertionsAfterTheFirstLookGiveTheSameOrderAsOneSort) {
  const auto texts = random_texts(3000, 11);
  ListBox& once = new_list();
  ListBox& inserted = form_.add_listbox("List2", {}, Font{}, 1, true);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    once.add_item(texts[i], number(i));
    inserted.add_item(texts[i], number(i));
    (void)inserted.row_text(0);  // look after every row
  }
  EXPECT_EQ(rows(once), rows(inserted));
  EXPECT_EQ(values(once), values(inserted));
}

// Rows added in blocks are the rows added one by one: in a sorted and an
// unsorted list, with and without values (the text's beginning), texts past
// the size of a storage chunk, blocks added after the first look, and a
// snapshot held across them.
TEST_F(ListTest, BlocksOfRowsGiveWhatRowsAddedOneByOneGive) {
  auto texts = random_texts(6000, 13);
  texts[7] = std::u16string((1 << 20) + 5, u'Q');      // longer than a chunk
  texts[9] = std::u16string((1 << 20) - 3, u'R') + u"S";  // nearly a chunk
  std::vector<std::u16string> own_values;
  for (std::size_t i = 0; i < texts.size(); ++i) own_values.push_back(texts[i].substr(0, i % 7));
  for (bool sorted : {true, false}) {
    for (bool with_values : {true, false}) {
      SCOPED_TRACE(std::string(sorted ? "sorted" : "unsorted") + (with_values ? ", values" : ""));
      Form form("BlockForm");
      ListBox& one = form.add_listbox("List1", {}, Font{}, 0, sorted);
      ListBox& blocks = form.add_listbox("List2", {}, Font{}, 1, sorted);
      std::shared_ptr<const RowSnapshot> snap;
      std::vector<std::u16string> snapped;
      for (std::size_t at = 0; at < texts.size();) {
        const std::size_t n = std::min<std::size_t>(texts.size() - at, 1 + (at * 31) % 900);
        RowBlock block;
        for (std::size_t i = at; i < at + n; ++i) {
          const std::size_t value_length = std::min(own_values[i].size(), texts[i].size());
          block.add(texts[i], with_values ? std::optional<std::size_t>(value_length) : std::nullopt);
          if (with_values)
            one.add_item(texts[i], std::u16string_view(texts[i]).substr(0, value_length));
          else
            one.add_item(texts[i]);
        }
        blocks.add_block(std::move(block));
        EXPECT_EQ(block.size(), 0u);
        at += n;
        if (at > texts.size() / 2 && !snap) {
          (void)one.row_text(0);  // looked at: later blocks go to their places
          (void)blocks.row_text(0);
          snap = blocks.snapshot();
          snapped = rows(blocks);
        }
      }
      EXPECT_EQ(rows(one), rows(blocks));
      EXPECT_EQ(values(one), values(blocks));
      ASSERT_TRUE(snap);
      ASSERT_EQ(snap->size(), snapped.size());
      for (std::size_t i = 0; i < snapped.size(); ++i) ASSERT_EQ(snap->text(i), snapped[i]) << i;
    }
  }
}

TEST_F(ListTest, SelectionFollowsItsRowWhenAnEarlierRowIsInserted) {
  ListBox& list = new_list();
  for (auto r : {u"B", u"D"}) list.add_item(r);
  list.set_list_index(1);
  ASSERT_EQ(list.text(), u"D");
  list.add_item(u"A");
  EXPECT_EQ(list.list_index(), 2);
  EXPECT_EQ(list.text(), u"D");
  list.add_item(u"E");
  EXPECT_EQ(list.list_index(), 2);
}

TEST_F(ListTest, TextIsEmptyWithoutSelectionAndRowsOutOfRangeAreEmpty) {
  ListBox& list = new_list();
  list.add_item(u"A");
  EXPECT_EQ(list.list_index(), -1);
  EXPECT_EQ(list.text(), u"");
  EXPECT_EQ(list.row_text(5), u"");
  EXPECT_EQ(list.row_text(-1), u"");
  EXPECT_EQ(list.row_value(0), std::nullopt);
  list.set_list_index(7);
  EXPECT_EQ(list.list_index(), -1);
}

TEST_F(ListTest, TopIndexIsClampedToTheRowsAndLeavesTheSelection) {
  ListBox& list = new_list();
  for (auto r : {u"A", u"B", u"C"}) list.add_item(r);
  list.set_list_index(1);
  list.set_top_index(10);
  EXPECT_EQ(list.top_index(), 2);
  list.set_top_index(-4);
  EXPECT_EQ(list.top_index(), 0);
  EXPECT_EQ(list.list_index(), 1);
  list.clear();
  EXPECT_EQ(list.row_count(), 0);
  EXPECT_EQ(list.list_index(), -1);
  list.set_top_index(3);
  EXPECT_EQ(list.top_index(), 0);
}

}  // namespace
}  // namespace tsv::forms

// A rowid table read a page at a time: every record, every find and every
// read of the listed columns gives what the same table read whole gives,
// with pages of a few records in a cache of two, on one connection and in
// slices on several; and what another connection commits meanwhile is seen
// afterwards, never half.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <bit>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "gathered.h"
#include "paged_settings.h"
#include "records.h"
#include "sqlite_read.h"
#include "sqlite_tables.h"
#include "tessivar/data/source.h"

namespace tsv::data {
namespace {

// Each test works on a database file in a directory named by process id and test name, so that
// runs side by side do not meet. db_ creates and changes the tables, while open() makes the
// sources under test from the path.
class PagedTable : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tessivar-paged-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "t.db").string();
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db_), SQLITE_OK);
    // With three records to a page and two pages kept, a table of 200 records cannot stay in the
    // cache, so the tests go through eviction and reading again.
    paged_settings().page_records = 3;
    paged_settings().cache_pages = 2;
  }
  void TearDown() override {
    // Both settings belong to the whole process; left as they are, the small pages and the reader
    // count would reach the next test.
    paged_settings() = PagedSettings{};
    sqlite_read_settings() = SqliteReadSettings{};
    sqlite3_close(db_);
    std::filesystem::remove_all(dir_);
  }
  void exec(const std::string& sql) {
    // A failed ASSERT returns from exec alone, so the calling test goes on; the message therefore
    // carries the SQL that failed.
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_) << ": " << sql;
  }
  // The table read whole, or a page at a time with reads through every
  // record on `readers` connections (in slices whatever the size when more
  // than one).
  std::unique_ptr<Source> open(const std::string& table, bool whole, unsigned readers = 1) {
    sqlite_read_settings().readers = readers;
    // One reader puts the default threshold back, because an earlier open in the same test may
    // have left it at 0.
    sqlite_read_settings().parallel_from_rows = readers == 1 ? SqliteReadSettings{}.parallel_from_rows : 0;
    OpenOptions o;
    o.read_whole = whole;
    auto r = Source::open("sqlite:" + path_, table, o);
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
    // null is returned for the caller to test.
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    if (!r.ok()) return nullptr;
    // Without this check a paged source that quietly read everything would make the comparisons
    // below prove nothing.
    EXPECT_EQ(r.value()->paged(), !whole);
    return std::move(r).value();
  }

  std::filesystem::path dir_;
  std::string path_;
  sqlite3* db_ = nullptr;
};

bool same_cell(const Cell& a, const Cell& b) {
  return a.kind == b.kind && a.integer == b.integer &&
         std::bit_cast<std::uint64_t>(a.real) == std::bit_cast<std::uint64_t>(b.real) && a.text == b.text;
}

// The rowids of the tables the tests read: without gaps, with gaps and a
// jump, negative, and at both ends of the 64-bit range.
std::vector<std::pair<std::string, std::vector<std::int64_t>>> tables() {
  std::vector<std::int64_t> gaps = from_to(1, 300, 3);
  for (std::int64_t i = 0; i < 40; ++i) gaps.push_back((std::int64_t{1} << 40) + i * 1000);
  // The smallest and largest rowid go to the two ends to keep the list ascending, since the tests
  // take rowids[row] as the key of that row. The distance between the two does not fit in a signed
  // 64-bit integer.
  std::vector<std::int64_t> extremes = from_to(-50, 50);
  extremes.insert(extremes.begin(), std::numeric_limits<std::int64_t>::min());
  extremes.push_back(std::numeric_limits<std::int64_t>::max());
  return {{"dense", from_to(1, 200)}, {"gaps", gaps}, {"extremes", extremes}, {"one", {7}}};
}

TEST_F(PagedTable, EveryRecordReadsAsTheWholeReadHasIt) {
  for (const auto& [name, rowids] : tables()) {
    SCOPED_TRACE(name);
    fill_varied(name, rowids, db_);
    auto whole = open(name, true);
    auto paged = open(name, false);
    ASSERT_TRUE(whole && paged);
    // By row number, in order and at random, columns and types included.
    expect_same_records(*whole, *paged);
    // A new source, so that the jumps below do not profit from what the pass in order has already
    // read.
    auto fresh = open(name, false);
    const std::size_t n = rowids.size();
    for (std::size_t i = 0; i < n; ++i) {
      // 7919 is prime and larger than every n here, so each row comes up exactly once. With 200
      // rows the order starts 0, 119, 38, well outside a page of three.
      const std::size_t row = (i * 7919) % n;
      // Runs one past the last column, so that the answers for a column that does not exist are
      // compared too.
      for (std::size_t c = 0; c <= whole->column_count(); ++c)
        ASSERT_TRUE(same_cell(*whole->cell(row, c), *fresh->cell(row, c))) << "row " << row << " column " << c;
    }
    // Stepping by place both ways, across pages, learns the same rows.
    for (int direction : {1, -1}) {
      auto stepper = open(name, false);
      // Direction 1 starts at the first record and -1 at the last; an empty place ends the walk.
      auto at = stepper->end(direction);
      ASSERT_TRUE(at.ok());
      std::size_t seen = 0;
      for (std::optional<Place> p = at.value(); p; ++seen) {
        // Going backwards in 200 records, the first place seen is row 199 and the last is row 0.
        const std::size_t row = direction > 0 ? seen : n - 1 - seen;
        // Stops a walk that does not end, before rowids is indexed beyond its size.
        ASSERT_LT(seen, n);
        EXPECT_EQ(p->key, rowids[row]);
        EXPECT_EQ(*stepper->row_of(*p), row);
        ASSERT_TRUE(same_cell(*whole->cell(row, 0), *stepper->cell_at(*p, 0))) << row;
        auto next = stepper->step(*p, direction);
        ASSERT_TRUE(next.ok());
        p = next.value();
      }
      EXPECT_EQ(seen, n);
    }
  }
}

// Criteria of every operator and kind of value, over the varied table.
const char16_t* const kCriteria[] = {
    u"Name = 'NAME 42 É'", u"Name = 'name 43'", u"Name = 'nAmE 240 é'", u"City = 'ZÜRICH'", u"City = 'Ærøskøbing'",
    u"Note = 'nothing'", u"Name = ''", u"Name <> 'name 1'", u"Name LIKE '*4 é'", u"City = 'zürich'",
    u"City = ''", u"Count = 42", u"Count > 990", u"Count <= 3", u"Amount >= 40", u"Made = #2001-02-05#",
    u"Made = 'not a date'", u"Active = 1", u"Active = 'false'", u"Anything = 22", u"Anything = 'ANY 12'",
    u"Note LIKE 'L*'", u"Name = 'nobody'", u"Count < -1", u"[Name] = 'NAME 299 é'",
};

TEST_F(PagedTable, AFindInTheDatabaseFindsWhatTheRecordsFind) {
  for (const auto& [name, rowids] : tables()) {
    SCOPED_TRACE(name);
    fill_varied(name, rowids, db_);
    auto whole = open(name, true);
    ASSERT_TRUE(whole);
    const std::int64_t n = static_cast<std::int64_t>(rowids.size());
    // Without an index, and with indexes that ignore ASCII case on the texts
    // (and one that does not, which cannot serve).
    for (int indexed = 0; indexed < 2; ++indexed)
    for (unsigned readers : {1u, 4u}) {
      // The indexes are made once, in the round with one reader; they are still there for four
      // readers, and making them again would fail on the names.
      if (indexed && readers == 1) {
        // NOCASE folds ASCII letters and nothing else, so the É in the criterion 'NAME 42 É' stays
        // distinct from é in this index, while the records' own comparison remains the measure.
        exec("CREATE INDEX " + name + "_name ON " + name + " (Name COLLATE NOCASE)");
        exec("CREATE INDEX " + name + "_city ON " + name + " (City COLLATE NOCASE, Count)");
        exec("CREATE INDEX " + name + "_note ON " + name + " (Note)");
      }
      auto paged = open(name, false, readers);
      ASSERT_TRUE(paged);
      for (const char16_t* criterion : kCriteria)
        for (std::int64_t start : {std::int64_t{0}, n / 3, n - 1})
          for (int direction : {1, -1}) {
            auto expected = whole->find(criterion, start, direction);
            // A criterion that matches nothing must give the same answer from both sources as
            // well, so the values are compared without a special case.
            auto actual = paged->find(criterion, start, direction);
            ASSERT_TRUE(expected.ok() && actual.ok()) << to_utf8(criterion);
            EXPECT_EQ(actual.value(), expected.value())
                << to_utf8(criterion) << " from " << start << " by " << direction << " on " << readers << " readers";
          }
    }
  }
}

TEST_F(PagedTable, AReadOfColumnsHandsOverEveryRecordInOrder) {
  for (const auto& [name, rowids] : tables()) {
    SCOPED_TRACE(name);
    fill_varied(name, rowids, db_);
    auto whole = open(name, true);
    ASSERT_TRUE(whole);
    const std::size_t columns[] = {1, 6};  // City and Anything
    const std::size_t n = rowids.size();
    for (unsigned readers : {1u, 4u}) {
      // Starting in the middle shows that slices begin at the given place; the table of one record
      // starts at 0 both times.
      for (std::size_t from : {std::size_t{0}, n / 2}) {
        auto paged = open(name, false, readers);
        ASSERT_TRUE(paged);
        Gathered gathered;
        auto start = paged->place_of_row(from);
        ASSERT_TRUE(start.ok());
        auto read = paged->read_columns(start.value(), columns, gathered);
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_TRUE(read->complete);
        EXPECT_EQ(read->records, n - from);
        // The values lie flat, two to a record. Read from row 100, record 101 has its City at
        // index 2 and its Anything at index 3.
        ASSERT_EQ(gathered.values.size(), 2 * (n - from));
        for (std::size_t r = from; r < n; ++r) {
          EXPECT_EQ(gathered.values[2 * (r - from)], whole->cell(r, 1)->to_value()) << r;
          EXPECT_EQ(gathered.values[2 * (r - from) + 1], whole->cell(r, 6)->to_value()) << r;
        }
      }
    }
  }
}

TEST_F(PagedTable, AReadOfColumnsStopsWhereTheSinkStopsIt) {
  fill_varied("t", from_to(1, 5000), db_);
  auto paged = open("t", false, 4);
  ASSERT_TRUE(paged);
  Gathered gathered;
  gathered.stop_after = 2;
  const std::size_t columns[] = {0, 2};
  auto read = paged->read_columns(*paged->end(1).value(), columns, gathered);
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(read->complete);
  // The count reported must agree with what the sink received, also when the read is cut short.
  EXPECT_EQ(gathered.values.size(), 2 * read->records);
  EXPECT_GT(read->records, 0u);
  EXPECT_LT(read->records, 5000u);
  // The rowids start at 1, so index r holds record r + 1: index 999 is record 1000, whose Count is
  // 0.
  for (std::size_t r = 0; r < read->records; ++r) EXPECT_EQ(gathered.values[2 * r + 1], Value{std::int64_t(r + 1) % 1000});
}

TEST_F(PagedTable, WhatAnotherConnectionCommitsIsSeenAfterwards) {
  fill_varied("t", from_to(1, 30), db_);
  auto paged = open("t", false);
  ASSERT_TRUE(paged);
  ASSERT_EQ(*paged->row_count(), 30u);
  // Reads the page before the change, so that an outdated copy of it exists to be noticed.
  EXPECT_EQ(paged->cell(4, 2)->integer, 5);
  // One record goes and one comes, so the count stays 30 and cannot by itself reveal the change.
  exec("UPDATE t SET Count = 555 WHERE _rowid_ = 5; DELETE FROM t WHERE _rowid_ = 2; INSERT INTO t (_rowid_, Name) VALUES (100, 'late')");
  EXPECT_EQ(*paged->row_count(), 30u);
  // Rowid 5 was row 4; with rowid 2 gone the order is 1, 3, 4, 5, which makes it row 3.
  EXPECT_EQ(paged->cell(3, 2)->integer, 555) << "rows after the deleted one moved up";
  EXPECT_EQ(paged->cell(29, 0)->text, u"late");
  auto found = paged->find(u"Name = 'late'", 0, 1);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found.value(), 29);
}

TEST_F(PagedTable, AReadOfColumnsSeesOneStateWhileAnotherConnectionWrites) {
  for (const WriteMoment& c : kWriteMoments) {
    SCOPED_TRACE(std::string(c.journal) + (c.in_a_reader ? ", written in a reader" : ", written before the readers"));
    exec("DROP TABLE IF EXISTS t");
    exec(std::string("PRAGMA journal_mode=") + c.journal);
    fill_varied("t", from_to(1, 8000), db_);
    auto paged = open("t", false, 4);
    ASSERT_TRUE(paged);
    // The counter runs on through the program, so the difference is tested and not the value.
    const unsigned fell_back = sqlite_read_counts().fell_back;
    Gathered gathered;
    const std::size_t columns[] = {0, 2};
    int writes = 0;
    Result<ColumnRead> read = failure(0, "not read");
    {
      // The writer lives for this one read; its count is taken before the block ends it.
      WriteWhileReadersStart writer(path_, c);
      read = paged->read_columns(*paged->end(1).value(), columns, gathered);
      writes = writer.writes();
    }
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(sqlite_read_counts().fell_back, fell_back + 1) << "the readers did not see the write";
    std::int64_t total = 0;
    // A Count that is null adds nothing to the sum.
    for (std::size_t i = 1; i < gathered.values.size(); i += 2)
      if (auto* v = std::get_if<std::int64_t>(&gathered.values[i])) total += *v;
    const std::size_t records = gathered.values.size() / 2;
    EXPECT_TRUE(records == 8000 || records == 8001) << records;
    std::int64_t expected = 0;
    // The sum is 8 times 499500, or 3996000, and must hold with 8000 records as with 8001. A read
    // that saw part of the transaction would miss it.
    for (std::int64_t id = 1; id <= 8000; ++id) expected += id % 1000;
    EXPECT_EQ(total, expected) << "a transaction seen in part";
  }
}

}  // namespace
}  // namespace tsv::data

// Reading a SQLite table in rowid slices on several connections at once: the
// rowset is the one that reading it on one connection gives, cell for cell
// and type for type, and a write by another connection while the readers
// start never shows half done.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "sqlite_read.h"
#include "sqlite_tables.h"
#include "tessivar/data/source.h"

namespace tsv::data {
namespace {

class SqliteSlices : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tessivar-slices-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "t.db").string();
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db_), SQLITE_OK);
  }
  void TearDown() override {
    sqlite_read_settings() = SqliteReadSettings{};
    sqlite3_close(db_);
    std::filesystem::remove_all(dir_);
  }

  void exec(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_) << ": " << sql;
  }

  // Opens `table` read whole on one connection, or in slices on `readers`
  // connections whatever the table's size.
  std::unique_ptr<Source> open(const std::string& table, unsigned readers) {
    SqliteReadSettings& s = sqlite_read_settings();
    s.readers = readers;
    s.parallel_from_rows = readers == 1 ? SqliteReadSettings{}.parallel_from_rows : 0;
    OpenOptions whole;
    whole.read_whole = true;
    auto r = Source::open("sqlite:" + path_, table, whole);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    return r.ok() ? std::move(r.value()) : nullptr;
  }

  // Opening in slices, and whether it was read that way (true), read again
  // alone after a try (false), or never tried.
  struct Opened {
    std::unique_ptr<Source> source;
    unsigned parallel = 0, fell_back = 0;
  };
  Opened open_counted(const std::string& table, unsigned readers) {
    const unsigned p = sqlite_read_counts().parallel, f = sqlite_read_counts().fell_back;
    Opened o;
    o.source = open(table, readers);
    o.parallel = sqlite_read_counts().parallel - p;
    o.fell_back = sqlite_read_counts().fell_back - f;
    return o;
  }

  std::filesystem::path dir_;
  std::string path_;
  sqlite3* db_ = nullptr;
};

TEST_F(SqliteSlices, ATableReadsInSlicesExactlyAsOnOneConnection) {
  const std::int64_t big = std::int64_t{1} << 40;
  struct Case {
    const char* name;
    std::vector<std::int64_t> rowids;
    unsigned readers;
  };
  std::vector<std::int64_t> gaps = from_to(1, 30000, 3);
  for (std::int64_t i = 0; i < 2000; ++i) gaps.push_back(big + i * 1000);  // a jump, then sparse
  std::vector<std::int64_t> negative = from_to(-12000, 12000);
  std::vector<std::int64_t> extremes = from_to(-5000, 5000);
  extremes.insert(extremes.begin(), std::numeric_limits<std::int64_t>::min());
  extremes.push_back(std::numeric_limits<std::int64_t>::max());
  const Case cases[] = {
      {"dense", from_to(1, 20000), 4},
      {"gaps", gaps, 5},
      {"negative", negative, 3},
      {"extremes", extremes, 16},
      {"more_readers_than_rows", from_to(10, 12), 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill_varied(c.name, c.rowids, db_);
    auto alone = open_counted(c.name, 1);
    auto sliced = open_counted(c.name, c.readers);
    ASSERT_TRUE(alone.source && sliced.source);
    EXPECT_EQ(alone.parallel + alone.fell_back, 0u);
    EXPECT_EQ(sliced.parallel, 1u);
    EXPECT_EQ(*sliced.source->row_count(), c.rowids.size());
    expect_same_records(*alone.source, *sliced.source);
  }
}

// The readers of one table read whole share the read's limit: a table
// within it is read in slices as ever, one past it stops with the limit's message (the
// readers' rows together, not each reader's), and nothing is left counted
// against the next read.
TEST_F(SqliteSlices, TheReadersOfATableShareOneReadLimit) {
  fill_varied("rows", from_to(1, 40000), db_);
  struct Case {
    const char* limit;
    unsigned readers;
    const char* fails_with;  // null: read whole in slices
  } cases[] = {
      {"40000 rows", 8, nullptr},
      {"39999 rows", 8, "the read stopped at 39999 rows, the limit that TESSIVAR_READ_LIMIT sets"},
      {"10000 rows", 4, "the read stopped at 10000 rows"},
      {"3 MiB", 8, "which take 3"},
      {"40000 rows", 8, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.limit) + " on " + std::to_string(c.readers) + " readers");
    setenv("TESSIVAR_READ_LIMIT", c.limit, 1);
    SqliteReadSettings& s = sqlite_read_settings();
    s.readers = c.readers;
    s.parallel_from_rows = 0;
    const unsigned parallel = sqlite_read_counts().parallel;
    OpenOptions whole;
    whole.read_whole = true;
    auto r = Source::open("sqlite:" + path_, "rows", whole);
    unsetenv("TESSIVAR_READ_LIMIT");
    if (!c.fails_with) {
      ASSERT_TRUE(r.ok()) << r.error().message;
      EXPECT_EQ(*r.value()->row_count(), 40000u);
      EXPECT_EQ(sqlite_read_counts().parallel, parallel + 1) << "not read in slices";
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find(c.fails_with), std::string::npos) << r.error().message;
  }
}

TEST_F(SqliteSlices, ALargeIntegerInOneSliceWidensTheColumnForAll) {
  exec("CREATE TABLE t (Small INTEGER, Big INTEGER, Flag BOOLEAN)");
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
       "INSERT INTO t SELECT i, CASE WHEN i = 4990 THEN 5000000000 ELSE i END, i % 2 FROM n");
  auto alone = open_counted("t", 1);
  auto sliced = open_counted("t", 4);
  ASSERT_TRUE(alone.source && sliced.source);
  EXPECT_EQ(sliced.parallel, 1u);
  EXPECT_EQ(sliced.source->column(0).type, FieldType::integer);
  EXPECT_EQ(sliced.source->column(1).type, FieldType::big_int);
  EXPECT_EQ(sliced.source->cell(4989, 1)->integer, 5000000000);
  EXPECT_EQ(sliced.source->cell(1, 2)->kind, CellKind::boolean);
  expect_same_records(*alone.source, *sliced.source);
}

TEST_F(SqliteSlices, SmallTablesQueriesAndTablesWithoutRowidAreReadAlone) {
  exec("CREATE TABLE small (a); INSERT INTO small VALUES (1), (2), (3)");
  exec("CREATE TABLE keyed (k INTEGER PRIMARY KEY, v) WITHOUT ROWID");
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) INSERT INTO keyed SELECT i, i * 2 FROM n");
  // Columns take every name of the rowid: nothing to cut slices by.
  exec("CREATE TABLE \"rowid columns\" (_rowid_ TEXT, rowid, oid, v)");
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
       "INSERT INTO \"rowid columns\" SELECT 'x' || i, 1, 1, i FROM n");
  struct Case {
    const char* record_source;
    bool forced;  // slices asked for whatever the size
  };
  const Case cases[] = {
      {"small", false},
      {"keyed", true},
      {"rowid columns", true},
      {"SELECT k, v FROM keyed ORDER BY v DESC", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record_source);
    sqlite_read_settings().readers = 4;
    sqlite_read_settings().parallel_from_rows = c.forced ? 0 : SqliteReadSettings{}.parallel_from_rows;
    const unsigned p = sqlite_read_counts().parallel, f = sqlite_read_counts().fell_back;
    OpenOptions whole;
    whole.read_whole = true;
    auto r = Source::open("sqlite:" + path_, c.record_source, whole);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(sqlite_read_counts().parallel, p);
    EXPECT_EQ(sqlite_read_counts().fell_back, f);
    EXPECT_GT(*r.value()->row_count(), 0u);
  }
  auto q = Source::open("sqlite:" + path_, "SELECT k, v FROM keyed ORDER BY v DESC");
  ASSERT_TRUE(q.ok());
  EXPECT_EQ(q.value()->cell(0, 0)->integer, 3000);
}

TEST_F(SqliteSlices, AColumnNamedAsTheRowidLeavesAnotherNameToCutBy) {
  exec("CREATE TABLE t (_rowid_ TEXT, v)");
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
       "INSERT INTO t SELECT 'x' || (5001 - i), i FROM n");
  auto alone = open_counted("t", 1);
  auto sliced = open_counted("t", 4);
  ASSERT_TRUE(alone.source && sliced.source);
  EXPECT_EQ(sliced.parallel, 1u);
  EXPECT_EQ(sliced.source->column(0).name, u"_rowid_");
  EXPECT_EQ(sliced.source->cell(0, 0)->text, u"x5000");
  expect_same_records(*alone.source, *sliced.source);
}

TEST_F(SqliteSlices, AVirtualTableIsReadAlone) {
  if (sqlite3_exec(db_, "CREATE VIRTUAL TABLE f USING fts5(x)", nullptr, nullptr, nullptr) != SQLITE_OK)
    GTEST_SKIP() << "this SQLite has no FTS5";
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) INSERT INTO f SELECT 'w' || i FROM n");
  auto alone = open_counted("f", 1);
  auto tried = open_counted("f", 4);
  ASSERT_TRUE(alone.source && tried.source);
  EXPECT_EQ(tried.parallel + tried.fell_back, 0u);
  expect_same_records(*alone.source, *tried.source);
}

// A write between the moment the rowid range is taken and the moment every
// reader holds its first row would leave slices of two states of the
// database; the table is then read again, whole, on one connection.
TEST_F(SqliteSlices, AWriteWhileTheReadersStartIsNeverSeenHalfDone) {
  for (const WriteMoment& c : kWriteMoments) {
    SCOPED_TRACE(std::string(c.journal) + (c.in_a_reader ? ", written in a reader" : ", written before the readers"));
    exec("DROP TABLE IF EXISTS t");
    exec(std::string("PRAGMA journal_mode=") + c.journal);
    fill_varied("t", from_to(1, 8000), db_);
    int writes = 0;
    Opened sliced;
    {
      WriteWhileReadersStart writer(path_, c);
      sliced = open_counted("t", 4);
      writes = writer.writes();
    }
    ASSERT_TRUE(sliced.source);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(sliced.fell_back, 1u);
    auto after = open_counted("t", 1);
    ASSERT_TRUE(after.source);
    ASSERT_EQ(*after.source->row_count(), 8001u);
    EXPECT_EQ(after.source->cell(8000, 0)->text, u"late");
    expect_same_records(*after.source, *sliced.source);
    // With no write, the same table reads in slices.
    EXPECT_EQ(open_counted("t", 4).parallel, 1u);
  }
}

// Another connection writing all the while, each of its transactions
// moving an amount from the first record to the last: every read, in slices
// or again alone, sees the total whole.
TEST_F(SqliteSlices, ReadsBesideAWriterAlwaysSeeWholeTransactions) {
  exec("PRAGMA journal_mode=WAL");
  exec("CREATE TABLE t (Amount INTEGER, Name TEXT)");
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
       "INSERT INTO t SELECT 100, 'name ' || i FROM n");
  std::atomic<bool> done{false};
  std::atomic<int> commits{0};
  std::thread writer([&] {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    while (!done) {
      if (sqlite3_exec(db,
                       "BEGIN IMMEDIATE; UPDATE t SET Amount = Amount - 1 WHERE _rowid_ = 1;"
                       "UPDATE t SET Amount = Amount + 1 WHERE _rowid_ = 6000; COMMIT",
                       nullptr, nullptr, nullptr) == SQLITE_OK)
        ++commits;
      else
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
  });
  unsigned parallel = 0, fell_back = 0, reads = 0;
  for (int i = 0; i < 30 || commits == 0; ++i, ++reads) {
    auto o = open_counted("t", 4);
    ASSERT_TRUE(o.source);
    parallel += o.parallel, fell_back += o.fell_back;
    ASSERT_EQ(*o.source->row_count(), 6000u);
    std::int64_t total = 0;
    for (std::size_t r = 0; r < 6000; ++r) total += o.source->cell(r, 0)->integer;
    EXPECT_EQ(total, 600000) << "read " << i;
  }
  done = true;
  writer.join();
  EXPECT_EQ(parallel + fell_back, reads);  // every one tried slices
}

// A relative path that starts with "file:" names a file, for every
// connection, and is never read as a URI naming another.
TEST_F(SqliteSlices, AFileNameThatLooksLikeAUriIsTheFileItNames) {
  const std::string other = (dir_ / "other.db").string();
  const std::string literal = (dir_ / "file:other.db").string();
  for (const auto& [file, word] : {std::pair{literal, "literal"}, std::pair{other, "other"}}) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    const std::string sql = std::string("CREATE TABLE t (w); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                        "WHERE i < 100) INSERT INTO t SELECT '") + word + "' FROM n";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  for (unsigned readers : {1u, 4u}) {
    SCOPED_TRACE(readers);
    sqlite_read_settings().readers = readers;
    sqlite_read_settings().parallel_from_rows = 0;
    const unsigned p = sqlite_read_counts().parallel;
    OpenOptions whole;
    whole.read_whole = true;
    auto r = Source::open("sqlite:file:other.db", "t", whole);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(sqlite_read_counts().parallel - p, readers > 1 ? 1u : 0u);
    ASSERT_EQ(*r.value()->row_count(), 100u);
    for (std::size_t row = 0; row < 100; ++row) ASSERT_EQ(r.value()->cell(row, 0)->text, u"literal") << row;
  }
  std::filesystem::current_path(cwd);
}

}  // namespace
}  // namespace tsv::data

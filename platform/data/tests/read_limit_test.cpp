// A full read under the host's read limit (TESSIVAR_READ_LIMIT): a record
// source without end, or one beyond memory, stops with a clear error instead
// of ending the program; one within the limit reads whole. A page beyond
// memory fails its move as clearly.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tessivar/data/source.h"
#include "address_space.h"

namespace tsv::data {
namespace {

// Rows without end: a recursive query inside a subquery.
const std::string kEndless =
    "SELECT * FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
    "SELECT x AS ID, 'name number ' || x AS Name FROM c)";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

class ReadLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessivar-read-limit-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    db_ = "sqlite:" + (dir_ / "rows.db").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "rows.db").c_str(), &db), SQLITE_OK);
    // A table of 5000 rows, and an empty one.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE T (ID INTEGER PRIMARY KEY, Name TEXT);"
                           "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 5000) "
                           "INSERT INTO T SELECT x, 'name number ' || x FROM c;"
                           "CREATE TABLE Empty (ID INTEGER PRIMARY KEY, Name TEXT);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  void TearDown() override {
    unsetenv("TESSIVAR_READ_LIMIT");
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  std::string db_;
};

// Each limit against each record source read whole: within it the rows are
// all there, past it the open fails naming the source and the limit.
TEST_F(ReadLimitTest, AReadStopsAtItsLimitWithAClearError) {
  struct Case {
    const char* limit;
    std::string record_source;
    const char* fails_with;  // part of the description, or null when it reads whole
    std::size_t rows = 0;
  } cases[] = {
      {"1000 rows", kEndless, "were not read: the read stopped at 1000 rows, the limit that TESSIVAR_READ_LIMIT sets"},
      {"2 MiB", kEndless, "rows, which take 2"},
      {"64 MiB, 3 rows", kEndless, "the read stopped at 3 rows"},
      {"64 KiB, 3 rows", kEndless, "the read stopped after 1 row, which take 576 KiB, the limit of 64 KiB"},
      {"4999 rows", "T", "the read stopped at 4999 rows"},
      {"4999 rows", "SELECT * FROM T", "the read stopped at 4999 rows"},
      {"5000 rows", "T", nullptr, 5000},
      {"5000 rows", "SELECT Name FROM T ORDER BY Name", nullptr, 5000},
      {"0 rows", "Empty", nullptr, 0},
      {"0 rows", "T", "the read stopped at 0 rows"},
      {"one thousand", "T", "TESSIVAR_READ_LIMIT is \"one thousand\""},
      {"", "T", nullptr, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.limit) + " over " + c.record_source);
    setenv("TESSIVAR_READ_LIMIT", c.limit, 1);
    OpenOptions whole;
    whole.read_whole = true;
    auto source = Source::open(db_, c.record_source, whole);
    if (c.fails_with == nullptr) {
      ASSERT_TRUE(source.ok()) << source.error().message;
      EXPECT_EQ(*source.value()->row_count(), c.rows);
      continue;
    }
    ASSERT_FALSE(source.ok());
    EXPECT_EQ(source.error().code, errc::source_failed);
    const std::string& description = source.error().message;
    EXPECT_NE(description.find("The records of SQLite "), std::string::npos) << description;
    EXPECT_NE(description.find(c.record_source), std::string::npos) << description;
    EXPECT_NE(description.find(c.fails_with), std::string::npos) << description;
  }
}

// A table read a page at a time holds a few pages, never the table: it
// opens, moves, finds and counts under any limit, and its records are
// those of the same table read whole without one.
TEST_F(ReadLimitTest, ATableReadAPageAtATimeIsNoReadOfTheLimit) {
  OpenOptions whole;
  whole.read_whole = true;
  auto all = Source::open(db_, "T", whole);
  ASSERT_TRUE(all.ok()) << all.error().message;
  for (const char* limit : {"0 rows", "1 row", "64 KiB, 3 rows"}) {
    SCOPED_TRACE(limit);
    setenv("TESSIVAR_READ_LIMIT", limit, 1);
    auto source = Source::open(db_, "T");
    ASSERT_TRUE(source.ok()) << source.error().message;
    Source& s = *source.value();
    ASSERT_TRUE(s.paged());
    ASSERT_EQ(*s.row_count(), 5000u);
    for (std::size_t row : {0, 257, 2500, 4999}) EXPECT_EQ(s.cell(row, 1)->to_value(), all.value()->cell(row, 1)->to_value());
    EXPECT_EQ(*s.find(u"Name = 'NAME NUMBER 4321'", 0, 1), 4320);
  }
}

// Without a limit set, a source without end reads until memory runs out:
// a clear error with the rows read, not the end of the program. The address
// space is limited in a child, as `ulimit -v` limits it.
TEST_F(ReadLimitTest, MemoryRunningOutIsAClearErrorWithTheRowsRead) {
  if (kSanitized) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  const pid_t child = fork();
  if (child == 0) {
    unsetenv("TESSIVAR_READ_LIMIT");
    // What the process maps now, and 160 MiB more.
    testing::cap_address_space(std::size_t{160} << 20);
    auto source = Source::open(db_, kEndless);
    if (source.ok()) _exit(1);
    const std::string& description = source.error().message;
    if (source.error().code != errc::out_of_memory) _exit(2);
    const std::size_t at = description.find("were not read: out of memory after ");
    if (at == std::string::npos) _exit(3);
    if (std::atol(description.c_str() + at + 35) < 1000) _exit(4);
    // The rows went with the failed read: there is memory again.
    OpenOptions whole;
    whole.read_whole = true;
    auto again = Source::open(db_, "T", whole);
    _exit(again.ok() && *again.value()->row_count() == 5000 ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the read ended the program with signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: it read, 2: not error 7, 3: no \"out of memory after N rows\", 4: too few "
                                       "rows, 5: no memory afterwards";
}

// A table read a page at a time that runs out of memory reading a page (a
// record too large for what is left) fails the move that needed the page
// with error 7, and the program goes on: the next move, with memory again,
// reads from where it asks, not from where the failed read stopped.
TEST_F(ReadLimitTest, APageBeyondMemoryFailsItsMoveWithAClearError) {
  if (kSanitized) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "rows.db").c_str(), &db), SQLITE_OK);
  // Record 2 holds a text of 48 MiB, 96 MiB once read as UTF-16.
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE Big (ID INTEGER PRIMARY KEY, Name TEXT);"
                         "INSERT INTO Big VALUES (1, 'small'), (2, hex(zeroblob(25165824))), (3, 'small');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const pid_t child = fork();
  if (child == 0) {
    auto source = Source::open(db_, "Big");
    if (!source.ok() || !source.value()->paged()) _exit(1);
    Source& s = *source.value();
    // What the process maps now, and 80 MiB more.
    testing::cap_address_space(std::size_t{80} << 20);
    auto first = s.end(1);
    if (first.ok()) _exit(2);
    if (first.error().code != errc::out_of_memory) _exit(3);
    testing::restore_address_space(RLIM_INFINITY);
    auto again = s.end(1);
    _exit(again.ok() && again.value() && again.value()->key == 1 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the read ended the program with signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not opened a page at a time, 2: it read, 3: not error 7, 4: the next read "
                                       "did not begin at the first record";
}

}  // namespace
}  // namespace tsv::data

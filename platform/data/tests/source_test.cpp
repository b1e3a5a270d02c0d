// Sources without the object model: the shared position and its observers,
// writes on memory sources, and what SQLite files and record sources can go
// wrong.
#include "tessivar/data/source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tsv::data {
namespace {

using ::testing::HasSubstr;

// Rows 0, 1 and 2 hold Ann, Bob and Cy. The false makes Name a column that refuses null, which the
// write tests depend on.
std::unique_ptr<Source> three_names() {
  return Source::memory({Column{u"Name", FieldType::text, false}},
                        {{Value{u"Ann"}}, {Value{u"Bob"}}, {Value{u"Cy"}}});
}

TEST(SharedPosition, StartsOnTheFirstRecordOrNowhereWhenEmpty) {
  EXPECT_EQ(*three_names()->position(), 0);
  // With no record 0 to stand on, the position must be the before_first marker and not 0.
  EXPECT_EQ(*Source::memory({Column{u"Name"}}, {})->position(), Source::before_first);
}

TEST(SharedPosition, ObserversHearEachChangeOnce) {
  auto s = three_names();
  std::vector<std::int64_t> a, b;
  // The returned token is the only handle for unsubscribing, so it is kept for the observer that
  // leaves early; the other one stays to the end.
  auto ca = s->subscribe([&](std::int64_t p) { a.push_back(p); });
  s->subscribe([&](std::int64_t p) { b.push_back(p); });
  ASSERT_TRUE(s->set_position(2).ok());
  ASSERT_TRUE(s->set_position(2).ok());  // no change, no news
  ASSERT_TRUE(s->set_position(Source::past_last).ok());
  s->unsubscribe(ca);
  ASSERT_TRUE(s->set_position(0).ok());
  // The first observer hears 2 and past_last, then leaves. The second also hears the move to 0,
  // and the repeated set_position(2) reaches neither.
  EXPECT_EQ(a, (std::vector<std::int64_t>{2, Source::past_last}));
  EXPECT_EQ(b, (std::vector<std::int64_t>{2, Source::past_last, 0}));
}

TEST(SharedPosition, AnObserverMayUnsubscribeAnotherWhileCalled) {
  auto s = three_names();
  // Captured by reference because the first observer is made before the second has a token. By the
  // time the position changes, it holds the real one.
  std::uint32_t second = 0;
  int second_calls = 0;
  s->subscribe([&](std::int64_t) { s->unsubscribe(second); });
  second = s->subscribe([&](std::int64_t) { ++second_calls; });
  ASSERT_TRUE(s->set_position(1).ok());
  // The first observer runs first and removes the second before its turn. A source that walked a
  // copied list without checking it again would still call the second.
  EXPECT_EQ(second_calls, 0);
}

TEST(SharedPosition, AnObserverMaySubscribeAnotherAndItselfAwayWhileCalled) {
  auto s = three_names();
  std::vector<std::string> calls;
  std::uint32_t self = 0;
  self = s->subscribe([&](std::int64_t p) {
    calls.push_back("first " + std::to_string(p));
    // The observer removes itself while it runs and then still uses its captures, so the source
    // must keep the callable alive until it returns.
    s->unsubscribe(self);
    s->subscribe([&](std::int64_t q) { calls.push_back("late " + std::to_string(q)); });
  });
  ASSERT_TRUE(s->set_position(1).ok());
  ASSERT_TRUE(s->set_position(2).ok());
  // The observer added during the move to 1 does not hear that move, or "late 1" would be listed.
  // It hears the next one, by which time the first is gone.
  EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "late 2"}));
}

TEST(MemoryWrites, InsertAndUpdateChangeTheRowsetOnlyWhenAccepted) {
  auto s = three_names();
  // An assignment pairs a column index with a value. The result is the index of the new row, 3
  // after the three existing ones.
  auto row = s->insert(std::vector<Assignment>{{0, Value{u"Dee"}}});
  ASSERT_TRUE(row.ok());
  EXPECT_EQ(row.value(), 3u);
  EXPECT_EQ(s->cell(3, 0)->text, u"Dee");

  auto refused = s->insert(std::vector<Assignment>{});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, errc::write_refused);
  EXPECT_THAT(refused.error().message, HasSubstr("\"Name\" needs a value"));
  // Still the three names and Dee: the refused insert must not leave a partial row behind.
  EXPECT_EQ(*s->row_count(), 4u);

  ASSERT_TRUE(s->update(1, std::vector<Assignment>{{0, Value{u"Bo"}}}).ok());
  EXPECT_EQ(s->cell(1, 0)->text, u"Bo");
  // Null is refused on update as it is on insert, and the cell keeps the value of the last
  // accepted write.
  EXPECT_FALSE(s->update(1, std::vector<Assignment>{{0, Value{Null{}}}}).ok());
  EXPECT_EQ(s->cell(1, 0)->text, u"Bo");
}

TEST(MemoryWrites, ValuesAreBroughtToTheColumnTypeOrRefused) {
  struct Case {
    FieldType type;
    Value given;
    bool accepted;
    Value stored;
  };
  // Conversion happens only when nothing is lost: 3.0 becomes the integer 3, but 3.5 is refused
  // rather than rounded. Text is parsed for integer, real and date columns, yet "yes" is no
  // boolean.
  const Case cases[] = {
      {FieldType::integer, Value{u"42"}, true, Value{std::int64_t{42}}},
      {FieldType::integer, Value{3.0}, true, Value{std::int64_t{3}}},
      {FieldType::integer, Value{3.5}, false, {}},
      {FieldType::integer, Value{u"forty"}, false, {}},
      {FieldType::real, Value{u"2.5"}, true, Value{2.5}},
      {FieldType::real, Value{std::int64_t{2}}, true, Value{2.0}},
      {FieldType::boolean, Value{std::int64_t{-1}}, true, Value{true}},
      {FieldType::boolean, Value{u"yes"}, false, {}},
      {FieldType::date, Value{u"2001-02-03"}, true, Value{make_date(2001, 2, 3)}},
      {FieldType::date, Value{u"someday"}, false, {}},
      {FieldType::text, Value{std::int64_t{7}}, true, Value{u"7"}},
  };
  for (const Case& c : cases) {
    // A fresh empty source for each case, so an accepted value is in row 0 and a refused one must
    // leave the count at 0.
    auto s = Source::memory({Column{u"F", c.type}}, {});
    auto r = s->insert(std::vector<Assignment>{{0, c.given}});
    EXPECT_EQ(r.ok(), c.accepted) << static_cast<int>(c.type) << " " << to_utf8(to_text(Rowset::cell_of(c.given)));
    // Reads the cell only when the row exists and was expected; a wrong acceptance has already
    // been reported above.
    if (r.ok() && c.accepted) {
      EXPECT_EQ(s->cell(0, 0)->to_value(), c.stored);
    }
    if (!r.ok()) {
      EXPECT_THAT(r.error().message, HasSubstr("cannot hold the value"));
      EXPECT_EQ(*s->row_count(), 0u);
    }
  }
}

TEST(MemoryTables, WritesReachTheRegisteredTable) {
  // The table is registered by name for the whole process and outlives the sources opened on it,
  // so the test uses a name of its own and unregisters it at the end.
  register_memory_table(u"source_test_names", {Column{u"Name"}}, {{Value{u"Ann"}}});
  auto first = Source::open("memory:", "source_test_names");
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first.value()->insert(std::vector<Assignment>{{0, Value{u"Bob"}}}).ok());
  // A second source on the same name must see two rows, which shows that the insert went to the
  // shared table and not to a private copy.
  auto second = Source::open("memory:", "source_test_names");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second.value()->row_count(), 2u);
  unregister_memory_table(u"source_test_names");
  auto gone = Source::open("memory:", "source_test_names");
  ASSERT_FALSE(gone.ok());
  EXPECT_THAT(gone.error().message, HasSubstr("no memory table named \"source_test_names\""));
}

TEST(MemoryTables, TheTableIsNamedByMemoryNameOrByTheRecordSource) {
  register_memory_table(u"source_test_named", {Column{u"Name"}}, {{Value{u"Ann"}}});
  struct Case {
    const char* connection;
    const char* record_source;
    // The table may be named in the connection, in the record source, or in both if they agree.
    // The messages say which of the two named a missing table, so each is checked for that
    // wording.
    const char* error;  // nullptr: opens the table
  } cases[] = {
      {"memory:", "source_test_named", nullptr},
      {"memory:source_test_named", "", nullptr},
      {"memory:source_test_named", "source_test_named", nullptr},
      {"memory:source_test_named", "Other", "\"memory:source_test_named\" names the table \"source_test_named\" but the record source names \"Other\""},
      {"memory:", "", "names no table and the record source is empty"},
      {"memory:absent", "", "no memory table named \"absent\" (named by memory:absent)"},
      {"memory:", "absent", "no memory table named \"absent\" (named by the record source)"},
  };
  for (const Case& c : cases) {
    auto opened = Source::open(c.connection, c.record_source);
    const std::string what = std::string(c.connection) + " " + c.record_source;
    if (!c.error) {
      ASSERT_TRUE(opened.ok()) << what << ": " << opened.error().message;
      EXPECT_EQ(*opened.value()->row_count(), 1u) << what;
    } else {
      ASSERT_FALSE(opened.ok()) << what;
      EXPECT_THAT(opened.error().message, HasSubstr(c.error)) << what;
    }
  }
  unregister_memory_table(u"source_test_named");
}

// A scratch SQLite database per test.
class SqliteFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together give each test its own directory, even when
    // several runs share the temporary directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("tessivar-source-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "t.db").string();
    // This connection stays open beside those of the sources, so a test can prepare the file,
    // check it, or hold a lock on it from outside.
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db_), SQLITE_OK);
  }
  void TearDown() override {
    // The connection is closed before its file and directory are removed.
    sqlite3_close(db_);
    std::filesystem::remove_all(dir_);
  }
  // The assertion returns only from this helper. A failed statement is reported, but the calling
  // test goes on.
  void exec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_); }
  // Returns -1 when the count cannot be read, so a dropped table is told apart from an empty one.
  // The name is put into the statement as it is, which suits only plain table names.
  int count(const std::string& table) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, ("SELECT count(*) FROM " + table).c_str(), -1, &st, nullptr);
    int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    return n;
  }
  Result<std::unique_ptr<Source>> open(const std::string& record_source, OpenOptions o = {}) {
    return Source::open("sqlite:" + path_, record_source, o);
  }

  std::filesystem::path dir_;
  std::string path_;
  sqlite3* db_ = nullptr;
};

TEST_F(SqliteFile, AMissingFileIsNotCreated) {
  std::string missing = (dir_ / "missing.db").string();
  // Opened by its bare path, without the "sqlite:" prefix that the fixture's open adds.
  auto r = Source::open(missing, "t");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, errc::source_failed);
  EXPECT_THAT(r.error().message, HasSubstr("\"" + missing + "\" does not exist"));
  // SQLite creates a missing file by default, so the absence of the file is checked as well as the
  // error.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(SqliteFile, AFileThatIsNoDatabaseIsReportedAsSuch) {
  std::string junk = (dir_ / "junk.db").string();
  // The temporary stream is closed at the end of the statement, so all 4096 bytes are on disk
  // before the open. They lack the header that a SQLite file begins with.
  std::ofstream(junk) << std::string(4096, 'x');
  auto r = Source::open(junk, "t");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().message, HasSubstr("not a database"));
}

TEST_F(SqliteFile, AnUnknownTableIsNamed) {
  exec("CREATE TABLE t (a)");
  auto r = open("people");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().message, HasSubstr("has no table \"people\""));
}

TEST_F(SqliteFile, ATableNameCannotChangeTheStatement) {
  // Inside a quoted SQL identifier a quote is written twice, so the second table is really called
  // odd"name. Opening it works only if the source doubles the quote in the same way.
  exec("CREATE TABLE t (a); INSERT INTO t VALUES (1); CREATE TABLE \"odd\"\"name\" (b); INSERT INTO \"odd\"\"name\" VALUES (2)");
  auto odd = open("odd\"name");
  ASSERT_TRUE(odd.ok()) << odd.error().message;
  EXPECT_EQ(odd.value()->cell(0, 0)->integer, 2);
  auto r = open("t; DROP TABLE t");
  ASSERT_FALSE(r.ok());
  // This name carries a quote that would end the identifier early and let the DROP run if it were
  // pasted in unescaped.
  r = open("t\" ; DROP TABLE t; --");
  ASSERT_FALSE(r.ok());
  // One row left shows that neither the table nor its content was touched.
  EXPECT_EQ(count("t"), 1);
}

TEST_F(SqliteFile, OnlyOneReadOnlySelectIsAcceptedAsAQuery) {
  exec("CREATE TABLE t (a); INSERT INTO t VALUES (1)");
  // A write alone, and a SELECT followed by a write in either letter case: looking only at the
  // first word would let the last two through.
  for (std::string rs : {"DELETE FROM t", "SELECT a FROM t; DELETE FROM t", "select 1; drop table t"}) {
    auto r = open(rs);
    EXPECT_FALSE(r.ok()) << rs;
    if (!r.ok()) {
      EXPECT_EQ(r.error().code, errc::invalid_argument) << rs;
    }
  }
  EXPECT_EQ(count("t"), 1);
  // A semicolon at the end starts no second statement, so it is accepted. The alias becomes the
  // column's name.
  auto q = open("SELECT a * 2 AS twice FROM t;");
  ASSERT_TRUE(q.ok()) << q.error().message;
  EXPECT_EQ(q.value()->column(0).name, u"twice");
  EXPECT_EQ(q.value()->cell(0, 0)->integer, 2);
}

TEST_F(SqliteFile, ColumnTypesBecomeFieldTypesAndValueKinds) {
  // The column u has no declared type and is read as text. Both i and big are declared INTEGER, so
  // only their values can set them apart.
  exec("CREATE TABLE t (i INTEGER, big INTEGER, r REAL, s TEXT, b BOOLEAN, d DATE, ts DATETIME, n NUMERIC, u)");
  exec("INSERT INTO t VALUES (7, 5000000000, 2.5, 'Zoë', 1, '2001-02-03', '2001-02-03 04:05:06', 1.25, 'any')");
  exec("INSERT INTO t VALUES (NULL, NULL, NULL, NULL, 0, 'not a date', NULL, NULL, NULL)");
  auto r = open("t");
  ASSERT_TRUE(r.ok()) << r.error().message;
  Source& s = *r.value();
  ASSERT_EQ(s.column_count(), 9u);
  // 5000000000 is beyond the 32-bit maximum of 2147483647 and makes its column big_int, while 7
  // leaves its column an integer.
  const FieldType types[] = {FieldType::integer, FieldType::big_int, FieldType::real, FieldType::text, FieldType::boolean,
                             FieldType::date,    FieldType::date,    FieldType::numeric, FieldType::text};
  for (std::size_t c = 0; c < 9; ++c) EXPECT_EQ(s.column(c).type, types[c]) << c;
  EXPECT_EQ(s.cell(0, 0)->integer, 7);
  EXPECT_EQ(s.cell(0, 1)->integer, 5000000000);
  EXPECT_DOUBLE_EQ(s.cell(0, 2)->real, 2.5);
  EXPECT_EQ(s.cell(0, 3)->text, u"Zoë");
  EXPECT_EQ(s.cell(0, 4)->kind, CellKind::boolean);
  EXPECT_EQ(s.cell(0, 5)->kind, CellKind::date);
  // A date cell carries its serial number in the real member, so it is compared with the serial of
  // the same date.
  EXPECT_DOUBLE_EQ(s.cell(0, 5)->real, make_date(2001, 2, 3).serial);
  EXPECT_DOUBLE_EQ(s.cell(0, 6)->real, make_date(2001, 2, 3, 4, 5, 6).serial);
  EXPECT_EQ(s.cell(1, 0)->kind, CellKind::null);
  EXPECT_EQ(s.cell(1, 4)->integer, 0);
  EXPECT_EQ(s.cell(1, 5)->text, u"not a date");  // kept as stored
}

TEST_F(SqliteFile, ATableWithoutRowidIsWrittenBackByItsKey) {
  exec("CREATE TABLE t (k TEXT PRIMARY KEY, v TEXT) WITHOUT ROWID; INSERT INTO t VALUES ('a', 'one'), ('b', 'two')");
  auto r = open("t");
  ASSERT_TRUE(r.ok()) << r.error().message;
  // Such a table has no rowid to address the record by. Row 1 is the one with key 'b', and the key
  // must pick it out.
  ASSERT_TRUE(r.value()->update(1, std::vector<Assignment>{{1, Value{u"deux"}}}).ok());
  // Opens the file again, so the values come from the database and not from the first source's
  // rowset.
  auto again = open("t");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value()->cell(1, 1)->text, u"deux");
  EXPECT_EQ(again.value()->cell(0, 1)->text, u"one");
}

// A column named as the rowid hides that name of it; a write must still
// reach the record it was made on, not the one whose column holds its rowid.
TEST_F(SqliteFile, AColumnNamedAsTheRowidDoesNotRedirectWrites) {
  // Each record's hiding columns hold the other record's rowid.
  struct Case {
    const char* create;
    const char* rows;
    // False only where all three names of the rowid are taken and there is no primary key: nothing
    // then identifies a record, and the write must be refused.
    bool writable;
  };
  // In the first case the record 'one' has rowid 1 but holds 2 in its _rowid_ column, and 'two'
  // the reverse. An update of row 0 using _rowid_ = 1 would match that column and change 'two'.
  const Case cases[] = {
      {"CREATE TABLE t (_rowid_ INTEGER, v TEXT)", "(2, 'one'), (1, 'two')", true},
      {"CREATE TABLE t (_ROWID_ INTEGER, RowId INTEGER, v TEXT)", "(2, 2, 'one'), (1, 1, 'two')", true},
      {"CREATE TABLE t (_rowid_ INTEGER, rowid INTEGER, oid INTEGER, v TEXT PRIMARY KEY)",
       "(2, 2, 2, 'one'), (1, 1, 1, 'two')", true},
      {"CREATE TABLE t (_rowid_ INTEGER, rowid INTEGER, oid INTEGER, v TEXT)", "(2, 2, 2, 'one'), (1, 1, 1, 'two')",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.create);
    exec("DROP TABLE IF EXISTS t");
    exec(c.create);
    exec(std::string("INSERT INTO t VALUES ") + c.rows);
    auto r = open("t");
    ASSERT_TRUE(r.ok()) << r.error().message;
    // The text column comes last in each of the tables, whatever the number of hiding columns
    // before it.
    const std::size_t v = r.value()->column_count() - 1;
    ASSERT_EQ(r.value()->column(v).name, u"v");
    auto written = r.value()->update(0, std::vector<Assignment>{{v, Value{u"uno"}}});
    ASSERT_EQ(written.ok(), c.writable);
    auto again = open("t");
    ASSERT_TRUE(again.ok());
    // Read through a new source, so a refused write is shown to have left the file unchanged and
    // an accepted one to have changed only its own record.
    EXPECT_EQ(again.value()->cell(0, v)->text, c.writable ? u"uno" : u"one");
    EXPECT_EQ(again.value()->cell(1, v)->text, u"two");
  }
}

TEST_F(SqliteFile, TheStoredRowComesBackWithDefaults) {
  exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, made TEXT DEFAULT 'today')");
  auto r = open("t");
  ASSERT_TRUE(r.ok());
  // Only the name is given. The database fills in the id and the default, so the source must read
  // the stored row back to show them.
  auto row = r.value()->insert(std::vector<Assignment>{{1, Value{u"x"}}});
  ASSERT_TRUE(row.ok()) << row.error().message;
  EXPECT_EQ(r.value()->cell(row.value(), 0)->integer, 1);
  EXPECT_EQ(r.value()->cell(row.value(), 2)->text, u"today");
}

TEST_F(SqliteFile, ALockedDatabaseIsWaitedForThenReported) {
  exec("CREATE TABLE t (a); INSERT INTO t VALUES (1)");
  auto r = open("t", OpenOptions{100, 10});
  ASSERT_TRUE(r.ok());
  // The fixture's own connection takes the lock and holds it until the ROLLBACK below, so the
  // waits in between can only run out.
  exec("BEGIN EXCLUSIVE");
  auto write = r.value()->insert(std::vector<Assignment>{{0, Value{std::int64_t{2}}}});
  ASSERT_FALSE(write.ok());
  EXPECT_EQ(write.error().code, errc::write_refused);
  EXPECT_THAT(write.error().message, HasSubstr("locked"));
  // An exclusive lock keeps readers out too, so opening fails as well as writing.
  auto reopen = open("t", OpenOptions{100, 10});
  ASSERT_FALSE(reopen.ok());
  EXPECT_THAT(reopen.error().message, HasSubstr("locked"));
  exec("ROLLBACK");
  EXPECT_EQ(*r.value()->row_count(), 1u);
  // The same source writes again once the lock is gone; a timed-out write must not leave it
  // unusable.
  EXPECT_TRUE(r.value()->insert(std::vector<Assignment>{{0, Value{std::int64_t{2}}}}).ok());
}

}  // namespace
}  // namespace tsv::data

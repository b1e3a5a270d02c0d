// PostgreSQL specifics on a real server: type mapping, secrets in errors,
// unknown tables, read-only queries, and a server that stops mid-use.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "backends.h"
#include "tessivar/data/connection.h"
#include "tessivar/data/source.h"

namespace tsv::data::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class Postgres : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    conninfo_ = postgres_connection(&why);
    ASSERT_FALSE(conninfo_.empty()) << why;
    conn_ = PQconnectdb(conninfo_.c_str());
    ASSERT_EQ(PQstatus(conn_), CONNECTION_OK) << PQerrorMessage(conn_);
    table_ = "pg_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    if (conn_) {
      exec("DROP TABLE IF EXISTS " + quote_identifier(table_));
      PQfinish(conn_);
    }
  }
  void exec(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK) << PQresultErrorMessage(r);
    PQclear(r);
  }
  std::string count() {
    PGresult* r = PQexec(conn_, ("SELECT count(*) FROM " + quote_identifier(table_)).c_str());
    std::string n = PQresultStatus(r) == PGRES_TUPLES_OK ? PQgetvalue(r, 0, 0) : "?";
    PQclear(r);
    return n;
  }
  std::string password() const {
    auto secrets = connection_secrets(conninfo_);
    return secrets.empty() ? std::string() : secrets[0];
  }

  std::string conninfo_;
  PGconn* conn_ = nullptr;
  std::string table_;
};

TEST_F(Postgres, ColumnTypesMapToValueKindsAndFieldTypes) {
  exec("CREATE TABLE " + quote_identifier(table_) +
       " (s smallint, i integer, b bigint, f double precision, n numeric(10,2), ok boolean, t text, v varchar(9),"
       " d date, ts timestamp, tz timestamptz, nothing text)");
  exec("INSERT INTO " + quote_identifier(table_) +
       " VALUES (1, 2, 5000000000, 2.5, 12.25, true, 'Zoë', 'v', '2001-02-03', '2001-02-03 04:05:06',"
       " '2001-02-03 04:05:06+00', NULL)");
  auto r = Source::open(conninfo_, table_);
  ASSERT_TRUE(r.ok()) << r.error().description;
  Source& s = *r.value();
  const FieldType types[] = {FieldType::small_int, FieldType::integer, FieldType::big_int, FieldType::real,
                             FieldType::numeric,   FieldType::boolean, FieldType::text,    FieldType::text,
                             FieldType::date,      FieldType::date,    FieldType::date,    FieldType::text};
  ASSERT_EQ(s.column_count(), 12u);
  for (std::size_t c = 0; c < 12; ++c) EXPECT_EQ(s.column(c).type, types[c]) << c;
  EXPECT_EQ(s.cell(0, 0).integer, 1);
  EXPECT_EQ(s.cell(0, 2).integer, 5000000000);
  EXPECT_DOUBLE_EQ(s.cell(0, 3).real, 2.5);
  EXPECT_DOUBLE_EQ(s.cell(0, 4).real, 12.25);
  EXPECT_EQ(s.cell(0, 5).kind, CellKind::boolean);
  EXPECT_EQ(s.cell(0, 5).integer, 1);
  EXPECT_EQ(s.cell(0, 6).text, u"Zoë");
  EXPECT_DOUBLE_EQ(s.cell(0, 8).real, make_date(2001, 2, 3).serial);
  EXPECT_DOUBLE_EQ(s.cell(0, 9).real, make_date(2001, 2, 3, 4, 5, 6).serial);
  EXPECT_EQ(s.cell(0, 10).kind, CellKind::date);
  EXPECT_EQ(s.cell(0, 11).kind, CellKind::null);
}

TEST_F(Postgres, ManyRecordsArriveInOrderOfTheKey) {
  exec("CREATE TABLE " + quote_identifier(table_) + " (id integer PRIMARY KEY, name text)");
  // Inserted in reverse, so that the server's own order is not the key's.
  exec("INSERT INTO " + quote_identifier(table_) + " SELECT n, 'n' || n FROM generate_series(45000, 1, -1) AS n");
  auto r = Source::open(conninfo_, table_);
  ASSERT_TRUE(r.ok()) << r.error().description;
  ASSERT_EQ(r.value()->row_count(), 45000u);
  EXPECT_EQ(r.value()->cell(0, 0).integer, 1);
  EXPECT_EQ(r.value()->cell(20000, 1).text, u"n20001");
  EXPECT_EQ(r.value()->cell(44999, 0).integer, 45000);
  auto q = Source::open(conninfo_, "SELECT name FROM " + quote_identifier(table_) + " WHERE id > 44990 ORDER BY id DESC");
  ASSERT_TRUE(q.ok()) << q.error().description;
  ASSERT_EQ(q.value()->row_count(), 10u);
  EXPECT_EQ(q.value()->cell(0, 0).text, u"n45000");
}

TEST_F(Postgres, AWrongPasswordIsReportedWithoutAnyPassword) {
  ASSERT_FALSE(password().empty()) << "the test server is expected to use a password";
  std::string wrong = redact_connection(conninfo_);
  wrong.replace(wrong.find("********"), 8, "Wr0ngPassw0rd");
  auto r = Source::open(wrong, "people");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().number, errc::source_failed);
  EXPECT_THAT(r.error().description, HasSubstr("password authentication failed"));
  EXPECT_THAT(r.error().description, Not(HasSubstr("Wr0ngPassw0rd")));
  EXPECT_THAT(r.error().description, HasSubstr("password=********"));
}

TEST_F(Postgres, ErrorsOfAnOpenSourceNeverShowItsPassword) {
  auto r = Source::open(conninfo_, "no_such_table");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().description, HasSubstr("has no table \"no_such_table\""));
  EXPECT_THAT(r.error().description, Not(HasSubstr(password())));
  auto q = Source::open(conninfo_, "SELECT nonsense FROM nowhere");
  ASSERT_FALSE(q.ok());
  EXPECT_THAT(q.error().description, Not(HasSubstr(password())));
}

TEST_F(Postgres, AQueryRunsReadOnly) {
  exec("CREATE TABLE " + quote_identifier(table_) + " (a integer)");
  exec("INSERT INTO " + quote_identifier(table_) + " VALUES (1)");
  exec("CREATE OR REPLACE FUNCTION tsv_wipe_" + std::to_string(::getpid()) + "() RETURNS integer LANGUAGE sql AS $$ DELETE FROM " +
       quote_identifier(table_) + " RETURNING 1 $$");
  auto r = Source::open(conninfo_, "SELECT tsv_wipe_" + std::to_string(::getpid()) + "()");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().description, HasSubstr("read-only"));
  EXPECT_EQ(count(), "1");
  auto two = Source::open(conninfo_, "SELECT 1; DELETE FROM " + quote_identifier(table_));
  EXPECT_FALSE(two.ok());
  EXPECT_EQ(count(), "1");
  exec("DROP FUNCTION tsv_wipe_" + std::to_string(::getpid()) + "()");
}

TEST_F(Postgres, ATableWithoutPrimaryKeyTakesNewRecordsButNoEdits) {
  exec("CREATE TABLE " + quote_identifier(table_) + " (a text)");
  exec("INSERT INTO " + quote_identifier(table_) + " VALUES ('x')");
  auto r = Source::open(conninfo_, table_);
  ASSERT_TRUE(r.ok()) << r.error().description;
  EXPECT_TRUE(r.value()->insert(std::vector<Assignment>{{0, Value{u"y"}}}).ok());
  auto edit = r.value()->update(0, std::vector<Assignment>{{0, Value{u"z"}}});
  ASSERT_FALSE(edit.ok());
  EXPECT_THAT(edit.error().description, HasSubstr("no primary key"));
  EXPECT_EQ(r.value()->cell(0, 0).text, u"x");
  EXPECT_EQ(count(), "2");
}

// A private server for this test alone, since it is stopped mid-use.
class PrivateServer : public ::testing::Test {
 protected:
  void SetUp() override {
    script_ = TESSIVAR_PG_TEST_SERVER;
    dir_ = std::filesystem::temp_directory_path() / ("tessivar-pg-private-" + std::to_string(::getpid()));
    ASSERT_EQ(run("start"), 0);
    std::ifstream in(dir_ / "connection");
    std::getline(in, conninfo_);
    ASSERT_FALSE(conninfo_.empty());
  }
  void TearDown() override {
    run("stop");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  int run(const std::string& action) {
    std::string cmd = "'" + script_ + "' " + action + " '" + dir_.string() + "' 2>/dev/null";
    return std::system(cmd.c_str());
  }

  std::string script_;
  std::filesystem::path dir_;
  std::string conninfo_;
};

TEST_F(PrivateServer, AServerThatStopsMidUseGivesClearErrorsAndNoHang) {
  PGconn* c = PQconnectdb(conninfo_.c_str());
  ASSERT_EQ(PQstatus(c), CONNECTION_OK);
  PQclear(PQexec(c, "CREATE TABLE t (id integer PRIMARY KEY, name text); INSERT INTO t VALUES (1, 'a'), (2, 'b')"));
  PQfinish(c);

  auto r = Source::open(conninfo_, "t");
  ASSERT_TRUE(r.ok()) << r.error().description;
  Source& s = *r.value();
  ASSERT_EQ(run("stop"), 0);

  // The records already read stay readable.
  EXPECT_EQ(s.row_count(), 2u);
  EXPECT_EQ(s.cell(1, 1).text, u"b");
  auto write = s.update(0, std::vector<Assignment>{{1, Value{u"z"}}});
  ASSERT_FALSE(write.ok());
  EXPECT_EQ(write.error().number, errc::write_refused);
  EXPECT_THAT(write.error().description, HasSubstr("connection"));
  EXPECT_THAT(write.error().description, Not(HasSubstr(connection_secrets(conninfo_).at(0))));
  EXPECT_EQ(s.cell(0, 1).text, u"a");
  auto insert = s.insert(std::vector<Assignment>{{0, Value{std::int64_t{3}}}});
  EXPECT_FALSE(insert.ok());
  EXPECT_EQ(s.row_count(), 2u);

  auto again = Source::open(conninfo_, "t");
  ASSERT_FALSE(again.ok());
  EXPECT_THAT(again.error().description, HasSubstr("cannot be reached"));
  EXPECT_THAT(again.error().description, Not(HasSubstr(connection_secrets(conninfo_).at(0))));
}

}  // namespace
}  // namespace tsv::data::testing

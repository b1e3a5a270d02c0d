// PostgreSQL specifics on a real server: type mapping, secrets in errors,
// unknown tables, read-only queries, a server that stops mid-use or
// mid-page, a page beyond memory; keyed tables read by pages and in slices
// against the whole read; schemas, libpq's environment, session settings
// that are not the store's, and servers that lack the catalog, cursors or
// RETURNING.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "backends.h"
#include "gathered.h"
#include "paged_settings.h"
#include "postgres_server.h"
#include "records.h"
#include "tessivar/automation/error.h"
#include "tessivar/data/connection.h"
#include "tessivar/data/field_text.h"
#include "tessivar/data/source.h"
#include "address_space.h"

namespace tsv::data::testing {
namespace {

// The plain texts below are those of en_US; set before anything reads the locale.
const bool kLocale = ::setenv("LC_ALL", "en_US.UTF-8", 1) == 0;

using ::testing::HasSubstr;
using ::testing::Not;

// Gives each test a connection of its own beside the sources under test: conn_ prepares tables and
// checks what the server really holds, independently of what a source reports. SetUp merely
// chooses the name in table_; a test creates the table itself and TearDown drops it.
class Postgres : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    conninfo_ = postgres_connection(&why);
    ASSERT_FALSE(conninfo_.empty()) << why;
    conn_ = PQconnectdb(conninfo_.c_str());
    ASSERT_EQ(PQstatus(conn_), CONNECTION_OK) << PQerrorMessage(conn_);
    // The test's name brings capitals into the table name. PostgreSQL folds unquoted names to
    // lower case, so SQL written here has to pass the name through quote_identifier.
    table_ = "pg_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    // TearDown runs even when SetUp stopped early, and conn_ is still null if no server was found.
    if (conn_) {
      // IF EXISTS, because some tests never create the table.
      exec("DROP TABLE IF EXISTS " + quote_identifier(table_));
      PQfinish(conn_);
    }
  }
  // Several statements in one text run as one transaction, unless the text holds its own BEGIN and
  // COMMIT, and the result checked is that of the last one run. EXPECT is used so that the result
  // is still freed after a failure.
  void exec(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK) << PQresultErrorMessage(r);
    PQclear(r);
  }
  std::string count() {
    PGresult* r = PQexec(conn_, ("SELECT count(*) FROM " + quote_identifier(table_)).c_str());
    // A failed count gives "?", which no expected number equals, so the comparison fails in the
    // test that asked.
    std::string n = PQresultStatus(r) == PGRES_TUPLES_OK ? PQgetvalue(r, 0, 0) : "?";
    PQclear(r);
    return n;
  }
  std::string password() const {
    auto secrets = connection_secrets(conninfo_);
    return secrets.empty() ? std::string() : secrets[0];
  }
  // The value of `key` in the test server's key=value text.
  std::string part(const std::string& key) const { return parts_of(conninfo_).at(key); }
  // Splits at white space and then at the first '=', so it suits text without quoted values or
  // blanks inside them: "host=a port=5" gives host a and port 5. Words without '=' are dropped,
  // and the last of two equal keys wins.
  static std::map<std::string, std::string> parts_of(const std::string& conninfo) {
    std::map<std::string, std::string> out;
    std::istringstream in(conninfo);
    for (std::string word; in >> word;)
      if (auto eq = word.find('='); eq != std::string::npos) out[word.substr(0, eq)] = word.substr(eq + 1);
    return out;
  }
  // `conninfo` with `key` set to `value`.
  static std::string with(const std::string& conninfo, const std::string& key, const std::string& value) {
    // The pairs come out in the order of their keys, each followed by a blank: setting port to 2
    // in "port=1 host=a" gives "host=a port=2 ". A key that was missing goes to the end.
    std::string out;
    bool set = false;
    for (auto& [k, v] : parts_of(conninfo)) {
      out += k + "=" + (k == key ? value : v) + " ";
      set = set || k == key;
    }
    if (!set) out += key + "=" + value;
    return out;
  }
  // Column 1 by default, as the tables that use it have id first and the text second. An empty
  // source gives a marker instead of reading a record that is not there.
  std::string first_text(Source& s, std::size_t column = 1) const {
    return *s.row_count() ? to_utf8(s.cell(0, column)->text) : "<no records>";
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
  ASSERT_TRUE(r.ok()) << r.error().message;
  Source& s = *r.value();
  // Three PostgreSQL types, date, timestamp and timestamptz, share one field type, and both text
  // and varchar become text.
  const FieldType types[] = {FieldType::small_int, FieldType::integer, FieldType::big_int, FieldType::real,
                             FieldType::numeric,   FieldType::boolean, FieldType::text,    FieldType::text,
                             FieldType::date,      FieldType::date,    FieldType::date,    FieldType::text};
  ASSERT_EQ(s.column_count(), 12u);
  for (std::size_t c = 0; c < 12; ++c) EXPECT_EQ(s.column(c).type, types[c]) << c;
  EXPECT_EQ(s.cell(0, 0)->integer, 1);
  // Five thousand million does not fit in 32 bits, so a bigint cut down on its way would show
  // here.
  EXPECT_EQ(s.cell(0, 2)->integer, 5000000000);
  EXPECT_DOUBLE_EQ(s.cell(0, 3)->real, 2.5);
  EXPECT_DOUBLE_EQ(s.cell(0, 4)->real, 12.25);
  EXPECT_EQ(s.cell(0, 5)->kind, CellKind::boolean);
  EXPECT_EQ(s.cell(0, 5)->integer, 1);
  EXPECT_EQ(s.cell(0, 6)->text, u"Zoë");
  // Dates are held as a serial number in the real part of the cell, hence the comparison with
  // make_date.
  EXPECT_DOUBLE_EQ(s.cell(0, 8)->real, make_date(2001, 2, 3).serial);
  EXPECT_DOUBLE_EQ(s.cell(0, 9)->real, make_date(2001, 2, 3, 4, 5, 6).serial);
  EXPECT_EQ(s.cell(0, 10)->kind, CellKind::date);
  // A null has its own cell kind, while the column keeps the type it was declared with.
  EXPECT_EQ(s.cell(0, 11)->kind, CellKind::null);
}

TEST_F(Postgres, ManyRecordsArriveInOrderOfTheKey) {
  exec("CREATE TABLE " + quote_identifier(table_) + " (id integer PRIMARY KEY, name text)");
  // Inserted in reverse, so that the server's own order is not the key's.
  exec("INSERT INTO " + quote_identifier(table_) + " SELECT n, 'n' || n FROM generate_series(45000, 1, -1) AS n");
  auto r = Source::open(conninfo_, table_);
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_EQ(*r.value()->row_count(), 45000u);
  // Rows count from 0 and ids from 1, so row 20000 is record 20001.
  EXPECT_EQ(r.value()->cell(0, 0)->integer, 1);
  EXPECT_EQ(r.value()->cell(20000, 1)->text, u"n20001");
  EXPECT_EQ(r.value()->cell(44999, 0)->integer, 45000);
  // A query keeps its own order: the ids 44991 to 45000 come out from the highest down.
  auto q = Source::open(conninfo_, "SELECT name FROM " + quote_identifier(table_) + " WHERE id > 44990 ORDER BY id DESC");
  ASSERT_TRUE(q.ok()) << q.error().message;
  ASSERT_EQ(*q.value()->row_count(), 10u);
  EXPECT_EQ(q.value()->cell(0, 0)->text, u"n45000");
}

TEST_F(Postgres, AWrongPasswordIsReportedWithoutAnyPassword) {
  ASSERT_FALSE(password().empty()) << "the test server is expected to use a password";
  // Redacting the working text marks where the password stands; putting the wrong one in place of
  // the eight asterisks leaves every other part as it was.
  std::string wrong = redact_connection(conninfo_);
  wrong.replace(wrong.find("********"), 8, "Wr0ngPassw0rd");
  auto r = Source::open(wrong, "people");
  ASSERT_FALSE(r.ok());
  // The table "people" need not exist, as the connection fails before any table is looked for.
  EXPECT_EQ(r.error().code, errc::source_failed);
  EXPECT_THAT(r.error().message, HasSubstr("password authentication failed"));
  EXPECT_THAT(r.error().message, Not(HasSubstr("Wr0ngPassw0rd")));
  EXPECT_THAT(r.error().message, HasSubstr("password=********"));
}

TEST_F(Postgres, ErrorsOfAnOpenSourceNeverShowItsPassword) {
  // Two different routes to an error are tried: a table name that does not resolve, and a query
  // the server itself rejects.
  auto r = Source::open(conninfo_, "no_such_table");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().message, HasSubstr("has no table \"no_such_table\""));
  EXPECT_THAT(r.error().message, Not(HasSubstr(password())));
  auto q = Source::open(conninfo_, "SELECT nonsense FROM nowhere");
  ASSERT_FALSE(q.ok());
  EXPECT_THAT(q.error().message, Not(HasSubstr(password())));
}

TEST_F(Postgres, AQueryRunsReadOnly) {
  exec("CREATE TABLE " + quote_identifier(table_) + " (a integer)");
  exec("INSERT INTO " + quote_identifier(table_) + " VALUES (1)");
  // The DELETE hides inside a function, so the text of the query is a plain SELECT and just the
  // server's read-only transaction can stop it. The process id keeps the function's name apart
  // from other runs.
  exec("CREATE OR REPLACE FUNCTION tsv_wipe_" + std::to_string(::getpid()) + "() RETURNS integer LANGUAGE sql AS $$ DELETE FROM " +
       quote_identifier(table_) + " RETURNING 1 $$");
  auto r = Source::open(conninfo_, "SELECT tsv_wipe_" + std::to_string(::getpid()) + "()");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().message, HasSubstr("read-only"));
  // Counted on the test's own connection, so it shows what the table holds and not what a source
  // remembers.
  EXPECT_EQ(count(), "1");
  auto two = Source::open(conninfo_, "SELECT 1; DELETE FROM " + quote_identifier(table_));
  EXPECT_FALSE(two.ok());
  EXPECT_EQ(count(), "1");
  // TearDown removes the table and nothing else, so the function is dropped here.
  exec("DROP FUNCTION tsv_wipe_" + std::to_string(::getpid()) + "()");
}

TEST_F(Postgres, ATableWithoutPrimaryKeyTakesNewRecordsButNoEdits) {
  exec("CREATE TABLE " + quote_identifier(table_) + " (a text)");
  exec("INSERT INTO " + quote_identifier(table_) + " VALUES ('x')");
  auto r = Source::open(conninfo_, table_);
  ASSERT_TRUE(r.ok()) << r.error().message;
  // An insert needs no key to find its record; the update below does, as nothing else says which
  // record is meant.
  EXPECT_TRUE(r.value()->insert(std::vector<Assignment>{{0, Value{u"y"}}}).ok());
  auto edit = r.value()->update(0, std::vector<Assignment>{{0, Value{u"z"}}});
  ASSERT_FALSE(edit.ok());
  EXPECT_THAT(edit.error().message, HasSubstr("no primary key"));
  // A refused edit must leave the record in the source as it was read.
  EXPECT_EQ(r.value()->cell(0, 0)->text, u"x");
  // The first record and the inserted one: the insert reached the server, the edit added nothing.
  EXPECT_EQ(count(), "2");
}

// ---- exact values ----

TEST_F(Postgres, ValuesComeOutWholeAsJsonAndInTheLocale) {
  // One column to a type, in the same order as the expected entries below, which are matched by
  // position.
  exec("CREATE TABLE " + quote_identifier(table_) +
       " (id integer PRIMARY KEY, n numeric(20,2), m numeric, s numeric(10,2), big bigint, f double precision,"
       " d date, ts timestamp, tz timestamptz, t time, ttz timetz, midnight timestamp, u uuid, j jsonb, a integer[],"
       " i interval, nan numeric, inf double precision, ok boolean)");
  exec("INSERT INTO " + quote_identifier(table_) +
       " VALUES (1, 12345678901234567.89, 1000000, 12.2, 9223372036854775807, 0.1::float8 + 0.2::float8,"
       " '2019-05-06', '2024-03-05 08:11:12.123456', '2024-03-05 08:11:12.5+01', '04:05:06.25', '04:05:06+05:30',"
       " '2024-03-05 00:00:00', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '{\"a\": [1, 2]}', '{1,2,3}',"
       " '1 day 02:03:04', 'NaN', 'Infinity', true)");
  // The host's time zone, given in its options, is the one offsets are in.
  auto r = Source::open(conninfo_ + " options='-c TimeZone=Asia/Kolkata'", table_);
  // Asia/Kolkata is five and a half hours ahead of UTC: 08:11:12.5+01 is 07:11:12.5 UTC and so
  // 12:41:12.5+05:30. The timetz keeps the offset it was stored with.
  ASSERT_TRUE(r.ok()) << r.error().message;
  Source& s = *r.value();
  using K = JsonValue::Kind;
  // JSON keeps the server's digits, as in 12.20, where the plain text shows 12.2. NaN and Infinity
  // are strings because JSON has no such numbers, and a timestamp at midnight shows just its date
  // in the plain text.
  struct Expected {
    K kind;
    std::string json, plain;
  } expected[] = {
      {K::number, "1", "1"},
      {K::string, "12345678901234567.89", "12345678901234567.89"},  // a double would round it
      {K::number, "1000000", "1000000"},
      {K::number, "12.20", "12.2"},
      {K::number, "9223372036854775807", "9223372036854775807"},
      {K::number, "0.30000000000000004", "0.30000000000000004"},
      {K::string, "2019-05-06", "5/6/2019"},
      {K::string, "2024-03-05T08:11:12.123456", "3/5/2024 8:11:12.123456 AM"},
      {K::string, "2024-03-05T12:41:12.5+05:30", "3/5/2024 12:41:12.5 PM +05:30"},
      {K::string, "04:05:06.25", "4:05:06.25 AM"},
      {K::string, "04:05:06+05:30", "4:05:06 AM +05:30"},
      {K::string, "2024-03-05T00:00:00", "3/5/2024"},
      {K::string, "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
      {K::string, "{\"a\": [1, 2]}", "{\"a\": [1, 2]}"},
      {K::string, "{1,2,3}", "{1,2,3}"},
      {K::string, "1 day 02:03:04", "1 day 02:03:04"},
      {K::string, "NaN", "NaN"},
      {K::string, "Infinity", "Infinity"},
      {K::boolean, "true", "True"},
  };
  // Keeps the list of expectations in step with the columns before it is indexed by them.
  ASSERT_EQ(s.column_count(), std::size(expected));
  for (std::size_t c = 0; c < s.column_count(); ++c) {
    SCOPED_TRACE(to_utf8(s.column(c).name));
    auto read = json_value(s, 0, c);
    ASSERT_TRUE(read.ok()) << read.error().message;
    const JsonValue& j = read.value();
    EXPECT_EQ(j.kind, expected[c].kind);
    EXPECT_EQ(j.text, expected[c].json);
    // A null would come out as "<null>" and fail the comparison, where taking the value directly
    // would not be allowed.
    EXPECT_EQ(to_utf8(plain_text(s, 0, c)->value_or(u"<null>")), expected[c].plain);
  }
}

TEST_F(Postgres, AKeyARealWouldRoundIsWrittenBackByItsExactText) {
  // A numeric beyond a double's digits and a time in microseconds: matched
  // by their exact texts, not by what a double or a date holds of them.
  exec("CREATE TABLE " + quote_identifier(table_) +
       " (id numeric(20,2), at timestamptz, name text, PRIMARY KEY (id, at))");
  // Doubles of this size lie 2 apart, so both ids become the same double, 12345678901234568. The
  // times differ by one microsecond. Matching by rounded values could not tell the two records
  // apart.
  exec("INSERT INTO " + quote_identifier(table_) + " VALUES (12345678901234567.89, '2024-03-05 08:11:12.123456+00', 'a'),"
       " (12345678901234567.88, '2024-03-05 08:11:12.123457+00', 'b')");
  auto r = Source::open(conninfo_, table_);
  ASSERT_TRUE(r.ok()) << r.error().message;
  // Row 0 is the id ending in .88, which was inserted second but comes first in the order of the
  // key.
  auto edit = r.value()->update(0, std::vector<Assignment>{{2, Value{u"edited"}}});
  ASSERT_TRUE(edit.ok()) << edit.error().message;
  EXPECT_EQ(json_value(*r.value(), 0, 0)->text, "12345678901234567.88");
  PGresult* q = PQexec(conn_, ("SELECT name FROM " + quote_identifier(table_) + " ORDER BY id").c_str());
  ASSERT_EQ(PQntuples(q), 2);
  // Read back on the test's own connection: the edit went to the lower id, and the other record
  // still has its name.
  EXPECT_STREQ(PQgetvalue(q, 0, 0), "edited");
  EXPECT_STREQ(PQgetvalue(q, 1, 0), "a");
  PQclear(q);
}

// ---- names ----

TEST_F(Postgres, TableNamesResolveWholeFirstThenAsTheServerReadsThem) {
  const std::string id = std::to_string(::getpid());
  // Three kinds of name: one that needs no quotes, one with capitals and blanks that cannot do
  // without them, and one that will serve both as a schema and as part of a table's name.
  const std::string crm = "crm_" + id, odd = "Odd Name " + id, dotted = "dotted_" + id;
  exec("CREATE SCHEMA " + crm + "; CREATE TABLE " + crm + ".customers (id integer PRIMARY KEY, name text);"
       "INSERT INTO " + crm + ".customers VALUES (1, 'in crm')");
  exec("CREATE SCHEMA " + quote_identifier(odd) + "; CREATE TABLE " + quote_identifier(odd) +
       ".\"T\" (id integer PRIMARY KEY, name text); INSERT INTO " + quote_identifier(odd) + ".\"T\" VALUES (1, 'odd')");
  // A table whose one name holds a dot, beside the schema-qualified name it spells.
  exec("CREATE SCHEMA " + dotted + "; CREATE TABLE " + dotted + ".name (id integer PRIMARY KEY, name text);"
       "INSERT INTO " + dotted + ".name VALUES (1, 'in schema')");
  // Here the dot belongs to a single quoted name, so the unquoted text dotted.name could mean
  // either table.
  exec("CREATE TABLE " + quote_identifier(dotted + ".name") + " (id integer PRIMARY KEY, name text);"
       "INSERT INTO " + quote_identifier(dotted + ".name") + " VALUES (1, 'one name')");
  // Unquoted parts are folded to lower case and blanks around the dot are ignored. The unquoted
  // dotted name finds the table of that whole name first; quoting the two parts separately selects
  // the schema's table.
  struct Case {
    std::string record_source, first;
  } cases[] = {
      {crm + ".customers", "in crm"},
      {"CRM_" + id + ".Customers", "in crm"},
      {"\"" + crm + "\".\"customers\"", "in crm"},
      {" " + crm + " . customers ", "in crm"},
      {quote_identifier(odd) + ".\"T\"", "odd"},
      {dotted + ".name", "one name"},
      {"\"" + dotted + "\".\"name\"", "in schema"},
  };
  for (const Case& c : cases) {
    auto r = Source::open(conninfo_, c.record_source);
    ASSERT_TRUE(r.ok()) << c.record_source << ": " << r.error().message;
    EXPECT_EQ(first_text(*r.value()), c.first) << c.record_source;
  }
  // These miss in different ways: no such table, no such schema, an unquoted t that does not match
  // "T", and more parts than a table name has.
  for (const std::string& missing : std::vector<std::string>{crm + ".nobody", "nowhere_" + id + ".customers", quote_identifier(odd) + ".t", "a.b.c.d"}) {
    auto r = Source::open(conninfo_, missing);
    ASSERT_FALSE(r.ok()) << missing;
    EXPECT_THAT(r.error().message, HasSubstr("has no table")) << missing;
  }

  // Written back through the qualified name, and read back.
  auto r = Source::open(conninfo_, "CRM_" + id + ".Customers");
  ASSERT_TRUE(r.ok()) << r.error().message;
  // The name was given in other capitals than the table's, so the write has to use the table that
  // was found and not the text as typed.
  ASSERT_TRUE(r.value()->update(0, std::vector<Assignment>{{1, Value{u"changed"}}}).ok());
  ASSERT_TRUE(r.value()->insert(std::vector<Assignment>{{0, Value{std::int64_t{2}}}, {1, Value{u"new"}}}).ok());
  // A second source reads the records anew, so the values checked come from the server and not
  // from the source that wrote them.
  auto again = Source::open(conninfo_, crm + ".customers");
  ASSERT_TRUE(again.ok()) << again.error().message;
  ASSERT_EQ(*again.value()->row_count(), 2u);
  EXPECT_EQ(to_utf8(again.value()->cell(0, 1)->text), "changed");
  EXPECT_EQ(to_utf8(again.value()->cell(1, 1)->text), "new");

  // The host's own options reach the server: here its search path.
  auto pathed = Source::open(conninfo_ + " options='-c search_path=" + crm + "'", "customers");
  // The bare name "customers" resolves here just because the search path in the options leads to
  // the schema.
  ASSERT_TRUE(pathed.ok()) << pathed.error().message;
  EXPECT_EQ(first_text(*pathed.value()), "changed");
  // CASCADE takes the tables inside the schemas along; the table with the dot in its name lies
  // outside them and is dropped by itself.
  exec("DROP SCHEMA " + crm + ", " + quote_identifier(odd) + ", " + dotted + " CASCADE; DROP TABLE " +
       quote_identifier(dotted + ".name"));
}

// ---- the environment ----

// Sets environment variables for one test and puts them back after.
class Environment {
 public:
  // A variable that was not set before is removed again rather than left empty, which a program
  // can tell apart.
  ~Environment() {
    for (auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  void set(const std::string& name, const std::optional<std::string>& value) {
    // The old value is saved the first time alone. PGHOST is set, removed and set again in one
    // test, and saving each time would put back the test's value.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      // Copied into a string at once, because the pointer from getenv need not outlive a later
      // setenv.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }

 private:
  // An entry without a value means the variable was not set; no entry means it was never touched.
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(Postgres, AnEmptyTextOrABareSchemeTakesTheServerFromLibpqsEnvironment) {
  // The record's text says where it was found, so a source that opened some other server's table
  // would be noticed.
  exec("CREATE TABLE " + quote_identifier(table_) + " (id integer PRIMARY KEY, name text)");
  exec("INSERT INTO " + quote_identifier(table_) + " VALUES (1, 'from the environment')");
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tessivar-pgenv-" + std::to_string(::getpid()));
  // The password file made here gets mode 0600, as libpq ignores one that the group or others can
  // read.
  std::filesystem::create_directories(dir);
  {
    // The password comes from a password file, as ~/.pgpass gives it.
    std::ofstream(dir / "pgpass") << part("host") << ":" << part("port") << ":*:" << part("user") << ":" << password() << "\n";
    ::chmod((dir / "pgpass").c_str(), 0600);
    // The pooler listens on a port of its own, and a line of the password file names its port, so
    // the pooler needs a second line.
    const std::string pool_port = parts_of(postgres_pooled_connection()).at("port");
    // Opened for appending, which keeps the line already written and the mode of the file.
    std::ofstream(dir / "pgpass", std::ios::app) << part("host") << ":" << pool_port << ":*:" << part("user") << ":"
                                                 << password() << "\n";
    // Neither service names a password, so that still has to come from the password file.
    std::ofstream(dir / "services") << "[shop]\nhost=" << part("host") << "\nport=" << part("port")
                                    << "\ndbname=" << part("dbname") << "\nuser=" << part("user") << "\n"
                                    << "[pooled]\nhost=" << part("host") << "\nport=" << pool_port
                                    << "\ndbname=" << part("dbname") << "\nuser=" << part("user") << "\n";
  }
  // Everything that could choose a server or a password is cleared first; a PGPASSWORD left over
  // from the caller would win over the password file. The destructor puts it all back.
  Environment env;
  for (const char* name : {"PGPASSWORD", "PGSERVICE", "PGSERVICEFILE", "PGHOST", "PGPORT", "PGUSER", "PGDATABASE", "PGOPTIONS"})
    env.set(name, std::nullopt);
  env.set("PGPASSFILE", (dir / "pgpass").string());

  env.set("PGHOST", part("host"));
  env.set("PGPORT", part("port"));
  env.set("PGUSER", part("user"));
  env.set("PGDATABASE", part("dbname"));
  // Empty, blank, and the bare scheme in either spelling and in capitals all leave the choice to
  // the environment.
  for (std::string text : {"", "  ", "postgresql:", "postgres:", "POSTGRESQL:"}) {
    auto r = Source::open(text, table_);
    ASSERT_TRUE(r.ok()) << "\"" << text << "\": " << r.error().message;
    EXPECT_EQ(first_text(*r.value()), "from the environment");
  }

  // A service of a service file names it all.
  for (const char* name : {"PGHOST", "PGPORT", "PGUSER", "PGDATABASE"}) env.set(name, std::nullopt);
  // The four variables are gone by now, so host, port, user and database can come from the service
  // alone.
  env.set("PGSERVICEFILE", (dir / "services").string());
  for (const char* name : {"shop", "pooled"}) {
    env.set("PGSERVICE", name);
    auto service = Source::open("", table_);
    ASSERT_TRUE(service.ok()) << name << ": " << service.error().message;
    EXPECT_EQ(first_text(*service.value()), "from the environment") << name;
  }

  // What the environment chose, in the message when it cannot be reached.
  env.set("PGSERVICE", std::nullopt);
  // The connection text names no server at all, so the message has to report the host and port
  // that were taken from the environment.
  env.set("PGHOST", "127.0.0.1");
  env.set("PGPORT", "1");
  auto none = Source::open("postgresql:", table_);
  ASSERT_FALSE(none.ok());
  EXPECT_THAT(none.error().message, HasSubstr("from the environment (host 127.0.0.1, port 1"));
  EXPECT_THAT(none.error().message, HasSubstr("cannot be reached"));
  std::filesystem::remove_all(dir);
}

// ---- record sources ----

TEST_F(Postgres, AWithThatReadsIsAQueryAndTwoStatementsNeverReachTheServer) {
  // Three records, so that a filter, an order and an unwanted DELETE all show in the counts.
  exec("CREATE TABLE " + quote_identifier(table_) + " (id integer PRIMARY KEY, name text)");
  exec("INSERT INTO " + quote_identifier(table_) + " VALUES (1, 'a'), (2, 'b'), (3, 'c')");
  const std::string t = quote_identifier(table_);
  auto with = Source::open(conninfo_, "WITH big AS (SELECT * FROM " + t + " WHERE id > 1) SELECT name FROM big ORDER BY id DESC");
  ASSERT_TRUE(with.ok()) << with.error().message;
  // Ids 2 and 3 pass the filter, and the query's own descending order puts "c" first.
  ASSERT_EQ(*with.value()->row_count(), 2u);
  EXPECT_EQ(to_utf8(with.value()->cell(0, 0)->text), "c");

  // This WITH contains a DELETE, so it is refused with invalid_argument although it ends in a
  // SELECT.
  auto changing = Source::open(conninfo_, "WITH gone AS (DELETE FROM " + t + " RETURNING *) SELECT * FROM gone");
  ASSERT_FALSE(changing.ok());
  EXPECT_EQ(changing.error().code, errc::invalid_argument);
  EXPECT_EQ(count(), "3");

  // The same text is refused by SQLite and by PostgreSQL in the same words,
  // before a connection to an unreachable server is even tried.
  const std::filesystem::path db = std::filesystem::temp_directory_path() / (table_ + ".db");
  // An empty file is a valid SQLite database without tables, which is enough for a text that is
  // refused beforehand.
  std::ofstream(db).close();
  const std::string two = "SELECT 1; DELETE FROM " + t;
  auto on_sqlite = Source::open("sqlite:" + db.string(), two);
  auto on_postgres = Source::open(conninfo_, two);
  // The timeout bounds the wait if a connection were tried after all; the same message as from
  // SQLite shows that the refusal came first.
  auto unreachable = Source::open("host=127.0.0.1 port=1 connect_timeout=2", two);
  std::filesystem::remove(db);
  ASSERT_FALSE(on_sqlite.ok());
  ASSERT_FALSE(on_postgres.ok());
  ASSERT_FALSE(unreachable.ok());
  EXPECT_THAT(on_postgres.error().message, HasSubstr("holds more than one"));
  EXPECT_EQ(on_postgres.error().message, on_sqlite.error().message);
  EXPECT_EQ(unreachable.error().message, on_sqlite.error().message);
  // The DELETE after the semicolon did not run on the server that could be reached.
  EXPECT_EQ(count(), "3");
}

// ---- passwords ----

TEST_F(Postgres, OnlyThePasswordItselfIsMaskedInAFailedConnection) {
  // "never" is a form of the password that the message must not show; empty means there is no such
  // check, as the letter s occurs in ordinary words. W%72ong%20one decodes to "Wrong one", and
  // p%zz is not a valid escape.
  struct Case {
    std::string text, never;
  } cases[] = {
      // A one-letter password that the kit's words and the server's are full
      // of, to the server and to the pooler in front of it.
      {with(conninfo_, "password", "s"), ""},
      {with(postgres_pooled_connection(), "password", "s"), ""},
      {"postgresql://" + part("user") + ":W%72ong%20one@" + part("host") + ":" + part("port") + "/" + part("dbname"),
       "Wrong one"},
      {"postgresql://" + part("user") + ":p%zz@" + part("host") + ":" + part("port") + "/" + part("dbname"), "p%zz"},
  };
  for (const Case& c : cases) {
    auto r = Source::open(c.text, "anything");
    ASSERT_FALSE(r.ok()) << c.text;
    const std::string& d = r.error().message;
    // With the password "s", masking every occurrence would turn "server" into "********erver",
    // and this text would no longer be found.
    EXPECT_THAT(d, HasSubstr("The PostgreSQL server")) << d;
    EXPECT_THAT(d, HasSubstr("********")) << d;
    EXPECT_THAT(d, Not(HasSubstr("********s"))) << d;
    EXPECT_THAT(d, Not(HasSubstr("s********"))) << d;
    if (!c.never.empty()) {
      // For the encoded password this looks for the decoded form, which is what would leak if just
      // the text as typed were masked.
      EXPECT_THAT(d, Not(HasSubstr(c.never))) << d;
    }
  }
  auto short_one = Source::open(cases[0].text, "anything");
  // The user's name and the word "password" are full of the letter that is the password, and must
  // come through whole.
  EXPECT_THAT(short_one.error().message, HasSubstr("password authentication failed for user \"postgres\""));
  // The blank after the mask shows that it ends with the value; with() sorts the keys, so port
  // follows password.
  EXPECT_THAT(short_one.error().message, HasSubstr("password=******** "));
}

TEST_F(Postgres, AWrongPasswordThatIsAWordOfTheServersReportMasksNoWordOfIt) {
  // Masking "for" or the user's name in the server's report would tell the
  // reader which word the password is; the report holds no password.
  struct Case {
    // "report" is the server's sentence that must arrive unmasked, and each password listed is a
    // word taken from that sentence.
    std::string base, report;
    std::vector<std::string> passwords;
  } cases[] = {
      {conninfo_, "password authentication failed for user \"" + part("user") + "\"",
       {part("user"), "for", "user", "authentication"}},
      {postgres_pooled_connection(), "SASL authentication failed", {"SASL", "authentication"}},
  };
  for (const Case& c : cases) {
    for (const std::string& pw : c.passwords) {
      // The password is a word of the report, so masking by plain search would tear the sentence
      // apart.
      auto r = Source::open(with(c.base, "password", pw), "anything");
      ASSERT_FALSE(r.ok()) << pw;
      EXPECT_THAT(r.error().message, HasSubstr(c.report)) << r.error().message;
      // The connection text in the same message is still masked, where the password really stands.
      EXPECT_THAT(r.error().message, HasSubstr("password=******** ")) << r.error().message;
    }
  }
}

// ---- session settings ----

// A database of this test's own, and a role of its own that may use it.
class OwnDatabase : public Postgres {
 protected:
  void SetUp() override {
    // The base comes first, since conninfo_ and exec are used below.
    Postgres::SetUp();
    // A fatal failure in the base's SetUp returns from that function alone, so it has to be asked
    // for here before going on.
    if (HasFatalFailure()) return;
    db_ = "tsv_db_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    role_ = "tsv_role_" + std::to_string(::getpid());
    // The SQL uses the name unquoted and the server folds it, but dbname in a connection text is
    // taken exactly; lower case makes the two agree. The cast is needed because tolower is
    // undefined for negative values.
    for (char& c : db_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A database cannot be created or dropped inside a transaction, and several statements sent
    // together form one, so each has its own exec. FORCE ends sessions that are still connected.
    exec("DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE)");
    exec("CREATE DATABASE " + db_);
    exec("DROP ROLE IF EXISTS " + role_);
    exec("CREATE ROLE " + role_ + " LOGIN PASSWORD 'role-pw'");
    // A second connection, into the new database. conn_ stays in the original one, because a
    // session cannot drop the database it is connected to.
    own_ = PQconnectdb(with(conninfo_, "dbname", db_).c_str());
    ASSERT_EQ(PQstatus(own_), CONNECTION_OK) << PQerrorMessage(own_);
  }
  void TearDown() override {
    if (own_) PQfinish(own_);
    // An empty name means the base's SetUp failed and there is nothing to drop.
    if (!db_.empty()) {
      // The database goes before the role: rights granted to the role inside it would make DROP
      // ROLE fail. The base closes conn_ last, as both drops need it.
      exec("DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE)");
      exec("DROP ROLE IF EXISTS " + role_);
    }
    Postgres::TearDown();
  }
  void own_exec(const std::string& sql) {
    PGresult* r = PQexec(own_, sql.c_str());
    EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK) << sql << ": " << PQresultErrorMessage(r);
    PQclear(r);
  }
  std::string own_count(const std::string& table) {
    PGresult* r = PQexec(own_, ("SELECT count(*) FROM " + table).c_str());
    std::string n = PQresultStatus(r) == PGRES_TUPLES_OK ? PQgetvalue(r, 0, 0) : "?";
    PQclear(r);
    return n;
  }
  // The database as the superuser, or as the role, directly or pooled.
  std::string as_owner(bool pooled = false) const { return with(pooled ? postgres_pooled_connection() : conninfo_, "dbname", db_); }
  // The same database under the role's name and password, directly and not through the pooler.
  std::string as_role() const { return with(with(as_owner(), "user", role_), "password", "role-pw"); }

  std::string db_, role_;
  PGconn* own_ = nullptr;
};

TEST_F(OwnDatabase, DefaultsOfTheServerDoNotChangeWhatIsReadOrWritten) {
  // Session defaults far from the store's: every transaction sets its own.
  exec("ALTER DATABASE " + db_ + " SET DateStyle = 'SQL, DMY'");
  // These defaults apply to sessions begun later. own_ was connected before and keeps its
  // settings, so the table is filled in the ordinary formats.
  exec("ALTER DATABASE " + db_ + " SET IntervalStyle = 'sql_standard'");
  // At -10 the server would print about five digits of a double, so 0.1 + 0.2 would arrive as 0.3
  // and fail the exact comparison below.
  exec("ALTER DATABASE " + db_ + " SET extra_float_digits = -10");
  own_exec("CREATE TABLE t (id integer PRIMARY KEY, d date, ts timestamp, f double precision, i interval)");
  // In the dates day and month are both at most 12, so reading them in the wrong order gives
  // another valid date and not an error.
  own_exec("INSERT INTO t VALUES (1, '2001-02-03', '2001-02-03 04:05:06', 0.1::float8 + 0.2::float8, '1 day 02:03:04')");
  for (bool pooled : {false, true}) {
    SCOPED_TRACE(pooled ? "pooled" : "direct");
    auto r = Source::open(as_owner(pooled), "t");
    ASSERT_TRUE(r.ok()) << r.error().message;
    Source& s = *r.value();
    EXPECT_DOUBLE_EQ(s.cell(0, 1)->real, make_date(2001, 2, 3).serial);
    EXPECT_DOUBLE_EQ(s.cell(0, 2)->real, make_date(2001, 2, 3, 4, 5, 6).serial);
    // Compared exactly, as the sum differs from 0.3 just in its last digits.
    EXPECT_EQ(s.cell(0, 3)->real, 0.1 + 0.2);
    EXPECT_EQ(to_utf8(s.cell(0, 4)->text), "1 day 02:03:04");
    // A written date goes back as the store meant it, and comes back alike.
    ASSERT_TRUE(s.update(0, std::vector<Assignment>{{1, Value{make_date(2004, 5, 6)}}}).ok());
    // The source's own copy after the write; the 6th of May would have become the 5th of June if
    // day and month were swapped on the way.
    EXPECT_DOUBLE_EQ(s.cell(0, 1)->real, make_date(2004, 5, 6).serial);
    // Puts the first date back, since the pooled round starts by expecting it.
    own_exec("UPDATE t SET d = '2001-02-03'");
  }
}

// ---- servers that lack a feature ----

TEST_F(OwnDatabase, WithoutTheCatalogNamesAndKeysComeFromTheInformationSchema) {
  // The key has two columns and the text comes first, so neither insertion order nor the order of
  // id alone gives the expected records.
  own_exec("CREATE SCHEMA crm; CREATE TABLE crm.customers (region text, id integer, name text, PRIMARY KEY (region, id))");
  own_exec("INSERT INTO crm.customers SELECT 'r' || (n % 3), n, 'n' || n FROM generate_series(30, 1, -1) AS n");
  // The role gets just what reading and writing this one table takes.
  own_exec("GRANT USAGE ON SCHEMA crm TO " + role_ + "; GRANT SELECT, INSERT, UPDATE ON crm.customers TO " + role_);
  // The role may not read the catalog tables nor call to_regclass.
  own_exec("REVOKE SELECT ON pg_catalog.pg_index, pg_catalog.pg_class, pg_catalog.pg_namespace FROM PUBLIC");
  own_exec("REVOKE EXECUTE ON FUNCTION pg_catalog.to_regclass(text) FROM PUBLIC");
  // Lets the bare name "customers" resolve for the role. It takes effect at the role's next login,
  // so it is set before as_role() is first used.
  exec("ALTER ROLE " + role_ + " IN DATABASE " + db_ + " SET search_path = crm");
  {
    PGconn* c = PQconnectdb(as_role().c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    PGresult* r = PQexec(c, "SELECT count(*) FROM pg_catalog.pg_index");
    // Confirms the starting point: if the role could still read the catalog, the test would pass
    // by the ordinary way and show nothing.
    EXPECT_EQ(PQresultStatus(r), PGRES_FATAL_ERROR) << "the role still reads the catalog";
    PQclear(r);
    PQfinish(c);
  }
  // Qualified, qualified with mixed quoting and capitals, and found through the search path.
  for (std::string name : {"crm.customers", "CRM.\"customers\"", "customers"}) {
    auto r = Source::open(as_role(), name);
    ASSERT_TRUE(r.ok()) << name << ": " << r.error().message;
    Source& s = *r.value();
    ASSERT_EQ(*s.row_count(), 30u) << name;
    // In the order of the key (region, id), and written back by it.
    EXPECT_EQ(to_utf8(s.cell(0, 0)->text), "r0");
    // The ids in region r0 are 3, 6 and so on to 30, so the first record is 3. Region r2 ends with
    // 29, which is the last.
    EXPECT_EQ(s.cell(0, 1)->integer, 3);
    EXPECT_EQ(to_utf8(s.cell(29, 0)->text), "r2");
    EXPECT_EQ(s.cell(29, 1)->integer, 29);
  }
  auto r = Source::open(as_role(), "customers");
  ASSERT_TRUE(r.ok());
  // An update has to know the key, so this shows that both key columns were found without the
  // catalog.
  auto edit = r.value()->update(0, std::vector<Assignment>{{2, Value{u"edited"}}});
  ASSERT_TRUE(edit.ok()) << edit.error().message;
  auto missing = Source::open(as_role(), "crm.nobody");
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error().message, HasSubstr("has no table"));
}

// Spells DECLARE as no server knows it while it lives.
struct NoCursors {
  // The spelling is shared by the whole process. A server answers the unknown word with a syntax
  // error, like one that has no cursors.
  NoCursors() { pg::spelling().declare_cursor = "DECLARE_NO_SUCH_STATEMENT"; }
  // Puts every spelling back to its default, so one object of this kind should live at a time.
  ~NoCursors() { pg::spelling() = pg::Spelling{}; }
};

TEST_F(Postgres, WithoutCursorsTablesAreReadByKeyAndQueriesAsOneStream) {
  const std::string t = quote_identifier(table_);
  // More records than a page holds, over a key of two columns, inserted
  // against its order; and a table without key.
  exec("CREATE TABLE " + t + " (a integer, b text, v text, PRIMARY KEY (a, b))");
  // Division and remainder by 3 make each pair unique: 1 gives (0, k1), 2 gives (0, k2) and 3
  // gives (1, k0).
  exec("INSERT INTO " + t + " SELECT n / 3, 'k' || (n % 3), 'v' || n FROM generate_series(50000, 1, -1) AS n");
  const std::string bare = "tsv_bare_" + std::to_string(::getpid());
  // CREATE TABLE AS copies the records but not the primary key.
  exec("CREATE TABLE " + bare + " AS SELECT * FROM " + t);
  // A table with a key, one without, and a query, as each is read in its own way once cursors are
  // missing.
  const std::vector<std::string> sources{table_, bare, "SELECT v, a FROM " + t + " WHERE a % 7 = 0 ORDER BY v"};
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    auto with_cursor = Source::open(conninfo_, source);
    ASSERT_TRUE(with_cursor.ok()) << with_cursor.error().message;
    // Declared outside the block so that it outlives the changed spelling; the failure is a value
    // to start from.
    Result<std::unique_ptr<Source>> without = failure(errc::source_failed, "");
    {
      // Covers this one open, so the source it is compared with was read with cursors.
      NoCursors no_cursors;
      without = Source::open(conninfo_, source);
    }
    ASSERT_TRUE(without.ok()) << without.error().message;
    Source &a = *with_cursor.value(), &b = *without.value();
    // The counts must agree first, as the loop takes its bounds from one source and reads both.
    ASSERT_EQ(*a.row_count(), *b.row_count());
    ASSERT_EQ(a.column_count(), b.column_count());
    for (std::size_t row = 0; row < *a.row_count(); ++row)
      for (std::size_t c = 0; c < a.column_count(); ++c)
        ASSERT_EQ(a.cell(row, c)->to_value(), b.cell(row, c)->to_value()) << row << "," << c;
  }
  // The keyed table came in key order, and is written back by its key.
  NoCursors no_cursors;
  auto keyed = Source::open(conninfo_, table_);
  ASSERT_TRUE(keyed.ok());
  // The numbers start at 1, so there is no (0, k0) and (0, k1) is the first key. The last, 50000,
  // gives 16666.
  EXPECT_EQ(keyed.value()->cell(0, 0)->integer, 0);
  EXPECT_EQ(to_utf8(keyed.value()->cell(0, 1)->text), "k1");
  EXPECT_EQ(keyed.value()->cell(49999, 0)->integer, 16666);
  // The spelling is still changed here, so the update also has to do without cursors.
  EXPECT_TRUE(keyed.value()->update(1, std::vector<Assignment>{{2, Value{u"edited"}}}).ok());
  // Not the table that TearDown knows of, so it is dropped by the test.
  exec("DROP TABLE " + bare);
}

TEST_F(Postgres, AServerThatCannotHandBackAWrittenRecordSaysSoAndKeepsNothing) {
  // A view whose rule stores the row elsewhere and cannot return it.
  const std::string view = "tsv_view_" + std::to_string(::getpid());
  const std::string t = quote_identifier(table_), v = quote_identifier(view);
  exec("CREATE TABLE " + t + " (id integer PRIMARY KEY, name text)");
  exec("INSERT INTO " + t + " VALUES (1, 'a')");
  exec("CREATE VIEW " + v + " AS SELECT id, name FROM " + t + " WHERE id > 0");
  // The rule replaces the insert with one into the table and has no RETURNING clause, so
  // PostgreSQL rejects an INSERT ... RETURNING on the view.
  exec("CREATE RULE keep AS ON INSERT TO " + v + " DO INSTEAD INSERT INTO " + t + " VALUES (NEW.id, NEW.name)");
  auto r = Source::open(conninfo_, view);
  ASSERT_TRUE(r.ok()) << r.error().message;
  // The record itself would be acceptable; what cannot be done is giving it back.
  auto added = r.value()->insert(std::vector<Assignment>{{0, Value{std::int64_t{2}}}, {1, Value{u"b"}}});
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error().code, errc::write_refused);
  EXPECT_THAT(added.error().message, HasSubstr("INSERT ... RETURNING"));
  EXPECT_THAT(added.error().message, HasSubstr("cannot hand back the record"));
  // Neither the source nor the table may have gained the record, otherwise a caller told of a
  // failure would find it stored.
  EXPECT_EQ(*r.value()->row_count(), 1u);
  EXPECT_EQ(count(), "1");
  // A table cannot be dropped while a view depends on it, so the view goes before TearDown runs.
  exec("DROP VIEW " + v);
}

// A table keyed by one integer column, large enough to be read in key
// slices on several connections: reads, finds and reads of columns give what
// the same table read whole gives.
TEST_F(Postgres, AKeyedTableReadsAsTheWholeReadHasIt) {
  const std::string t = quote_identifier(table_);
  // The two text columns have different collations, so a comparison that ignores case cannot treat
  // them alike.
  exec("CREATE TABLE " + t + " (id bigint PRIMARY KEY, name text, n integer, made date, other text COLLATE \"C\")");
  // Ids in steps of three leave gaps between the keys. The names mix nulls, changes of case,
  // accents and ß, and the other column has both the dotless ı and a plain I.
  exec("INSERT INTO " + t + " SELECT i * 3, CASE WHEN i % 7 = 0 THEN NULL WHEN i % 5 = 0 THEN 'Name ' || i "
       "WHEN i % 11 = 0 THEN 'Émile Straße ' || (i % 50) WHEN i % 13 = 0 THEN 'ÉMILE STRASSE ' || (i % 50) "
       "ELSE 'name ' || (i % 1000) END, i % 1000, DATE '2001-01-01' + (i % 400), "
       "CASE WHEN i % 3 = 0 THEN 'Kırk ' || (i % 20) ELSE 'KIRK ' || (i % 20) END FROM generate_series(1, 100000) i");
  // The cache holds 150 of the 100000 records, so nearly every jump below has to fetch a page.
  paged_settings().page_records = 50;
  paged_settings().cache_pages = 3;
  OpenOptions whole;
  whole.read_whole = true;
  auto all = Source::open(conninfo_, table_, whole);
  auto paged = Source::open(conninfo_, table_);
  ASSERT_TRUE(all.ok() && paged.ok());
  Source& w = *all.value();
  Source& p = *paged.value();
  ASSERT_TRUE(p.paged());
  ASSERT_EQ(*p.row_count(), 100000u);
  for (std::size_t i = 0; i < 2000; ++i) {
    // 7919 shares no factor with 100000, so the 2000 rows tried are all different and spread over
    // the table.
    const std::size_t row = (i * 7919) % 100000;
    for (std::size_t c = 0; c < 5; ++c) ASSERT_EQ(p.cell(row, c)->to_value(), w.cell(row, c)->to_value()) << row << " " << c;
  }
  // Without an index, then with one on lower(name) (a column of the
  // database's collation) beside a column of another collation.
  for (int indexed = 0; indexed < 2; ++indexed) {
    // The second round repeats the same finds with the index in place; the answers may not depend
    // on it.
    if (indexed) exec("CREATE INDEX ON " + t + " (lower(name))");
    // The criterion id = 300000 matches just the last record, 100000 times 3, and 'none' matches
    // nothing, so both ends of a search are reached.
    for (const char16_t* criterion :
         {u"name = 'NAME 500'", u"name = 'name 999'", u"name = 'émile strasse 22'", u"name = 'EMILE STRASSE 22'",
          u"name = 'ÉMILE STRAßE 7'", u"other = 'kirk 3'", u"other = 'KIRK 3'", u"other = 'KıRK 6'", u"n > 997",
          u"made = #2001-02-03#", u"name LIKE '*99'", u"id = 300000", u"name = 'none'"})
      for (std::int64_t start : {0, 50000, 99999})
        for (int direction : {1, -1})
          EXPECT_EQ(*p.find(criterion, start, direction), *w.find(criterion, start, direction))
              << to_utf8(criterion) << " " << start << " " << direction << (indexed ? " with the index" : "");
  }
  Gathered gathered;
  const std::size_t columns[] = {1, 2};
  auto read = p.read_columns(*p.end(1).value(), columns, gathered);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_TRUE(read->complete);
  // Two values for each of the 100000 records.
  ASSERT_EQ(gathered.values.size(), 200000u);
  // Every seventeenth record is compared, which is enough to notice a slice missing, doubled or
  // out of place.
  for (std::size_t r = 0; r < 100000; r += 17) {
    ASSERT_EQ(gathered.values[2 * r], w.cell(r, 1)->to_value()) << r;
    ASSERT_EQ(gathered.values[2 * r + 1], w.cell(r, 2)->to_value()) << r;
  }
  // This fixture's TearDown does not reset the page settings, so the test does.
  paged_settings() = PagedSettings{};
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer by this macro and Clang by __has_feature. The second test is nested,
// because a compiler without __has_feature could not parse the call in the same condition.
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

// A page that runs out of memory on its way into the records fails its
// move with error 7, and ends its read transaction all the same: the next
// read sees what another connection committed since.
TEST_F(Postgres, APageBeyondMemoryFailsItsMoveAndLeavesNoReadOpen) {
  if (kSanitized) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  const std::string t = quote_identifier(table_);
  // With a single integer key the table can be opened a page at a time, which the child checks
  // first.
  exec("CREATE TABLE " + t + " (id bigint PRIMARY KEY, name text)");
  // 64 records of 1 MiB each, 2 MiB each once read as UTF-16.
  exec("INSERT INTO " + t + " SELECT i, repeat('x', 1048576) FROM generate_series(1, 64) i");
  // The limit on memory applies to a child process, so neither the test program nor later tests
  // run under it. The child leaves by _exit, which skips destructors and does not end the session
  // of the inherited conn_.
  const pid_t child = fork();
  if (child == 0) {
    auto source = Source::open(conninfo_, table_);
    if (!source.ok() || !source.value()->paged()) _exit(1);
    Source& s = *source.value();
    // What the process maps now, and 140 MiB more: room for the reply, not
    // for the records made of it as well.
    const rlim_t unlimited = testing::cap_address_space(std::size_t{140} << 20);
    // The first move has to fetch a page, and that is where memory must run out.
    auto first = s.end(1);
    if (first.ok()) _exit(2);
    if (first.error().code != errc::out_of_memory) _exit(3);
    // The limit is lifted before the next connection and read, which need memory of their own.
    testing::restore_address_space(unlimited);
    PGconn* other = PQconnectdb(conninfo_.c_str());
    // Committed on another connection after the failed read. A read transaction left open with its
    // old view would still end at record 64.
    PQclear(PQexec(other, ("INSERT INTO " + t + " VALUES (65, 'last')").c_str()));
    PQfinish(other);
    // Direction -1 asks for the last record, whose key must now be 65.
    auto last = s.end(-1);
    _exit(last.ok() && last.value() && last.value()->key == 65 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit code, so this is asked before the code is looked at.
  ASSERT_TRUE(WIFEXITED(status)) << "the read ended the program with signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not opened a page at a time, 2: it read, 3: not error 7, 4: the next read "
                                       "did not see the record committed since";
}

// Another connection moves an amount from the first to the last record
// while the readers of the slices begin, each of their beginnings, and
// between the reads: every read of columns, in slices on several
// connections, sees the table in one state.
TEST_F(Postgres, AReadOfColumnsSeesOneStateWhileAnotherConnectionWrites) {
  const std::string t = quote_identifier(table_);
  exec("CREATE TABLE " + t + " (id integer PRIMARY KEY, amount integer)");
  // The amounts add up to 120000 times 100, which is 12000000.
  exec("INSERT INTO " + t + " SELECT i, 100 FROM generate_series(1, 120000) i");
  auto source = Source::open(conninfo_, table_);
  ASSERT_TRUE(source.ok());
  PGconn* writer = PQconnectdb(conninfo_.c_str());
  ASSERT_EQ(PQstatus(writer), CONNECTION_OK);
  int commits = 0;
  // Takes 1 from the first record and gives it to the last in one transaction, so the total stays
  // the same. A read that saw one half would find 11999999 or 12000001. The argument is not
  // needed.
  auto move_amount = [&](unsigned) {
    PGresult* r = PQexec(writer, ("BEGIN; UPDATE " + t + " SET amount = amount - 1 WHERE id = 1; UPDATE " + t +
                                  " SET amount = amount + 1 WHERE id = 120000; COMMIT")
                                     .c_str());
    // The result is that of the last statement, so this counts transactions whose COMMIT went
    // through.
    commits += PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
  };
  // The function refers to local variables of this test, so it must be taken out again before they
  // end.
  paged_settings().reader_started = move_amount;
  for (int i = 0; i < 3; ++i) {
    Gathered gathered;
    const std::size_t columns[] = {0, 1};
    auto read = source.value()->read_columns(*source.value()->end(1).value(), columns, gathered);
    ASSERT_TRUE(read.ok()) << read.error().message;
    std::int64_t total = 0;
    // No amount is null, so each value at an odd position is an integer; std::get would throw on
    // anything else.
    for (std::size_t k = 1; k < gathered.values.size(); k += 2) total += std::get<std::int64_t>(gathered.values[k]);
    EXPECT_EQ(gathered.values.size(), 240000u);
    EXPECT_EQ(total, 12000000) << "read " << i << " saw a transaction in part";
    // A commit between two reads makes the next one start from a newer state than the last.
    move_amount(0);
  }
  paged_settings().reader_started = nullptr;
  PQfinish(writer);
  // The loop itself commits three times, so more than six means that at least four commits came
  // from readers as they started.
  EXPECT_GT(commits, 6) << "the readers did not start in slices";
}

// A private server for this test alone, since it is stopped mid-use.
class PrivateServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The build supplies the path of the script that starts and stops the server.
    script_ = TESSIVAR_PG_TEST_SERVER;
    dir_ = std::filesystem::temp_directory_path() / ("tessivar-pg-private-" + std::to_string(::getpid()));
    ASSERT_EQ(run("start"), 0);
    // Starting the server leaves its connection text in the first line of this file, so it can be
    // read just after the start has succeeded.
    std::ifstream in(dir_ / "connection");
    std::getline(in, conninfo_);
    ASSERT_FALSE(conninfo_.empty());
  }
  void TearDown() override {
    // The tests have usually stopped the server already; the result is ignored so that a second
    // stop does no harm to the outcome.
    run("stop");
    std::error_code ec;
    // With an error code given, a failure to remove the files is not thrown out of TearDown.
    std::filesystem::remove_all(dir_, ec);
  }
  // The quotes keep blanks in the paths together. The result is the status from std::system, 0
  // when the script succeeded.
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
  // The test's own connection is closed first, so the source is the one left connected when the
  // server stops.
  PQfinish(c);

  auto r = Source::open(conninfo_, "t");
  ASSERT_TRUE(r.ok()) << r.error().message;
  Source& s = *r.value();
  ASSERT_EQ(run("stop"), 0);

  // The records already read stay readable.
  EXPECT_EQ(*s.row_count(), 2u);
  // Both records were read before the stop, so this needs no server.
  EXPECT_EQ(s.cell(1, 1)->text, u"b");
  auto write = s.update(0, std::vector<Assignment>{{1, Value{u"z"}}});
  ASSERT_FALSE(write.ok());
  // A lost connection during a write is reported as a refused write, with the cause in the
  // message.
  EXPECT_EQ(write.error().code, errc::write_refused);
  EXPECT_THAT(write.error().message, HasSubstr("connection"));
  EXPECT_THAT(write.error().message, Not(HasSubstr(connection_secrets(conninfo_).at(0))));
  // The record keeps its old name, since the new one was never stored.
  EXPECT_EQ(s.cell(0, 1)->text, u"a");
  auto insert = s.insert(std::vector<Assignment>{{0, Value{std::int64_t{3}}}});
  EXPECT_FALSE(insert.ok());
  // The failed insert must not leave a record in the source either.
  EXPECT_EQ(*s.row_count(), 2u);

  auto again = Source::open(conninfo_, "t");
  ASSERT_FALSE(again.ok());
  // A new source has no records to fall back on, so opening it fails, with other words than a
  // write on a lost connection.
  EXPECT_THAT(again.error().message, HasSubstr("cannot be reached"));
  EXPECT_THAT(again.error().message, Not(HasSubstr(connection_secrets(conninfo_).at(0))));
}

// Records read a page at a time: once the server is gone, a move within the
// page read last still goes, and the move that needs the next page fails at
// once with an error that says so, leaving the recordset where it stood.
TEST_F(PrivateServer, AServerGoneMidPageFailsTheNextMoveAndLeavesTheRecord) {
  PGconn* c = PQconnectdb(conninfo_.c_str());
  ASSERT_EQ(PQstatus(c), CONNECTION_OK);
  PQclear(PQexec(c, "CREATE TABLE t (id integer PRIMARY KEY, name text); "
                    "INSERT INTO t SELECT i, 'n' || i FROM generate_series(1, 20) i"));
  PQfinish(c);
  // Twenty records in pages of eight: 1 to 8, 9 to 16, and 17 to 20.
  paged_settings().page_records = 8;
  // This goes through the recordset that programs use, and not through Source directly, to see
  // what a failed page does to the current record.
  auto source = open_data_source(conninfo_, "t");
  ASSERT_TRUE(source.ok()) << source.error().message;
  ComPtr<_Recordset> rs = create_recordset();
  ASSERT_EQ(rs->putref_DataSource(source.value().get()), S_OK);
  ASSERT_EQ(rs->MoveFirst(), S_OK);
  for (int i = 1; i < 5; ++i) ASSERT_EQ(rs->MoveNext(), S_OK);  // the fifth record, within the first page
  ASSERT_EQ(run("stop"), 0);
  // Reads the id of the current record. Anything but a 32-bit integer gives -1, which no record
  // has.
  auto id = [&] {
    ComPtr<::Fields> fields;
    EXPECT_EQ(rs->get_Fields(fields.put()), S_OK);
    ComPtr<::Field> f;
    EXPECT_EQ(fields->get_Item(Variant(u"id").get(), f.put()), S_OK);
    Variant v;
    EXPECT_EQ(f->get_Value(v.put()), S_OK);
    return v.vt() == VT_I4 ? v.get().lVal : -1;
  };
  EXPECT_EQ(id(), 5);
  // Records 6 to 8 are on the page already read, so these moves succeed without the server.
  for (int expected = 6; expected <= 8; ++expected) {
    ASSERT_EQ(rs->MoveNext(), S_OK);
    EXPECT_EQ(id(), expected);
  }
  HRESULT hr = rs->MoveNext();  // the ninth record is on the next page
  EXPECT_TRUE(FAILED(hr));
  EXPECT_THAT(description_of(hr), HasSubstr("connection"));
  EXPECT_THAT(description_of(hr), Not(HasSubstr(connection_secrets(conninfo_).at(0))));
  EXPECT_EQ(id(), 8) << "the failed move moved";
  // Starts as true, so the test passes only if get_EOF really writes false: a failed move must not
  // look like the end of the records.
  VARIANT_BOOL eof = VARIANT_TRUE;
  ASSERT_EQ(rs->get_EOF(&eof), S_OK);
  EXPECT_EQ(eof, VARIANT_FALSE);
  // The last record is on a page never read, so this move fails as well and also leaves record 8
  // current.
  EXPECT_TRUE(FAILED(rs->MoveLast()));
  EXPECT_EQ(id(), 8);
  // The page size belongs to the whole process and this fixture does not reset it.
  paged_settings() = PagedSettings{};
}

}  // namespace
}  // namespace tsv::data::testing

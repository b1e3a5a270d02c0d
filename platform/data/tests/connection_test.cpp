// Connection texts: which kind of source they name, and that secrets never
// leave them.
#include "tessivar/data/connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tessivar/data/source.h"

namespace tsv::data {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Kind {
  std::string text;
  SourceKind kind;
  std::string target;
};

TEST(ConnectionText, NamesOneKindOfSource) {
  const Kind cases[] = {
      {"sqlite:/srv/shop.db", SourceKind::sqlite, "/srv/shop.db"},
      {"sqlite:relative/file", SourceKind::sqlite, "relative/file"},
      {"/srv/shop.db", SourceKind::sqlite, "/srv/shop.db"},
      {"shop.SQLITE", SourceKind::sqlite, "shop.SQLITE"},
      {"shop.sqlite3", SourceKind::sqlite, "shop.sqlite3"},
      {"postgresql://u@host/db", SourceKind::postgresql, "postgresql://u@host/db"},
      {"postgres://host", SourceKind::postgresql, "postgres://host"},
      {"host=localhost dbname=shop", SourceKind::postgresql, "host=localhost dbname=shop"},
      {"  dbname = shop", SourceKind::postgresql, "dbname = shop"},
      {"memory:", SourceKind::memory, ""},
      // libpq's environment names the server, as for psql.
      {"", SourceKind::postgresql, ""},
      {"   ", SourceKind::postgresql, ""},
      {"postgresql:", SourceKind::postgresql, ""},
      {"POSTGRES:", SourceKind::postgresql, ""},
      {" postgres: ", SourceKind::postgresql, ""},
      {"MEMORY:x", SourceKind::memory, "x"},
  };
  for (const Kind& c : cases) {
    auto r = parse_connection(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message;
    EXPECT_EQ(r->kind, c.kind) << c.text;
    EXPECT_EQ(r->target, c.target) << c.text;
  }
}

TEST(ConnectionText, RefusesTextThatNamesNoSource) {
  for (std::string text : {"shop", "mysql://host/db", "C:shop.mdb", "postgresql:shop", "postgres:/"}) {
    auto r = parse_connection(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_THAT(r.error().message, HasSubstr("sqlite:PATH")) << text;
  }
  auto no_file = parse_connection("sqlite:");
  ASSERT_FALSE(no_file.ok());
  EXPECT_THAT(no_file.error().message, HasSubstr("names no database file"));
}

struct Redaction {
  std::string text;
  std::vector<std::string> secrets;  // as spelled, then as the client reads it
  std::string shown;
};

TEST(ConnectionText, HidesPasswordsWhereverTheyStand) {
  const Redaction cases[] = {
      {"postgresql://ann:s3cret@db.example/shop", {"s3cret"}, "postgresql://ann:********@db.example/shop"},
      {"postgres://ann:p%40ss@db/shop?sslmode=require", {"p%40ss", "p@ss"},
       "postgres://ann:********@db/shop?sslmode=require"},
      {"postgresql://db/shop?user=ann&password=hunter2&sslmode=require", {"hunter2"},
       "postgresql://db/shop?user=ann&password=********&sslmode=require"},
      {"postgresql://db/shop?pass%77ord=h%75nter2", {"h%75nter2", "hunter2"}, "postgresql://db/shop?pass%77ord=********"},
      {"postgresql://db/shop?sslpassword=k3y&sslmode=require", {"k3y"},
       "postgresql://db/shop?sslpassword=********&sslmode=require"},
      {"host=db password=hunter2 dbname=shop", {"hunter2"}, "host=db password=******** dbname=shop"},
      {"host=db password = 'with space' dbname=shop", {"with space"}, "host=db password = '********' dbname=shop"},
      {"host=db password='it\\'s' dbname=shop", {"it\\'s", "it's"}, "host=db password='********' dbname=shop"},
      {"host=db PASSWORD=Up dbname=shop", {"Up"}, "host=db PASSWORD=******** dbname=shop"},
      {"host=db password=a\\ b", {"a\\ b", "a b"}, "host=db password=********"},
      {"host=db sslpassword=k3y sslcert=c.crt", {"k3y"}, "host=db sslpassword=******** sslcert=c.crt"},
      // A "/", "?" or "@" left unencoded in a password: the client cuts the
      // text there and echoes the pieces as a host or a port.
      {"postgresql://ann:pa/ss@db/shop", {"pa/ss", "pa", "ss"}, "postgresql://ann:********@db/shop"},
      {"postgresql://ann:pa?ss@db:5432/shop", {"pa?ss", "pa", "ss"}, "postgresql://ann:********@db:5432/shop"},
      {"postgresql://ann:pa@ss@db/shop", {"pa@ss", "pa", "ss"}, "postgresql://ann:********@db/shop"},
      {"postgresql://db:5432/shop?user=ann@corp", {}, "postgresql://db:5432/shop?user=ann@corp"},
  };
  for (const Redaction& c : cases) {
    EXPECT_EQ(redact_connection(c.text), c.shown) << c.text;
    auto secrets = connection_secrets(c.text);
    EXPECT_EQ(secrets, c.secrets) << c.text;
    for (const std::string& secret : c.secrets)
      EXPECT_EQ(redact_secrets("failed: \"" + secret + "\"!", secrets), "failed: \"********\"!") << c.text;
  }
}

TEST(ConnectionText, MasksThePasswordAndNothingElse) {
  // A short password occurs inside many words; only where it stands alone
  // (as a client quotes a value) is it the password.
  const std::vector<std::string> e{"e"};
  struct Case {
    std::string message, shown;
  } cases[] = {
      {"The PostgreSQL server refused the password", "The PostgreSQL server refused the password"},
      {"missing \"=\" after \"e\" in connection info string", "missing \"=\" after \"********\" in connection info string"},
      {"e", "********"},
      {"e e", "******** ********"},
      {"été é-e", "été é-********"},
      {"user \"e2\", not \"e\"", "user \"e2\", not \"********\""},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_secrets(c.message, e), c.shown) << c.message;
  // The server's report after the client's words never holds the password:
  // none of its words is masked, whatever the password.
  const std::string report =
      "connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  password authentication failed for user "
      "\"postgres\"\nDETAIL:  Role \"postgres\" does not exist.";
  for (const char* secret : {"postgres", "for", "user", "password", "authentication", "FATAL", "Role", "DETAIL", "0", "1"})
    EXPECT_EQ(redact_secrets(report, {secret}), report) << secret;
  // A dot between letters or digits joins them into one word, a host or an
  // address; the client's own echo of a password is still masked.
  EXPECT_EQ(redact_secrets("could not translate host name \"ss@127.0.0.1\" to address", {"pa@ss", "pa", "ss"}),
            "could not translate host name \"********@127.0.0.1\" to address");
  EXPECT_EQ(redact_secrets("host \"db.example.com\" (10.0.0.1)", {"example", "0"}), "host \"db.example.com\" (10.0.0.1)");
  EXPECT_EQ(redact_secrets("invalid integer value \"pa\" for connection option \"port\"", {"pa/ss", "pa", "ss"}),
            "invalid integer value \"********\" for connection option \"port\"");
  // A secret of punctuation is masked wherever it stands.
  EXPECT_EQ(redact_secrets("a:;b", {":;"}), "a********b");
  EXPECT_EQ(redact_connection("host=e password=e dbname=e"), "host=e password=******** dbname=e");
  EXPECT_EQ(redact_connection("postgresql://e:e@e/e?application_name=e"), "postgresql://e:********@e/e?application_name=e");
}

TEST(ConnectionText, ARefusedTextNeverShowsAPassword) {
  // Neither form, but a password all the same: a stray prefix, a mistyped
  // scheme; the refusal repeats the text with the password masked.
  for (std::string text : {"postgresql:host=db password=hunter2 user=ann", "postgresq://ann:hunter2@db/shop",
                           "postgresql//ann:hunter2@db/shop", "ann PASSWORD = 'hunter2' x"}) {
    auto r = parse_connection(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_THAT(r.error().message, Not(HasSubstr("hunter2"))) << text;
    EXPECT_THAT(r.error().message, HasSubstr("********")) << text;
    EXPECT_THAT(r.error().message, HasSubstr("ann")) << text;
  }
}

TEST(ConnectionText, HidesTheRestOfAMalformedKeyValueText) {
  // A mistyped "password" value that libpq would echo as a stray word.
  std::string text = "host=db password=se cret";
  EXPECT_THAT(redact_connection(text), Not(HasSubstr("cret")));
}

TEST(ConnectionText, ErrorsOfOpeningNeverShowThePassword) {
  auto r = Source::open("host=127.0.0.1 port=1 user=ann password=TopSecret99 connect_timeout=2", "people");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().message, Not(HasSubstr("TopSecret99")));
  EXPECT_THAT(r.error().message, HasSubstr("********"));
  r = Source::open("postgresql://ann:TopSecret99@127.0.0.1:1/shop?connect_timeout=2", "people");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().message, Not(HasSubstr("TopSecret99")));
  r = Source::open("host=127.0.0.1 password=Top Secret99", "people");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().message, Not(HasSubstr("Secret99")));
}

struct RecordSource {
  std::string text;
  bool sqlite, postgresql;  // accepted in each dialect
  RecordSourceKind kind;
};

TEST(RecordSource, IsATableNameOrOneStatementThatOnlyReads) {
  using K = RecordSourceKind;
  const RecordSource cases[] = {
      {"Customers", true, true, K::table},
      {"Order Details", true, true, K::table},
      {"crm.customers", true, true, K::table},
      {"x\"; DROP TABLE y; --", true, true, K::table},  // a name, quoted whole or read as PostgreSQL reads one
      {"SELECT * FROM t", true, true, K::query},
      {"  select a, b from t where a > 1", true, true, K::query},
      {"select(1)", true, true, K::query},
      {"SELECT 1;", true, true, K::query},
      {"SELECT 1 ; ;  ", true, true, K::query},
      {"SELECT ';' AS a", true, true, K::query},
      {"SELECT 'a'';b' AS a", true, true, K::query},
      {"SELECT \"a;b\" FROM t", true, true, K::query},
      {"SELECT 1 -- ; DELETE FROM t", true, true, K::query},
      {"SELECT 1 /* ; DELETE FROM t */", true, true, K::query},
      {"SELECT 'open ; DELETE FROM t", true, true, K::query},  // malformed: the database says so
      {"WITH x AS (SELECT 1) SELECT * FROM x", true, true, K::query},
      {"with recursive r(n) as (select 1 union all select n + 1 from r where n < 3) select n from r", true, true, K::query},
      {"WITH x AS MATERIALIZED (SELECT 1), \"y z\" AS NOT MATERIALIZED (VALUES (2)) SELECT * FROM x, \"y z\"", true, true,
       K::query},
      {"WITH a AS (WITH b AS (SELECT 1) SELECT * FROM b) SELECT * FROM a", true, true, K::query},
      {"WITH t(n) AS (SELECT 1) SEARCH DEPTH FIRST BY n SET o SELECT * FROM t", true, true, K::query},
      // Dialects: dollar quotes, E'' strings and nested comments are
      // PostgreSQL's, brackets and backquotes SQLite's.
      {"SELECT $$;$$", false, true, K::query},
      {"SELECT $tag$ ; DELETE FROM t $tag$", false, true, K::query},
      {"SELECT E'\\'; DELETE FROM t'", false, true, K::query},
      {"SELECT 1 /* a /* b */ ; */", false, true, K::query},
      {"SELECT [a;b] FROM t", true, false, K::query},
      {"SELECT `a;b` FROM t", true, false, K::query},
      {"DELETE FROM t", false, false, {}},
      {"drop table t", false, false, {}},
      {"UPDATE t SET a = 1", false, false, {}},
      {"PRAGMA writable_schema = 1", false, false, {}},
      {"SELECT 1; DELETE FROM t", false, false, {}},
      {"SELECT 1; SELECT 2", false, false, {}},
      {"SELECT 1 -- x\n; DELETE FROM t", false, false, {}},
      {"SELECT 'a''b'; DELETE FROM t", false, false, {}},
      {"WITH x AS (DELETE FROM t RETURNING *) SELECT * FROM x", false, false, {}},
      {"WITH x AS (SELECT 1), y AS (UPDATE t SET a = 1 RETURNING a) SELECT * FROM x", false, false, {}},
      {"with x as (insert into t values (1) returning *) select * from x", false, false, {}},
      {"WITH x AS (MERGE INTO t USING s ON true WHEN MATCHED THEN DELETE) SELECT 1", false, false, {}},
      {"WITH x AS (SELECT 1) DELETE FROM t", false, false, {}},
      {"WITH x AS (SELECT 1) INSERT INTO t SELECT * FROM x", false, false, {}},
      {"WITH a AS (WITH b AS (DELETE FROM t RETURNING 1) SELECT * FROM b) SELECT * FROM a", false, false, {}},
      {"WITH x AS (SELECT 1) SELECT * FROM x; DROP TABLE t", false, false, {}},
      {"WITH x SELECT 1", false, false, {}},
      {"", false, false, {}},
      {"   ", false, false, {}},
  };
  for (const RecordSource& c : cases) {
    for (SqlDialect dialect : {SqlDialect::sqlite, SqlDialect::postgresql}) {
      const bool ok = dialect == SqlDialect::sqlite ? c.sqlite : c.postgresql;
      const char* name = dialect == SqlDialect::sqlite ? "sqlite" : "postgresql";
      auto r = classify_record_source(c.text, dialect);
      EXPECT_EQ(r.ok(), ok) << name << ": " << c.text;
      if (r.ok() && ok) {
        EXPECT_EQ(r.value(), c.kind) << name << ": " << c.text;
      }
      if (!r.ok()) {
        EXPECT_EQ(r.error().code, errc::invalid_argument);
      }
    }
  }
  EXPECT_EQ(quote_identifier("x\"; DROP TABLE y; --"), "\"x\"\"; DROP TABLE y; --\"");
}

TEST(RecordSource, TwoStatementsAreRefusedAlikeInEitherDialect) {
  for (std::string text : {"SELECT 1; DELETE FROM t", "WITH x AS (SELECT 1) SELECT * FROM x; DROP TABLE t"}) {
    auto sqlite = classify_record_source(text, SqlDialect::sqlite);
    auto pg = classify_record_source(text, SqlDialect::postgresql);
    ASSERT_FALSE(sqlite.ok());
    ASSERT_FALSE(pg.ok());
    EXPECT_EQ(sqlite.error().message, pg.error().message);
    EXPECT_THAT(pg.error().message, HasSubstr("holds more than one"));
  }
}

TEST(RecordSource, TableNamesAreReadAsPostgreSQLReadsThem) {
  using Parts = std::optional<std::vector<std::string>>;
  struct Case {
    std::string text;
    Parts parts;
  } cases[] = {
      {"customers", Parts{{"customers"}}},
      {"Customers", Parts{{"customers"}}},
      {"crm.customers", Parts{{"crm", "customers"}}},
      {"CRM.Customers", Parts{{"crm", "customers"}}},
      {"\"Odd Name\".\"T\"", Parts{{"Odd Name", "T"}}},
      {" crm . \"Mixed\" ", Parts{{"crm", "Mixed"}}},
      {"\"a\"\"b\".c", Parts{{"a\"b", "c"}}},
      {"\"a.b\"", Parts{{"a.b"}}},
      {"shop.crm.customers", Parts{{"shop", "crm", "customers"}}},
      {"STRAßE.Ü", Parts{{"straße", "Ü"}}},  // only ASCII letters are lower-cased
      {"a.b.c.d", std::nullopt},
      {"Order Details", std::nullopt},
      {"a..b", std::nullopt},
      {".a", std::nullopt},
      {"a.", std::nullopt},
      {"\"\"", std::nullopt},
      {"\"open", std::nullopt},
      {"\"a\"b", std::nullopt},
      {"x\"; DROP TABLE y; --", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_qualified_name(c.text), c.parts) << c.text;
}

}  // namespace
}  // namespace tsv::data

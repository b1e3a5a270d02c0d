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
      {"MEMORY:x", SourceKind::memory, "x"},
  };
  for (const Kind& c : cases) {
    auto r = parse_connection(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().description;
    EXPECT_EQ(r->kind, c.kind) << c.text;
    EXPECT_EQ(r->target, c.target) << c.text;
  }
}

TEST(ConnectionText, RefusesTextThatNamesNoSource) {
  for (std::string text : {"", "shop", "mysql://host/db", "C:shop.mdb"}) {
    auto r = parse_connection(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_THAT(r.error().description, HasSubstr("sqlite:PATH")) << text;
  }
  auto no_file = parse_connection("sqlite:");
  ASSERT_FALSE(no_file.ok());
  EXPECT_THAT(no_file.error().description, HasSubstr("names no database file"));
}

struct Redaction {
  std::string text;
  std::string secret;
  std::string shown;
};

TEST(ConnectionText, HidesPasswordsWhereverTheyStand) {
  const Redaction cases[] = {
      {"postgresql://ann:s3cret@db.example/shop", "s3cret", "postgresql://ann:********@db.example/shop"},
      {"postgres://ann:p%40ss@db/shop?sslmode=require", "p%40ss", "postgres://ann:********@db/shop?sslmode=require"},
      {"postgresql://db/shop?user=ann&password=hunter2&sslmode=require", "hunter2",
       "postgresql://db/shop?user=ann&password=********&sslmode=require"},
      {"host=db password=hunter2 dbname=shop", "hunter2", "host=db password=******** dbname=shop"},
      {"host=db password = 'with space' dbname=shop", "with space", "host=db password = '********' dbname=shop"},
      {"host=db PASSWORD=Up dbname=shop", "Up", "host=db PASSWORD=******** dbname=shop"},
      {"host=db password=a\\ b", "a\\ b", "host=db password=********"},
  };
  for (const Redaction& c : cases) {
    EXPECT_EQ(redact_connection(c.text), c.shown) << c.text;
    auto secrets = connection_secrets(c.text);
    ASSERT_EQ(secrets.size(), 1u) << c.text;
    EXPECT_EQ(secrets[0], c.secret);
    EXPECT_EQ(redact_secrets("failed: " + c.secret + "!", secrets), "failed: ********!");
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
  EXPECT_THAT(r.error().description, Not(HasSubstr("TopSecret99")));
  EXPECT_THAT(r.error().description, HasSubstr("********"));
  r = Source::open("postgresql://ann:TopSecret99@127.0.0.1:1/shop?connect_timeout=2", "people");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().description, Not(HasSubstr("TopSecret99")));
  r = Source::open("host=127.0.0.1 password=Top Secret99", "people");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().description, Not(HasSubstr("Secret99")));
}

struct RecordSource {
  std::string text;
  bool ok;
  RecordSourceKind kind;
};

TEST(RecordSource, IsATableNameOrASelect) {
  const RecordSource cases[] = {
      {"Customers", true, RecordSourceKind::table},
      {"Order Details", true, RecordSourceKind::table},
      {"x\"; DROP TABLE y; --", true, RecordSourceKind::table},  // quoted as one identifier
      {"SELECT * FROM t", true, RecordSourceKind::query},
      {"  select a, b from t where a > 1", true, RecordSourceKind::query},
      {"select(1)", true, RecordSourceKind::query},
      {"DELETE FROM t", false, {}},
      {"drop table t", false, {}},
      {"UPDATE t SET a = 1", false, {}},
      {"PRAGMA writable_schema = 1", false, {}},
      {"WITH x AS (DELETE FROM t RETURNING *) SELECT * FROM x", false, {}},
      {"", false, {}},
      {"   ", false, {}},
  };
  for (const RecordSource& c : cases) {
    auto r = classify_record_source(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    if (r.ok() && c.ok) {
      EXPECT_EQ(r.value(), c.kind) << c.text;
    }
    if (!r.ok()) {
      EXPECT_EQ(r.error().number, errc::invalid_argument);
    }
  }
  EXPECT_EQ(quote_identifier("x\"; DROP TABLE y; --"), "\"x\"\"; DROP TABLE y; --\"");
}

}  // namespace
}  // namespace tsv::data

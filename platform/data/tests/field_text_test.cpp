// Field values written out whole, from memory and SQLite sources: what JSON
// makes of each kind of value, and the locale's text with every digit (the
// test runs in en_US).
#include "tessivar/data/field_text.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

namespace tsv::data {
namespace {

using K = JsonValue::Kind;

// What one column must give in both forms. A null has empty JSON text, so its kind is what tells
// it from an empty string.
struct Expected {
  K kind;
  std::string json;   // JsonValue::text
  std::string plain;  // "<null>" for none
};

// Checks one row column by column through both conversions. The fatal checks leave only this
// helper, so the calling test goes on after a failure.
void expect_row(Source& s, std::size_t row, const std::vector<Expected>& expected) {
  // Must come first, since the loop below uses one index for both the columns and the
  // expectations.
  ASSERT_EQ(s.column_count(), expected.size());
  for (std::size_t c = 0; c < expected.size(); ++c) {
    SCOPED_TRACE(to_utf8(s.column(c).name));
    auto read = json_value(s, row, c);
    ASSERT_TRUE(read.ok()) << read.error().message;
    const JsonValue& j = read.value();
    EXPECT_EQ(j.kind, expected[c].kind);
    EXPECT_EQ(j.text, expected[c].json);
    auto read_plain = plain_text(s, row, c);
    ASSERT_TRUE(read_plain.ok()) << read_plain.error().message;
    // An absent value and an empty text are different results, hence the optional; the comparison
    // below writes the absent one as a marker.
    const std::optional<std::u16string>& plain = read_plain.value();
    EXPECT_EQ(plain ? to_utf8(*plain) : "<null>", expected[c].plain);
  }
}

TEST(FieldText, EveryKindOfValueAsJsonAndInTheLocaleWithEveryDigit) {
  // The first value is far beyond 2^53, so a trip through a double would change its digits.
  // Date{0.25} is a quarter of a day on day zero, and both forms show it as the time 6:00 alone.
  const std::vector<Value> row{std::int64_t{9223372036854775807}, 0.1, 1e6, 0.30000000000000004, 1e300,
                               true, make_date(2019, 5, 6), make_date(2024, 3, 5, 8, 11, 12), Date{0.25},
                               std::u16string(u"say \"hi\""), Null{}};
  std::vector<Column> columns;
  for (std::size_t i = 0; i < row.size(); ++i) columns.push_back(Column{u"c" + from_utf8(std::to_string(i))});
  auto s = Source::memory(columns, {row});
  expect_row(*s, 0,
             {{K::number, "9223372036854775807", "9223372036854775807"},
              {K::number, "0.1", "0.1"},
              {K::number, "1000000", "1000000"},
              {K::number, "0.30000000000000004", "0.30000000000000004"},
              {K::number, "1e+300", "1E+300"},
              {K::boolean, "true", "True"},
              {K::string, "2019-05-06", "5/6/2019"},
              {K::string, "2024-03-05T08:11:12", "3/5/2024 8:11:12 AM"},
              {K::string, "06:00:00", "6:00:00 AM"},
              {K::string, "say \"hi\"", "say \"hi\""},
              {K::null, "", "<null>"}});
}

TEST(FieldText, SqliteDatesKeepTheirFractionAndZone) {
  // The process id keeps test runs going on at the same time from sharing one database file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tessivar-field-text-" + std::to_string(::getpid()) + ".db");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // Dates are stored as texts of several shapes. A fraction and a zone must come through without
  // shifting the time, 5/6/2019 becomes an ISO date in JSON, and a text that is no date is passed
  // on as it is. Midnight keeps its time in JSON but not in the locale's text.
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE t (id INTEGER PRIMARY KEY, d DATE, ts DATETIME, tz DATETIME, us DATE, "
                         "midnight DATETIME, other DATE, r REAL, big INTEGER);"
                         "INSERT INTO t VALUES (1, '2019-05-06', '2024-03-05 08:11:12.125', '2024-03-05T08:11:12+01:00', "
                         "'5/6/2019', '2024-03-05 00:00:00', 'not a date', 1000000.0, 9223372036854775807)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  // Closed before the source opens the same file, so the source works on finished data through a
  // connection of its own.
  sqlite3_close(db);
  auto r = Source::open("sqlite:" + path.string(), "t");
  ASSERT_TRUE(r.ok()) << r.error().message;
  // Refers into r, which therefore has to stay alive for the rest of the test.
  Source& s = *r.value();
  expect_row(s, 0,
             {{K::number, "1", "1"},
              {K::string, "2019-05-06", "5/6/2019"},
              {K::string, "2024-03-05T08:11:12.125", "3/5/2024 8:11:12.125 AM"},
              {K::string, "2024-03-05T08:11:12+01:00", "3/5/2024 8:11:12 AM +01:00"},
              {K::string, "2019-05-06", "5/6/2019"},
              {K::string, "2024-03-05T00:00:00", "3/5/2024"},
              {K::string, "not a date", "not a date"},
              {K::number, "1000000", "1000000"},
              {K::number, "9223372036854775807", "9223372036854775807"}});
  // A written value brings its own exact text, or none.
  ASSERT_TRUE(s.update(0, std::vector<Assignment>{{2, Value{make_date(2024, 3, 5, 9, 0, 0)}}}).ok());
  // The old text ended in 08:11:12.125; nothing of it, not even the fraction, may survive the
  // update.
  EXPECT_EQ(json_value(s, 0, 2)->text, "2024-03-05T09:00:00");
  // The neighbouring column was not written, so its zone must still be there.
  EXPECT_EQ(json_value(s, 0, 3)->text, "2024-03-05T08:11:12+01:00");
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace tsv::data

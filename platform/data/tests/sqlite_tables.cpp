// Test support for SQLite tables.
#include "sqlite_tables.h"

#include <gtest/gtest.h>

#include <bit>

#include "sqlite_read.h"

namespace tsv::data {

// Every field and the hidden key of every record, exactly: kinds, numbers to
// the bit, texts, and each column's name and type.
void expect_same_records(Source& expected, Source& actual) {
  ASSERT_EQ(actual.column_count(), expected.column_count());
  for (std::size_t c = 0; c < expected.column_count(); ++c) {
    EXPECT_EQ(actual.column(c).name, expected.column(c).name) << c;
    EXPECT_EQ(actual.column(c).type, expected.column(c).type) << c;
  }
  ASSERT_EQ(*actual.row_count(), *expected.row_count());
  // cell() reaches the hidden rowid column too: it is the last of the rowset.
  const std::size_t columns = expected.column_count() + 1;
  // The limit is tested between rows only, so a run can report more than five cells: with four
  // found so far, a row whose nine cells all differ brings it to thirteen.
  std::size_t differing = 0;
  for (std::size_t r = 0; r < *expected.row_count() && differing < 5; ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      const Cell e = *expected.cell(r, c), a = *actual.cell(r, c);
      // All four fields count whatever the kind, and bits decide for reals: 0.0 and -0.0 differ
      // here, while a NaN matches one with the same bits.
      const bool same = e.kind == a.kind && e.integer == a.integer &&
                        std::bit_cast<std::uint64_t>(e.real) == std::bit_cast<std::uint64_t>(a.real) && e.text == a.text;
      if (!same) {
        ++differing;
        ADD_FAILURE() << "row " << r << " column " << c << " differs";
      }
    }
  }
}

// A table of many kinds of value: every cell's value is a function of the
// rowid, so that any row out of place, lost or doubled shows.
void fill_varied(const std::string& table, const std::vector<std::int64_t>& rowids, sqlite3* db) {
  ASSERT_EQ(sqlite3_exec(db,
                         ("CREATE TABLE " + table +
                          " (Name TEXT, City VARCHAR(30), Count INTEGER, Amount REAL, Made DATE, Active BOOLEAN, Anything,"
                          " Note TEXT)")
                             .c_str(),
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, ("INSERT INTO " + table + " (_rowid_, Name, City, Count, Amount, Made, Active, Anything, Note) "
                                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)").c_str(),
                               -1, &st, nullptr),
            SQLITE_OK);
  static const char* cities[] = {"Paris", "Zürich", "Kraków", "Ærøskøbing", "Oslo"};
  for (std::int64_t id : rowids) {
    // Unsigned, so that the remainders of a negative rowid stay in range: as signed, -1 % 5 is -1
    // and would index before `cities`.
    const auto u = static_cast<std::uint64_t>(id);
    sqlite3_bind_int64(st, 1, id);
    // Null wins where the rules meet: 33 gives Null, 9 gives "name 9 é". SQLITE_TRANSIENT makes
    // SQLite copy the text, since the temporary string ends with the statement.
    if (u % 11 == 0)
      sqlite3_bind_null(st, 2);
    else
      sqlite3_bind_text(st, 2, ("name " + std::to_string(id) + (u % 3 ? "" : " é")).c_str(), -1, SQLITE_TRANSIENT);
    if (u % 13 == 0)
      sqlite3_bind_text(st, 3, "", 0, SQLITE_STATIC);
    else
      sqlite3_bind_text(st, 3, cities[u % 5], -1, SQLITE_STATIC);
    sqlite3_bind_int64(st, 4, static_cast<std::int64_t>(u % 1000));
    sqlite3_bind_double(st, 5, static_cast<double>(id) / 7.0);
    // The day is 1 to 28, valid in any February, and has no leading zero: rowid 3 gives "2001-02-4
    // 10:20:30", 12 gives "2001-02-13".
    if (u % 5 == 0)
      sqlite3_bind_text(st, 6, "not a date", -1, SQLITE_STATIC);
    else
      sqlite3_bind_text(st, 6, ("2001-02-" + std::to_string(1 + u % 28) + (u % 2 ? " 10:20:30" : "")).c_str(), -1,
                        SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 7, static_cast<int>(u % 2));
    switch (u % 5) {  // a column without a type holds anything
      case 0: sqlite3_bind_int64(st, 8, id); break;
      case 1: sqlite3_bind_double(st, 8, 0.5 * static_cast<double>(id)); break;
      case 2: sqlite3_bind_text(st, 8, ("any " + std::to_string(id)).c_str(), -1, SQLITE_TRANSIENT); break;
      case 3: sqlite3_bind_blob(st, 8, "\x01\x02", 2, SQLITE_STATIC); break;
      default: sqlite3_bind_null(st, 8); break;
    }
    // 70000 characters exceed SQLite's largest page of 65536 bytes, so this text has to run on
    // into overflow pages.
    if (u % 997 == 0)
      sqlite3_bind_text(st, 9, (std::string(70000, 'L') + "ë" + std::to_string(id)).c_str(), -1, SQLITE_TRANSIENT);
    else
      sqlite3_bind_null(st, 9);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db);
    // A reset keeps the bindings. Each branch above therefore binds its parameter, Null included,
    // or a row would inherit the value before it.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// `last` is included if a step lands on it: 1, 10, 4 gives 1, 5, 9. With `first` above `last` the
// list is empty. `step` must be positive for the loop to end.
std::vector<std::int64_t> from_to(std::int64_t first, std::int64_t last, std::int64_t step) {
  std::vector<std::int64_t> ids;
  for (std::int64_t i = first; i <= last; i += step) ids.push_back(i);
  return ids;
}


WriteWhileReadersStart::WriteWhileReadersStart(const std::string& path, const WriteMoment& moment) {
  EXPECT_EQ(sqlite3_open(path.c_str(), &writer_), SQLITE_OK);
  if (moment.in_a_reader)
    sqlite_read_settings().reader_started = [this](unsigned reader) {
      if (reader == 0) write();
    };
  else
    sqlite_read_settings().before_readers = [this] { write(); };
}

WriteWhileReadersStart::~WriteWhileReadersStart() {
  // Both hooks may hold `this`, so they are cleared before the connection closes and the object
  // goes.
  sqlite_read_settings().reader_started = nullptr;
  sqlite_read_settings().before_readers = nullptr;
  sqlite3_close(writer_);
}

void WriteWhileReadersStart::write() {
  // Counts each call but writes on the first only, so writes() above 1 means the hook ran again.
  if (writes_++ > 0) return;
  // Row 8000 goes from 0 to 500 and row 1 from 1 to -499, so the total of Count is the same before
  // and after; one transaction makes the three changes visible together.
  EXPECT_EQ(sqlite3_exec(writer_,
                         "BEGIN; UPDATE t SET Count = Count + 500 WHERE _rowid_ = 8000;"
                         "UPDATE t SET Count = Count - 500 WHERE _rowid_ = 1;"
                         "INSERT INTO t (_rowid_, Name, Count) VALUES (9000, 'late', 0); COMMIT",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(writer_);
}

}  // namespace tsv::data

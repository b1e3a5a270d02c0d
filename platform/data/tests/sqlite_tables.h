// Test support for SQLite tables: a table of many kinds of value, and the
// check that two sources hold the same records exactly.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tessivar/data/source.h"

namespace tsv::data {

// Creates `table` with a record per rowid of `rowids`: texts (with Nulls,
// empty texts, accents and a long one now and then), integers, reals, dates
// (some of them not dates), Booleans, a column without a type holding
// anything, BLOBs included; every value a function of the rowid, so that a
// record out of place, lost or doubled shows.
void fill_varied(const std::string& table, const std::vector<std::int64_t>& rowids, sqlite3* db);

// first, first + step, ... up to last.
std::vector<std::int64_t> from_to(std::int64_t first, std::int64_t last, std::int64_t step = 1);

// Every field and the hidden key of every record are the same in both:
// kinds, numbers to the bit, texts, and each column's name and type.
void expect_same_records(Source& expected, Source& actual);

// When a write by another connection comes while a read in slices starts:
// before any reader starts, or once the first holds its first row (which only
// a write-ahead log lets commit), in each journal mode worth trying.
struct WriteMoment {
  const char* journal;
  bool in_a_reader;
};
inline constexpr WriteMoment kWriteMoments[] = {{"DELETE", false}, {"WAL", false}, {"WAL", true}};

// That write, on table t of fill_varied's rows 1 to 8000, made once at its
// moment through the store's read hooks: it moves 500 of Count from the
// first record to the last and adds record 9000 ('late', Count 0), so that a
// read that saw it in part shows a wrong total, or the record twice or not
// at all. The hooks go with it.
class WriteWhileReadersStart {
 public:
  WriteWhileReadersStart(const std::string& path, const WriteMoment& moment);
  ~WriteWhileReadersStart();
  WriteWhileReadersStart(const WriteWhileReadersStart&) = delete;
  WriteWhileReadersStart& operator=(const WriteWhileReadersStart&) = delete;
  int writes() const { return writes_; }

 private:
  void write();
  sqlite3* writer_ = nullptr;
  int writes_ = 0;
};

}  // namespace tsv::data

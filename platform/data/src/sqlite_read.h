// How the SQLite store reads a large table: from how many rows on it reads
// rowid slices on several connections at once, and with how many. Private to
// the data layer, its tests and its benchmarks; the settings are process-wide
// and are changed only while no source is being opened.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

namespace tsv::data {

struct SqliteReadSettings {
  // A table of fewer rows (as estimated from its rowid range) is read on its
  // own connection alone; 0 reads every rowid table of two rows or more in
  // slices, however sparse its rowids.
  std::size_t parallel_from_rows = 32768;
  // Rows each further reader should have at least.
  std::size_t rows_per_reader = 8192;
  // How many connections read at most; 0 is one per hardware thread, up to
  // sixteen. 1 reads every table on its own connection.
  unsigned readers = 0;
  // Called, when set, on the opening thread once the rowid range is known and
  // before any reader starts; then on each reader's thread, with its number,
  // once it holds its first row.
  std::function<void()> before_readers;
  std::function<void(unsigned reader)> reader_started;
};

SqliteReadSettings& sqlite_read_settings();

// How table reads went, for tests and figures.
struct SqliteReadCounts {
  std::atomic<unsigned> parallel{0};   // read in slices, all of one state of the database
  std::atomic<unsigned> fell_back{0};  // tried in slices, then read again alone
};

SqliteReadCounts& sqlite_read_counts();

}  // namespace tsv::data

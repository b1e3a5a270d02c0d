// A rowid table read by rowid: pages on the store's own connection, and the
// reads that go through every record (its keys, a find, the columns a walk
// lists) in rowid slices on read-only connections of their own, all of one
// state of the database, several at once for a large table.
//
// A find hands each candidate value to the data layer's own comparison,
// registered as an SQL function on the connections that search, so that
// SQLite finds exactly the records the criterion matches, in rowid order.
#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>

#include "narrowing.h"
#include "slices.h"
#include "sqlite_read.h"
#include "sqlite_store.h"

namespace tsv::data::sqlite {

namespace {


// The rowid range `lowest`..`highest` cut into `slices` equal parts; part `i`.
std::pair<std::int64_t, std::int64_t> part_of(std::int64_t lowest, std::int64_t highest, std::size_t slices, std::size_t i) {
  const std::uint64_t span = static_cast<std::uint64_t>(highest) - static_cast<std::uint64_t>(lowest);
  auto at = [&](std::size_t part) {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(span) * part / slices);
  };
  const std::int64_t first = static_cast<std::int64_t>(static_cast<std::uint64_t>(lowest) + at(i) + (i == 0 ? 0 : 1));
  const std::int64_t last = static_cast<std::int64_t>(static_cast<std::uint64_t>(lowest) + at(i + 1));
  return {first, last};
}

// How many parts a range is cut into: a few per reader, so that the first
// are handed over while the last are read; parts of a range read alone keep
// what a reader holds at once small.
std::size_t parts_for(unsigned readers, std::int64_t lowest, std::int64_t highest) {
  const std::uint64_t span = static_cast<std::uint64_t>(highest) - static_cast<std::uint64_t>(lowest);
  const std::size_t wanted = readers > 1 ? std::size_t{readers} * 4 : static_cast<std::size_t>(span / 65536 + 1);
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(std::min<std::uint64_t>(wanted, span + 1), 1, 256));
}

// The comparison a find hands to SQLite: the criterion, the field type that
// makes a stored value the cell the records hold, and for text equality a
// test on the stored bytes that rejects at once most texts it cannot match.
struct Matcher {
  const Criterion* criterion = nullptr;
  FieldType type = FieldType::text;
  const TextEquality* narrowing = nullptr;
  Rowset scratch = Rowset::buffer({Column{}}, 256);
};

void match(sqlite3_context* context, int, sqlite3_value** argv) {
  auto* m = static_cast<Matcher*>(sqlite3_user_data(context));
  sqlite3_value* v = argv[0];
  // A stored text is a text cell, but in a date column (where it may read as
  // a date): only a text cell is a text the narrowing speaks of.
  if (m->narrowing && m->type != FieldType::date && sqlite3_value_type(v) == SQLITE_TEXT) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
    if (!m->narrowing->may_match(std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(v))))) {
      sqlite3_result_int(context, 0);
      return;
    }
  }
  m->scratch.clear();
  push_value(m->scratch, v, m->type);
  sqlite3_result_int(context, m->criterion->matches(m->scratch.cell(0, 0)) ? 1 : 0);
}

// The function's name in the statements of a find.
constexpr const char* kMatch = "tessivar_match";

bool register_match(sqlite3* db, Matcher& m) {
  return sqlite3_create_function_v2(db, kMatch, 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, &m, match, nullptr, nullptr,
                                    nullptr) == SQLITE_OK;
}

// Aborts a connection's statement once `stop` is set.
int check_stop(void* stop) { return static_cast<const std::atomic<bool>*>(stop)->load(std::memory_order_relaxed) ? 1 : 0; }

}  // namespace

Result<Statement> SqliteStore::prepare_on(sqlite3* db, const std::string& sql) const {
  Statement st;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st.stmt, nullptr) != SQLITE_OK)
    return db_error(db, errc::source_failed, "The records of " + table_ + " cannot be read");
  return st;
}

Result<std::uint64_t> SqliteStore::version() {
  if (!version_st_.stmt && sqlite3_prepare_v2(db_, "PRAGMA data_version", -1, &version_st_.stmt, nullptr) != SQLITE_OK)
    return db_error(errc::source_failed, "The state of " + table_ + " cannot be read");
  const int rc = sqlite3_step(version_st_.stmt);
  const auto v = static_cast<std::uint64_t>(sqlite3_column_int64(version_st_.stmt, 0));
  sqlite3_reset(version_st_.stmt);
  if (rc != SQLITE_ROW) return db_error(errc::source_failed, "The state of " + table_ + " cannot be read");
  return v;
}

Result<void> SqliteStore::page(std::int64_t key, bool inclusive, int direction, std::size_t limit, Rowset& out,
                               std::vector<std::int64_t>& keys) {
  Statement& st = pages_[direction > 0 ? 1 : 0][inclusive ? 1 : 0];
  if (!st.stmt) {
    const char* op = direction > 0 ? (inclusive ? ">=" : ">") : (inclusive ? "<=" : "<");
    const std::string sql = "SELECT *, " + rowid_ + " FROM " + table_ + " WHERE " + rowid_ + " " + op + " ?1 ORDER BY " +
                            rowid_ + (direction > 0 ? "" : " DESC") + " LIMIT ?2";
    TSV_TRY(prepare(sql, st, "The records of " + table_ + " cannot be read"));
  }
  // The statement is kept for the next page: it is reset however this read
  // ends, memory running out included, or the next read would go on where
  // this one stopped (and hold its read transaction open until then).
  struct Reset {
    sqlite3_stmt* stmt;
    ~Reset() { sqlite3_reset(stmt); }
  } reset{st.stmt};
  sqlite3_bind_int64(st.stmt, 1, key);
  sqlite3_bind_int64(st.stmt, 2, static_cast<sqlite3_int64>(limit));
  std::vector<char> wide(types_.size(), 0);
  int rc;
  while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
    if (static_cast<std::size_t>(sqlite3_column_count(st.stmt)) != types_.size())
      return failure(errc::source_failed, "The columns of " + table_ + " in the SQLite database \"" + path_ +
                                                 "\" changed since it was opened; open it again.");
    for (std::size_t c = 0; c < types_.size(); ++c) push_cell(out, st.stmt, static_cast<int>(c), types_[c], wide[c]);
    keys.push_back(sqlite3_column_int64(st.stmt, static_cast<int>(visible_)));
  }
  if (rc != SQLITE_DONE) return db_error(errc::source_failed, "Reading the records of " + table_ + " failed");
  return {};
}

Result<std::size_t> SqliteStore::count() {
  auto st = prepare_on(db_, "SELECT count(*) FROM " + table_);
  if (!st) return st.error();
  if (sqlite3_step(st->stmt) != SQLITE_ROW) return db_error(errc::source_failed, "The records of " + table_ + " cannot be counted");
  return static_cast<std::size_t>(sqlite3_column_int64(st->stmt, 0));
}

Result<FieldType> SqliteStore::integer_type(std::size_t column) {
  const std::string& name = names_[column];
  auto st = prepare_on(db_, "SELECT 1 FROM " + table_ + " WHERE typeof(" + name + ") = 'integer' AND (" + name +
                                " < -2147483648 OR " + name + " > 2147483647) LIMIT 1");
  if (!st) return st.error();
  const int rc = sqlite3_step(st->stmt);
  if (rc == SQLITE_ROW) return FieldType::big_int;
  if (rc != SQLITE_DONE) return db_error(errc::source_failed, "The values of " + table_ + " cannot be read");
  return FieldType::integer;
}

unsigned SqliteStore::readers_for(std::int64_t lowest, std::int64_t highest) const {
  const SqliteReadSettings& settings = sqlite_read_settings();
  unsigned readers = settings.readers;
  if (readers == 0) readers = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxReaders);
  if (readers < 2 || highest < lowest) return 1;
  const std::uint64_t span = static_cast<std::uint64_t>(highest) - static_cast<std::uint64_t>(lowest);
  if (span < settings.parallel_from_rows) return 1;
  if (settings.parallel_from_rows > 0 && !enough_rows(lowest, span, readers)) return 1;
  return static_cast<unsigned>(std::clamp<std::uint64_t>(std::min<std::uint64_t>(readers, span), 1, kMaxReaders));
}

Result<SqliteStore::Readers> SqliteStore::begin_readers(unsigned wanted, std::int64_t from, int direction) const {
  const SqliteReadSettings& settings = sqlite_read_settings();
  // The records from `from` on in `direction`: their rowid range.
  const std::string range_sql =
      direction > 0 ? "SELECT (SELECT min(" + rowid_ + ") FROM " + table_ + " WHERE " + rowid_ + " >= ?1), (SELECT max(" +
                          rowid_ + ") FROM " + table_ + ")"
                    : "SELECT (SELECT min(" + rowid_ + ") FROM " + table_ + "), (SELECT max(" + rowid_ + ") FROM " +
                          table_ + " WHERE " + rowid_ + " <= ?1)";
  auto take_range = [&](sqlite3* db, Readers& r) -> Result<void> {
    auto st = prepare_on(db, range_sql);
    if (!st) return st.error();
    sqlite3_bind_int64(st->stmt, 1, from);
    if (sqlite3_step(st->stmt) != SQLITE_ROW) return db_error(db, errc::source_failed, "The records of " + table_ + " cannot be read");
    r.any = sqlite3_column_type(st->stmt, 0) == SQLITE_INTEGER && sqlite3_column_type(st->stmt, 1) == SQLITE_INTEGER;
    r.lowest = sqlite3_column_int64(st->stmt, 0);
    r.highest = sqlite3_column_int64(st->stmt, 1);
    if (r.any && r.highest < r.lowest) r.any = false;
    return {};
  };
  auto open_reader = [&](Readers& r) -> Result<sqlite3*> {
    Connection c;
    if (open_connection(path_, SQLITE_OPEN_READONLY, &c.db) != SQLITE_OK)
      return failure(errc::source_failed, "The SQLite database \"" + path_ + "\" cannot be opened to read it: " +
                                                 (c.db ? sqlite3_errmsg(c.db) : "out of memory") + ".");
    sqlite3_busy_timeout(c.db, busy_timeout_ms_);
    // One pass over its pages needs a small page cache, not one as large as
    // the store's own: many readers would hold many.
    sqlite3_exec(c.db, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
    // The read transaction starts at the first read and holds its state
    // until the reader is done.
    if (sqlite3_exec(c.db, ("BEGIN; SELECT 1 FROM " + table_ + " LIMIT 1").c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      return db_error(c.db, errc::source_failed, "Reading the records of " + table_ + " failed");
    r.connections.push_back(std::move(c));
    return r.connections.back().db;
  };

  std::int64_t before = 0;
  if (wanted > 1 && data_version(before)) {
    Readers r;
    TSV_TRY(take_range(db_, r));
    if (!r.any) return r;
    if (settings.before_readers) settings.before_readers();
    bool opened = true;
    for (unsigned i = 0; i < wanted && opened; ++i) {
      auto c = open_reader(r);
      opened = c.ok();
      if (opened && settings.reader_started) settings.reader_started(i);
    }
    // Unchanged only when no other connection committed since the range was
    // taken: every reader then sees the state it was taken in.
    std::int64_t after = 0;
    if (opened && data_version(after) && after == before) {
      ++sqlite_read_counts().parallel;
      return r;
    }
    ++sqlite_read_counts().fell_back;
  }
  // One reader alone, its range taken in its own transaction.
  Readers r;
  auto c = open_reader(r);
  if (!c) return c.error();
  TSV_TRY(take_range(c.value(), r));
  return r;
}

Result<std::optional<std::pair<std::int64_t, std::int64_t>>> SqliteStore::bounds() const {
  // Each bound alone, so that SQLite looks it up instead of scanning.
  auto st = prepare_on(db_, "SELECT (SELECT min(" + rowid_ + ") FROM " + table_ + "), (SELECT max(" + rowid_ + ") FROM " +
                                table_ + ")");
  if (!st) return st.error();
  const int rc = sqlite3_step(st->stmt);
  if (rc != SQLITE_ROW) return db_error(errc::source_failed, "The records of " + table_ + " cannot be read");
  if (sqlite3_column_type(st->stmt, 0) != SQLITE_INTEGER) return std::optional<std::pair<std::int64_t, std::int64_t>>{};
  return std::optional(std::pair<std::int64_t, std::int64_t>{sqlite3_column_int64(st->stmt, 0), sqlite3_column_int64(st->stmt, 1)});
}

Result<KeyRuns> SqliteStore::keys() {
  auto range = bounds();
  if (!range) return range.error();
  if (!range.value()) return KeyRuns{};
  auto readers = begin_readers(readers_for(range.value()->first, range.value()->second),
                               std::numeric_limits<std::int64_t>::min(), 1);
  if (!readers) return readers.error();
  Readers& r = readers.value();
  KeyRuns all;
  if (!r.any) return all;
  const unsigned workers = static_cast<unsigned>(r.connections.size());
  const std::size_t parts = parts_for(workers, r.lowest, r.highest);
  std::vector<KeyRuns> found(parts);
  std::vector<Statement> statements(workers);
  SliceWork w;
  w.slices = parts;
  w.workers = workers;
  w.work = [&](unsigned worker, std::size_t part, const std::atomic<bool>& stop) -> Result<void> {
    sqlite3* db = r.connections[worker].db;
    Statement& st = statements[worker];
    if (!st.stmt) {
      auto p = prepare_on(db, "SELECT " + rowid_ + " FROM " + table_ + " WHERE " + rowid_ + " >= ?1 AND " + rowid_ +
                                  " <= ?2 ORDER BY " + rowid_);
      if (!p) return p.error();
      st = std::move(p.value());
    }
    const auto [first, last] = part_of(r.lowest, r.highest, parts, part);
    sqlite3_bind_int64(st.stmt, 1, first);
    sqlite3_bind_int64(st.stmt, 2, last);
    int rc;
    for (std::size_t n = 0; (rc = sqlite3_step(st.stmt)) == SQLITE_ROW; ++n) {
      found[part].push(sqlite3_column_int64(st.stmt, 0));
      if (n % 65536 == 0 && stop.load(std::memory_order_relaxed)) break;
    }
    sqlite3_reset(st.stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return db_error(db, errc::source_failed, "The keys of " + table_ + " cannot be read");
    return {};
  };
  w.done = [&](std::size_t part) {
    all.append(std::move(found[part]));
    return true;
  };
  auto handed = run_slices(w);
  if (!handed) return handed.error();
  return all;
}

Result<ColumnRead> SqliteStore::read_columns(std::int64_t from, std::span<const std::size_t> columns, ColumnSink& sink,
                                             KeyRuns* keys) {
  auto range = bounds();
  if (!range) return range.error();
  const std::int64_t highest = range.value() ? range.value()->second : from;
  auto readers = begin_readers(readers_for(std::max(from, range.value() ? range.value()->first : from), highest), from, 1);
  if (!readers) return readers.error();
  Readers& r = readers.value();
  ColumnRead read;
  if (!r.any) {
    read.complete = true;
    return read;
  }
  const unsigned workers = static_cast<unsigned>(r.connections.size());
  const std::size_t parts = parts_for(workers, r.lowest, r.highest);
  std::string list;
  for (std::size_t c : columns) list += names_[c] + ", ";
  const std::string sql = "SELECT " + list + rowid_ + " FROM " + table_ + " WHERE " + rowid_ + " >= ?1 AND " + rowid_ +
                          " <= ?2 ORDER BY " + rowid_;
  std::vector<Column> read_columns;
  for (std::size_t c : columns) read_columns.push_back(columns_[c]);
  struct Worker {
    Statement st;
    ColumnBlock block;
  };
  std::vector<Worker> state;
  state.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) state.push_back(Worker{Statement(), ColumnBlock(read_columns)});
  std::vector<KeyRuns> part_keys(keys ? parts : 0);
  std::vector<std::size_t> part_rows(parts, 0);
  SliceWork w;
  w.slices = parts;
  w.workers = workers;
  w.work = [&](unsigned worker, std::size_t part, const std::atomic<bool>& stop) -> Result<void> {
    sqlite3* db = r.connections[worker].db;
    Worker& wk = state[worker];
    if (!wk.st.stmt) {
      auto p = prepare_on(db, sql);
      if (!p) return p.error();
      wk.st = std::move(p.value());
    }
    sqlite3_stmt* st = wk.st.stmt;
    const auto [first, last] = part_of(r.lowest, r.highest, parts, part);
    sqlite3_bind_int64(st, 1, first);
    sqlite3_bind_int64(st, 2, last);
    const int key_at = static_cast<int>(columns.size());
    std::vector<char> wide(columns.size(), 0);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      for (std::size_t k = 0; k < columns.size(); ++k)
        push_cell(wk.block.rows(), st, static_cast<int>(k), types_[columns[k]], wide[k]);
      if (keys) part_keys[part].push(sqlite3_column_int64(st, key_at));
      if (wk.block.full()) {
        if (Result<void> given = wk.block.hand_over(sink, part, part_rows[part]); !given.ok()) {
          sqlite3_reset(st);
          return given;
        }
        if (stop.load(std::memory_order_relaxed)) break;
      }
    }
    std::optional<Error> failed = rc != SQLITE_DONE && rc != SQLITE_ROW ? db_error(db, errc::source_failed, "Reading the records of " + table_ + " failed")
                                                        : std::optional<Error>();
    sqlite3_reset(st);
    if (failed) {
      wk.block.rows().clear();
      return std::move(*failed);
    }
    return wk.block.hand_over(sink, part, part_rows[part]);
  };
  w.done = [&](std::size_t part) {
    read.records += part_rows[part];
    if (keys) keys->append(std::move(part_keys[part]));
    return sink.slice_done(part);
  };
  auto handed = run_slices(w);
  if (!handed) return handed.error();
  read.complete = handed.value() == parts;
  return read;
}

// The name of an index whose first column is `column` compared without
// regard to ASCII letter case (COLLATE NOCASE), not partial; "" for none.
Result<std::string> SqliteStore::nocase_index(std::size_t column) const {
  auto list = prepare_on(db_, "SELECT name, partial FROM pragma_index_list(?1)");
  if (!list) return list.error();
  sqlite3_bind_text(list->stmt, 1, record_source_.c_str(), -1, SQLITE_TRANSIENT);
  std::vector<std::string> candidates;
  while (sqlite3_step(list->stmt) == SQLITE_ROW)
    if (sqlite3_column_int(list->stmt, 1) == 0)
      candidates.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list->stmt, 0)));
  const std::u16string& name = columns_[column].name;
  for (const std::string& index : candidates) {
    auto info = prepare_on(db_, "SELECT name, coll FROM pragma_index_xinfo(?1) WHERE seqno = 0 AND key = 1");
    if (!info) return info.error();
    sqlite3_bind_text(info->stmt, 1, index.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(info->stmt) != SQLITE_ROW || sqlite3_column_type(info->stmt, 0) != SQLITE_TEXT) continue;
    const char* coll = reinterpret_cast<const char*>(sqlite3_column_text(info->stmt, 1));
    if (fold_case(from_utf8(reinterpret_cast<const char*>(sqlite3_column_text(info->stmt, 0)))) == fold_case(name) && coll &&
        sqlite3_stricmp(coll, "NOCASE") == 0)
      return index;
  }
  return std::string();
}

// A find of text equality through an index on the field that ignores ASCII
// letter case: each case variant of the literal (narrowing.h) is looked up
// there from `from` on, and so are the BLOBs, which a column of text affinity
// may hold beside texts; each candidate goes to the criterion itself. Nothing
// found (no answer) when the field has no such index or text affinity, or
// the literal has too many variants: the caller then searches every record.
Result<std::optional<std::optional<std::int64_t>>> SqliteStore::find_by_index(const Criterion& criterion,
                                                                              const TextEquality& narrowing,
                                                                              std::size_t column, std::int64_t from,
                                                                              int direction) {
  using Answer = std::optional<std::optional<std::int64_t>>;
  if (column >= declared_.size() || !text_affinity(declared_[column].c_str()) || types_[column] != FieldType::text)
    return Answer{};
  auto index = nocase_index(column);
  if (!index) return index.error();
  if (index->empty()) return Answer{};
  auto variants = narrowing.variants(kMostVariants);
  if (!variants) return Answer{};
  Matcher m{&criterion, types_[column], &narrowing};
  if (!register_match(db_, m)) return db_error(errc::source_failed, "The records of " + table_ + " cannot be searched");
  struct Unregister {
    sqlite3* db;
    ~Unregister() { sqlite3_create_function_v2(db, kMatch, 1, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr); }
  } unregister{db_};
  const std::string& name = names_[column];
  const std::string order = " ORDER BY " + rowid_ + (direction > 0 ? "" : " DESC") + " LIMIT 1";
  const std::string at = " AND " + rowid_ + (direction > 0 ? " >= ?2" : " <= ?2") + " AND " + kMatch + "(" + name + ")";
  const std::string from_index = "SELECT " + rowid_ + " FROM " + table_ + " INDEXED BY " + quote_identifier(*index);
  auto equal = prepare_on(db_, from_index + " WHERE " + name + " = ?1 COLLATE NOCASE" + at + order);
  if (!equal) return Answer{};  // the index cannot serve this statement after all
  auto blobs = prepare_on(db_, from_index + " WHERE " + name + " >= x'' COLLATE NOCASE" + at + order);
  if (!blobs) return Answer{};
  // One read transaction: every lookup sees one state of the table.
  if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
    return db_error(errc::source_failed, "Searching the records of " + table_ + " failed");
  struct End {
    sqlite3* db;
    ~End() { sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); }
  } end{db_};
  std::optional<std::int64_t> best;
  auto consider = [&](sqlite3_stmt* st) -> Result<void> {
    sqlite3_bind_int64(st, 2, from);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      const std::int64_t k = sqlite3_column_int64(st, 0);
      if (!best || (direction > 0 ? k < *best : k > *best)) best = k;
    }
    sqlite3_reset(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return db_error(errc::source_failed, "Searching the records of " + table_ + " failed");
    return {};
  };
  for (const std::u16string& v : *variants) {
    const std::string text = to_utf8(v);
    sqlite3_bind_text(equal->stmt, 1, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    TSV_TRY(consider(equal->stmt));
  }
  TSV_TRY(consider(blobs->stmt));
  return Answer{best};
}

Result<std::optional<std::int64_t>> SqliteStore::find(const Criterion& criterion, std::size_t column, std::int64_t from,
                                                      int direction) {
  const std::string& name = names_[column];
  const std::string sql = "SELECT " + rowid_ + " FROM " + table_ + " WHERE " + rowid_ + " >= ?1 AND " + rowid_ +
                          " <= ?2 AND " + kMatch + "(" + name + ") ORDER BY " + rowid_ + (direction > 0 ? "" : " DESC") +
                          " LIMIT 1";
  // The range to search, and how many readers it is worth.
  auto range = bounds();
  if (!range) return range.error();
  if (!range.value()) return std::optional<std::int64_t>{};
  const std::int64_t lowest = direction > 0 ? std::max(from, range.value()->first) : range.value()->first;
  const std::int64_t highest = direction > 0 ? range.value()->second : std::min(from, range.value()->second);
  if (highest < lowest) return std::optional<std::int64_t>{};
  const std::optional<TextEquality> narrowing = TextEquality::of(criterion);
  const TextEquality* narrow = narrowing ? &*narrowing : nullptr;
  if (narrow) {
    auto by_index = find_by_index(criterion, *narrow, column, from, direction);
    if (!by_index) return by_index.error();
    if (by_index.value()) return *by_index.value();
  }
  const unsigned wanted = readers_for(lowest, highest);
  if (wanted <= 1) {
    // On the store's own connection: one statement, one state.
    Matcher m{&criterion, types_[column], narrow};
    if (!register_match(db_, m)) return db_error(errc::source_failed, "The records of " + table_ + " cannot be searched");
    auto st = prepare_on(db_, sql);
    if (!st) return st.error();
    sqlite3_bind_int64(st->stmt, 1, lowest);
    sqlite3_bind_int64(st->stmt, 2, highest);
    const int rc = sqlite3_step(st->stmt);
    std::optional<std::int64_t> found;
    if (rc == SQLITE_ROW) found = sqlite3_column_int64(st->stmt, 0);
    std::optional<Error> failed = rc != SQLITE_ROW && rc != SQLITE_DONE ? db_error(errc::source_failed, "Searching the records of " + table_ + " failed")
                                                        : std::optional<Error>();
    st->stmt = (sqlite3_finalize(st->stmt), nullptr);
    sqlite3_create_function_v2(db_, kMatch, 1, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (failed) return std::move(*failed);
    return found;
  }

  auto readers = begin_readers(wanted, from, direction);
  if (!readers) return readers.error();
  Readers& r = readers.value();
  if (!r.any) return std::optional<std::int64_t>{};
  const unsigned workers = static_cast<unsigned>(r.connections.size());
  const std::size_t parts = parts_for(workers, r.lowest, r.highest);
  struct Worker {
    Matcher matcher;
    Statement st;
  };
  std::vector<Worker> state(workers);
  std::vector<std::optional<std::int64_t>> found(parts);
  std::atomic<bool> halt{false};
  SliceWork w;
  w.slices = parts;
  w.workers = workers;
  w.work = [&](unsigned worker, std::size_t part, const std::atomic<bool>&) -> Result<void> {
    sqlite3* db = r.connections[worker].db;
    Worker& wk = state[worker];
    if (!wk.st.stmt) {
      wk.matcher = Matcher{&criterion, types_[column], narrow};
      if (!register_match(db, wk.matcher)) return db_error(db, errc::source_failed, "The records of " + table_ + " cannot be searched");
      sqlite3_progress_handler(db, 4096, check_stop, &halt);
      auto p = prepare_on(db, sql);
      if (!p) return p.error();
      wk.st = std::move(p.value());
    }
    // Backwards, the first part is the one nearest the end.
    const auto [first, last] = part_of(r.lowest, r.highest, parts, direction > 0 ? part : parts - 1 - part);
    sqlite3_bind_int64(wk.st.stmt, 1, first);
    sqlite3_bind_int64(wk.st.stmt, 2, last);
    const int rc = sqlite3_step(wk.st.stmt);
    if (rc == SQLITE_ROW) found[part] = sqlite3_column_int64(wk.st.stmt, 0);
    std::optional<Error> failed = rc != SQLITE_ROW && rc != SQLITE_DONE && rc != SQLITE_INTERRUPT
                       ? db_error(db, errc::source_failed, "Searching the records of " + table_ + " failed")
                       : std::optional<Error>();
    sqlite3_reset(wk.st.stmt);
    if (failed) return std::move(*failed);
    return {};
  };
  std::optional<std::int64_t> answer;
  w.done = [&](std::size_t part) {
    if (!found[part]) return true;
    answer = found[part];
    halt = true;  // the parts after it need not finish
    return false;
  };
  auto handed = run_slices(w);
  if (!handed) return handed.error();
  for (Worker& wk : state) wk.st.stmt = (sqlite3_finalize(wk.st.stmt), nullptr);
  return answer;
}

}  // namespace tsv::data::sqlite

// The SQLite store: a database file and a table or SELECT.
//
// A table whose scan walks its rowids in order is read a page at a time by
// rowid (sqlite_keyed.cpp); queries, tables without rowid, and any table a
// host asks to be read whole are read once at open. Records are read with
// their rowid (kept as a hidden key column) so that an edited record is
// written back by it; a table without rowid is written back by its primary
// key. Writes use RETURNING so that the records hold exactly what the
// database stored (defaults, affinity, triggers).
//
// A large rowid table read whole is read in rowid slices on several
// read-only connections at once (sqlite_read.h), each into a rowset of its
// own, and the slices appended in rowid order: the rows, their order and
// their types are those of the one-connection read, which stays the way for
// queries, tables without rowid, small tables, and whenever the connections
// cannot be shown to have seen one state of the database.
#include "sqlite_store.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <latch>
#include <new>
#include <system_error>
#include <thread>

#include "sqlite_read.h"

namespace tsv::data {

namespace sqlite {

namespace {

bool contains_nocase(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    bool ok = true;
    for (std::size_t j = 0; ok && j < needle.size(); ++j)
      ok = std::tolower(static_cast<unsigned char>(hay[i + j])) == needle[j];
    if (ok) return true;
  }
  return false;
}

}  // namespace

FieldType declared_type(const char* decl) {
  if (!decl) return FieldType::text;
  std::string_view d(decl);
  if (contains_nocase(d, "bool")) return FieldType::boolean;
  if (contains_nocase(d, "int")) return FieldType::integer;
  if (contains_nocase(d, "date") || contains_nocase(d, "time")) return FieldType::date;
  if (contains_nocase(d, "char") || contains_nocase(d, "clob") || contains_nocase(d, "text")) return FieldType::text;
  if (contains_nocase(d, "blob")) return FieldType::binary;
  if (contains_nocase(d, "real") || contains_nocase(d, "floa") || contains_nocase(d, "doub")) return FieldType::real;
  if (contains_nocase(d, "dec") || contains_nocase(d, "num")) return FieldType::numeric;
  return FieldType::text;
}

bool text_affinity(const char* decl) {
  if (!decl) return false;
  std::string_view d(decl);
  return !contains_nocase(d, "int") &&
         (contains_nocase(d, "char") || contains_nocase(d, "clob") || contains_nocase(d, "text"));
}

// SQLite may be built to take a name starting with "file:" for a URI; such a
// relative path is passed as "./file:...", the same file.
int open_connection(const std::string& path, int mode, sqlite3** db) {
  const std::string name = path.rfind("file:", 0) == 0 ? "./" + path : path;
  return sqlite3_open_v2(name.c_str(), db, mode | SQLITE_OPEN_NOMUTEX, nullptr);
}

namespace {

// Appends a date column's text as a date when it reads as one (with the
// text's fraction of a second or zone, where it has them, as its exact
// text), else as text.
void push_date_or_text(Rowset& rs, const unsigned char* t, int n) {
  const std::string_view text(reinterpret_cast<const char*>(t), static_cast<std::size_t>(n));
  Date d;
  if (parse_date(from_utf8(text), d)) {
    rs.push_date(d);
    if (std::string exact = exact_date_text(text, d); !exact.empty()) rs.push_exact_text(from_utf8(exact));
  } else {
    rs.push_utf8(text.data(), text.size());
  }
}

// One stored value, read through the statement's column or an SQL
// function's argument alike.
struct ColumnValue {
  sqlite3_stmt* st;
  int c;
  int type() const { return sqlite3_column_type(st, c); }
  sqlite3_int64 integer() const { return sqlite3_column_int64(st, c); }
  double real() const { return sqlite3_column_double(st, c); }
  const unsigned char* text() const { return sqlite3_column_text(st, c); }
  const void* blob() const { return sqlite3_column_blob(st, c); }
  int bytes() const { return sqlite3_column_bytes(st, c); }
};
struct ArgumentValue {
  sqlite3_value* v;
  int type() const { return sqlite3_value_type(v); }
  sqlite3_int64 integer() const { return sqlite3_value_int64(v); }
  double real() const { return sqlite3_value_double(v); }
  const unsigned char* text() const { return sqlite3_value_text(v); }
  const void* blob() const { return sqlite3_value_blob(v); }
  int bytes() const { return sqlite3_value_bytes(v); }
};

// The one way a stored value becomes a cell of field type `type`: a page, a
// read of every record and a find's comparison all see the same cell.
template <class V>
void push_stored(Rowset& rs, const V& value, FieldType type, char& wide) {
  switch (value.type()) {
    case SQLITE_INTEGER: {
      const sqlite3_int64 v = value.integer();
      if (type == FieldType::boolean) {
        rs.push_boolean(v != 0);
      } else {
        if (v != static_cast<std::int32_t>(v)) wide = 1;
        rs.push_integer(v);
      }
      return;
    }
    case SQLITE_TEXT: {
      const unsigned char* t = value.text();
      const int n = value.bytes();
      if (type == FieldType::date)
        push_date_or_text(rs, t, n);
      else
        rs.push_utf8(reinterpret_cast<const char*>(t), static_cast<std::size_t>(n));
      return;
    }
    case SQLITE_FLOAT: rs.push_real(value.real()); return;
    case SQLITE_BLOB: {
      // The pointer first, then its length, as SQLite asks.
      const auto* bytes = static_cast<const std::uint8_t*>(value.blob());
      rs.push_bytes(bytes, static_cast<std::size_t>(value.bytes()));
      return;
    }
    default: rs.push_null(); return;
  }
}

}  // namespace

void push_cell(Rowset& rs, sqlite3_stmt* st, int c, FieldType type, char& wide) {
  push_stored(rs, ColumnValue{st, c}, type, wide);
}

void push_value(Rowset& rs, sqlite3_value* v, FieldType type) {
  char wide = 0;
  push_stored(rs, ArgumentValue{v}, type, wide);
}

namespace {

void push_row(Rowset& rs, sqlite3_stmt* st, const std::vector<FieldType>& types, std::vector<char>& wide) {
  const int columns = static_cast<int>(types.size());
  for (int c = 0; c < columns; ++c) push_cell(rs, st, c, types[c], wide[c]);
}

// Appends the current row of `st` (`rc` being the step that gave it) and
// every row after it; returns the code of the last step. Stops early, as at
// an error, once `stop` is set.
int read_rows(sqlite3_stmt* st, int rc, Rowset& rs, const std::vector<FieldType>& types, std::vector<char>& wide,
              const std::atomic<bool>* stop = nullptr) {
  for (std::size_t n = 1; rc == SQLITE_ROW; ++n) {
    push_row(rs, st, types, wide);
    if (stop && n % 4096 == 0 && stop->load(std::memory_order_relaxed)) return SQLITE_INTERRUPT;
    rc = sqlite3_step(st);
  }
  return rc;
}

// One slice of a table: the rows with rowids from `first` to `last`.
struct Slice {
  std::int64_t first = 0, last = 0;
  Rowset rows;
  std::vector<char> wide;
  bool read = false;  // to its end, without error
};

}  // namespace

// Reads one slice of a table read whole on a read-only connection of its own.
struct SliceReader {
  static void read(const SqliteStore& store, Slice& slice, unsigned number, std::latch& started,
                   const std::atomic<bool>& stop);
};

SqliteStore::~SqliteStore() {
  // The statements belong to the connection: finalized before it closes.
  for (auto& by_direction : pages_)
    for (Statement& st : by_direction) {
      sqlite3_finalize(st.stmt);
      st.stmt = nullptr;
    }
  sqlite3_finalize(version_st_.stmt);
  version_st_.stmt = nullptr;
  sqlite3_close_v2(db_);
}

Result<void> SqliteStore::prepare(const std::string& sql, Statement& st, const std::string& what) const {
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st.stmt, &tail) != SQLITE_OK)
    return db_error(errc::source_failed, what);
  return {};
}

Result<void> SqliteStore::exec(const char* sql, const std::string& what) const {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return db_error(errc::write_refused, what);
  return {};
}

void SqliteStore::bind(sqlite3_stmt* st, int i, const Value& v) const {
  switch (v.index()) {
    case 1: sqlite3_bind_int64(st, i, std::get<1>(v)); break;
    case 2: sqlite3_bind_double(st, i, std::get<2>(v)); break;
    case 3: sqlite3_bind_int(st, i, std::get<3>(v) ? 1 : 0); break;
    case 4: {
      const auto& t = std::get<4>(v);
      sqlite3_bind_text16(st, i, t.data(), static_cast<int>(t.size() * 2), SQLITE_TRANSIENT);
      break;
    }
    case 5: sqlite3_bind_text(st, i, format_date(std::get<5>(v)).c_str(), -1, SQLITE_TRANSIENT); break;
    case 6: {
      // No bytes at all are an empty BLOB, not a Null.
      const auto& bytes = std::get<6>(v).data;
      if (bytes.empty())
        sqlite3_bind_zeroblob(st, i, 0);
      else
        sqlite3_bind_blob64(st, i, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
      break;
    }
    default: sqlite3_bind_null(st, i);
  }
}

Value SqliteStore::read(sqlite3_stmt* st, int c, FieldType type, std::u16string& exact) const {
  Rowset one = Rowset::buffer({Column{u"", type}}, 64);
  char wide = 0;
  push_cell(one, st, c, type, wide);
  exact = one.exact_text(0, 0).value_or(std::u16string_view());
  return one.cell(0, 0).to_value();
}

// PRAGMA data_version: a number that changes whenever another connection
// has committed since this one last read it.
bool SqliteStore::data_version(std::int64_t& out) const {
  Statement st;
  if (sqlite3_prepare_v2(db_, "PRAGMA data_version", -1, &st.stmt, nullptr) != SQLITE_OK) return false;
  if (sqlite3_step(st.stmt) != SQLITE_ROW) return false;
  out = sqlite3_column_int64(st.stmt, 0);
  return true;
}

// Whether "SELECT *, rowid" of the table walks the table itself, so in rowid
// order (not a covering index or a virtual table). The rowid's name is one
// that no column takes (choose_rowid_name).
bool SqliteStore::scans_in_rowid_order() const {
  Statement plan;
  const std::string sql = "EXPLAIN QUERY PLAN SELECT *, " + rowid_ + " FROM " + table_;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &plan.stmt, nullptr) != SQLITE_OK) return false;
  int steps = 0;
  bool table_scan = true;
  while (sqlite3_step(plan.stmt) == SQLITE_ROW) {
    ++steps;
    const char* detail = reinterpret_cast<const char*>(sqlite3_column_text(plan.stmt, 3));
    if (!detail || std::strncmp(detail, "SCAN ", 5) != 0 || std::strstr(detail, "INDEX")) table_scan = false;
  }
  return table_scan && steps == 1;
}

// Reads one slice on a read-only connection of its own, opened as the store's
// own was. `started` is counted down once the slice's statement holds its
// first row (so its view of the database is fixed) or has failed.
void SliceReader::read(const SqliteStore& store, Slice& slice, unsigned number, std::latch& started,
                       const std::atomic<bool>& stop) {
  bool counted = false;
  auto count_down = [&] {
    if (!counted) started.count_down();
    counted = true;
  };
  Connection connection;
  Statement st;
  const std::string sql = "SELECT *, " + store.rowid_ + " FROM " + store.table_ + " WHERE " + store.rowid_ + " >= ?1 AND " + store.rowid_ +
                          " <= ?2 ORDER BY " + store.rowid_;
  int rc = open_connection(store.path_, SQLITE_OPEN_READONLY, &connection.db);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(connection.db, store.busy_timeout_ms_);
    // One pass over its pages needs a small page cache, not one as large as
    // the store's own: many readers would hold many.
    sqlite3_exec(connection.db, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
    rc = sqlite3_prepare_v2(connection.db, sql.c_str(), -1, &st.stmt, nullptr);
  }
  bool same_shape = rc == SQLITE_OK && st.stmt && sqlite3_stmt_readonly(st.stmt) &&
                    static_cast<std::size_t>(sqlite3_column_count(st.stmt)) == slice.rows.column_count();
  for (std::size_t c = 0; same_shape && c < slice.rows.column_count(); ++c) {
    const char* name = sqlite3_column_name(st.stmt, static_cast<int>(c));
    same_shape = from_utf8(name ? name : "") == slice.rows.column(c).name;
  }
  if (same_shape) {
    sqlite3_bind_int64(st.stmt, 1, slice.first);
    sqlite3_bind_int64(st.stmt, 2, slice.last);
    rc = sqlite3_step(st.stmt);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
      try {
        const SqliteReadSettings& settings = sqlite_read_settings();
        if (settings.reader_started) settings.reader_started(number);
        count_down();
        rc = read_rows(st.stmt, rc, slice.rows, store.types_, slice.wide, &stop);
        slice.read = rc == SQLITE_DONE;
      } catch (const std::bad_alloc&) {
        slice.read = false;  // the caller reads the table again alone, and meets it there
      }
    }
  }
  count_down();
}

// Whether the table, of rowids from `lowest` to `lowest + span`, holds
// enough rows for reading in slices, as four windows spread over the range
// tell; brings `readers` down to what its rows are worth.
bool SqliteStore::enough_rows(std::int64_t lowest, std::uint64_t span, unsigned& readers) const {
  const SqliteReadSettings& settings = sqlite_read_settings();
  Statement sample;
  if (sqlite3_prepare_v2(db_, ("SELECT count(*) FROM " + table_ + " WHERE " + rowid_ + " >= ?1 AND " + rowid_ + " <= ?2").c_str(), -1,
                         &sample.stmt, nullptr) != SQLITE_OK)
    return false;
  const std::uint64_t window = std::min<std::uint64_t>(1024, span);
  std::uint64_t counted = 0, covered = 0;
  for (unsigned w = 0; w < 4; ++w) {
    const auto offset = static_cast<std::uint64_t>(static_cast<unsigned __int128>(span - window) * w / 3);
    const std::uint64_t from = static_cast<std::uint64_t>(lowest) + offset;
    sqlite3_bind_int64(sample.stmt, 1, static_cast<std::int64_t>(from));
    sqlite3_bind_int64(sample.stmt, 2, static_cast<std::int64_t>(from + window));
    const bool ok = sqlite3_step(sample.stmt) == SQLITE_ROW;
    counted += ok ? static_cast<std::uint64_t>(sqlite3_column_int64(sample.stmt, 0)) : 0;
    covered += window + 1;
    sqlite3_reset(sample.stmt);
    if (!ok) return false;
  }
  const double estimate = static_cast<double>(counted) / static_cast<double>(covered) * (static_cast<double>(span) + 1);
  if (estimate < static_cast<double>(settings.parallel_from_rows)) return false;
  const double by_rows = estimate / static_cast<double>(std::max<std::size_t>(settings.rows_per_reader, 1));
  readers = static_cast<unsigned>(std::min<double>(readers, by_rows));
  return readers >= 2;
}

// Reads a rowid table in slices on several connections at once into
// `rowset`, noting wide integer columns in `wide`. False, with nothing read,
// when the table is small, its scan is not in rowid order, or the readers
// cannot be shown to have seen the one state of the database that the
// rowid range was taken from: the caller then reads it on this connection.
//
// That they did is shown by this connection's data version: read before the
// range is taken and again once every reader holds its first row, it is
// unchanged only when no other connection committed in between.
bool SqliteStore::read_in_slices(Rowset& rowset, std::vector<char>& wide) const {
  const SqliteReadSettings& settings = sqlite_read_settings();
  unsigned readers = settings.readers;
  if (readers == 0) readers = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxReaders);
  if (readers < 2 || !scans_in_rowid_order()) return false;
  std::int64_t version = 0;
  if (!data_version(version)) return false;

  Statement range;
  // Each bound alone, so that SQLite looks it up instead of scanning.
  const std::string range_sql =
      "SELECT (SELECT min(" + rowid_ + ") FROM " + table_ + "), (SELECT max(" + rowid_ + ") FROM " + table_ + ")";
  if (sqlite3_prepare_v2(db_, range_sql.c_str(), -1, &range.stmt, nullptr) != SQLITE_OK ||
      sqlite3_step(range.stmt) != SQLITE_ROW || sqlite3_column_type(range.stmt, 0) != SQLITE_INTEGER)
    return false;
  const std::int64_t lowest = sqlite3_column_int64(range.stmt, 0), highest = sqlite3_column_int64(range.stmt, 1);
  sqlite3_reset(range.stmt);  // this connection holds no read open while the readers start
  // Rowids are distinct: the range bounds the rows.
  const std::uint64_t span = static_cast<std::uint64_t>(highest) - static_cast<std::uint64_t>(lowest);
  if (span < settings.parallel_from_rows) return false;

  if (settings.parallel_from_rows > 0 && !enough_rows(lowest, span, readers)) return false;
  readers = static_cast<unsigned>(std::min<std::uint64_t>(readers, span));
  if (readers < 2) return false;

  if (settings.before_readers) settings.before_readers();
  std::vector<Slice> slices(readers);
  for (unsigned i = 0; i < readers; ++i) {
    // Equal parts of the range; readers <= span, so none is empty.
    auto at = [&](unsigned part) {
      return static_cast<std::uint64_t>(static_cast<unsigned __int128>(span) * part / readers);
    };
    slices[i].first = static_cast<std::int64_t>(static_cast<std::uint64_t>(lowest) + at(i));
    slices[i].last = i + 1 == readers ? highest : static_cast<std::int64_t>(static_cast<std::uint64_t>(lowest) + at(i + 1) - 1);
    slices[i].rows = Rowset(rowset.columns());
    slices[i].wide.assign(wide.size(), 0);
  }
  std::latch started(readers);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  threads.reserve(readers);
  try {
    for (unsigned i = 0; i < readers; ++i)
      threads.emplace_back([&, i] { SliceReader::read(*this, slices[i], i, started, stop); });
  } catch (const std::system_error&) {
    // No thread for the rest: those slices count as failed.
    stop = true;
    started.count_down(static_cast<std::ptrdiff_t>(readers - threads.size()));
  }
  started.wait();
  std::int64_t now = 0;
  if (!data_version(now) || now != version) stop = true;
  // Each slice is appended as soon as it and those before it are read, while
  // later ones may still be reading.
  bool all_read = !stop && threads.size() == readers;
  Rowset merged;
  for (unsigned i = 0; i < threads.size(); ++i) {
    threads[i].join();
    all_read = all_read && slices[i].read;
    if (!all_read) {
      stop = true;
      continue;
    }
    if (i == 0)
      merged = std::move(slices[0].rows);
    else
      merged.append(std::move(slices[i].rows));
  }
  if (!all_read) {
    ++sqlite_read_counts().fell_back;
    return false;
  }
  rowset = std::move(merged);
  for (const Slice& slice : slices)
    for (std::size_t c = 0; c < wide.size(); ++c) wide[c] |= slice.wide[c];
  ++sqlite_read_counts().parallel;
  return true;
}

// The first of the rowid's names that no column of the table takes (SQLite
// compares names without regard to ASCII letter case); empty when columns
// take all three.
Result<void> SqliteStore::choose_rowid_name() {
  Statement info;
  TSV_TRY(prepare("SELECT lower(name) FROM pragma_table_xinfo(?1)", info, "The columns of " + table_ + " cannot be read"));
  sqlite3_bind_text(info.stmt, 1, record_source_.c_str(), -1, SQLITE_TRANSIENT);
  std::vector<std::string> taken;
  while (sqlite3_step(info.stmt) == SQLITE_ROW)
    if (const unsigned char* name = sqlite3_column_text(info.stmt, 0)) taken.emplace_back(reinterpret_cast<const char*>(name));
  rowid_.clear();
  for (const char* name : {"_rowid_", "rowid", "oid"})
    if (std::find(taken.begin(), taken.end(), name) == taken.end()) {
      rowid_ = name;
      break;
    }
  return {};
}

Result<void> SqliteStore::refuse_if_read_only() const {
  if (kind_ == RecordSourceKind::query)
    return failure(errc::write_refused, "The record source \"" + record_source_ +
                                               "\" is a query; only a table record source can be written. Nothing was saved.");
  if (!has_rowid_ && key_.empty())
    return failure(errc::write_refused, "The table " + table_ + " has no key to write a record back by.");
  return {};
}

// Prepares the statement that reads every record (with its rowid for a
// table that has one) and learns the columns from it.
Result<void> SqliteStore::describe(Statement& st) {
  if (kind_ == RecordSourceKind::query) {
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, record_source_.c_str(), static_cast<int>(record_source_.size()), &st.stmt, &tail) != SQLITE_OK)
      return db_error(errc::source_failed, "The query \"" + record_source_ + "\" cannot be run");
    for (; tail && *tail; ++tail)
      if (!std::isspace(static_cast<unsigned char>(*tail)) && *tail != ';')
        return failure(errc::invalid_argument, "The record source must be one SELECT statement; \"" + record_source_ +
                                                      "\" holds more than one.");
    if (!st.stmt || !sqlite3_stmt_readonly(st.stmt))
      return failure(errc::invalid_argument, "The record source \"" + record_source_ + "\" is no SELECT statement.");
  } else {
    table_ = quote_identifier(record_source_);
    // The rowid goes by three names, and a column of one of those names hides
    // that one: a record is written back by a name no column takes, or by
    // its primary key when columns take all three.
    TSV_TRY(choose_rowid_name());
    const std::string sql = "SELECT *, " + rowid_ + " FROM " + table_;
    const char* tail = nullptr;
    has_rowid_ = false;
    if (!rowid_.empty() && sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.stmt, &tail) == SQLITE_OK) {
      has_rowid_ = true;
    } else {
      std::string msg = sqlite3_errmsg(db_);
      if (msg.rfind("no such table", 0) == 0)
        return failure(errc::source_failed, "The SQLite database \"" + path_ + "\" has no table " + table_ + ".");
      TSV_TRY(prepare("SELECT * FROM " + table_, st, "The table " + table_ + " cannot be read"));
    }
  }
  const int columns = sqlite3_column_count(st.stmt);
  const int visible = has_rowid_ ? columns - 1 : columns;
  types_.clear();
  names_.clear();
  declared_.clear();
  columns_.clear();
  for (int c = 0; c < columns; ++c) {
    const char* name = sqlite3_column_name(st.stmt, c);
    const char* decl = sqlite3_column_decltype(st.stmt, c);
    FieldType type = c < visible ? declared_type(decl) : FieldType::big_int;
    columns_.push_back(Column{from_utf8(name ? name : ""), type});
    types_.push_back(type);
    if (c < visible) declared_.emplace_back(decl ? decl : "");
    if (kind_ == RecordSourceKind::table && c < visible) names_.push_back(quote_identifier(name ? name : ""));
  }
  visible_ = static_cast<std::size_t>(visible);
  typed_by_values_ = kind_ == RecordSourceKind::query;
  return {};
}

Result<KeyedTable*> SqliteStore::keyed() {
  Statement st;
  TSV_TRY(describe(st));
  // A table read in rowid order is read by rowid; anything else (a query, a
  // table without rowid, one whose scan takes an index) only whole.
  if (kind_ != RecordSourceKind::table || !has_rowid_ || !scans_in_rowid_order()) return static_cast<KeyedTable*>(nullptr);
  return static_cast<KeyedTable*>(this);
}

Result<Loaded> SqliteStore::load() {
  Statement st;
  TSV_TRY(describe(st));
  const int columns = static_cast<int>(columns_.size());
  const int visible = static_cast<int>(visible_);
  std::vector<bool> typed(static_cast<std::size_t>(columns), false);
  for (int c = 0; c < columns; ++c) typed[c] = sqlite3_column_decltype(st.stmt, c) != nullptr || c >= visible;
  std::vector<char> wide(static_cast<std::size_t>(columns), 0);

  Loaded out{Rowset(columns_), visible_};
  if (kind_ == RecordSourceKind::table && has_rowid_ && read_in_slices(out.rowset, wide)) {
    sqlite3_finalize(st.stmt);
    st.stmt = nullptr;
  } else {
    // Columns still waiting for a value to tell their type (expressions of a query).
    std::vector<int> untyped;
    if (typed_by_values_)
      for (int c = 0; c < columns; ++c)
        if (!typed[c]) untyped.push_back(c);
    int rc = sqlite3_step(st.stmt);
    for (; rc == SQLITE_ROW && !untyped.empty(); rc = sqlite3_step(st.stmt)) {
      std::erase_if(untyped, [&](int c) {
        switch (sqlite3_column_type(st.stmt, c)) {
          case SQLITE_INTEGER: types_[c] = FieldType::integer; break;
          case SQLITE_FLOAT: types_[c] = FieldType::real; break;
          case SQLITE_TEXT: types_[c] = FieldType::text; break;
          case SQLITE_BLOB: types_[c] = FieldType::binary; break;
          default: return false;
        }
        out.rowset.column(c).type = types_[c];
        return true;
      });
      push_row(out.rowset, st.stmt, types_, wide);
    }
    rc = read_rows(st.stmt, rc, out.rowset, types_, wide);
    if (rc == SQLITE_NOMEM) throw std::bad_alloc();  // as the rowset's own allocations fail
    if (rc != SQLITE_DONE) return db_error(errc::source_failed, "Reading the records of " + record_source_ + " failed");
  }
  for (int c = 0; c < visible; ++c)
    if (wide[c] && types_[c] == FieldType::integer) out.rowset.column(c).type = FieldType::big_int;

  if (kind_ == RecordSourceKind::table && !has_rowid_) {
    // A table without rowid is written back by its primary key.
    Statement info;
    TSV_TRY(prepare("SELECT name, pk FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk", info,
                    "The key of " + table_ + " cannot be read"));
    sqlite3_bind_text(info.stmt, 1, record_source_.c_str(), -1, SQLITE_TRANSIENT);
    key_.clear();
    while (sqlite3_step(info.stmt) == SQLITE_ROW) {
      std::u16string name = from_utf8(reinterpret_cast<const char*>(sqlite3_column_text(info.stmt, 0)));
      for (int c = 0; c < visible; ++c)
        if (out.rowset.column(c).name == name) key_.push_back(static_cast<std::size_t>(c));
    }
  }
  return out;
}

Result<StoredRow> SqliteStore::write(const std::string& sql, const std::vector<Value>& params, const std::string& what) {
  TSV_TRY(exec("BEGIN IMMEDIATE", what));
  auto rollback = [&](Error e) -> Error {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return e;
  };
  Statement st;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.stmt, nullptr) != SQLITE_OK)
    return rollback(db_error(errc::write_refused, what));
  for (std::size_t i = 0; i < params.size(); ++i) bind(st.stmt, static_cast<int>(i + 1), params[i]);
  int rc = sqlite3_step(st.stmt);
  if (rc != SQLITE_ROW) {
    if (rc == SQLITE_DONE)
      return rollback(failure(errc::write_refused, what + ": the record no longer exists in the SQLite database \"" +
                                                          path_ + "\"."));
    return rollback(db_error(errc::write_refused, what));
  }
  StoredRow row;
  for (std::size_t c = 0; c < types_.size(); ++c)
    row.values.push_back(read(st.stmt, static_cast<int>(c), types_[c], row.exact.emplace_back()));
  rc = sqlite3_step(st.stmt);
  sqlite3_finalize(st.stmt);
  st.stmt = nullptr;
  if (rc != SQLITE_DONE) return rollback(db_error(errc::write_refused, what));
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    return rollback(db_error(errc::write_refused, what));
  return row;
}

Result<StoredRow> SqliteStore::insert(std::span<const Assignment> values) {
  TSV_TRY(refuse_if_read_only());
  std::vector<Value> params;
  for (const Assignment& a : values) params.push_back(a.value);
  return write(insert_statement(SqlDialect::sqlite, table_, names_, values, returning()), params,
               "The new record was not saved");
}

Result<StoredRow> SqliteStore::insert(const Rowset&, std::span<const Assignment> values) { return insert(values); }

// Updates the record whose key columns (`where`) hold `key`.
Result<StoredRow> SqliteStore::update_by(std::span<const KeyColumn> where, const std::vector<Value>& key,
                                         std::span<const Assignment> values) {
  std::vector<Value> params;
  for (const Assignment& a : values) params.push_back(a.value);
  params.insert(params.end(), key.begin(), key.end());
  return write(update_statement(SqlDialect::sqlite, table_, names_, values, where, returning()), params,
               "The changed record was not saved");
}

std::string SqliteStore::returning() const { return has_rowid_ ? " RETURNING *, " + rowid_ : " RETURNING *"; }

Result<StoredRow> SqliteStore::update(const Rowset& rowset, std::size_t row, std::span<const Assignment> values) {
  TSV_TRY(refuse_if_read_only());
  if (values.empty()) return stored_row(rowset, row);
  if (has_rowid_)
    return update_by(std::vector{KeyColumn{rowid_}}, {rowset.cell(row, rowset.column_count() - 1).to_value()}, values);
  std::vector<KeyColumn> where;
  std::vector<Value> key;
  for (std::size_t k : key_) {
    where.push_back(KeyColumn{names_[k], "IS"});  // a Null key matches Null
    key.push_back(rowset.cell(row, k).to_value());
  }
  return update_by(where, key, values);
}

Result<StoredRow> SqliteStore::update(std::int64_t key, std::span<const Assignment> values) {
  TSV_TRY(refuse_if_read_only());
  if (values.empty()) {
    // Nothing to write: the record as it stands.
    Rowset one = Rowset::buffer(columns_, 64);
    std::vector<std::int64_t> keys;
    TSV_TRY(page(key, true, 1, 1, one, keys));
    if (keys.empty() || keys.front() != key)
      return failure(errc::write_refused, "The changed record was not saved: the record no longer exists in the "
                                             "SQLite database \"" + path_ + "\".");
    return stored_row(one, 0);
  }
  return update_by(std::vector{KeyColumn{rowid_}}, {Value{key}}, values);
}

}  // namespace sqlite

SqliteReadSettings& sqlite_read_settings() {
  static SqliteReadSettings settings;
  return settings;
}

SqliteReadCounts& sqlite_read_counts() {
  static SqliteReadCounts counts;
  return counts;
}

Result<std::unique_ptr<Store>> open_sqlite_store(const std::string& path, const std::string& record_source,
                                                 const OpenOptions& options) {
  auto kind = classify_record_source(record_source, SqlDialect::sqlite);
  if (!kind) return kind.error();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec))
    return failure(errc::source_failed, "The SQLite database \"" + path + "\" does not exist.");
  if (std::filesystem::is_directory(path, ec))
    return failure(errc::source_failed, "\"" + path + "\" is a folder, not an SQLite database.");
  sqlite3* db = nullptr;
  // No URI interpretation and no creation: the text is a path to an existing file.
  int rc = sqlite::open_connection(path, SQLITE_OPEN_READWRITE, &db);
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return failure(errc::source_failed, "The SQLite database \"" + path + "\" cannot be opened: " + msg + ".");
  }
  sqlite3_busy_timeout(db, options.busy_timeout_ms);
  if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::string msg = sqlite3_errmsg(db);
    sqlite3_close_v2(db);
    return failure(errc::source_failed, "The SQLite database \"" + path + "\" cannot be read: " + msg + ".");
  }
  std::string rs(record_source);
  while (!rs.empty() && std::isspace(static_cast<unsigned char>(rs.back()))) rs.pop_back();
  while (!rs.empty() && std::isspace(static_cast<unsigned char>(rs.front()))) rs.erase(0, 1);
  return std::unique_ptr<Store>(std::make_unique<sqlite::SqliteStore>(db, path, rs, kind.value(), options.busy_timeout_ms));
}

}  // namespace tsv::data

// The SQLite store's pieces, shared by its files: connections and
// statements, how a stored value becomes a cell, and the store class, which
// reads a record source whole (sqlite_store.cpp) or, for a rowid table, a
// page at a time by rowid (sqlite_keyed.cpp). Private to the data layer.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records.h"
#include "sql_write.h"
#include "store.h"
#include "tessivar/data/connection.h"

namespace tsv::data {
class TextEquality;
}

namespace tsv::data::sqlite {

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& o) noexcept : stmt(o.stmt) { o.stmt = nullptr; }
  Statement& operator=(Statement&& o) noexcept {
    std::swap(stmt, o.stmt);
    return *this;
  }
  ~Statement() { sqlite3_finalize(stmt); }
};

struct Connection {
  sqlite3* db = nullptr;
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& o) noexcept : db(o.db) { o.db = nullptr; }
  ~Connection() { sqlite3_close_v2(db); }
};

// Opens the existing database file `path` as every connection of a store is
// opened: never creating it, and never reading the text as a URI.
int open_connection(const std::string& path, int mode, sqlite3** db);

// The field type a declared column type stands for (SQLite's affinity rules,
// with dates and Booleans recognised by name).
FieldType declared_type(const char* decl);
// Whether a column of declared type `decl` has text affinity, so that it
// holds only texts, BLOBs and Nulls.
bool text_affinity(const char* decl);

// Appends column `c` of the current row of `st` as a cell of field type
// `type`; sets `wide` when it is an integer beyond 32 bits.
void push_cell(Rowset& rs, sqlite3_stmt* st, int c, FieldType type, char& wide);
// The same for a value handed to an SQL function.
void push_value(Rowset& rs, sqlite3_value* v, FieldType type);

// How the store's connections read a large table.
constexpr unsigned kMaxReaders = 16;

class SqliteStore final : public Store, public KeyedTable {
 public:
  SqliteStore(sqlite3* db, std::string path, std::string record_source, RecordSourceKind kind, int busy_timeout_ms)
      : db_(db), path_(std::move(path)), record_source_(std::move(record_source)), kind_(kind),
        busy_timeout_ms_(busy_timeout_ms) {}
  ~SqliteStore() override;

  // Store
  Result<KeyedTable*> keyed() override;
  Result<Loaded> load() override;
  Result<StoredRow> insert(const Rowset& rowset, std::span<const Assignment> values) override;
  Result<StoredRow> update(const Rowset& rowset, std::size_t row, std::span<const Assignment> values) override;

  // KeyedTable (sqlite_keyed.cpp)
  const std::vector<Column>& columns() const override { return columns_; }
  std::size_t visible() const override { return visible_; }
  std::size_t key_column() const override { return visible_; }
  Result<std::uint64_t> version() override;
  Result<void> page(std::int64_t key, bool inclusive, int direction, std::size_t limit, Rowset& out,
                    std::vector<std::int64_t>& keys) override;
  Result<std::size_t> count() override;
  Result<KeyRuns> keys() override;
  Result<std::optional<std::int64_t>> find(const Criterion& criterion, std::size_t column, std::int64_t from,
                                           int direction) override;
  Result<ColumnRead> read_columns(std::int64_t from, std::span<const std::size_t> columns, ColumnSink& sink,
                                  KeyRuns* keys) override;
  Result<FieldType> integer_type(std::size_t column) override;
  Result<StoredRow> insert(std::span<const Assignment> values) override;
  Result<StoredRow> update(std::int64_t key, std::span<const Assignment> values) override;

  // Connections of their own, each in a read transaction, all of one state
  // of the database; read_in_slices and the keyed reads use them.
  struct Readers {
    std::vector<Connection> connections;
    std::int64_t lowest = 0, highest = 0;  // the rowid range, in that state
    bool any = false;                      // the table has a row in the range asked for
  };

 private:
  friend struct SliceReader;
  Error db_error(ErrorCode code, const std::string& what) const { return db_error(db_, code, what); }
  Error db_error(sqlite3* db, ErrorCode code, const std::string& what) const {
    return failure(code, what + " in the SQLite database \"" + path_ + "\": " + sqlite3_errmsg(db) + ".");
  }
  Result<void> prepare(const std::string& sql, Statement& st, const std::string& what) const;
  Result<void> exec(const char* sql, const std::string& what) const;
  void bind(sqlite3_stmt* st, int index, const Value& v) const;
  // The value of a column of the current row, and its exact text ("" for none).
  Value read(sqlite3_stmt* st, int column, FieldType type, std::u16string& exact) const;
  bool data_version(std::int64_t& out) const;
  bool scans_in_rowid_order() const;
  Result<void> choose_rowid_name();
  Result<void> describe(Statement& st);
  bool enough_rows(std::int64_t lowest, std::uint64_t span, unsigned& readers) const;
  bool read_in_slices(Rowset& rowset, std::vector<char>& wide) const;
  Result<void> refuse_if_read_only() const;
  Result<StoredRow> write(const std::string& sql, const std::vector<Value>& params, const std::string& what);
  Result<StoredRow> update_by(std::span<const KeyColumn> where, const std::vector<Value>& key,
                              std::span<const Assignment> values);
  // What a write returns: every column, and the rowid where the table has one.
  std::string returning() const;

  // Opens up to `wanted` read-only connections, each in a read transaction,
  // seeing one state of the database, and takes the rowid range from
  // `from` (direction 1: up to the highest; -1: down to the lowest) in it.
  // Falls back to one connection when the state cannot be shown to be one.
  Result<Readers> begin_readers(unsigned wanted, std::int64_t from, int direction) const;
  // How many readers a range of `span` rowids is worth.
  unsigned readers_for(std::int64_t lowest, std::int64_t highest) const;
  // The lowest and highest rowid, or nullopt for an empty table.
  Result<std::optional<std::pair<std::int64_t, std::int64_t>>> bounds() const;
  Result<Statement> prepare_on(sqlite3* db, const std::string& sql) const;
  // Text equality through an index that ignores ASCII letter case: the key
  // found (or none), or no answer when no such index can serve.
  Result<std::optional<std::optional<std::int64_t>>> find_by_index(const Criterion& criterion,
                                                                   const TextEquality& narrowing, std::size_t column,
                                                                   std::int64_t from, int direction);
  Result<std::string> nocase_index(std::size_t column) const;
  // Case variants a find looks up in an index at most; beyond, it searches
  // every record.
  static constexpr std::size_t kMostVariants = 512;

  sqlite3* db_;
  std::string path_;
  std::string record_source_;
  RecordSourceKind kind_;
  int busy_timeout_ms_;
  std::string table_;                 // quoted, for a table record source
  bool has_rowid_ = false;            // rowid kept as the last (hidden) column
  std::string rowid_ = "_rowid_";     // a name of the rowid that no column of the table hides
  std::vector<std::size_t> key_;      // primary-key columns of a table without rowid
  std::vector<FieldType> types_;      // per rowset column
  std::vector<std::string> names_;    // quoted column names of a table
  std::vector<std::string> declared_; // declared types of the fields ("" for none)
  bool typed_by_values_ = false;      // a query's expression columns take the type of their values
  std::vector<Column> columns_;       // as a keyed table reads them
  std::size_t visible_ = 0;
  // Statements of the page reads, prepared once: by direction and inclusion.
  Statement pages_[2][2];
  Statement version_st_;
};

}  // namespace tsv::data::sqlite

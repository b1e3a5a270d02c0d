// Source: one opened data source, the records of its record source in their
// order, and the one current record that every recordset bound to it
// shares. Writes go through to the store first and change the records only
// when the store has accepted them.
//
// A table with a usable key (an SQLite rowid, or a PostgreSQL primary key of
// one integer column) is not copied at open: its records are read when
// asked, a page at a time by key, and its record count and the row number of
// a record are learned only when something asks for them. Every other record
// source (memory tables, queries, tables without such a key) is read whole
// at open, as OpenOptions::read_whole asks for any. Reads of a keyed table
// can fail (the database is gone, a record was deleted meanwhile): members
// that read return a Result.
//
// A Source belongs to one thread (the apartment of the object that owns it);
// nothing here locks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessivar/data/criterion.h"
#include "tessivar/data/result.h"
#include "tessivar/data/rowset.h"
#include "tessivar/data/value.h"

namespace tsv::data {

class Store;
class Records;
class ColumnSink;
struct ColumnRead;

// A new value for one field of a record.
struct Assignment {
  std::size_t column = 0;
  Value value;
};

struct OpenOptions {
  // How long SQLite waits for a locked database before reporting it.
  int busy_timeout_ms = 5000;
  // How long PostgreSQL may take to connect, unless the connection text says.
  int connect_timeout_s = 10;
  // Read every record at open, as a source without a usable key is read,
  // instead of a page at a time when asked.
  bool read_whole = false;
};

// A record of a source: its key in record order (a rowid or an integer
// primary key; the row number for records read whole) and, once known, its
// row number. The row number holds for the state of the table it was learned
// in (`epoch`); a source forgets it when another connection changes the table.
struct Place {
  std::int64_t key = 0;
  std::int64_t row = -1;  // -1 until known
  std::uint64_t epoch = 0;
  friend bool operator==(const Place& a, const Place& b) { return a.key == b.key; }
};

class Source {
 public:
  // Positions other than a row number.
  static constexpr std::int64_t before_first = -1;
  static constexpr std::int64_t past_last = -2;

  // Opens `connection` (see connection.h) with `record_source`. Errors name
  // the source with any password hidden.
  static Result<std::unique_ptr<Source>> open(std::string_view connection, std::string_view record_source,
                                              const OpenOptions& options = {});
  // A memory source holding `rows` (each of columns.size() values).
  static std::unique_ptr<Source> memory(std::vector<Column> columns, std::vector<std::vector<Value>> rows);

  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // The fields of a record (key columns that the store keeps hidden excluded).
  std::size_t column_count() const { return visible_; }
  // Field `i` (REQUIRES i < column_count(), or the hidden key column just
  // past them); its type may take a read to learn (an integer column of a
  // keyed table holding values beyond 32 bits reports big_int).
  Column column(std::size_t i);
  const std::u16string& column_name(std::size_t i) const;
  // The column named `name` regardless of letter case, or -1.
  std::int64_t find_column(std::u16string_view name) const;
  // Whether the records are read a page at a time (not copied at open).
  bool paged() const { return paged_; }

  // ---- records by row number ----

  Result<std::size_t> row_count();
  // Field `column` of record `row`; the text view stays valid until the
  // source is next read or changed. REQUIRES: row < row_count(), column <
  // column_count() (or the hidden key column).
  Result<Cell> cell(std::size_t row, std::size_t column);
  // The exact text of that cell's value where the store kept one (see
  // Rowset::exact_text); the same REQUIRES, and the view as cell()'s.
  Result<std::optional<std::u16string_view>> exact_text(std::size_t row, std::size_t column);
  // The shared current record: a row number, before_first or past_last.
  Result<std::int64_t> position();
  // Moves the shared current record and tells every observer when it changed.
  // REQUIRES: a row number below row_count(), before_first or past_last.
  Result<void> set_position(std::int64_t position);
  // The first row from `start` stepping by `direction` (1 or -1) whose field
  // satisfies `criterion` (criterion.h), or -1 when none does. Fails on a
  // criterion that cannot be parsed or that names an unknown field.
  Result<std::int64_t> find(std::u16string_view criterion, std::int64_t start, int direction);
  // Inserts a record; fields not assigned get the store's default. On success
  // the record, as the store holds it, is among the records and its row
  // number returned. On failure store and records are as they were.
  Result<std::size_t> insert(std::span<const Assignment> values);
  // Writes new values for record `row` back to the store by its key; on
  // failure store and records are as they were.
  Result<void> update(std::size_t row, std::span<const Assignment> values);

  // ---- the shared current record by place ----
  //
  // A recordset moves the current record without row numbers, so that a
  // keyed table need not count its records for a move or a find.

  enum class Where : std::uint8_t { before_first, record, past_last };
  Where where() const { return where_; }
  // REQUIRES: where() == Where::record.
  const Place& place() const { return place_; }
  // Whether there are no records at all.
  Result<bool> empty();
  // The first (direction 1) or last (-1) record, or nullopt when there are none.
  Result<std::optional<Place>> end(int direction);
  // The record after (1) or before (-1) `from`, nullopt past either end.
  Result<std::optional<Place>> step(const Place& from, int direction);
  // Makes the record at `at` (or before the first, or past the last) the
  // shared current record, telling every observer of a change. Fails, and
  // nothing moves, when an observer's row number cannot be learned.
  Result<void> move_to(Where where, const Place& at = {});
  // Field `column` of the record at `at`; as cell().
  Result<Cell> cell_at(const Place& at, std::size_t column);
  Result<std::optional<std::u16string_view>> exact_text_at(const Place& at, std::size_t column);
  Result<std::size_t> row_of(const Place& at);
  Result<Place> place_of_row(std::size_t row);

  // A parsed criterion and the field it compares.
  struct Search {
    Criterion criterion;
    std::size_t column = 0;
  };
  // Fails on a criterion that cannot be parsed or names an unknown field.
  Result<Search> search(std::u16string_view criterion) const;
  // The first record from `from` (itself included) stepping by `direction`
  // that satisfies `search`. A keyed table asks its database.
  Result<std::optional<Place>> find_from(const Search& search, const Place& from, int direction);
  Result<Place> insert_record(std::span<const Assignment> values);
  Result<Place> update_record(const Place& at, std::span<const Assignment> values);

  // Reads fields `columns` (one or two) of the records from `from` to the
  // last into `sink` (see records.h), as fast as the source can: a keyed
  // table in slices on connections of its own, all of one state of it.
  Result<ColumnRead> read_columns(const Place& from, std::span<const std::size_t> columns, ColumnSink& sink);

  using Observer = std::function<void(std::int64_t position)>;
  // Observers are called after each change of position, in the order they
  // subscribed; one may unsubscribe itself or others while being called (an
  // observer subscribed during the calls hears from the next change on).
  std::uint32_t subscribe(Observer observer);
  void unsubscribe(std::uint32_t cookie);

  // What the source is, for messages: kind, connection (passwords hidden)
  // and record source.
  const std::string& description() const { return description_; }

 private:
  Source(std::unique_ptr<Store> store, std::unique_ptr<Records> records, bool paged, std::string description);
  Result<void> check_assignments(std::span<const Assignment> values) const;
  Result<Place> checked_row(std::int64_t row, const char* what);
  // The record at row `row`. REQUIRES: row < row_count().
  Result<Place> row_place(std::size_t row);

  std::unique_ptr<Store> store_;
  std::unique_ptr<Records> records_;
  bool paged_ = false;
  std::size_t visible_ = 0;
  std::string description_;
  Where where_ = Where::before_first;
  Place place_;
  struct Subscription {
    std::uint32_t cookie;
    std::shared_ptr<Observer> observer;
  };
  std::vector<Subscription> observers_;  // a removed one is null until the calls end
  int notifying_ = 0;
  std::uint32_t next_cookie_ = 1;
};

// Tables that "memory:" sources open by name. Each open copies the table's
// rows; writes through such a source also reach the registered table.
void register_memory_table(std::u16string_view name, std::vector<Column> columns,
                           std::vector<std::vector<Value>> rows);
void unregister_memory_table(std::u16string_view name);

}  // namespace tsv::data

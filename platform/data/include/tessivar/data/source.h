// Source: one opened data source. It runs its record source once, keeps the
// rowset, and is the one current record that every recordset bound to it
// shares. Writes go through to the store first and change the rowset only
// when the store has accepted them.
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

#include "tessivar/data/result.h"
#include "tessivar/data/rowset.h"
#include "tessivar/data/value.h"

namespace tsv::data {

class Store;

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
};

class Source {
 public:
  // Positions other than a row number.
  static constexpr std::int64_t before_first = -1;
  static constexpr std::int64_t past_last = -2;

  // Opens `connection` (see connection.h) and runs `record_source` once.
  // Errors name the source with any password hidden.
  static Result<std::unique_ptr<Source>> open(std::string_view connection, std::string_view record_source,
                                              const OpenOptions& options = {});
  // A memory source holding `rows` (each of columns.size() values).
  static std::unique_ptr<Source> memory(std::vector<Column> columns, std::vector<std::vector<Value>> rows);

  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // The fields of a record (key columns that the store keeps hidden excluded).
  std::size_t column_count() const { return visible_; }
  const Column& column(std::size_t i) const { return rowset_.column(i); }
  // The column named `name` regardless of letter case, or -1.
  std::int64_t find_column(std::u16string_view name) const;

  std::size_t row_count() const { return rowset_.row_count(); }
  // REQUIRES: row < row_count(), column < column_count().
  Cell cell(std::size_t row, std::size_t column) const { return rowset_.cell(row, column); }
  // The exact text of a cell's value where the store kept one (see
  // Rowset::exact_text); the same REQUIRES.
  std::optional<std::u16string_view> exact_text(std::size_t row, std::size_t column) const {
    return rowset_.exact_text(row, column);
  }

  // The shared current record: a row number, before_first or past_last.
  std::int64_t position() const { return position_; }
  // Moves the shared current record and tells every observer when it changed.
  // REQUIRES: a row number below row_count(), before_first or past_last.
  void set_position(std::int64_t position);

  using Observer = std::function<void(std::int64_t position)>;
  // Observers are called after each change of position, in the order they
  // subscribed; one may unsubscribe itself or others while being called (an
  // observer subscribed during the calls hears from the next change on).
  std::uint32_t subscribe(Observer observer);
  void unsubscribe(std::uint32_t cookie);

  // The first row from `start` stepping by `direction` (1 or -1) whose field
  // satisfies `criterion` (criterion.h), or -1 when none does. Fails on a
  // criterion that cannot be parsed or that names an unknown field.
  Result<std::int64_t> find(std::u16string_view criterion, std::int64_t start, int direction) const;

  // Inserts a record; fields not assigned get the store's default. On success
  // the record, as the store holds it, is appended to the rowset and its row
  // number returned. On failure store and rowset are as they were.
  Result<std::size_t> insert(std::span<const Assignment> values);
  // Writes new values for record `row` back to the store by its key; on
  // failure store and rowset are as they were.
  Result<void> update(std::size_t row, std::span<const Assignment> values);

  // What the source is, for messages: kind, connection (passwords hidden)
  // and record source.
  const std::string& description() const { return description_; }

 private:
  Source(std::unique_ptr<Store> store, Rowset rowset, std::size_t visible, std::string description);
  Result<void> check_assignments(std::span<const Assignment> values) const;

  std::unique_ptr<Store> store_;
  Rowset rowset_;
  std::size_t visible_ = 0;
  std::string description_;
  std::int64_t position_ = before_first;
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

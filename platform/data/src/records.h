// Records: the records of an opened source in their order, as a Source
// reads and writes them. Two kinds: records read whole at open (memory
// tables, queries, tables without a usable key), and records of a keyed
// table read on demand, a page at a time, by key. Private to the data layer;
// one thread at a time, except where a member says otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tessivar/data/criterion.h"
#include "tessivar/data/result.h"
#include "tessivar/data/rowset.h"
#include "tessivar/data/source.h"

namespace tsv::data {

class Store;
struct StoredRow;

// What a read of columns hands over: runs of consecutive records, each the
// cells of the columns read.
class ColumnSink {
 public:
  virtual ~ColumnSink() = default;
  // `count` records of slice `slice`, in record order; columns[k][i] is the
  // k-th column read of the i-th record, its text a view valid during the
  // call. Called on any thread, never twice at once for one slice; a failure
  // ends the read with that error.
  virtual Result<void> block(std::size_t slice, std::size_t count, const Cell* const* columns) = 0;
  // Called on the thread that started the read, in slice order, once slice
  // `slice` and every one before it were handed over whole. False stops the
  // read: no later slice is handed over.
  virtual bool slice_done(std::size_t slice) = 0;
};

// A reader's buffer of the cells of the columns it reads, handed to a sink a
// block of records at a time. Made on the calling thread, so that its memory
// comes from that thread's heap, not from the reader's.
class ColumnBlock {
 public:
  static constexpr std::size_t kRecords = 4096;
  explicit ColumnBlock(std::vector<Column> columns);
  // Where the records' cells are appended, a column after the other.
  Rowset& rows() { return rows_; }
  bool full() const { return rows_.row_count() >= kRecords; }
  // Hands the records gathered to `sink` as the next of slice `slice`, adds
  // their number to `handed`, and empties the buffer.
  Result<void> hand_over(ColumnSink& sink, std::size_t slice, std::size_t& handed);

 private:
  Rowset rows_;
  std::vector<Cell> cells_;
};

// How a read of columns went.
struct ColumnRead {
  bool complete = false;    // every record from the first read to the last was handed over
  std::size_t records = 0;  // records handed over in finished slices
};

// Keys in record order, kept as runs of consecutive keys (a table whose keys
// have no gaps is one run).
class KeyRuns {
 public:
  // REQUIRES: key greater than every key pushed before.
  void push(std::int64_t key);
  // Appends `other`, whose keys are all greater; leaves it empty.
  void append(KeyRuns&& other);
  std::size_t size() const { return static_cast<std::size_t>(size_); }
  bool empty() const { return size_ == 0; }
  // REQUIRES: row < size().
  std::int64_t at(std::size_t row) const;
  // The row of `key`, or nullopt when it is none of these keys.
  std::optional<std::size_t> row_of(std::int64_t key) const;
  std::int64_t last() const { return last_; }
  std::size_t runs() const { return runs_.size(); }

 private:
  struct Run {
    std::int64_t first_key;
    std::uint64_t first_row;  // the run lasts until the next run's first row
  };
  std::vector<Run> runs_;
  std::uint64_t size_ = 0;
  std::int64_t last_ = 0;
};

class Records {
 public:
  virtual ~Records() = default;

  // The columns of a record: the fields, then any hidden key column.
  virtual const std::vector<Column>& columns() const = 0;
  // How many of them are fields.
  virtual std::size_t visible() const = 0;
  // The field type of column `column`, which a keyed table may learn only
  // when first asked (an integer column holding values beyond 32 bits).
  virtual FieldType type_of(std::size_t column) = 0;

  // The first (direction 1) or last (-1) record; nullopt when there is none.
  virtual Result<std::optional<Place>> end(int direction) = 0;
  // The record after (1) or before (-1) `from`; nullopt past either end.
  virtual Result<std::optional<Place>> step(const Place& from, int direction) = 0;
  // Column `column` of the record at `at`; the view stays valid until the
  // next call on these records. Fails when the record no longer exists.
  virtual Result<Cell> cell(const Place& at, std::size_t column) = 0;
  // The exact text of that field's value where the store kept one
  // (Rowset::exact_text); the view as cell()'s.
  virtual Result<std::optional<std::u16string_view>> exact_text(const Place& at, std::size_t column) = 0;
  virtual Result<std::size_t> count() = 0;
  // The row number of the record at `at` (fails when it no longer exists).
  virtual Result<std::size_t> row_of(const Place& at) = 0;
  // The record at row `row`. REQUIRES: row < count().
  virtual Result<Place> at_row(std::size_t row) = 0;
  // The first record from `from` on (itself included), stepping by
  // `direction`, whose column `column` satisfies `criterion`.
  virtual Result<std::optional<Place>> find(const Criterion& criterion, std::size_t column, const Place& from,
                                            int direction) = 0;
  // Reads `columns` (one or two) of every record from `from` to the last,
  // handing them to `sink`.
  virtual Result<ColumnRead> read_columns(const Place& from, std::span<const std::size_t> columns,
                                          ColumnSink& sink) = 0;

  // Writes through to the store: the new record's place, or the place of the
  // record written (its key may have changed with it). On failure nothing
  // changed.
  virtual Result<Place> insert(std::span<const Assignment> values) = 0;
  virtual Result<Place> update(const Place& at, std::span<const Assignment> values) = 0;
};

// What a store offers for a table it can read by key: 64-bit integer keys
// (a rowid, or an integer primary key) in record order. Pages and counts
// are read when asked, each read on its own in one state of the table.
class KeyedTable {
 public:
  virtual ~KeyedTable() = default;

  // The columns (fields, then the hidden key column if the key is hidden),
  // which of them are fields, and the one that holds the key.
  virtual const std::vector<Column>& columns() const = 0;
  virtual std::size_t visible() const = 0;
  virtual std::size_t key_column() const = 0;

  // A number that changes whenever another connection may have changed the
  // table since the last call (never for this table's own writes); a table
  // that cannot tell returns the same number always.
  virtual Result<std::uint64_t> version() = 0;
  // Appends to `out` (a rowset of columns()) up to `limit` records, every
  // column, with keys from `key` on (`inclusive`, or after it) stepping by
  // `direction`, in that order, and their keys to `keys`.
  virtual Result<void> page(std::int64_t key, bool inclusive, int direction, std::size_t limit, Rowset& out,
                            std::vector<std::int64_t>& keys) = 0;
  virtual Result<std::size_t> count() = 0;
  // Every key in order.
  virtual Result<KeyRuns> keys() = 0;
  // The key of the first record from `from` on (itself included), stepping
  // by `direction`, whose column `column` satisfies `criterion`.
  virtual Result<std::optional<std::int64_t>> find(const Criterion& criterion, std::size_t column, std::int64_t from,
                                                   int direction) = 0;
  // Reads `columns` of the records with keys from `from` on, in order, into
  // `sink`, all of one state of the table; `keys` (when given) gets the keys
  // of the records handed over.
  virtual Result<ColumnRead> read_columns(std::int64_t from, std::span<const std::size_t> columns, ColumnSink& sink,
                                          KeyRuns* keys) = 0;
  // The type of an integer column: big_int when it holds a value beyond 32
  // bits, else integer.
  virtual Result<FieldType> integer_type(std::size_t column) = 0;

  // One transaction each; the record as stored (store.h).
  virtual Result<StoredRow> insert(std::span<const Assignment> values) = 0;
  virtual Result<StoredRow> update(std::int64_t key, std::span<const Assignment> values) = 0;
};

// Records read whole: `rowset` as the store loaded it, written back through it.
std::unique_ptr<Records> make_loaded_records(Store& store, Rowset rowset, std::size_t visible);
// Records of `table`, read a page at a time.
std::unique_ptr<Records> make_paged_records(KeyedTable& table);

}  // namespace tsv::data

// Records read whole at open: a rowset, its row numbers the records' keys.
#include <algorithm>
#include <cassert>
#include <new>
#include <string>

#include "records.h"
#include "slices.h"
#include "store.h"

namespace tsv::data {

namespace {

// Records of a read column handed over at once.
constexpr std::size_t kBlockRecords = 4096;
// Each slice of a parallel read has at least this many records.
constexpr std::size_t kSliceRecords = 1 << 15;

// A record's key is its row number in rowset_, so moving, counting and finding are plain
// arithmetic on the key. Writes go to store_ first, and what it reports as stored then goes into
// rowset_, so a refused write leaves the rows in memory as they were.
class LoadedRecords final : public Records {
 public:
  LoadedRecords(Store& store, Rowset rowset, std::size_t visible)
      : store_(store), rowset_(std::move(rowset)), visible_(visible) {}

  const std::vector<Column>& columns() const override { return rowset_.columns(); }
  std::size_t visible() const override { return visible_; }
  FieldType type_of(std::size_t column) override { return rowset_.column(column).type; }

  // Gives the end where a walk in this direction starts: row 0 for a positive direction, else the
  // last row. An empty rowset has no end, and the check also keeps n - 1 from wrapping.
  Result<std::optional<Place>> end(int direction) override {
    const std::size_t n = rowset_.row_count();
    if (n == 0) return std::optional<Place>{};
    return std::optional<Place>(at(direction > 0 ? 0 : n - 1));
  }
  Result<std::optional<Place>> step(const Place& from, int direction) override {
    // Signed, so that a step back from row 0 gives -1 and is caught below instead of wrapping to a
    // huge row.
    const std::int64_t next = from.key + direction;
    if (next < 0 || next >= static_cast<std::int64_t>(rowset_.row_count())) return std::optional<Place>{};
    return std::optional<Place>(at(static_cast<std::size_t>(next)));
  }
  Result<Cell> cell(const Place& p, std::size_t column) override {
    assert(p.key >= 0 && static_cast<std::size_t>(p.key) < rowset_.row_count());
    return rowset_.cell(static_cast<std::size_t>(p.key), column);
  }
  Result<std::optional<std::u16string_view>> exact_text(const Place& p, std::size_t column) override {
    return rowset_.exact_text(static_cast<std::size_t>(p.key), column);
  }
  Result<std::size_t> count() override { return rowset_.row_count(); }
  Result<std::size_t> row_of(const Place& p) override { return static_cast<std::size_t>(p.key); }
  Result<Place> at_row(std::size_t row) override { return at(row); }

  // The row at from is tested too, so a caller looking for the next match has to step off the last
  // one first. The direction must not be zero, or a row that does not match would be tested
  // forever.
  Result<std::optional<Place>> find(const Criterion& criterion, std::size_t column, const Place& from,
                                    int direction) override {
    const auto rows = static_cast<std::int64_t>(rowset_.row_count());
    for (std::int64_t row = from.key; row >= 0 && row < rows; row += direction)
      if (criterion.matches(rowset_.cell(static_cast<std::size_t>(row), column)))
        return std::optional<Place>(at(static_cast<std::size_t>(row)));
    return std::optional<Place>{};
  }

  Result<ColumnRead> read_columns(const Place& from, std::span<const std::size_t> columns, ColumnSink& sink) override {
    // from.key may be at most the row count, or the unsigned subtraction wraps.
    const std::size_t first = static_cast<std::size_t>(from.key), rows = rowset_.row_count() - first;
    // With 4 workers and 200,000 rows, the slices below come to min(16, 48 + 1) = 16. The + 1
    // keeps the count above zero when there are fewer rows than one block.
    const unsigned workers = workers_for(rows, kSliceRecords);
    // More slices than workers, so that the first are handed over while the
    // last are still being read.
    const std::size_t slices = workers == 1 ? 1 : std::min<std::size_t>(workers * 4, rows / kBlockRecords + 1);
    // Made here, so that the workers' buffers come from this thread's heap.
    std::vector<std::vector<Cell>> scratch(workers, std::vector<Cell>(kBlockRecords * columns.size()));
    SliceWork w;
    w.slices = slices;
    w.workers = workers;
    // May run on several threads at once; each worker fills its own scratch buffer, so the cells
    // need no lock.
    w.work = [&](unsigned worker, std::size_t slice, const std::atomic<bool>& stop) -> Result<void> {
      // Each slice ends where the next begins, so rounding leaves no gap or overlap: 10 rows in 4
      // slices are cut at 0, 2, 5, 7 and 10.
      const std::size_t begin = first + rows * slice / slices, end = first + rows * (slice + 1) / slices;
      std::vector<Cell>& cells = scratch[worker];
      // The stop flag is looked at between blocks, so a block once begun is finished. Relaxed
      // order is enough, as the flag carries no other data.
      for (std::size_t at = begin; at < end && !stop.load(std::memory_order_relaxed); at += kBlockRecords) {
        const std::size_t n = std::min(kBlockRecords, end - at);
        const Cell* heads[2] = {cells.data(), cells.data() + kBlockRecords};
        // Column k starts at k * kBlockRecords even in a short last block, so row 5 of the second
        // column goes to cell 4101.
        for (std::size_t k = 0; k < columns.size(); ++k)
          for (std::size_t i = 0; i < n; ++i) cells[k * kBlockRecords + i] = rowset_.cell(at + i, columns[k]);
        // The next block overwrites these cells, so the sink has to be done with them when it
        // returns.
        TSV_TRY(sink.block(slice, n, heads));
      }
      return {};
    };
    ColumnRead read;
    // Uses the same cuts as the work above, so the sizes add up to rows once each slice is done.
    // The counter is a plain one, so these calls must not overlap.
    w.done = [&](std::size_t slice) {
      read.records += rows * (slice + 1) / slices - rows * slice / slices;
      return sink.slice_done(slice);
    };
    // Both lambdas refer to locals of this method, so no worker may still be running when
    // run_slices returns.
    auto handed = run_slices(w);
    if (!handed) return handed.error();
    read.complete = handed.value() == slices;
    return read;
  }

  Result<Place> insert(std::span<const Assignment> values) override {
    // The stored values may differ from those passed in: the memory store turns a text "42" into
    // the number 42 for an integer column. That is why the row appended below is built from the
    // store's answer.
    auto stored = store_.insert(rowset_, values);
    if (!stored) return stored.error();
    assert(stored->values.size() == rowset_.column_count());
    try {
      return at(rowset_.append_row(stored->values, stored->exact));
    } catch (const std::bad_alloc& stopped) {
      // By now the store has the record, so the message says so; a caller that took this for a
      // refusal could insert it twice.
      return failure(errc::out_of_memory, "The new record was stored, but the records in memory could not take it: " +
                                                 std::string(stopped.what()));
    }
  }
  Result<Place> update(const Place& p, std::span<const Assignment> values) override {
    const auto row = static_cast<std::size_t>(p.key);
    // The store also gets the current rows, since the values name just the changed columns; the
    // memory store fills in the rest from this row.
    auto stored = store_.update(rowset_, row, values);
    if (!stored) return stored.error();
    assert(stored->values.size() == rowset_.column_count());
    try {
      rowset_.replace_row(row, stored->values, stored->exact);
    } catch (const std::bad_alloc& stopped) {
      return failure(errc::out_of_memory, "The record was stored, but the records in memory could not take it: " +
                                                 std::string(stopped.what()));
    }
    // The row is replaced where it stands, so its key and the caller's place still hold.
    return p;
  }

 private:
  static Place at(std::size_t row) { return Place{static_cast<std::int64_t>(row), static_cast<std::int64_t>(row)}; }

  // Not owned: the store must outlive these records, as each insert and update goes through it.
  Store& store_;
  Rowset rowset_;
  std::size_t visible_;
};

}  // namespace

std::unique_ptr<Records> make_loaded_records(Store& store, Rowset rowset, std::size_t visible) {
  return std::make_unique<LoadedRecords>(store, std::move(rowset), visible);
}

}  // namespace tsv::data

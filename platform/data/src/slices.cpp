// Running slices of a read on worker threads, handing them over in order.
#include "slices.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "records.h"
#include "tessivar/automation/read_budget.h"

namespace tsv::data {

// Runs the slices of a read on worker threads and passes them on in slice order. Workers draw
// slice numbers from a shared counter and record each outcome under a mutex, while the calling
// thread waits for the outcomes in order and calls `done` for each success. A failure, or false
// from `done`, sets the shared stop flag, and the threads are joined before the result is
// returned. Separately, a ColumnBlock collects rows in a reusable Rowset and lays them out by
// column for a sink.
ColumnBlock::ColumnBlock(std::vector<Column> columns)
    : rows_(Rowset::buffer(std::move(columns), std::size_t{1} << 18)), cells_(kRecords * rows_.column_count()) {
  // Allocates the first cell chunk and text block now; `clear()` keeps both, so later fills reuse
  // them.
  rows_.reserve_first();
}

Result<void> ColumnBlock::hand_over(ColumnSink& sink, std::size_t slice, std::size_t& handed) {
  const std::size_t n = rows_.row_count();
  if (n == 0) return {};
  const std::size_t columns = rows_.column_count();
  // With a single column both heads point at it.
  const Cell* heads[2] = {cells_.data(), cells_.data() + (columns > 1 ? kRecords : 0)};
  // Column k starts at k * kRecords, so a block must hold at most kRecords rows.
  for (std::size_t k = 0; k < columns; ++k)
    for (std::size_t i = 0; i < n; ++i) cells_[k * kRecords + i] = rows_.cell(i, k);
  handed += n;
  Result<void> given = sink.block(slice, n, heads);
  // Only after the sink returns, since text cells view the blocks that clearing reuses or frees.
  rows_.clear();
  return given;
}

unsigned workers_for(std::size_t rows, std::size_t rows_each, unsigned most) {
  // `hardware_concurrency()` may return 0, which the clamp raises to 1.
  const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, std::max(most, 1u));
  // Rounds down: 250 rows at 100 each give 2 workers, and 50 rows still give 1.
  const std::size_t by_rows = rows / std::max<std::size_t>(rows_each, 1);
  return static_cast<unsigned>(std::clamp<std::size_t>(by_rows, 1, cores));
}

namespace {

// Runs the work of one slice; memory that runs out on the way is its failure.
Result<void> run_one(const SliceWork& w, unsigned worker, std::size_t slice, const std::atomic<bool>& stop) {
  try {
    return w.work(worker, slice, stop);
  } catch (const std::bad_alloc& e) {
    const bool limit = dynamic_cast<const ReadStopped*>(&e) != nullptr;
    return failure(errc::out_of_memory,
                      limit ? "The records were not read: " + std::string(e.what()) : "Reading the records ran out of memory.");
  }
}

}  // namespace

Result<std::size_t> run_slices(const SliceWork& w) {
  std::atomic<bool> stop{false};
  if (w.workers <= 1 || w.slices <= 1) {
    for (std::size_t s = 0; s < w.slices; ++s) {
      TSV_TRY(run_one(w, 0, s, stop));
      // The slice that `done` declined counts as handed over.
      if (!w.done(s)) return s + 1;
    }
    return w.slices;
  }

  // Each slice's outcome, set by its worker; the calling thread waits for the
  // next one in order.
  struct Outcome {
    bool finished = false;
    std::optional<Error> error;
  };
  std::vector<Outcome> outcomes(w.slices);
  std::mutex lock;
  std::condition_variable changed;
  std::atomic<std::size_t> next{0};
  auto worker = [&](unsigned number) {
    for (;;) {
      if (stop.load(std::memory_order_relaxed)) return;
      const std::size_t s = next.fetch_add(1);
      if (s >= w.slices) return;
      Result<void> r = run_one(w, number, s, stop);
      std::lock_guard guard(lock);
      outcomes[s].finished = true;
      if (!r.ok()) {
        outcomes[s].error = r.error();
        stop = true;
      }
      changed.notify_all();
    }
  };
  const unsigned count = static_cast<unsigned>(std::min<std::size_t>(w.workers, w.slices));
  std::vector<std::thread> threads;
  // Reserved before any thread starts: a throwing reallocation later would destroy joinable
  // threads and terminate the program.
  threads.reserve(count);
  try {
    for (unsigned i = 0; i < count; ++i) threads.emplace_back(worker, i);
  } catch (const std::system_error&) {
    // Fewer threads than asked: those started take every slice.
  }
  std::optional<Error> failure;
  std::size_t handed = 0;
  if (threads.empty()) {
    failure = tsv::failure(errc::source_failed, "No thread could be started to read the records.");
  } else {
    for (std::size_t s = 0; s < w.slices; ++s) {
      {
        std::unique_lock guard(lock);
        // Numbers are drawn in increasing order, so every slice below a failed one is already
        // taken and will finish. The first error met here is therefore the lowest slice's.
        changed.wait(guard, [&] { return outcomes[s].finished || (stop && next.load() <= s); });
        if (!outcomes[s].finished) break;  // stopped before anyone took it
        if (outcomes[s].error) {
          failure = outcomes[s].error;
          break;
        }
      }
      handed = s + 1;
      if (!w.done(s)) break;
    }
  }
  stop = true;
  {
    std::lock_guard guard(lock);
    changed.notify_all();
  }
  // The workers use this function's locals by reference, so they must end first.
  for (auto& t : threads) t.join();
  if (failure) return *failure;
  return handed;
}

}  // namespace tsv::data

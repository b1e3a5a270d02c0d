// Slices: a read cut into parts that worker threads take in order, handed
// over in order on the thread that started it as soon as each part and
// those before it are finished. Private to the data layer.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

#include "tessivar/data/result.h"

namespace tsv::data {

struct SliceWork {
  std::size_t slices = 0;
  unsigned workers = 1;
  // Reads slice `slice` on worker `worker` (0 .. workers-1; each worker is
  // one thread, taking slices in increasing order). Should return soon once
  // `stop` is set.
  std::function<Result<void>(unsigned worker, std::size_t slice, const std::atomic<bool>& stop)> work;
  // On the calling thread, in slice order, once the slice and every one
  // before it succeeded; false stops the rest.
  std::function<bool(std::size_t slice)> done;
};

// Runs `w`; returns how many slices were handed over, or the first failure
// (of the lowest slice that failed). With one worker, or one slice, it all
// runs on the calling thread.
Result<std::size_t> run_slices(const SliceWork& w);

// Workers for a read of `rows` records: one per hardware thread (at most
// `most`), but none with fewer than `rows_each` records.
unsigned workers_for(std::size_t rows, std::size_t rows_each, unsigned most = 16);

}  // namespace tsv::data

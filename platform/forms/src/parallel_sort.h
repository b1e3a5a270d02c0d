// A sort of row indices spread over a few threads. The comparison must be a
// strict total order (ties broken by index), so the result is the same as a
// single-threaded sort's, whatever the number of threads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace tsv::forms::detail {

// Threads worth using for `n` items of sorting or key building.
inline unsigned worker_count(std::size_t n) {
  if (n < 65536) return 1;
  unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  return std::min<unsigned>(hw, 8);
}

// Runs body(begin, end, worker) over [0, n) cut into `workers` ranges.
template <class Body>
void parallel_ranges(std::size_t n, unsigned workers, Body body) {
  if (workers <= 1) {
    body(std::size_t{0}, n, 0u);
    return;
  }
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (unsigned w = 0; w < workers; ++w) {
    std::size_t begin = n * w / workers, end = n * (w + 1) / workers;
    threads.emplace_back([=, &body] { body(begin, end, w); });
  }
  for (auto& t : threads) t.join();
}

template <class Less>
void parallel_sort(std::vector<std::uint32_t>& items, Less less) {
  const std::size_t n = items.size();
  unsigned workers = worker_count(n);
  if (workers <= 1) {
    std::sort(items.begin(), items.end(), less);
    return;
  }
  // Sort `workers` runs in parallel, then merge neighbouring runs pairwise,
  // each round's merges in parallel, until one run is left.
  std::vector<std::size_t> bounds;
  for (unsigned w = 0; w <= workers; ++w) bounds.push_back(n * w / workers);
  parallel_ranges(workers, workers, [&](std::size_t b, std::size_t e, unsigned) {
    for (std::size_t r = b; r < e; ++r)
      std::sort(items.begin() + bounds[r], items.begin() + bounds[r + 1], less);
  });
  std::vector<std::uint32_t> scratch(n);
  while (bounds.size() > 2) {
    std::vector<std::size_t> next;
    std::vector<std::thread> threads;
    for (std::size_t r = 0; r + 1 < bounds.size(); r += 2) {
      next.push_back(bounds[r]);
      std::size_t lo = bounds[r], mid = bounds[r + 1];
      std::size_t hi = r + 2 < bounds.size() ? bounds[r + 2] : mid;
      threads.emplace_back([&, lo, mid, hi] {
        std::merge(items.begin() + lo, items.begin() + mid, items.begin() + mid,
                   items.begin() + hi, scratch.begin() + lo, less);
      });
    }
    next.push_back(n);
    for (auto& t : threads) t.join();
    items.swap(scratch);
    bounds.swap(next);
  }
}

}  // namespace tsv::forms::detail

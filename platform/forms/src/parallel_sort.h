// A sort spread over a few threads. The comparison must be a strict total
// order (ties broken by index), so the result is the same as a
// single-threaded sort's, whatever the number of threads.
#pragma once

#include <algorithm>
#include <atomic>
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

// How many of the first `d` items of the merge of a[0, na) and b[0, nb) come
// from `a` (the merge path's split at diagonal d). Items are distinct under
// `less`.
template <class It, class Less>
std::size_t merge_split(It a, std::size_t na, It b, std::size_t nb, std::size_t d, Less& less) {
  std::size_t lo = d > nb ? d - nb : 0, hi = std::min(d, na);
  while (lo < hi) {
    std::size_t i = lo + (hi - lo) / 2;
    if (less(a[i], b[d - i - 1]))
      lo = i + 1;
    else
      hi = i;
  }
  return lo;
}

// Thrown by a comparison once the sort is to stop.
struct SortStopped {};

// `less`, which throws SortStopped once `stop` is set (looked at every few
// thousand comparisons, counted in `calls`, one counter a thread however the
// sort copies the comparison); a sort it throws out of leaves its items
// valid, in no particular order.
template <class Less>
auto stoppable(Less& less, const std::atomic<bool>* stop, std::size_t& calls) {
  return [&less, stop, &calls](const auto& a, const auto& b) {
    if (stop && (++calls & 0xFFF) == 0 && stop->load(std::memory_order_relaxed)) throw SortStopped{};
    return less(a, b);
  };
}

// Once `stop` (when given) is set the sort stops within a few thousand
// comparisons, leaving the items in no particular order.
template <class T, class Less>
void parallel_sort(std::vector<T>& items, Less less, const std::atomic<bool>* stop = nullptr) {
  const std::size_t n = items.size();
  unsigned workers = worker_count(n);
  if (workers <= 1) {
    std::size_t calls = 0;
    try {
      std::sort(items.begin(), items.end(), stoppable(less, stop, calls));
    } catch (const SortStopped&) {
    }
    return;
  }
  // Sort `workers` runs in parallel, then merge neighbouring runs pairwise
  // until one run is left. Each merge is cut along its merge path into equal
  // pieces, so every round keeps all the workers busy.
  std::vector<std::size_t> bounds;
  for (unsigned w = 0; w <= workers; ++w) bounds.push_back(n * w / workers);
  parallel_ranges(workers, workers, [&](std::size_t b, std::size_t e, unsigned) {
    std::size_t calls = 0;
    try {
      for (std::size_t r = b; r < e; ++r)
        std::sort(items.begin() + static_cast<std::ptrdiff_t>(bounds[r]),
                  items.begin() + static_cast<std::ptrdiff_t>(bounds[r + 1]), stoppable(less, stop, calls));
    } catch (const SortStopped&) {
    }
  });
  auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
  if (stopped()) return;
  std::vector<T> scratch(n);
  while (bounds.size() > 2 && !stopped()) {
    struct Piece {
      std::size_t a, a_end, b, b_end, out;
    };
    std::vector<Piece> pieces;
    std::vector<std::size_t> next;
    const std::size_t merges = (bounds.size() - 1) / 2;
    const std::size_t per_merge = std::max<std::size_t>(1, workers / std::max<std::size_t>(1, merges));
    for (std::size_t r = 0; r + 1 < bounds.size(); r += 2) {
      next.push_back(bounds[r]);
      std::size_t lo = bounds[r], mid = bounds[r + 1];
      std::size_t hi = r + 2 < bounds.size() ? bounds[r + 2] : mid;
      const std::size_t na = mid - lo, nb = hi - mid;
      const std::size_t parts = hi == mid ? 1 : per_merge;
      std::size_t prev_i = 0, prev_d = 0;
      for (std::size_t p = 1; p <= parts; ++p) {
        std::size_t d = (na + nb) * p / parts;
        std::size_t i = p == parts ? na : merge_split(items.begin() + static_cast<std::ptrdiff_t>(lo), na,
                                                      items.begin() + static_cast<std::ptrdiff_t>(mid), nb, d, less);
        pieces.push_back({lo + prev_i, lo + i, mid + (prev_d - prev_i), mid + (d - i), lo + prev_d});
        prev_i = i;
        prev_d = d;
      }
    }
    next.push_back(n);
    parallel_ranges(pieces.size(), static_cast<unsigned>(pieces.size()),
                    [&](std::size_t b, std::size_t e, unsigned) {
                      std::size_t calls = 0;
                      try {
                        for (std::size_t k = b; k < e; ++k) {
                          const Piece& p = pieces[k];
                          std::merge(items.begin() + static_cast<std::ptrdiff_t>(p.a),
                                     items.begin() + static_cast<std::ptrdiff_t>(p.a_end),
                                     items.begin() + static_cast<std::ptrdiff_t>(p.b),
                                     items.begin() + static_cast<std::ptrdiff_t>(p.b_end),
                                     scratch.begin() + static_cast<std::ptrdiff_t>(p.out),
                                     stoppable(less, stop, calls));
                        }
                      } catch (const SortStopped&) {
                      }
                    });
    items.swap(scratch);
    bounds.swap(next);
  }
}

}  // namespace tsv::forms::detail

// The type-ahead index; see prefix_index.h.
#include "prefix_index.h"

#include <algorithm>

#include "parallel_sort.h"

namespace tsv::forms::detail {

PrefixIndex::PrefixIndex(std::uint32_t rows, const TextOf& text_of, std::optional<std::int32_t> cut,
                         const std::atomic<bool>* cancel)
    : cut_(cut) {
  auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
  // The taken texts once, so the sort compares plain views.
  std::vector<std::u16string_view> texts(rows);
  order_.reserve(rows);
  for (std::uint32_t r = 0; r < rows; ++r) {
    // These are views, not copies, so the characters behind text_of must stay put until the
    // constructor returns.
    texts[r] = cut_text(text_of(r));
    // Rows with an empty taken text are left out, so order_ may be shorter than `rows`, even
    // empty.
    if (!texts[r].empty()) order_.push_back(r);
    if ((r & 0xFFFF) == 0 && cancelled()) return;
  }
  parallel_sort(
      order_,
      [&texts](std::uint32_t a, std::uint32_t b) {
        int c = texts[a].compare(texts[b]);
        // Equal texts fall back to the row number, giving the strict total order parallel_sort
        // requires.
        return c != 0 ? c < 0 : a < b;
      },
      cancel);
  // A stopped sort leaves order_ unsorted, so nothing may be derived from it.
  if (cancelled()) return;

  heads_.resize(order_.size());
  next_.resize(order_.size());
  for (std::size_t i = 0; i < order_.size(); ++i) {
    const std::u16string_view text = texts[order_[i]];
    heads_[i] = head_of(text);
    next_[i] = text.size() > kHeadUnits ? head_of(text.substr(kHeadUnits)) : 0;
  }

  const std::size_t blocks = (order_.size() + kBlock - 1) / kBlock;
  if (blocks == 0) return;
  std::vector<std::uint32_t> level0(blocks);
  for (std::size_t b = 0; b < blocks; ++b) {
    auto first = order_.begin() + static_cast<std::ptrdiff_t>(b * kBlock);
    auto last = order_.begin() + static_cast<std::ptrdiff_t>(std::min(order_.size(), (b + 1) * kBlock));
    level0[b] = *std::min_element(first, last);
  }
  block_min_.push_back(std::move(level0));
  // Each level joins two overlapping or adjacent spans of the one below, and entry b covers the
  // blocks from b to b + span - 1. Five blocks give levels of 5, 4 and 2 entries.
  for (std::size_t span = 2; span <= blocks; span *= 2) {
    const auto& prev = block_min_.back();
    std::vector<std::uint32_t> level(blocks - span + 1);
    for (std::size_t b = 0; b < level.size(); ++b) level[b] = std::min(prev[b], prev[b + span / 2]);
    block_min_.push_back(std::move(level));
  }
}

std::uint32_t PrefixIndex::range_min(std::size_t lo, std::size_t hi) const {
  std::uint32_t best = UINT32_MAX;
  // For [40, 230) the whole blocks are 2 to 6: rows at 40 to 63 and 224 to 229 are scanned one by
  // one.
  std::size_t first_full = (lo + kBlock - 1) / kBlock, end_full = hi / kBlock;
  if (first_full >= end_full) {  // no whole block inside: scan
    for (std::size_t i = lo; i < hi; ++i) best = std::min(best, order_[i]);
    return best;
  }
  for (std::size_t i = lo; i < first_full * kBlock; ++i) best = std::min(best, order_[i]);
  for (std::size_t i = end_full * kBlock; i < hi; ++i) best = std::min(best, order_[i]);
  std::size_t count = end_full - first_full;
  std::size_t level = 0;
  while ((std::size_t{2} << level) <= count) ++level;
  const auto& table = block_min_[level];
  best = std::min(best, table[first_full]);
  // The two spans may overlap, which a minimum tolerates. Five blocks from 2 use level 2: entries
  // 2 and 3 cover blocks 2 to 5 and 3 to 6.
  best = std::min(best, table[end_full - (std::size_t{1} << level)]);
  return best;
}

std::pair<std::size_t, std::size_t> PrefixIndex::masked_range(const std::vector<std::uint64_t>& heads, std::size_t lo,
                                                              std::size_t hi, std::uint64_t head, std::size_t units) {
  // Keeps the top `units` units: two units shift by 32 bits. Zero units would shift by 64, which
  // is undefined, hence the minimum of one.
  const std::uint64_t mask = ~std::uint64_t{0} << (16 * (kHeadUnits - units));
  head &= mask;
  // Inside [lo, hi) the heads are in order, and so are their masked beginnings.
  const auto first = heads.begin() + static_cast<std::ptrdiff_t>(lo);
  const auto last = heads.begin() + static_cast<std::ptrdiff_t>(hi);
  // With its low units cleared, head is the smallest number with that beginning, so this search
  // needs no mask; the upper one must mask each entry.
  auto from = std::lower_bound(first, last, head);
  auto to = std::upper_bound(from, last, head, [mask](std::uint64_t h, std::uint64_t x) { return h < (x & mask); });
  return {static_cast<std::size_t>(from - heads.begin()), static_cast<std::size_t>(to - heads.begin())};
}

}  // namespace tsv::forms::detail

// The type-ahead index; see prefix_index.h.
#include "prefix_index.h"

#include <algorithm>

#include "parallel_sort.h"

namespace tsv::forms::detail {

std::u16string_view PrefixIndex::taken(std::uint32_t row, const TextOf& text_of) const {
  std::u16string_view text = text_of(row);
  if (cut_ && text.size() > static_cast<std::size_t>(*cut_))
    text = text.substr(0, static_cast<std::size_t>(std::max(*cut_, 0)));
  return text;
}

PrefixIndex::PrefixIndex(std::uint32_t rows, const TextOf& text_of, std::optional<std::int32_t> cut)
    : cut_(cut) {
  // The taken texts once, so the sort compares plain views.
  std::vector<std::u16string_view> texts(rows);
  order_.reserve(rows);
  for (std::uint32_t r = 0; r < rows; ++r) {
    texts[r] = taken(r, text_of);
    if (!texts[r].empty()) order_.push_back(r);
  }
  parallel_sort(order_, [&texts](std::uint32_t a, std::uint32_t b) {
    int c = texts[a].compare(texts[b]);
    return c != 0 ? c < 0 : a < b;
  });

  const std::size_t blocks = (order_.size() + kBlock - 1) / kBlock;
  if (blocks == 0) return;
  std::vector<std::uint32_t> level0(blocks);
  for (std::size_t b = 0; b < blocks; ++b) {
    auto first = order_.begin() + static_cast<std::ptrdiff_t>(b * kBlock);
    auto last = order_.begin() + static_cast<std::ptrdiff_t>(std::min(order_.size(), (b + 1) * kBlock));
    level0[b] = *std::min_element(first, last);
  }
  block_min_.push_back(std::move(level0));
  for (std::size_t span = 2; span <= blocks; span *= 2) {
    const auto& prev = block_min_.back();
    std::vector<std::uint32_t> level(blocks - span + 1);
    for (std::size_t b = 0; b < level.size(); ++b) level[b] = std::min(prev[b], prev[b + span / 2]);
    block_min_.push_back(std::move(level));
  }
}

std::uint32_t PrefixIndex::range_min(std::size_t lo, std::size_t hi) const {
  std::uint32_t best = UINT32_MAX;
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
  best = std::min(best, table[end_full - (std::size_t{1} << level)]);
  return best;
}

std::int32_t PrefixIndex::first_with_prefix(std::u16string_view prefix, const TextOf& text_of) const {
  if (cut_ && prefix.size() > static_cast<std::size_t>(std::max(*cut_, 0))) return -1;
  auto lo = std::lower_bound(order_.begin(), order_.end(), prefix,
                             [&](std::uint32_t row, std::u16string_view p) {
                               return taken(row, text_of) < p;
                             });
  // From lo on every taken text is >= prefix, and those beginning with it
  // come first.
  auto hi = std::partition_point(lo, order_.end(), [&](std::uint32_t row) {
    return taken(row, text_of).starts_with(prefix);
  });
  if (lo == hi) return -1;
  return static_cast<std::int32_t>(
      range_min(static_cast<std::size_t>(lo - order_.begin()), static_cast<std::size_t>(hi - order_.begin())));
}

}  // namespace tsv::forms::detail

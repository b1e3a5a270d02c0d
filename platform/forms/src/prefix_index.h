// The type-ahead index of a list: answers "the first row in list order whose
// taken text (the text, or its first `cut` display columns) is not empty and
// begins with this prefix" without scanning the rows.
//
// The rows with a non-empty taken text are kept as a permutation in code-unit
// order of that text, so the rows beginning with a prefix form one range of
// it, found by two binary searches; a range-minimum structure over the
// permutation's list positions then gives the first of them in list order.
// Beside the permutation, the first four code units of each taken text are
// packed into one number (first unit highest, zeros past the end), and the
// next four into another, in the same order: lookups of up to eight units
// search those numbers alone (the second ones only inside the range that
// shares the first four units), and longer prefixes compare texts only
// inside the range that shares their first eight. Built once, O(n log n); a
// query is O(log n) plus, past eight units, O(|prefix| log n), plus a scan
// of at most two blocks.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "tessivar/forms/text.h"

namespace tsv::forms::detail {

class PrefixIndex {
 public:
  using TextOf = std::function<std::u16string_view(std::uint32_t row)>;
  // Builds the index; once `cancel` (when given) is set it stops soon,
  // leaving an index that must not be used.
  PrefixIndex(std::uint32_t rows, const TextOf& text_of, std::optional<std::int32_t> cut,
              const std::atomic<bool>* cancel = nullptr);

  // -1 when no row matches. `text_of` gives a row's text, as to the
  // constructor; any callable, called directly.
  template <class Texts>
  std::int32_t first_with_prefix(std::u16string_view prefix, const Texts& text_of) const;

  static constexpr std::size_t kHeadUnits = 4;
  // The first four units of `text`, packed as the index keeps them.
  static std::uint64_t head_of(std::u16string_view text) {
    std::uint64_t h = 0;
    for (std::size_t i = 0; i < kHeadUnits; ++i) h = (h << 16) | (i < text.size() ? text[i] : 0u);
    return h;
  }

 private:
  // The taken text: the text, or its first `cut` display columns (text.h).
  std::u16string_view cut_text(std::u16string_view text) const {
    if (cut_ && text.size() > static_cast<std::size_t>(std::max(*cut_, 0) / 2))
      text = text.substr(0, display_prefix(text, *cut_));
    return text;
  }
  // The range inside [lo, hi) of `heads` (heads_ or next_, in order there)
  // whose heads begin with the first `units` (1 to 4) units of `head`.
  static std::pair<std::size_t, std::size_t> masked_range(const std::vector<std::uint64_t>& heads, std::size_t lo,
                                                          std::size_t hi, std::uint64_t head, std::size_t units);
  std::uint32_t range_min(std::size_t lo, std::size_t hi) const;  // over order_[lo, hi), lo < hi

  static constexpr std::size_t kBlock = 32;
  std::optional<std::int32_t> cut_;
  std::vector<std::uint32_t> order_;                   // rows, by taken text
  std::vector<std::uint64_t> heads_;                   // head_of each taken text, as order_
  std::vector<std::uint64_t> next_;                    // head_of its units 5 to 8, as order_
  std::vector<std::vector<std::uint32_t>> block_min_;  // [level][block]: min over 2^level blocks
};

template <class Texts>
std::int32_t PrefixIndex::first_with_prefix(std::u16string_view prefix, const Texts& text_of) const {
  if (cut_ && display_width(prefix) > std::max(*cut_, 0)) return -1;
  std::size_t lo = 0, hi = order_.size();
  // Padding zeros stand for "past the end", so the heads alone decide only
  // for a beginning without a zero unit of its own.
  const std::size_t head_units = std::min(prefix.size(), kHeadUnits);
  const bool heads_decide = std::find(prefix.begin(), prefix.begin() + static_cast<std::ptrdiff_t>(head_units),
                                      u'\0') == prefix.begin() + static_cast<std::ptrdiff_t>(head_units);
  if (head_units > 0 && heads_decide) std::tie(lo, hi) = masked_range(heads_, lo, hi, head_of(prefix), head_units);
  // Units 5 to 8, the same way, among the rows that share the first four.
  std::size_t decided = heads_decide ? head_units : 0;
  if (decided == kHeadUnits && prefix.size() > kHeadUnits && lo < hi) {
    const std::u16string_view rest = prefix.substr(kHeadUnits);
    const std::size_t next_units = std::min(rest.size(), kHeadUnits);
    const auto rest_end = rest.begin() + static_cast<std::ptrdiff_t>(next_units);
    if (std::find(rest.begin(), rest_end, u'\0') == rest_end) {
      std::tie(lo, hi) = masked_range(next_, lo, hi, head_of(rest), next_units);
      decided += next_units;
    }
  }
  if (prefix.size() > decided && lo < hi) {
    auto taken = [&](std::uint32_t row) { return cut_text(text_of(row)); };
    const auto first = order_.begin() + static_cast<std::ptrdiff_t>(lo);
    const auto last = order_.begin() + static_cast<std::ptrdiff_t>(hi);
    auto from = std::lower_bound(first, last, prefix,
                                 [&](std::uint32_t row, std::u16string_view p) { return taken(row) < p; });
    // From there on every taken text is >= prefix, and those beginning with
    // it come first.
    auto to = std::partition_point(from, last, [&](std::uint32_t row) { return taken(row).starts_with(prefix); });
    lo = static_cast<std::size_t>(from - order_.begin());
    hi = static_cast<std::size_t>(to - order_.begin());
  }
  if (lo == hi) return -1;
  return static_cast<std::int32_t>(range_min(lo, hi));
}

}  // namespace tsv::forms::detail

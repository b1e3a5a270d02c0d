// The type-ahead index of a list: answers "the first row in list order whose
// taken text (the text, or its first `cut` code units) is not empty and begins
// with this prefix" without scanning the rows.
//
// The rows with a non-empty taken text are kept as a permutation in code-unit
// order of that text, so the rows beginning with a prefix form one range of
// it, found by two binary searches; a range-minimum structure over the
// permutation's list positions then gives the first of them in list order.
// Built once, O(n log n); a query is O(|prefix| log n) plus a scan of at most
// two blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace tsv::forms::detail {

class PrefixIndex {
 public:
  using TextOf = std::function<std::u16string_view(std::uint32_t row)>;
  PrefixIndex(std::uint32_t rows, const TextOf& text_of, std::optional<std::int32_t> cut);

  // -1 when no row matches.
  std::int32_t first_with_prefix(std::u16string_view prefix, const TextOf& text_of) const;

 private:
  std::u16string_view taken(std::uint32_t row, const TextOf& text_of) const;
  std::uint32_t range_min(std::size_t lo, std::size_t hi) const;  // over order_[lo, hi), lo < hi

  static constexpr std::size_t kBlock = 32;
  std::optional<std::int32_t> cut_;
  std::vector<std::uint32_t> order_;                   // rows, by taken text
  std::vector<std::vector<std::uint32_t>> block_min_;  // [level][block]: min over 2^level blocks
};

}  // namespace tsv::forms::detail

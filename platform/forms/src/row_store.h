// The rows of a list box: texts (and optional values) in one arena, an index
// per row in list order, the sort of a sorted list and the type-ahead index.
// The rows count against a read budget (tessivar/automation/read_budget.h),
// one per filling: from the first row after a clear. Internal to the
// runtime; one thread at a time.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tsv {
class ReadBudget;
}

namespace tsv::forms {

class RowSnapshot;

namespace detail {
class PrefixIndex;
}

class RowStore {
 public:
  explicit RowStore(bool sorted);
  ~RowStore();

  // Returns the list position the row went to, or -1 while the rows wait for
  // their first sort. Throws ReadStopped past the budget's limit and
  // std::bad_alloc when memory runs out; the rows stay as they were.
  std::int32_t add(std::u16string_view text, std::optional<std::u16string_view> value);
  void clear();

  std::int32_t count() const { return static_cast<std::int32_t>(data_->rows.size()); }
  // REQUIRES: 0 <= row < count(); ordered.
  std::u16string_view text(std::int32_t row) const { return data_->text(static_cast<std::size_t>(row)); }
  std::optional<std::u16string_view> value(std::int32_t row) const {
    const Row& r = data_->rows[static_cast<std::size_t>(row)];
    if (r.value_length == kNoValue) return std::nullopt;
    if (r.value_length & kValueInText)  // the value is the text's beginning
      return std::u16string_view(data_->arena.data() + r.offset, r.value_length & ~kValueInText);
    return std::u16string_view(data_->arena.data() + r.offset + r.text_length, r.value_length);
  }

  // The rows as they are now, kept as they are while the view lives: the
  // store shares its storage with the view and copies it only if it changes
  // while a view is held. REQUIRES: ordered.
  std::shared_ptr<const RowSnapshot> snapshot() const;

  // Puts rows added since the last look into list order (one sort).
  void ensure_ordered();
  bool ordered() const { return !pending_; }

  // See ListBox::find_first_with_prefix. REQUIRES: ordered.
  std::int32_t find_first_with_prefix(std::u16string_view prefix, std::optional<std::int32_t> cut);
  // See ListBox::prepare_prefix_index.
  void prepare_prefix_index(std::optional<std::int32_t> cut);

  // The row order, for tests of the sort: row texts in list order.
  std::size_t arena_units() const { return data_->arena.size(); }

 private:
  static constexpr std::uint32_t kNoValue = 0xFFFFFFFFu;
  // Set in value_length when the value is not stored apart because the text
  // begins with it (a two-column row begins with its column 1).
  static constexpr std::uint32_t kValueInText = 0x80000000u;
  struct Row {
    std::uint64_t offset;        // into the arena: text, then value
    std::uint32_t text_length;
    std::uint32_t value_length;  // kNoValue: added without a value
  };
  // The texts and rows, shared with the snapshots taken of them.
  struct Storage {
    std::vector<char16_t> arena;
    std::vector<Row> rows;
    std::u16string_view text(std::size_t row) const {
      const Row& r = rows[row];
      return {arena.data() + r.offset, r.text_length};
    }
  };
  class Snapshot;
  // The storage, after copying it when a snapshot shares it. Call after
  // changed().
  Storage& writable();
  void sort_pending();
  // The type-ahead index over the first `rows` rows as they stand.
  std::unique_ptr<detail::PrefixIndex> build_index(std::uint32_t rows, std::optional<std::int32_t> cut) const;
  std::int32_t insert_in_order(const Row& row);
  void changed();
  // Charges the budget for the rows and storage after adding a row of
  // `units` more code units.
  void account(const Storage& d, std::size_t units);

  bool sorted_;
  bool pending_ = false;
  std::shared_ptr<Storage> data_ = std::make_shared<Storage>();
  std::unique_ptr<detail::PrefixIndex> index_;
  std::optional<std::int32_t> index_cut_;
  // An index being built on a worker thread, which reads the storage:
  // every change waits for it first.
  std::future<std::unique_ptr<detail::PrefixIndex>> building_;
  std::optional<std::int32_t> building_cut_;
  // The budget of this filling and what it was charged; add calls account
  // when the rows reach `check_at_` or the storage must grow.
  std::unique_ptr<ReadBudget> budget_;
  std::uint64_t charged_rows_ = 0, charged_bytes_ = 0;
  std::size_t check_at_ = 0;
};

}  // namespace tsv::forms

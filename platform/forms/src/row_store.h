// The rows of a list box: texts (and optional values) in chunks that never
// move, an index per row in list order, the sort of a sorted list and the
// type-ahead index. The rows count against a read budget
// (tessivar/automation/read_budget.h), one per filling: from the first row
// after a clear. Internal to the runtime; one thread at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "mapped.h"
#include "tessivar/forms/row_block.h"
#include "tessivar/forms/row_snapshot.h"

namespace tsv {
class ReadBudget;
}

namespace tsv::forms {

namespace detail {
class PrefixIndex;

// One row as stored: where its text (then its value) lies, and their lengths.
struct StoredRow {
  std::uint64_t offset;        // chunk << 32 | offset in it: text, then value
  std::uint32_t text_length;
  std::uint32_t value_length;  // kNoValue: added without a value
};
inline constexpr std::uint32_t kNoValue = 0xFFFFFFFFu;
// Set in value_length when the value is not stored apart because the text
// begins with it (a two-column row begins with its column 1).
inline constexpr std::uint32_t kValueInText = 0x80000000u;
// Units of a chunk of texts: a text (with its value) never straddles two,
// and one longer than this gets a chunk of its own.
inline constexpr std::size_t kChunk = std::size_t{1} << 20;

// Texts in chunks that never move, mapped from the system (mapped.h).
// Chunks are only ever appended to, so copies of the chunk list share them:
// a reader reads only what was written before it got its copy.
struct TextChunks {
  std::vector<std::shared_ptr<char16_t[]>> chunks;
  std::size_t used = kChunk;  // units used of the last chunk; kChunk: full
  std::size_t units = 0;
  const char16_t* at(std::uint64_t offset) const { return chunks[offset >> 32].get() + (offset & 0xFFFFFFFFu); }
  // Stores `text` and then `value` next to each other; returns the offset.
  std::uint64_t store(std::u16string_view text, std::u16string_view value);
};

}  // namespace detail

// What a RowBlock holds: its texts and rows, both in mapped memory.
struct RowBlock::Parts {
  detail::TextChunks texts;
  std::vector<detail::StoredRow, detail::MappedAllocator<detail::StoredRow>> rows;
};

class RowStore {
 public:
  explicit RowStore(bool sorted);
  ~RowStore();

  // Returns the list position the row went to, or -1 while the rows wait for
  // their first sort. Throws ReadStopped past the budget's limit and
  // std::bad_alloc when memory runs out; the rows stay as they were.
  std::int32_t add(std::u16string_view text, std::optional<std::u16string_view> value);
  // Adds the rows of `block` as add() would one by one, taking its texts
  // over; throws as add() does, and then takes none of them. REQUIRES: not
  // sorted, or not yet looked at (!ordered()), or empty.
  void adopt(RowBlock::Parts&& block);
  void clear();

  std::int32_t count() const { return static_cast<std::int32_t>(data_->rows.size()); }
  // REQUIRES: 0 <= row < count(); ordered.
  std::u16string_view text(std::int32_t row) const { return data_->text(static_cast<std::size_t>(row)); }
  std::optional<std::u16string_view> value(std::int32_t row) const {
    const Row& r = data_->rows[static_cast<std::size_t>(row)];
    if (r.value_length == detail::kNoValue) return std::nullopt;
    if (r.value_length & detail::kValueInText)  // the value is the text's beginning
      return std::u16string_view(data_->texts.at(r.offset), r.value_length & ~detail::kValueInText);
    return std::u16string_view(data_->texts.at(r.offset) + r.text_length, r.value_length);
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

 private:
  using Row = detail::StoredRow;
  // The texts and rows, shared with the snapshots taken of them: a copy
  // shares the text chunks and copies only the rows.
  struct Storage {
    detail::TextChunks texts;
    std::vector<Row> rows;
    std::u16string_view text(std::size_t row) const {
      const Row& r = rows[row];
      return {texts.at(r.offset), r.text_length};
    }
  };
  class Snapshot;
  // The storage, after copying it when a snapshot shares it. Call after
  // changed().
  Storage& writable();
  void sort_pending();
  // The type-ahead index over the first `rows` rows of `data`; null when
  // `cancel` was set before it was done.
  static std::unique_ptr<detail::PrefixIndex> build_index(const Storage& data, std::uint32_t rows,
                                                          std::optional<std::int32_t> cut,
                                                          const std::atomic<bool>* cancel = nullptr);
  std::int32_t insert_in_order(const Row& row);
  void changed();
  // Charges the budget so that it counts `rows` rows and the storage of
  // `units` text units and `capacity` rows (ReadStopped past its limit), and
  // sets when add() next charges. The text chunks are mapped memory of which
  // only what is written is resident: their units are what is counted.
  void charge_to(std::uint64_t rows, std::size_t units, std::size_t capacity);

  bool sorted_;
  bool pending_ = false;
  std::shared_ptr<Storage> data_ = std::make_shared<Storage>();
  std::unique_ptr<detail::PrefixIndex> index_;
  std::optional<std::int32_t> index_cut_;
  // An index being built on a thread of its own. It holds the storage it
  // reads (so a change copies the rows rather than waiting), and a change or
  // the end of the rows cancels it without waiting for it.
  struct Build {
    std::optional<std::int32_t> cut;
    std::atomic<bool> cancel{false};
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::unique_ptr<detail::PrefixIndex> index;
  };
  std::shared_ptr<Build> building_;
  void cancel_build();
  // The budget of this filling and what it was charged; add() charges when
  // the rows reach `check_at_` or the storage must grow.
  std::unique_ptr<ReadBudget> budget_;
  std::uint64_t charged_rows_ = 0, charged_bytes_ = 0;
  std::size_t check_at_ = 0;  // rows
  std::size_t units_at_ = 0;  // text units
};

}  // namespace tsv::forms

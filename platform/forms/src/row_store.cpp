// List rows: storage, the collation sort and ordered insertion.
#include "row_store.h"

#include <cstring>
#include <limits>

#include <unicode/coll.h>

#include "tessivar/automation/read_budget.h"
#include "tessivar/forms/form.h"
#include "user_locale.h"
#include "parallel_sort.h"
#include "prefix_index.h"

namespace tsv::forms {

RowStore::RowStore(bool sorted) : sorted_(sorted) {}

void RowStore::account(const Storage& d, std::size_t units) {
  if (!budget_) budget_ = std::make_unique<ReadBudget>();
  // What the storage takes once it holds the row: a vector that grows at
  // least doubles.
  auto grown = [](std::size_t capacity, std::size_t needed) {
    return needed <= capacity ? capacity : std::max(needed, 2 * capacity);
  };
  const std::uint64_t rows = d.rows.size() + 1;
  const std::uint64_t bytes = grown(d.arena.capacity(), d.arena.size() + units) * sizeof(char16_t) +
                              grown(d.rows.capacity(), d.rows.size() + 1) * sizeof(Row);
  const std::uint64_t more_rows = rows > charged_rows_ ? rows - charged_rows_ : 0;
  const std::uint64_t more_bytes = bytes > charged_bytes_ ? bytes - charged_bytes_ : 0;
  budget_->charge(more_rows, more_bytes);
  charged_rows_ += more_rows;
  charged_bytes_ += more_bytes;
  const std::uint64_t left = budget_->rows_left();
  check_at_ = left >= std::numeric_limits<std::size_t>::max() - charged_rows_
                  ? std::numeric_limits<std::size_t>::max()
                  : static_cast<std::size_t>(charged_rows_ + left);
}
RowStore::~RowStore() {
  if (building_.valid()) building_.wait();
}

void RowStore::changed() {
  if (building_.valid()) {
    building_.wait();
    building_ = {};
  }
  index_.reset();
  index_cut_.reset();
}

RowStore::Storage& RowStore::writable() {
  // A snapshot only ever shares storage it was given, so a count of one means
  // no snapshot holds it.
  if (data_.use_count() > 1) data_ = std::make_shared<Storage>(*data_);
  return *data_;
}

class RowStore::Snapshot final : public RowSnapshot {
 public:
  explicit Snapshot(std::shared_ptr<const Storage> data) : data_(std::move(data)) {}
  std::size_t size() const override { return data_->rows.size(); }
  std::u16string_view text(std::size_t row) const override { return data_->text(row); }

 private:
  std::shared_ptr<const Storage> data_;
};

std::shared_ptr<const RowSnapshot> RowStore::snapshot() const {
  return std::make_shared<Snapshot>(data_);
}

std::int32_t RowStore::add(std::u16string_view text, std::optional<std::u16string_view> value) {
  changed();  // before the arena moves
  Storage& d = writable();
  const std::size_t units = text.size() + (value ? value->size() : 0);
  if (d.rows.size() >= check_at_ || d.arena.capacity() - d.arena.size() < units || d.rows.size() == d.rows.capacity())
    account(d, units);
  Row row{d.arena.size(), static_cast<std::uint32_t>(text.size()),
          value ? static_cast<std::uint32_t>(value->size()) : kNoValue};
  d.arena.insert(d.arena.end(), text.begin(), text.end());
  if (value) {
    if (value->size() < kValueInText && text.starts_with(*value))
      row.value_length |= kValueInText;
    else
      d.arena.insert(d.arena.end(), value->begin(), value->end());
  }
  if (sorted_ && !pending_ && !d.rows.empty()) {
    // The list has been looked at: the row goes to its place at once.
    return insert_in_order(row);
  }
  d.rows.push_back(row);
  if (sorted_) {
    pending_ = true;
    return -1;
  }
  return count() - 1;
}

void RowStore::clear() {
  changed();
  data_ = std::make_shared<Storage>();  // frees the old storage unless a snapshot holds it
  pending_ = false;
  budget_.reset();
  charged_rows_ = charged_bytes_ = 0;
  check_at_ = 0;
}

void RowStore::ensure_ordered() {
  if (pending_) {
    changed();
    sort_pending();
  }
}

namespace {

// Collation comparison with the empty text before everything, even before
// texts the collation treats as equal to it.
int collate(icu::Collator& collator, std::u16string_view a, std::u16string_view b) {
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult r = collator.compare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                        static_cast<int32_t>(b.size()), status);
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

}  // namespace

std::int32_t RowStore::insert_in_order(const Row& row) {
  icu::Collator& collator = detail::thread_collator();
  Storage& d = writable();
  std::u16string_view text(d.arena.data() + row.offset, row.text_length);
  // After every equal row, as a stable sort would have put it.
  auto at = std::upper_bound(d.rows.begin(), d.rows.end(), text, [&](std::u16string_view t, const Row& r) {
    return collate(collator, t, std::u16string_view(d.arena.data() + r.offset, r.text_length)) < 0;
  });
  auto position = at - d.rows.begin();
  d.rows.insert(at, row);
  return static_cast<std::int32_t>(position);
}

void RowStore::sort_pending() {
  pending_ = false;
  Storage& d = writable();
  const std::vector<Row>& rows = d.rows;
  const std::size_t n = rows.size();
  if (n < 2) return;
  // Collation keys first (the costly part, spread over threads, one collator
  // each), then one sort of (first 8 key bytes, row) pairs, which compares
  // whole keys only when those bytes tie: by (non-empty, key, row).
  const unsigned workers = detail::worker_count(n);
  std::vector<std::vector<std::uint8_t>> buffers(workers);
  std::vector<std::uintptr_t> key(n);  // offsets into the worker's buffer, then addresses
  // The buffers get room for every key of their range here, on this thread:
  // memory a worker thread allocates stays resident in that thread's heap
  // after the sort. Only pages the keys use are touched.
  for (unsigned w = 0; w < workers; ++w) {
    std::size_t room = 0;
    for (std::size_t i = n * w / workers, end = n * (w + 1) / workers; i < end; ++i)
      room += std::size_t{rows[i].text_length} * 4 + 16;
    buffers[w].reserve(room);
  }
  detail::parallel_ranges(n, workers, [&](std::size_t begin, std::size_t end, unsigned w) {
    std::unique_ptr<icu::Collator> collator = detail::new_collator();
    std::vector<std::uint8_t>& buffer = buffers[w];
    for (std::size_t i = begin; i < end; ++i) {
      const Row& r = rows[i];
      std::size_t at = buffer.size();
      key[i] = at;
      if (r.text_length == 0) {
        buffer.push_back(0);
        continue;
      }
      std::size_t room = std::size_t{r.text_length} * 4 + 16;
      buffer.resize(at + room);
      int32_t need = collator->getSortKey(d.arena.data() + r.offset, static_cast<int32_t>(r.text_length),
                                          buffer.data() + at, static_cast<int32_t>(room));
      if (static_cast<std::size_t>(need) > room) {
        buffer.resize(at + static_cast<std::size_t>(need));
        collator->getSortKey(d.arena.data() + r.offset, static_cast<int32_t>(r.text_length),
                             buffer.data() + at, need);
      }
      buffer.resize(at + static_cast<std::size_t>(need));
    }
  });
  struct Item {
    std::uint64_t head;  // the key's first 8 bytes, big-endian, zeros past its end; 0 for the empty text
    std::uint32_t row;
  };
  std::vector<Item> items(n);
  detail::parallel_ranges(n, workers, [&](std::size_t begin, std::size_t end, unsigned w) {
    const std::uint8_t* base = buffers[w].data();
    for (std::size_t i = begin; i < end; ++i) {
      const std::uint8_t* k = base + key[i];
      key[i] = reinterpret_cast<std::uintptr_t>(k);
      std::uint64_t head = 0;
      std::size_t used = 0;
      if (rows[i].text_length != 0)
        for (; used < 8 && k[used] != 0; ++used) head = (head << 8) | k[used];
      items[i] = {used == 0 ? 0 : head << (8 * (8 - used)), static_cast<std::uint32_t>(i)};
    }
  });
  detail::parallel_sort(items, [&](const Item& a, const Item& b) {
    if (a.head != b.head) return a.head < b.head;
    bool ea = rows[a.row].text_length == 0, eb = rows[b.row].text_length == 0;
    if (ea != eb) return ea;
    // Sort keys hold no zero byte but their terminator.
    int c = std::strcmp(reinterpret_cast<const char*>(key[a.row]), reinterpret_cast<const char*>(key[b.row]));
    return c != 0 ? c < 0 : a.row < b.row;
  });
  std::vector<std::uintptr_t>().swap(key);
  std::vector<std::vector<std::uint8_t>>().swap(buffers);
  std::vector<Row> sorted(n);
  for (std::size_t i = 0; i < n; ++i) sorted[i] = rows[items[i].row];
  std::vector<Item>().swap(items);
  d.rows.swap(sorted);
}

std::int32_t RowStore::find_first_with_prefix(std::u16string_view prefix, std::optional<std::int32_t> cut) {
  ensure_ordered();
  if (building_.valid()) {
    std::optional<std::int32_t> built_cut = building_cut_;
    std::unique_ptr<detail::PrefixIndex> built = building_.get();
    if (built_cut == cut || !index_) {
      index_ = std::move(built);
      index_cut_ = built_cut;
    }
  }
  if (!index_ || index_cut_ != cut) {
    index_ = build_index(static_cast<std::uint32_t>(data_->rows.size()), cut);
    index_cut_ = cut;
  }
  const Storage& d = *data_;
  return index_->first_with_prefix(prefix, [&d](std::uint32_t row) { return d.text(row); });
}

void RowStore::prepare_prefix_index(std::optional<std::int32_t> cut) {
  ensure_ordered();
  if ((index_ && index_cut_ == cut) || (building_.valid() && building_cut_ == cut)) return;
  if (building_.valid()) building_.wait();
  building_cut_ = cut;
  const auto rows = static_cast<std::uint32_t>(data_->rows.size());
  building_ = std::async(std::launch::async, [this, rows, cut] { return build_index(rows, cut); });
}

std::unique_ptr<detail::PrefixIndex> RowStore::build_index(std::uint32_t rows, std::optional<std::int32_t> cut) const {
  const detail::PrefixIndex::TextOf text_of = [this](std::uint32_t row) {
    return text(static_cast<std::int32_t>(row));
  };
  return std::make_unique<detail::PrefixIndex>(rows, text_of, cut);
}

}  // namespace tsv::forms

// List rows: storage, the collation sort and ordered insertion.
#include "row_store.h"

#include <sys/resource.h>

#include <cassert>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

#include <unicode/coll.h>

#include "tessivar/automation/read_budget.h"
#include "user_locale.h"
#include "parallel_sort.h"
#include "prefix_index.h"

namespace tsv::forms {

RowStore::RowStore(bool sorted) : sorted_(sorted) {}
RowStore::~RowStore() { cancel_build(); }

namespace {
// Text units add() charges for ahead of the rows that take them.
constexpr std::size_t kUnitsAhead = 32768;
}  // namespace

void RowStore::charge_to(std::uint64_t rows, std::size_t units, std::size_t capacity) {
  if (!budget_) budget_ = std::make_unique<ReadBudget>();
  const std::uint64_t bytes = std::uint64_t{units} * sizeof(char16_t) + std::uint64_t{capacity} * sizeof(Row);
  const std::uint64_t more_rows = rows > charged_rows_ ? rows - charged_rows_ : 0;
  const std::uint64_t more_bytes = bytes > charged_bytes_ ? bytes - charged_bytes_ : 0;
  budget_->charge(more_rows, more_bytes);
  charged_rows_ += more_rows;
  charged_bytes_ += more_bytes;
  const std::uint64_t left = budget_->rows_left();
  check_at_ = left >= std::numeric_limits<std::size_t>::max() - charged_rows_
                  ? std::numeric_limits<std::size_t>::max()
                  : static_cast<std::size_t>(charged_rows_ + left);
  units_at_ = units;
}

void RowStore::cancel_build() {
  if (!building_) return;
  building_->cancel = true;
  building_.reset();
}

void RowStore::changed() {
  cancel_build();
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

std::uint64_t detail::TextChunks::store(std::u16string_view text, std::u16string_view value) {
  const std::size_t n = text.size() + value.size();
  if (chunks.empty() || n > kChunk - used) {
    // A new chunk: of the usual size, or of this text's own when it is longer.
    chunks.push_back(map_units(std::max(n, kChunk)));
    used = n > kChunk ? kChunk : 0;
  }
  const std::size_t chunk = chunks.size() - 1;
  const std::size_t offset = n > kChunk ? 0 : used;
  char16_t* p = chunks[chunk].get() + offset;
  std::copy(text.begin(), text.end(), p);
  std::copy(value.begin(), value.end(), p + text.size());
  if (n <= kChunk) used += n;
  units += n;
  return (static_cast<std::uint64_t>(chunk) << 32) | offset;
}

std::int32_t RowStore::add(std::u16string_view text, std::optional<std::u16string_view> value) {
  changed();  // before the rows move
  Storage& d = writable();
  Row row{0, static_cast<std::uint32_t>(text.size()),
          value ? static_cast<std::uint32_t>(value->size()) : detail::kNoValue};
  const bool value_in_text = value && value->size() < detail::kValueInText && text.starts_with(*value);
  if (value_in_text) row.value_length |= detail::kValueInText;
  const std::size_t units = text.size() + (value && !value_in_text ? value->size() : 0);
  if (d.rows.size() >= check_at_ || d.texts.units + units > units_at_ || d.rows.size() == d.rows.capacity()) {
    // A vector that grows at least doubles.
    const std::size_t capacity = d.rows.size() < d.rows.capacity() ? d.rows.capacity()
                                                                    : std::max<std::size_t>(1, 2 * d.rows.capacity());
    charge_to(d.rows.size() + 1, d.texts.units + units + kUnitsAhead, capacity);
  }
  row.offset = d.texts.store(text, value && !value_in_text ? *value : std::u16string_view());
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

void RowStore::adopt(RowBlock::Parts&& block) {
  assert(!sorted_ || pending_ || data_->rows.empty());
  if (block.rows.empty()) return;
  changed();  // before the rows move
  Storage& d = writable();
  // Room for the rows, growing by half at least, so that a list filled in
  // blocks grows as often as one filled a row at a time; charged first, so
  // that a refused block leaves the rows as they were.
  std::size_t capacity = d.rows.capacity();
  if (capacity < d.rows.size() + block.rows.size())
    capacity = std::max(d.rows.size() + block.rows.size(), capacity + capacity / 2);
  charge_to(d.rows.size() + block.rows.size(), d.texts.units + block.texts.units, capacity);
  d.rows.reserve(capacity);
  // The block's chunks follow this store's; its rows' offsets move up by
  // this store's chunk count.
  const std::uint64_t shift = static_cast<std::uint64_t>(d.texts.chunks.size()) << 32;
  for (auto& chunk : block.texts.chunks) d.texts.chunks.push_back(std::move(chunk));
  d.texts.used = block.texts.used;
  d.texts.units += block.texts.units;
  for (Row r : block.rows) {
    r.offset += shift;
    d.rows.push_back(r);
  }
  block = RowBlock::Parts{};
  if (sorted_) pending_ = true;
}

RowBlock::RowBlock() : parts_(std::make_unique<Parts>()) {}
RowBlock::~RowBlock() = default;
RowBlock::RowBlock(RowBlock&&) noexcept = default;
RowBlock& RowBlock::operator=(RowBlock&&) noexcept = default;

void RowBlock::add(std::u16string_view text, std::optional<std::size_t> value_length) {
  detail::StoredRow row{0, static_cast<std::uint32_t>(text.size()), detail::kNoValue};
  if (value_length) {
    // The value is the text's beginning: it is not stored apart.
    row.value_length = static_cast<std::uint32_t>(std::min(*value_length, text.size())) | detail::kValueInText;
  }
  row.offset = parts_->texts.store(text, {});
  parts_->rows.push_back(row);
}

std::size_t RowBlock::size() const { return parts_->rows.size(); }
std::size_t RowBlock::bytes() const {
  return parts_->texts.units * sizeof(char16_t) + parts_->rows.size() * sizeof(detail::StoredRow);
}

void RowStore::clear() {
  changed();
  data_ = std::make_shared<Storage>();  // frees the old storage unless a snapshot holds it
  pending_ = false;
  budget_.reset();
  charged_rows_ = charged_bytes_ = 0;
  check_at_ = 0;
  units_at_ = 0;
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
  std::u16string_view text(d.texts.at(row.offset), row.text_length);
  // After every equal row, as a stable sort would have put it.
  auto at = std::upper_bound(d.rows.begin(), d.rows.end(), text, [&](std::u16string_view t, const Row& r) {
    return collate(collator, t, std::u16string_view(d.texts.at(r.offset), r.text_length)) < 0;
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
      int32_t need = collator->getSortKey(d.texts.at(r.offset), static_cast<int32_t>(r.text_length),
                                          buffer.data() + at, static_cast<int32_t>(room));
      if (static_cast<std::size_t>(need) > room) {
        buffer.resize(at + static_cast<std::size_t>(need));
        collator->getSortKey(d.texts.at(r.offset), static_cast<int32_t>(r.text_length),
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
  if (building_) {
    std::shared_ptr<Build> build = std::move(building_);
    std::unique_lock guard(build->lock);
    build->finished.wait(guard, [&] { return build->done; });
    if (build->index && (build->cut == cut || !index_)) {
      index_ = std::move(build->index);
      index_cut_ = build->cut;
    }
  }
  if (!index_ || index_cut_ != cut) {
    index_ = build_index(*data_, static_cast<std::uint32_t>(data_->rows.size()), cut);
    index_cut_ = cut;
  }
  const Storage& d = *data_;
  return index_->first_with_prefix(prefix, [&d](std::uint32_t row) { return d.text(row); });
}

void RowStore::prepare_prefix_index(std::optional<std::int32_t> cut) {
  ensure_ordered();
  if ((index_ && index_cut_ == cut) || (building_ && building_->cut == cut)) return;
  cancel_build();
  auto build = std::make_shared<Build>();
  build->cut = cut;
  const auto rows = static_cast<std::uint32_t>(data_->rows.size());
  std::shared_ptr<const Storage> data = data_;
  try {
    std::thread([build, data, rows, cut] {
      // Work done ahead of the first key gives way to the list's own thread
      // (Linux gives each thread, and the threads it starts, its own nice
      // value).
      (void)setpriority(PRIO_PROCESS, 0, 10);
      std::unique_ptr<detail::PrefixIndex> index = build_index(*data, rows, cut, &build->cancel);
      std::lock_guard guard(build->lock);
      build->index = std::move(index);
      build->done = true;
      build->finished.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return;  // no thread: the first lookup builds it
  }
  building_ = std::move(build);
}

std::unique_ptr<detail::PrefixIndex> RowStore::build_index(const Storage& data, std::uint32_t rows,
                                                           std::optional<std::int32_t> cut,
                                                           const std::atomic<bool>* cancel) {
  const detail::PrefixIndex::TextOf text_of = [&data](std::uint32_t row) { return data.text(row); };
  auto index = std::make_unique<detail::PrefixIndex>(rows, text_of, cut, cancel);
  if (cancel && cancel->load()) return nullptr;
  return index;
}

}  // namespace tsv::forms

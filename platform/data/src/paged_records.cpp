// Records of a keyed table, read on demand a page at a time by key and kept
// in a small cache; the record count and the row number of each key are
// learned only when asked (or from a read of every record), and forgotten
// when the table changes.
#include <algorithm>
#include <cassert>
#include <limits>
#include <new>

#include "paged_settings.h"
#include "records.h"
#include "store.h"

namespace tsv::data {

// ---- KeyRuns ----

void KeyRuns::push(std::int64_t key) {
  assert(size_ == 0 || key > last_);
  if (size_ == 0 || key != last_ + 1) runs_.push_back({key, size_});
  last_ = key;
  ++size_;
}

void KeyRuns::append(KeyRuns&& other) {
  if (other.size_ == 0) return;
  assert(size_ == 0 || other.runs_.front().first_key > last_);
  for (std::size_t i = 0; i < other.runs_.size(); ++i) {
    const Run& r = other.runs_[i];
    if (i == 0 && size_ > 0 && r.first_key == last_ + 1) continue;  // continues this run
    runs_.push_back({r.first_key, r.first_row + size_});
  }
  size_ += other.size_;
  last_ = other.last_;
  other = KeyRuns();
}

std::int64_t KeyRuns::at(std::size_t row) const {
  assert(row < size_);
  auto it = std::upper_bound(runs_.begin(), runs_.end(), static_cast<std::uint64_t>(row),
                             [](std::uint64_t r, const Run& run) { return r < run.first_row; });
  --it;
  return it->first_key + static_cast<std::int64_t>(row - it->first_row);
}

std::optional<std::size_t> KeyRuns::row_of(std::int64_t key) const {
  if (size_ == 0 || key > last_) return std::nullopt;
  auto it = std::upper_bound(runs_.begin(), runs_.end(), key, [](std::int64_t k, const Run& run) { return k < run.first_key; });
  if (it == runs_.begin()) return std::nullopt;
  --it;
  const std::uint64_t end = it + 1 == runs_.end() ? size_ : (it + 1)->first_row;
  const auto offset = static_cast<std::uint64_t>(key) - static_cast<std::uint64_t>(it->first_key);
  if (offset >= end - it->first_row) return std::nullopt;
  return static_cast<std::size_t>(it->first_row + offset);
}

PagedSettings& paged_settings() {
  static PagedSettings settings;
  return settings;
}

namespace {

// One page: consecutive records of the table, in key order, every column.
struct Page {
  std::vector<std::int64_t> keys;
  std::int64_t first_row = -1;  // the row number of the first, when known
  Rowset rows;
  std::uint64_t used = 0;  // when last read, for eviction
  std::size_t bytes = 0;

  // The index of `key` among the keys, or -1.
  std::int64_t index_of(std::int64_t key) const {
    auto it = std::lower_bound(keys.begin(), keys.end(), key);
    return it != keys.end() && *it == key ? it - keys.begin() : -1;
  }
};

// Text units of a page's first text block: pages are small, and a rowset's
// usual megabyte a block would make the cache large for no gain.
constexpr std::size_t kPageTextBlock = 1 << 14;

class PagedRecords final : public Records {
 public:
  explicit PagedRecords(KeyedTable& table)
      : table_(table), columns_(table.columns()), resolved_(columns_.size(), false) {}

  const std::vector<Column>& columns() const override { return columns_; }
  std::size_t visible() const override { return table_.visible(); }

  FieldType type_of(std::size_t column) override {
    Column& c = columns_[column];
    if ((c.type == FieldType::integer || c.type == FieldType::big_int) && !resolved_[column] && sync().ok()) {
      // A failure to learn it leaves the declared type.
      if (auto t = table_.integer_type(column); t.ok()) c.type = t.value();
      resolved_[column] = true;
    }
    return c.type;
  }

  Result<std::optional<Place>> end(int direction) override {
    TSV_TRY(sync());
    const std::int64_t first_row = direction > 0 ? 0 : count_ ? static_cast<std::int64_t>(*count_) - 1 : -1;
    auto page = read_page(direction > 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max(),
                          true, direction, first_row);
    if (!page) return page.error();
    if (!page.value()) return std::optional<Place>{};
    const Page& p = *page.value();
    return std::optional<Place>(place(direction > 0 ? p.keys.front() : p.keys.back(), first_row));
  }

  Result<std::optional<Place>> step(const Place& from, int direction) override {
    TSV_TRY(sync());
    std::int64_t row = known_row(from) >= 0 ? known_row(from) + direction : -1;
    if (Page* p = page_with(from.key)) {
      const std::int64_t i = p->index_of(from.key) + direction;
      if (row < 0 && p->first_row >= 0) row = p->first_row + i;
      if (i >= 0 && i < static_cast<std::int64_t>(p->keys.size()))
        return std::optional<Place>(place(p->keys[static_cast<std::size_t>(i)], row));
    }
    auto page = read_page(from.key, false, direction, row);
    if (!page) return page.error();
    if (!page.value()) return std::optional<Place>{};
    const Page& p = *page.value();
    return std::optional<Place>(place(direction > 0 ? p.keys.front() : p.keys.back(), row));
  }

  Result<Cell> cell(const Place& at, std::size_t column) override {
    auto p = page_of(at);
    if (!p) return p.error();
    return p.value()->rows.cell(static_cast<std::size_t>(p.value()->index_of(at.key)), column);
  }
  Result<std::optional<std::u16string_view>> exact_text(const Place& at, std::size_t column) override {
    auto p = page_of(at);
    if (!p) return p.error();
    return p.value()->rows.exact_text(static_cast<std::size_t>(p.value()->index_of(at.key)), column);
  }

  Result<std::size_t> count() override {
    TSV_TRY(sync());
    if (keys_) return keys_->size();
    if (!count_) {
      auto n = table_.count();
      if (!n) return n.error();
      count_ = n.value();
    }
    return *count_;
  }

  Result<std::size_t> row_of(const Place& at) override {
    TSV_TRY(sync());
    if (known_row(at) >= 0) return static_cast<std::size_t>(known_row(at));
    if (Page* p = page_with(at.key); p && p->first_row >= 0)
      return static_cast<std::size_t>(p->first_row + p->index_of(at.key));
    TSV_TRY(learn_keys());
    auto row = keys_->row_of(at.key);
    if (!row) return gone();
    return *row;
  }

  Result<Place> at_row(std::size_t row) override {
    TSV_TRY(sync());
    // A page read from a record of known row may hold it.
    const auto wanted = static_cast<std::int64_t>(row);
    for (auto& p : pages_)
      if (p->first_row >= 0 && wanted >= p->first_row && wanted < p->first_row + static_cast<std::int64_t>(p->keys.size())) {
        p->used = ++tick_;
        return place(p->keys[static_cast<std::size_t>(wanted - p->first_row)], wanted);
      }
    TSV_TRY(learn_keys());
    assert(row < keys_->size());
    return place(keys_->at(row), wanted);
  }

  Result<std::optional<Place>> find(const Criterion& criterion, std::size_t column, const Place& from,
                                    int direction) override {
    TSV_TRY(sync());
    // A table small enough to be held in one page whole is searched there.
    if (keys_)
      for (auto& p : pages_)
        if (p->keys.size() == keys_->size() && p->first_row == 0) {
          std::int64_t i = p->index_of(from.key);
          if (i < 0) break;
          for (; i >= 0 && i < static_cast<std::int64_t>(p->keys.size()); i += direction)
            if (criterion.matches(p->rows.cell(static_cast<std::size_t>(i), column)))
              return std::optional<Place>(place(p->keys[static_cast<std::size_t>(i)], i));
          return std::optional<Place>{};
        }
    auto key = table_.find(criterion, column, from.key, direction);
    if (!key) return key.error();
    if (!key.value()) return std::optional<Place>{};
    return std::optional<Place>(place(*key.value(), -1));
  }

  Result<ColumnRead> read_columns(const Place& from, std::span<const std::size_t> columns, ColumnSink& sink) override {
    TSV_TRY(sync());
    // A read from the first record learns every key on the way.
    KeyRuns keys;
    const bool from_first = known_row(from) == 0;
    auto read = table_.read_columns(from.key, columns, sink, from_first ? &keys : nullptr);
    if (!read) return read.error();
    auto now = table_.version();
    if (!now || now.value() != version_) {
      forget();
      version_.reset();
    } else if (from_first && read->complete && !keys_) {
      count_ = keys.size();
      keys_ = std::move(keys);
    }
    return read;
  }

  // A write is not held up by learning the table's state first: the
  // database refuses or takes it, and what was learned is checked after.
  Result<Place> insert(std::span<const Assignment> values) override {
    auto stored = table_.insert(values);
    if (!stored) return stored.error();
    (void)sync();
    const std::int64_t key = key_of(stored->values);
    drop_pages();
    resolved_.assign(resolved_.size(), false);
    // A key past every other (the usual new rowid) takes the next row.
    if (keys_ && (keys_->empty() || key > keys_->last())) {
      keys_->push(key);
      count_ = keys_->size();
      return place(key, static_cast<std::int64_t>(keys_->size()) - 1);
    }
    keys_.reset();
    count_.reset();
    return place(key, -1);
  }

  Result<Place> update(const Place& at, std::span<const Assignment> values) override {
    auto stored = table_.update(at.key, values);
    if (!stored) return stored.error();
    (void)sync();
    const std::int64_t key = key_of(stored->values);
    drop_pages();
    resolved_.assign(resolved_.size(), false);
    if (key == at.key) return place(key, known_row(at));
    keys_.reset();  // the record moved in the order
    return place(key, -1);
  }

 private:
  static Error gone() {
    return failure(errc::no_current_record,
                      "The record no longer exists in the source: another connection deleted it or changed its key.");
  }

  Place place(std::int64_t key, std::int64_t row) const { return Place{key, row, epoch_}; }

  // The page holding the record at `at`, read when no page held does.
  Result<Page*> page_of(const Place& at) {
    TSV_TRY(sync());
    if (Page* p = page_with(at.key)) return p;
    auto page = read_page(at.key, true, 1, known_row(at));
    if (!page) return page.error();
    if (!page.value() || page.value()->keys.front() != at.key) return gone();
    return page.value();
  }
  // The row of `p` when it was learned in the present state of the table, else -1.
  std::int64_t known_row(const Place& p) const { return p.epoch == epoch_ ? p.row : -1; }

  std::int64_t key_of(const std::vector<Value>& stored) const {
    const Value& k = stored[table_.key_column()];
    return std::holds_alternative<std::int64_t>(k) ? std::get<std::int64_t>(k) : 0;
  }

  // Forgets all that was learned when another connection changed the table.
  // A state that cannot be read now (another connection is writing, and
  // holds the database locked) keeps what was learned: it is the state
  // before that write, and a read that needs the database fails by itself.
  Result<void> sync() {
    auto v = table_.version();
    if (!v) return {};
    if (version_ && *version_ == v.value()) return {};
    if (version_) forget();
    version_ = v.value();
    return {};
  }
  void forget() {
    drop_pages();
    keys_.reset();
    count_.reset();
    resolved_.assign(resolved_.size(), false);
    ++epoch_;
  }
  void drop_pages() {
    pages_.clear();
    bytes_ = 0;
  }

  Page* page_with(std::int64_t key) {
    for (auto& p : pages_)
      if (!p->keys.empty() && key >= p->keys.front() && key <= p->keys.back() && p->index_of(key) >= 0) {
        p->used = ++tick_;
        return p.get();
      }
    return nullptr;
  }

  // Reads the page from `key` in `direction`; null when there is no record
  // there. The page is kept in key order whichever way it was read; `row` is
  // the row number of the first record read, when known.
  Result<Page*> read_page(std::int64_t key, bool inclusive, int direction, std::int64_t row) {
    // Memory that runs out reading one page fails the move that needed it,
    // as a full read that runs out fails to open.
    try {
      return read_page_now(key, inclusive, direction, row);
    } catch (const std::bad_alloc&) {
      return failure(errc::out_of_memory, "Reading the records ran out of memory.");
    }
  }
  Result<Page*> read_page_now(std::int64_t key, bool inclusive, int direction, std::int64_t row) {
    const PagedSettings& settings = paged_settings();
    auto page = std::make_unique<Page>();
    page->rows = Rowset::buffer(columns_, kPageTextBlock);
    TSV_TRY(table_.page(key, inclusive, direction, std::max<std::size_t>(settings.page_records, 1), page->rows,
                        page->keys));
    if (page->keys.empty()) return static_cast<Page*>(nullptr);
    if (direction < 0) {
      // Read backwards: turn it round.
      Rowset forward = Rowset::buffer(columns_, kPageTextBlock);
      for (std::size_t r = page->keys.size(); r-- > 0;)
        for (std::size_t c = 0; c < columns_.size(); ++c) {
          forward.push(page->rows.cell(r, c).to_value());
          if (auto exact = page->rows.exact_text(r, c)) forward.push_exact_text(*exact);
        }
      page->rows = std::move(forward);
      std::reverse(page->keys.begin(), page->keys.end());
      if (row >= 0) row -= static_cast<std::int64_t>(page->keys.size()) - 1;
    }
    page->first_row = row;
    // A read from the very first record that brings fewer than it asked for
    // holds every record: their count and keys come with it.
    if (direction > 0 && row == 0 && inclusive && key == std::numeric_limits<std::int64_t>::min() &&
        page->keys.size() < std::max<std::size_t>(settings.page_records, 1) && !keys_) {
      KeyRuns all;
      for (std::int64_t k : page->keys) all.push(k);
      count_ = all.size();
      keys_ = std::move(all);
    }
    page->used = ++tick_;
    page->bytes = page->rows.bytes() + page->keys.size() * sizeof(std::int64_t);
    // Evict the least recently read pages beyond the cache's bounds, and any
    // the new one overlaps (it is the newer read).
    const std::int64_t lo = page->keys.front(), hi = page->keys.back();
    std::erase_if(pages_, [&](const std::unique_ptr<Page>& p) {
      const bool overlaps = !(p->keys.back() < lo || p->keys.front() > hi);
      if (overlaps) bytes_ -= p->bytes;
      return overlaps;
    });
    while (!pages_.empty() &&
           (pages_.size() + 1 > std::max<std::size_t>(settings.cache_pages, 1) || bytes_ + page->bytes > settings.cache_bytes)) {
      auto oldest = std::min_element(pages_.begin(), pages_.end(), [](const auto& a, const auto& b) { return a->used < b->used; });
      bytes_ -= (*oldest)->bytes;
      pages_.erase(oldest);
    }
    bytes_ += page->bytes;
    pages_.push_back(std::move(page));
    return pages_.back().get();
  }

  // Learns the key of every row: at once when the keys have no gaps (the
  // first and last key and the count tell), else by reading them all.
  Result<void> learn_keys() {
    if (keys_) return {};
    auto n = count();
    if (!n) return n.error();
    KeyRuns keys;
    if (n.value() > 0) {
      auto first = end(1);
      if (!first) return first.error();
      auto last = end(-1);
      if (!last) return last.error();
      if (first.value() && last.value() &&
          static_cast<std::uint64_t>(last.value()->key) - static_cast<std::uint64_t>(first.value()->key) + 1 == n.value()) {
        keys.push(first.value()->key);
        for (std::int64_t k = first.value()->key; k < last.value()->key;) keys.push(++k);
      } else {
        auto all = table_.keys();
        if (!all) return all.error();
        keys = std::move(all.value());
      }
    }
    count_ = keys.size();
    keys_ = std::move(keys);
    return {};
  }

  KeyedTable& table_;
  std::vector<Column> columns_;
  std::vector<bool> resolved_;
  std::vector<std::unique_ptr<Page>> pages_;
  std::size_t bytes_ = 0;
  std::uint64_t tick_ = 0;
  std::optional<KeyRuns> keys_;
  std::optional<std::size_t> count_;
  std::optional<std::uint64_t> version_;
  std::uint64_t epoch_ = 1;
};

}  // namespace

std::unique_ptr<Records> make_paged_records(KeyedTable& table) { return std::make_unique<PagedRecords>(table); }

}  // namespace tsv::data

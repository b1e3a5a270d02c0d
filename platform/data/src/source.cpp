// Source: the shared rowset and current record of one data source.
#include "tessivar/data/source.h"

#include <cassert>

#include "store.h"
#include "tessivar/data/connection.h"
#include "tessivar/data/criterion.h"

namespace tsv::data {

namespace {

// The table a memory source opens: NAME of "memory:NAME", or else the record
// source. Named twice, the two must agree.
Result<std::u16string> memory_table_name(const std::string& name, std::string_view record_source) {
  const std::string_view rs = record_source;
  if (name.empty() && rs.empty())
    return make_error(errc::invalid_argument,
                      "The connection \"memory:\" names no table and the record source is empty: give the "
                      "table's name as memory:NAME or as the record source.");
  if (!name.empty() && !rs.empty() && rs != name)
    return make_error(errc::invalid_argument, "The connection \"memory:" + name + "\" names the table \"" + name +
                                                  "\" but the record source names \"" + std::string(rs) +
                                                  "\"; a memory table is named once.");
  return utf16(name.empty() ? rs : std::string_view(name));
}

Error read_stopped(const std::string& what, const std::string& why) {
  const bool memory = why.starts_with("out of memory");
  return make_error(memory ? errc::out_of_memory : errc::source_failed,
                    "The records of " + what + " were not read: " + why);
}

}  // namespace

Result<std::unique_ptr<Source>> Source::open(std::string_view connection, std::string_view record_source,
                                             const OpenOptions& options) {
  auto parsed = parse_connection(connection);
  if (!parsed) return parsed.error();
  std::string rs(record_source);
  Result<std::unique_ptr<Store>> store = make_error(errc::source_failed, "");
  std::string what;
  switch (parsed->kind) {
    case SourceKind::memory: {
      auto table = memory_table_name(parsed->target, rs);
      if (!table) return table.error();
      store = open_memory_store(*table, parsed->target.empty() ? "the record source" : "memory:" + parsed->target);
      what = "memory";
      break;
    }
    case SourceKind::sqlite:
      store = open_sqlite_store(parsed->target, rs, options);
      what = "SQLite " + parsed->target;
      break;
    case SourceKind::postgresql:
      store = open_postgres_store(parsed->target, rs, options);
      what = parsed->target.empty() ? "PostgreSQL from the environment" : "PostgreSQL " + redact_connection(parsed->target);
      break;
  }
  if (!store) return store.error();
  // Every rowset of the read counts against one budget; a read past its
  // limit or out of memory has let go of its rows by the time it lands here.
  auto budget = std::make_shared<ReadBudget>();
  Result<Loaded> loaded = make_error(errc::source_failed, "");
  try {
    ReadBudget::Scope scope(budget);
    loaded = store.value()->load();
    // Readers on several threads charge their rows now and then; the
    // whole read's count is the last word.
    if (loaded) budget->check_rows(loaded->rowset.row_count());
  } catch (const ReadStopped& stopped) {
    return read_stopped(what + " (" + rs + ")", stopped.what());
  } catch (const std::bad_alloc&) {
    return read_stopped(what + " (" + rs + ")", out_of_memory_after(budget->peak_rows()));
  }
  if (!loaded) return loaded.error();
  std::size_t visible = loaded->visible;
  return std::unique_ptr<Source>(new Source(std::move(store.value()), std::move(loaded->rowset), visible,
                                            what + " (" + rs + ")"));
}

std::unique_ptr<Source> Source::memory(std::vector<Column> columns, std::vector<std::vector<Value>> rows) {
  auto store = make_memory_store(std::move(columns), std::move(rows));
  // The host's own rows, already in memory: copied whatever the limit.
  ReadBudget::Scope unlimited(std::make_shared<ReadBudget>(ReadLimit{}));
  auto loaded = store->load();
  assert(loaded.ok());
  std::size_t visible = loaded->visible;
  return std::unique_ptr<Source>(new Source(std::move(store), std::move(loaded->rowset), visible, "memory"));
}

Source::Source(std::unique_ptr<Store> store, Rowset rowset, std::size_t visible, std::string description)
    : store_(std::move(store)), rowset_(std::move(rowset)), visible_(visible), description_(std::move(description)) {
  // Like a freshly opened cursor, the source stands on its first record.
  if (rowset_.row_count() > 0) position_ = 0;
}

Source::~Source() = default;

std::int64_t Source::find_column(std::u16string_view name) const {
  for (std::size_t i = 0; i < visible_; ++i)
    if (rowset_.column(i).name.size() == name.size() && rowset_.column(i).name == name) return static_cast<std::int64_t>(i);
  std::u16string folded = fold_case(name);
  for (std::size_t i = 0; i < visible_; ++i)
    if (fold_case(rowset_.column(i).name) == folded) return static_cast<std::int64_t>(i);
  return -1;
}

void Source::set_position(std::int64_t position) {
  assert(position == before_first || position == past_last ||
         (position >= 0 && static_cast<std::size_t>(position) < row_count()));
  if (position == position_) return;
  position_ = position;
  if (observers_.empty()) return;
  // Observers may subscribe or unsubscribe while called: those added now
  // hear from the next change on, those removed are skipped and erased after.
  ++notifying_;
  const std::size_t n = observers_.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::shared_ptr<Observer> observer = observers_[i].observer;
    if (observer) (*observer)(position);
  }
  if (--notifying_ == 0) std::erase_if(observers_, [](const Subscription& s) { return !s.observer; });
}

std::uint32_t Source::subscribe(Observer observer) {
  std::uint32_t cookie = next_cookie_++;
  observers_.push_back({cookie, std::make_shared<Observer>(std::move(observer))});
  return cookie;
}

void Source::unsubscribe(std::uint32_t cookie) {
  for (Subscription& s : observers_)
    if (s.cookie == cookie) s.observer.reset();
  if (notifying_ == 0) std::erase_if(observers_, [](const Subscription& s) { return !s.observer; });
}

Result<std::int64_t> Source::find(std::u16string_view text, std::int64_t start, int direction) const {
  auto criterion = Criterion::parse(text);
  if (!criterion) return criterion.error();
  std::int64_t column = find_column(criterion->field());
  if (column < 0)
    return make_error(errc::item_not_found, "The criterion \"" + utf8(text) + "\" names the field \"" +
                                                utf8(criterion->field()) + "\", which the records do not have.");
  const std::int64_t rows = static_cast<std::int64_t>(row_count());
  const auto col = static_cast<std::size_t>(column);
  for (std::int64_t row = start; row >= 0 && row < rows; row += direction)
    if (criterion->matches(rowset_.cell(static_cast<std::size_t>(row), col))) return row;
  return std::int64_t{-1};
}

Result<void> Source::check_assignments(std::span<const Assignment> values) const {
  for (const Assignment& a : values)
    if (a.column >= visible_) return make_error(errc::item_not_found, "The record has no field at position " + std::to_string(a.column) + ".");
  return {};
}

Result<std::size_t> Source::insert(std::span<const Assignment> values) {
  TSV_TRY(check_assignments(values));
  auto stored = store_->insert(rowset_, values);
  if (!stored) return stored.error();
  assert(stored->values.size() == rowset_.column_count());
  try {
    return rowset_.append_row(stored->values, stored->exact);
  } catch (const std::bad_alloc& stopped) {
    return make_error(errc::out_of_memory, "The new record was stored, but the records in memory could not take it: " +
                                               std::string(stopped.what()));
  }
}

Result<void> Source::update(std::size_t row, std::span<const Assignment> values) {
  assert(row < row_count());
  TSV_TRY(check_assignments(values));
  auto stored = store_->update(rowset_, row, values);
  if (!stored) return stored.error();
  assert(stored->values.size() == rowset_.column_count());
  try {
    rowset_.replace_row(row, stored->values, stored->exact);
  } catch (const std::bad_alloc& stopped) {
    return make_error(errc::out_of_memory, "The record was stored, but the records in memory could not take it: " +
                                               std::string(stopped.what()));
  }
  return {};
}

StoredRow stored_row(const Rowset& rowset, std::size_t row) {
  StoredRow out{rowset.row_values(row), {}};
  for (std::size_t c = 0; c < rowset.column_count(); ++c)
    out.exact.emplace_back(rowset.exact_text(row, c).value_or(std::u16string_view()));
  return out;
}

}  // namespace tsv::data

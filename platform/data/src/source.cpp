// Source: the records and the shared current record of one data source.
#include "tessivar/data/source.h"

#include "records.h"
#include "store.h"
#include "tessivar/automation/result.h"
#include "tessivar/data/connection.h"

namespace tsv::data {

namespace {

// The table a memory source opens: NAME of "memory:NAME", or else the record
// source. Named twice, the two must agree.
Result<std::u16string> memory_table_name(const std::string& name, std::string_view record_source) {
  const std::string_view rs = record_source;
  if (name.empty() && rs.empty())
    return failure(errc::invalid_argument,
                      "The connection \"memory:\" names no table and the record source is empty: give the "
                      "table's name as memory:NAME or as the record source.");
  if (!name.empty() && !rs.empty() && rs != name)
    return failure(errc::invalid_argument, "The connection \"memory:" + name + "\" names the table \"" + name +
                                                  "\" but the record source names \"" + std::string(rs) +
                                                  "\"; a memory table is named once.");
  // Past the two checks above, either one name is empty or both are equal, so it does not matter
  // which is taken when both are given: "memory:Orders" with an empty record source and "memory:"
  // with the record source Orders both yield Orders.
  return from_utf8(name.empty() ? rs : std::string_view(name));
}

// The error code is chosen by the wording of `why`: a reason that begins with "out of memory"
// becomes errc::out_of_memory, and any other becomes errc::source_failed. Rewording such a reason
// therefore changes the code the caller receives.
Error read_stopped(const std::string& what, const std::string& why) {
  const bool memory = why.starts_with("out of memory");
  return failure(memory ? errc::out_of_memory : errc::source_failed,
                    "The records of " + what + " were not read: " + why);
}

}  // namespace

// Opening goes in three steps: the connection picks the store, the store decides whether its
// records are paged by key or loaded whole, and the new source is placed on its first record. A
// failure at any step is returned and no source comes into being.
Result<std::unique_ptr<Source>> Source::open(std::string_view connection, std::string_view record_source,
                                             const OpenOptions& options) {
  auto parsed = parse_connection(connection);
  if (!parsed) return parsed.error();
  std::string rs(record_source);
  // Starts as a failure only to have a value before the switch assigns one; a kind without a case
  // of its own would end at the check after the switch.
  Result<std::unique_ptr<Store>> store = failure(errc::source_failed, "");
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
      // `what` ends up in the source's description and in the messages of a stopped read, so the
      // connection text goes through redact_connection before it is put there.
      what = parsed->target.empty() ? "PostgreSQL from the environment" : "PostgreSQL " + redact_connection(parsed->target);
      break;
  }
  if (!store) return store.error();
  std::unique_ptr<Records> records;
  bool paged = false;
  if (!options.read_whole) {
    // Three outcomes are possible: an error ends the opening, a null pointer means the store
    // cannot be read by key and falls through to the whole read below, and anything else is paged.
    auto keyed = store.value()->keyed();
    if (!keyed) return keyed.error();
    if (keyed.value()) {
      records = make_paged_records(*keyed.value());
      paged = true;
    }
  }
  if (!records) {
    // Every rowset of the read counts against one budget; a read past its
    // limit or out of memory has let go of its rows by the time it lands here.
    auto budget = std::make_shared<ReadBudget>();
    Result<Loaded> loaded = failure(errc::source_failed, "");
    try {
      // The scope covers just the load. The budget itself is declared outside the try block
      // because the handler for std::bad_alloc still asks it for peak_rows().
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
    records = make_loaded_records(*store.value(), std::move(loaded->rowset), loaded->visible);
  }
  // Moving the unique_ptr hands over ownership but leaves the Store at its address, so records
  // built from a reference to it stay valid. From here on the source owns both.
  std::unique_ptr<Source> source(new Source(std::move(store.value()), std::move(records), paged, what + " (" + rs + ")"));
  // Like a freshly opened cursor, the source stands on its first record.
  auto first = source->end(1);
  if (!first) return first.error();
  // With no records there is nothing to stand on: where_ keeps its initial value and the opening
  // still succeeds.
  if (first.value()) {
    source->where_ = Where::record;
    source->place_ = *first.value();
  }
  return source;
}

std::unique_ptr<Source> Source::memory(std::vector<Column> columns, std::vector<std::vector<Value>> rows) {
  auto store = make_memory_store(std::move(columns), std::move(rows));
  // The host's own rows, already in memory: copied whatever the limit.
  ReadBudget::Scope unlimited(std::make_shared<ReadBudget>(ReadLimit{}));
  auto loaded = store->load();
  TSV_VERIFY(loaded.ok());
  auto records = make_loaded_records(*store, std::move(loaded->rowset), loaded->visible);
  std::unique_ptr<Source> source(new Source(std::move(store), std::move(records), false, "memory"));
  // Unlike open, this function has no Result to return, so a failure to find the first record
  // leaves where_ at its initial value just as an empty table does.
  if (auto first = source->end(1); first.ok() && first.value()) {
    source->where_ = Where::record;
    source->place_ = *first.value();
  }
  return source;
}

// visible_ is read from the member records_, since the parameter has been moved from by then.
// Members are initialized in the order the class declares them, so records_ must stay declared
// before visible_, and `records` must not be null.
Source::Source(std::unique_ptr<Store> store, std::unique_ptr<Records> records, bool paged, std::string description)
    : store_(std::move(store)), records_(std::move(records)), paged_(paged), visible_(records_->visible()),
      description_(std::move(description)) {}

Source::~Source() {
  // The records may read through the store: they go first.
  records_.reset();
}

// Returns a copy whose type comes from type_of, which may differ from the type held in columns().
Column Source::column(std::size_t i) {
  Column c = records_->columns()[i];
  c.type = records_->type_of(i);
  return c;
}

const std::u16string& Source::column_name(std::size_t i) const { return records_->columns()[i].name; }

// An exact match wins over one that ignores case, wherever it stands: with the columns "Name" and
// "NAME", asking for "NAME" gives 1, while "name" gives 0, the first that matches when folded.
// Columns from visible_ on are not found by name.
std::int64_t Source::find_column(std::u16string_view name) const {
  const std::vector<Column>& columns = records_->columns();
  for (std::size_t i = 0; i < visible_; ++i)
    if (columns[i].name.size() == name.size() && columns[i].name == name) return static_cast<std::int64_t>(i);
  std::u16string folded = fold_case(name);
  for (std::size_t i = 0; i < visible_; ++i)
    if (fold_case(columns[i].name) == folded) return static_cast<std::int64_t>(i);
  return -1;
}

// ---- records by row number ----

Result<std::size_t> Source::row_count() { return records_->count(); }

// Turns a row number from a caller into a place, or fails when it is out of range. `what`
// completes the message: " to move to" with row 7 gives "There is no record 7 to move to."
Result<Place> Source::checked_row(std::int64_t row, const char* what) {
  // The current record needs no read to be found by its row.
  if (where_ == Where::record && place_.row == row && row >= 0) {
    // The number kept in place_ is only a hint. It counts when the records still give the same
    // number for that place; otherwise the row is looked up the long way.
    auto known = records_->row_of(place_);
    if (known && static_cast<std::int64_t>(known.value()) == row) return place_;
  }
  auto n = row_count();
  if (!n) return n.error();
  // The negative test comes first, so the cast never sees a negative number. With three records,
  // rows 0 to 2 pass and 3 fails.
  if (row < 0 || static_cast<std::size_t>(row) >= n.value())
    return failure(errc::no_current_record, "There is no record " + std::to_string(row) + what + ".");
  return records_->at_row(static_cast<std::size_t>(row));
}

// The unchecked counterpart of checked_row, used for reading cells: it does not ask for the record
// count and leaves a row past the end to at_row.
Result<Place> Source::row_place(std::size_t row) {
  // The current record usually is the one asked for: no read to find it.
  if (where_ == Where::record && place_.row == static_cast<std::int64_t>(row)) {
    if (auto known = records_->row_of(place_); known && known.value() == row) return place_;
  }
  return records_->at_row(row);
}

Result<Cell> Source::cell(std::size_t row, std::size_t column) {
  auto at = row_place(row);
  if (!at) return at.error();
  return records_->cell(at.value(), column);
}

Result<std::optional<std::u16string_view>> Source::exact_text(std::size_t row, std::size_t column) {
  auto at = row_place(row);
  if (!at) return at.error();
  return records_->exact_text(at.value(), column);
}

Result<std::int64_t> Source::position() {
  switch (where_) {
    case Where::before_first: return before_first;
    case Where::past_last: return past_last;
    case Where::record: break;
  }
  auto row = records_->row_of(place_);
  if (!row) return row.error();
  // Keeping the number in place_ lets the shortcuts in checked_row and row_place recognize the
  // current record later.
  place_.row = static_cast<std::int64_t>(row.value());
  return place_.row;
}

// The two markers are recognized first, because anything else is taken as a row number. A row that
// does not exist fails before move_to is called, so the position stays and no observer hears of
// it.
Result<void> Source::set_position(std::int64_t position) {
  if (position == before_first) return move_to(Where::before_first);
  if (position == past_last) return move_to(Where::past_last);
  auto at = checked_row(position, " to move to");
  if (!at) return at.error();
  return move_to(Where::record, at.value());
}

// Parses the criterion and resolves its field once, so that the result can serve repeated calls of
// find_from.
Result<Source::Search> Source::search(std::u16string_view text) const {
  auto criterion = Criterion::parse(text);
  if (!criterion) return criterion.error();
  std::int64_t column = find_column(criterion->field());
  if (column < 0)
    return failure(errc::item_not_found, "The criterion \"" + to_utf8(text) + "\" names the field \"" +
                                                to_utf8(criterion->field()) + "\", which the records do not have.");
  return Search{std::move(criterion.value()), static_cast<std::size_t>(column)};
}

// Answers with a row number, or -1 when nothing matches. The criterion is checked before `start`,
// so a malformed text or an unknown field is an error even where the start alone would give -1.
Result<std::int64_t> Source::find(std::u16string_view text, std::int64_t start, int direction) {
  auto s = search(text);
  if (!s) return s.error();
  if (start < 0) return std::int64_t{-1};
  auto n = row_count();
  if (!n) return n.error();
  // A start outside the records is no error: with five records, a start of 5 gives -1 in either
  // direction.
  if (static_cast<std::size_t>(start) >= n.value()) return std::int64_t{-1};
  auto from = records_->at_row(static_cast<std::size_t>(start));
  if (!from) return from.error();
  auto found = records_->find(s->criterion, s->column, from.value(), direction);
  if (!found) return found.error();
  if (!found.value()) return std::int64_t{-1};
  auto row = records_->row_of(*found.value());
  if (!row) return row.error();
  return static_cast<std::int64_t>(row.value());
}

// Runs before a write reaches the records. The statement builders index their column names by
// a.column without a check of their own. With visible_ at 3, columns 0 to 2 pass and 3 is refused.
Result<void> Source::check_assignments(std::span<const Assignment> values) const {
  for (const Assignment& a : values)
    if (a.column >= visible_) return failure(errc::item_not_found, "The record has no field at position " + std::to_string(a.column) + ".");
  return {};
}

Result<std::size_t> Source::insert(std::span<const Assignment> values) {
  auto at = insert_record(values);
  if (!at) return at.error();
  return records_->row_of(at.value());
}

Result<void> Source::update(std::size_t row, std::span<const Assignment> values) {
  auto at = checked_row(static_cast<std::int64_t>(row), " to save");
  if (!at) return at.error();
  auto written = update_record(at.value(), values);
  if (!written) return written.error();
  return {};
}

// ---- by place ----

Result<bool> Source::empty() {
  // Standing on a record answers without a read; otherwise looking for a first record is enough,
  // and nothing is counted.
  if (where_ == Where::record) return false;
  auto first = records_->end(1);
  if (!first) return first.error();
  return !first.value();
}

Result<std::optional<Place>> Source::end(int direction) { return records_->end(direction); }

Result<std::optional<Place>> Source::step(const Place& from, int direction) { return records_->step(from, direction); }

Result<Cell> Source::cell_at(const Place& at, std::size_t column) { return records_->cell(at, column); }

Result<std::optional<std::u16string_view>> Source::exact_text_at(const Place& at, std::size_t column) {
  return records_->exact_text(at, column);
}

Result<std::size_t> Source::row_of(const Place& at) { return records_->row_of(at); }

Result<Place> Source::place_of_row(std::size_t row) { return checked_row(static_cast<std::int64_t>(row), ""); }

Result<std::optional<Place>> Source::find_from(const Search& s, const Place& from, int direction) {
  return records_->find(s.criterion, s.column, from, direction);
}

// The current record does not move to the new one; a caller that wants to stand there has to move.
Result<Place> Source::insert_record(std::span<const Assignment> values) {
  TSV_TRY(check_assignments(values));
  return records_->insert(values);
}

Result<Place> Source::update_record(const Place& at, std::span<const Assignment> values) {
  TSV_TRY(check_assignments(values));
  auto written = records_->update(at, values);
  if (!written) return written.error();
  // The current record stays the record written, whose key may have changed.
  if (where_ == Where::record && place_ == at) place_ = written.value();
  return written;
}

Result<ColumnRead> Source::read_columns(const Place& from, std::span<const std::size_t> columns, ColumnSink& sink) {
  return records_->read_columns(from, columns, sink);
}

Result<void> Source::move_to(Where where, const Place& at) {
  // Moving to where the source already stands is not a change: the state is set again, but no
  // observer is called.
  const bool same = where == where_ && (where != Where::record || at == place_);
  std::int64_t told = where == Where::before_first ? before_first : past_last;
  if (where == Where::record && !same && !observers_.empty()) {
    // Observers hear of row numbers: learn it before anything moves.
    auto row = records_->row_of(at);
    if (!row) return row.error();
    told = static_cast<std::int64_t>(row.value());
  }
  // The state is complete before observers are called, so one that asks for the position gets the
  // new one.
  where_ = where;
  if (where == Where::record) {
    place_ = at;
    // `told` is a row number only if it was looked up above; without observers it still holds the
    // past_last marker, which this test keeps out of the place.
    if (told >= 0) place_.row = told;
  }
  if (same || observers_.empty()) return {};
  // Observers may subscribe or unsubscribe while called: those added now
  // hear from the next change on, those removed are skipped and erased after.
  ++notifying_;
  const std::size_t n = observers_.size();
  for (std::size_t i = 0; i < n; ++i) {
    // The copy keeps the function alive while it runs, even if it unsubscribes itself. The loop
    // goes by index because a subscription made during the call may reallocate the vector.
    std::shared_ptr<Observer> observer = observers_[i].observer;
    if (observer) (*observer)(told);
  }
  // An observer may itself move the source and enter this function again. notifying_ then goes 1,
  // 2, 1, 0, and entries are erased only at 0, so no outer loop has its indices shifted.
  if (--notifying_ == 0) std::erase_if(observers_, [](const Subscription& s) { return !s.observer; });
  return {};
}

// The new observer is not told the present position; it hears from the next change on. The cookie
// is what unsubscribe takes.
std::uint32_t Source::subscribe(Observer observer) {
  std::uint32_t cookie = next_cookie_++;
  observers_.push_back({cookie, std::make_shared<Observer>(std::move(observer))});
  return cookie;
}

void Source::unsubscribe(std::uint32_t cookie) {
  for (Subscription& s : observers_)
    if (s.cookie == cookie) s.observer.reset();
  // During a notification the entry is only emptied, and move_to erases it at the end. An unknown
  // cookie changes nothing.
  if (notifying_ == 0) std::erase_if(observers_, [](const Subscription& s) { return !s.observer; });
}

StoredRow stored_row(const Rowset& rowset, std::size_t row) {
  StoredRow out{rowset.row_values(row), {}};
  // `exact` gets one entry per column so that its indices match those of the values; a column
  // without an exact text gets an empty one.
  for (std::size_t c = 0; c < rowset.column_count(); ++c)
    out.exact.emplace_back(rowset.exact_text(row, c).value_or(std::u16string_view()));
  return out;
}

}  // namespace tsv::data

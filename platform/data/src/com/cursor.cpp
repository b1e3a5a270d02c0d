// The two cursors: over a Source by place, over any IRowSource by row.
#include "cursor.h"

#include "row_source.h"
#include "tessivar/data/result.h"
#include "values.h"

namespace tsv::data {

namespace {

// Field values the row source converts from automation variants.
Result<std::vector<Assignment>> assignments(LONG count, const LONG* fields, const VARIANT* values) {
  // The first value that fails to convert ends the loop with its error, so the caller gets no
  // partial list and writes nothing.
  std::vector<Assignment> out;
  for (LONG i = 0; i < count; ++i) {
    auto v = variant_to_value(values[i]);
    if (!v) return v.error();
    out.push_back(Assignment{static_cast<std::size_t>(fields[i]), std::move(v.value())});
  }
  return out;
}

// Calls the source directly and passes its places through unchanged. source_ is a plain reference;
// the counted reference in rows_ is what keeps the object behind it alive as long as the cursor.
class DirectCursor final : public Cursor {
 public:
  DirectCursor(ComPtr<IRowSource> rows, Source& source) : rows_(std::move(rows)), source_(source) {}

  HRESULT where(Where* where, Place* at) override {
    *where = source_.where();
    // `at` is written only on a record, so a caller has to look at `where` before using it.
    if (*where == Where::record) *at = source_.place();
    return S_OK;
  }
  HRESULT empty(bool* empty) override { return take(source_.empty(), empty); }
  HRESULT end(int direction, std::optional<Place>* at) override { return take(source_.end(direction), at); }
  HRESULT step(const Place& from, int direction, std::optional<Place>* at) override {
    return take(source_.step(from, direction), at);
  }
  HRESULT move(Where where, const Place& at) override {
    // An observer may release the last reference to the source while told.
    ComPtr<IRowSource> keep = rows_;
    auto moved = source_.move_to(where, at);
    return moved.ok() ? S_OK : report(moved.error());
  }
  HRESULT value(const Place& at, LONG field, VARIANT* value) override {
    auto cell = source_.cell_at(at, static_cast<std::size_t>(field));
    if (!cell) return report(cell.error());
    // The cell's text is a view that a change to the rowset invalidates, so it is converted here
    // at once; the variant receives its own copy of the string.
    return cell_to_variant(cell.value(), value);
  }
  HRESULT record_count(LONG* count) override {
    auto n = source_.row_count();
    if (!n) return report(n.error());
    *count = static_cast<LONG>(n.value());
    return S_OK;
  }
  HRESULT bookmark(const Place& at, LONG* row) override {
    auto r = source_.row_of(at);
    if (!r) return report(r.error());
    *row = static_cast<LONG>(r.value());
    return S_OK;
  }
  HRESULT at_bookmark(LONG row, Place* at) override {
    auto n = source_.row_count();
    if (!n) return report(n.error());
    // Rows count from 0: with 5 records, 0 to 4 pass, while 5 and -1 are refused before a place is
    // asked for.
    if (row < 0 || static_cast<std::size_t>(row) >= n.value())
      return report(errc::invalid_argument, "The bookmark does not mark a record of this recordset.");
    return take(source_.place_of_row(static_cast<std::size_t>(row)), at);
  }
  HRESULT check_criterion(BSTR criterion) override {
    // The search is built only to learn whether the criterion is usable and is then dropped; find
    // builds its own.
    auto s = source_.search(view(criterion));
    return s.ok() ? S_OK : report(s.error());
  }
  HRESULT find(BSTR criterion, const Place& from, int direction, std::optional<Place>* found) override {
    auto s = source_.search(view(criterion));
    if (!s) return report(s.error());
    return take(source_.find_from(s.value(), from, direction), found);
  }
  HRESULT insert(LONG count, const LONG* fields, const VARIANT* values, Place* at) override {
    auto a = assignments(count, fields, values);
    if (!a) return report(a.error());
    return take(source_.insert_record(a.value()), at);
  }
  HRESULT update(const Place& at, LONG count, const LONG* fields, const VARIANT* values) override {
    auto a = assignments(count, fields, values);
    if (!a) return report(a.error());
    auto written = source_.update_record(at, a.value());
    return written.ok() ? S_OK : report(written.error());
  }

 private:
  // Turns a Result into an HRESULT plus an out value. On failure the error is reported and *out
  // stays untouched. For an optional place, an empty one is still success: it means there is no
  // such record, not that the call failed.
  template <class T>
  static HRESULT take(Result<T> r, T* out) {
    if (!r) return report(r.error());
    *out = std::move(r.value());
    return S_OK;
  }

  ComPtr<IRowSource> rows_;
  Source& source_;
};

// By row number: a place's key and row are the row.
Place at_row(LONG row) { return Place{row, row}; }

// Does the same work with row numbers through the interface alone. It keeps no count or position
// of its own: end, step and at_bookmark ask for the record count on each call, so they follow
// records added meanwhile.
class RowCursor final : public Cursor {
 public:
  explicit RowCursor(ComPtr<IRowSource> rows) : rows_(std::move(rows)) {}

  HRESULT where(Where* where, Place* at) override {
    LONG pos = 0;
    if (HRESULT hr = rows_->GetPosition(&pos); FAILED(hr)) return hr;
    *where = pos == Source::before_first ? Where::before_first : pos == Source::past_last ? Where::past_last : Where::record;
    if (*where == Where::record) *at = at_row(pos);
    return S_OK;
  }
  HRESULT empty(bool* empty) override {
    LONG n = 0;
    if (HRESULT hr = rows_->GetRecordCount(&n); FAILED(hr)) return hr;
    *empty = n == 0;
    return S_OK;
  }
  HRESULT end(int direction, std::optional<Place>* at) override {
    LONG n = 0;
    // With 4 records, direction 1 gives row 0 and direction -1 gives row 3.
    if (HRESULT hr = rows_->GetRecordCount(&n); FAILED(hr)) return hr;
    *at = n == 0 ? std::nullopt : std::optional<Place>(at_row(direction > 0 ? 0 : n - 1));
    return S_OK;
  }
  HRESULT step(const Place& from, int direction, std::optional<Place>* at) override {
    LONG n = 0;
    if (HRESULT hr = rows_->GetRecordCount(&n); FAILED(hr)) return hr;
    // With 4 records, stepping forward from row 3 gives 4 and stepping back from row 0 gives -1;
    // both lie outside 0 to 3 and yield no place.
    const std::int64_t next = from.key + direction;
    *at = next < 0 || next >= n ? std::nullopt : std::optional<Place>(at_row(static_cast<LONG>(next)));
    return S_OK;
  }
  HRESULT move(Where where, const Place& at) override {
    // A host told of the move may release the recordset and the source.
    ComPtr<IRowSource> keep = rows_;
    // The two ends travel as the reserved positions that where() recognises on the way back; `at`
    // is read only for a move to a record.
    const LONG pos = where == Where::before_first ? Source::before_first
                     : where == Where::past_last  ? Source::past_last
                                                  : static_cast<LONG>(at.key);
    return keep->SetPosition(pos);
  }
  HRESULT value(const Place& at, LONG field, VARIANT* value) override {
    return rows_->GetValue(static_cast<LONG>(at.key), field, value);
  }
  HRESULT record_count(LONG* count) override { return rows_->GetRecordCount(count); }
  HRESULT bookmark(const Place& at, LONG* row) override {
    *row = static_cast<LONG>(at.key);
    return S_OK;
  }
  HRESULT at_bookmark(LONG row, Place* at) override {
    LONG n = 0;
    if (HRESULT hr = rows_->GetRecordCount(&n); FAILED(hr)) return hr;
    if (row < 0 || row >= n) return report(errc::invalid_argument, "The bookmark does not mark a record of this recordset.");
    *at = at_row(row);
    return S_OK;
  }
  HRESULT check_criterion(BSTR criterion) override {
    LONG ignored;
    // Only the result code matters here; the row found is discarded.
    return rows_->FindRecord(criterion, -1, 1, &ignored);
  }
  HRESULT find(BSTR criterion, const Place& from, int direction, std::optional<Place>* found) override {
    LONG row = -1;
    // A search without a match succeeds with a negative row, which becomes an empty place rather
    // than an error.
    if (HRESULT hr = rows_->FindRecord(criterion, static_cast<LONG>(from.key), direction, &row); FAILED(hr)) return hr;
    *found = row < 0 ? std::nullopt : std::optional<Place>(at_row(row));
    return S_OK;
  }
  HRESULT insert(LONG count, const LONG* fields, const VARIANT* values, Place* at) override {
    LONG row = -1;
    if (HRESULT hr = rows_->InsertRecord(count, fields, values, &row); FAILED(hr)) return hr;
    *at = at_row(row);
    return S_OK;
  }
  HRESULT update(const Place& at, LONG count, const LONG* fields, const VARIANT* values) override {
    return rows_->UpdateRecord(static_cast<LONG>(at.key), count, fields, values);
  }

 private:
  ComPtr<IRowSource> rows_;
};

}  // namespace

// `direct` must be the source behind `rows`, because the cursor relies on that reference to keep
// it alive. The pointer is shared so that a caller can hold the cursor through a move during which
// the recordset lets go of it.
std::shared_ptr<Cursor> make_cursor(ComPtr<IRowSource> rows, Source* direct) {
  if (direct) return std::make_shared<DirectCursor>(std::move(rows), *direct);
  return std::make_shared<RowCursor>(std::move(rows));
}

}  // namespace tsv::data

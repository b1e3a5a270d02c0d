// RowSourceObject members: thin forwarding to Source with error reporting.
#include "row_source.h"

#include <vector>

#include "../records.h"
#include "tessivar/automation/error.h"
#include "tessivar/data/data.h"
#include "values.h"

namespace tsv::data {

// Serves the rows of a Source to COM callers: counts, values, position, searches and edits, plus
// bulk reads of texts and columns. The COM methods first check the calling thread's apartment,
// then their arguments, then call source_ and turn a failed Result into an HRESULT through report.
// Edits pass through assignments, which converts the values, and call changed once the source has
// accepted them. Column reads go through BlockSinkAdapter, which reshapes cells for the caller's
// sink. The free functions at the end wrap a Source in such an object or find the Source behind an
// interface pointer.
void* RowSourceObject::query_extra(REFIID iid) {
  // Member objects answer these interfaces. The cast to the exact interface matters, because the
  // void* result carries no type to adjust the pointer later. No reference is added here.
  if (iid == IID_ISourceAccess) return static_cast<ISourceAccess*>(&access_);
  if (iid == iid_of<IRowTextAccess>()) return static_cast<IRowTextAccess*>(&text_access_);
  if (iid == iid_of<IRowColumnReader>()) return static_cast<IRowColumnReader*>(&column_access_);
  return nullptr;
}

// Fills two parallel arrays, one entry per record. The length tells the kinds apart: 0 or more is
// a text, -1 a null, -2 a value that is not text. An empty text also has length 0, so callers must
// test the length and not the pointer. The pointers are borrowed, and the length is what bounds
// each text.
HRESULT RowSourceObject::get_texts(LONG field, LONG first, LONG count, const OLECHAR** texts, LONG* lengths) {
  TSV_HR_TRY(check_apartment());
  // Null arrays are accepted when no records are asked for; a negative count gets past this test
  // and is refused by the range check below.
  if ((!texts || !lengths) && count > 0) return E_POINTER;
  if (field < 0 || static_cast<std::size_t>(field) >= source_->column_count())
    return report(errc::item_not_found, "The records have no field at position " + std::to_string(field) + ".");
  auto rows = source_->row_count();
  if (!rows) return report(rows.error());
  // Negative values are ruled out before the casts, so the sum is taken on true sizes. With 10
  // records, first 8 and count 3 give 11 and are refused, while first 10 and count 0 pass as an
  // empty read.
  if (first < 0 || count < 0 || static_cast<std::size_t>(first) + static_cast<std::size_t>(count) > rows.value())
    return report(errc::invalid_argument, "There are no records " + std::to_string(first) + " to " +
                                              std::to_string(static_cast<long long>(first) + count - 1) + ".");
  // Read everything before writing anything, so that a failure writes nothing.
  std::vector<const OLECHAR*> t(static_cast<std::size_t>(count));
  std::vector<LONG> n(static_cast<std::size_t>(count));
  for (LONG i = 0; i < count; ++i) {
    auto cell = source_->cell(static_cast<std::size_t>(first + i), static_cast<std::size_t>(field));
    if (!cell) return report(cell.error());
    if (cell->kind == CellKind::text) {
      // For a paged source the view is pointed at the copy just added to pinned_, so the address
      // stored below is the copy's and not the page's.
      std::u16string_view text = cell->text;
      // A page's texts last as long as the page stays in the cache: these are kept.
      if (source_->paged()) text = pinned_.emplace_back(text);
      t[static_cast<std::size_t>(i)] = text.data();
      n[static_cast<std::size_t>(i)] = static_cast<LONG>(text.size());
    } else {
      t[static_cast<std::size_t>(i)] = nullptr;
      n[static_cast<std::size_t>(i)] = cell->kind == CellKind::null ? -1 : -2;
    }
  }
  std::copy(t.begin(), t.end(), texts);
  std::copy(n.begin(), n.end(), lengths);
  return S_OK;
}

namespace {

// Hands a source's column reads to an IRowBlockSink: views for texts,
// variants for other values.
class BlockSinkAdapter final : public ColumnSink {
 public:
  // The sink is held as a plain pointer and must outlive the adapter. The column count must match
  // the columns passed to the read, since it sizes the buffers and bounds the loop in hand.
  BlockSinkAdapter(IRowBlockSink* sink, std::size_t columns) : sink_(sink), columns_(columns) {}

  // Turns running out of memory into a failed Result, so that this exception does not pass into
  // the source's reading code.
  Result<void> block(std::size_t slice, std::size_t count, const Cell* const* columns) override {
    try {
      return hand(slice, count, columns);
    } catch (const std::bad_alloc&) {
      failure_ = E_OUTOFMEMORY;
      return tsv::failure(errc::out_of_memory, "Reading the records ran out of memory.");
    }
  }
  // Answers true for S_OK alone. Another success code, such as S_FALSE, answers false without
  // recording a failure, so read_columns does not take it for an error of the sink.
  bool slice_done(std::size_t slice) override {
    HRESULT hr = sink_->SliceDone(static_cast<LONG>(slice));
    if (FAILED(hr)) failure_ = hr;
    return hr == S_OK;
  }
  // The sink's own failure, passed on as it is.
  HRESULT failure() const { return failure_; }

 private:
  // Lays the cells out column after column, as the sink expects them. With 3 records and 2
  // columns, the second column starts at entry 3, and its record 1 is at 1 * 3 + 1 = 4.
  Result<void> hand(std::size_t slice, std::size_t count, const Cell* const* columns) {
    // Each slice's calls come one at a time; the buffers are the calling thread's own.
    thread_local std::vector<const OLECHAR*> texts;
    thread_local std::vector<LONG> lengths;
    thread_local std::vector<Variant> values;
    texts.assign(count * columns_, nullptr);
    lengths.assign(count * columns_, 0);
    // Unlike assign above, resize keeps the variants of the previous block, which is why each one
    // is cleared before it is used again.
    values.resize(count * columns_);
    for (std::size_t k = 0; k < columns_; ++k)
      for (std::size_t i = 0; i < count; ++i) {
        const Cell& c = columns[k][i];
        const std::size_t at = k * count + i;
        VariantClear(values[at].put());
        if (c.kind == CellKind::text) {
          texts[at] = c.text.data();
          lengths[at] = static_cast<LONG>(c.text.size());
        } else if (c.kind == CellKind::null) {
          lengths[at] = -1;
        } else {
          lengths[at] = -2;
          // failure_ stays unset here, so read_columns reports the source's error rather than
          // returning an HRESULT of the sink.
          if (HRESULT hr = cell_to_variant(c, values[at].put()); FAILED(hr))
            return tsv::failure(errc::source_failed, "A value cannot be read.");
        }
      }
    // The vector of Variant is handed over as an array of VARIANT, which works only while the
    // wrapper adds no size; the assertion stops the build if it ever does.
    const VARIANT* v = reinterpret_cast<const VARIANT*>(values.data());
    static_assert(sizeof(Variant) == sizeof(VARIANT));
    const bool two = columns_ == 2;
    // The second column's pointers are null when one column is read. The arrays are reused by the
    // next block on this thread, so a sink must copy whatever it wants to keep from them.
    HRESULT hr = sink_->Block(static_cast<LONG>(slice), static_cast<LONG>(count), texts.data(), lengths.data(), v,
                              two ? texts.data() + count : nullptr, two ? lengths.data() + count : nullptr,
                              two ? v + count : nullptr);
    if (FAILED(hr)) {
      failure_ = hr;
      return tsv::failure(errc::source_failed, "The reader of the records failed.");
    }
    return {};
  }

  IRowBlockSink* sink_;
  std::size_t columns_;
  // Atomic because blocks of different slices may come on different threads. If several fail, the
  // last one stored is the one returned.
  std::atomic<HRESULT> failure_{S_OK};
};

}  // namespace

// Streams one or two columns to the sink, starting at the current record. S_OK means the read ran
// to completion, S_FALSE that it ended early without an error; on failure the record count stays
// 0.
HRESULT RowSourceObject::read_columns(LONG field1, LONG field2, IRowBlockSink* sink, LONG* records) {
  TSV_HR_TRY(check_apartment());
  if (!sink || !records) return E_POINTER;
  *records = 0;
  std::vector<std::size_t> columns;
  for (LONG f : {field1, field2}) {
    // -1 as the second field means a single column. As the first field it is not skipped, because
    // columns is still empty, and the check below refuses it.
    if (f == -1 && !columns.empty()) break;
    if (f < 0 || static_cast<std::size_t>(f) >= source_->column_count())
      return report(errc::item_not_found, "The records have no field at position " + std::to_string(f) + ".");
    columns.push_back(static_cast<std::size_t>(f));
  }
  if (source_->where() != Source::Where::record)
    return report(errc::no_current_record, "There is no current record to read the records from.");
  // A sink may release the last reference to this source while it is told.
  ComPtr<IRowSource> keep(this);
  BlockSinkAdapter adapter(sink, columns.size());
  auto read = source_->read_columns(source_->place(), columns, adapter);
  // Tested before the read's own result: block has already replaced the sink's HRESULT with a
  // general error, and this gives the caller the original code.
  if (FAILED(adapter.failure())) return adapter.failure();
  if (!read) return report(read.error());
  *records = static_cast<LONG>(read->records);
  return read->complete ? S_OK : S_FALSE;
}

HRESULT RowSourceObject::GetFieldCount(LONG* count) {
  TSV_HR_TRY(check_apartment());
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(source_->column_count());
  return S_OK;
}

// The name is a newly allocated BSTR that the caller must free. It is set to null before the index
// is checked, so a failed call leaves nothing to free.
HRESULT RowSourceObject::GetFieldInfo(LONG index, BSTR* name, LONG* type) {
  TSV_HR_TRY(check_apartment());
  if (!name || !type) return E_POINTER;
  *name = nullptr;
  if (index < 0 || static_cast<std::size_t>(index) >= source_->column_count())
    return report(errc::item_not_found, "The records have no field at position " + std::to_string(index) + ".");
  const Column c = source_->column(static_cast<std::size_t>(index));
  *name = alloc_bstr(c.name);
  *type = static_cast<LONG>(c.type);
  return S_OK;
}

// An unknown name is not an error: the call returns S_FALSE with a negative index, so callers must
// not test with SUCCEEDED alone.
HRESULT RowSourceObject::FindField(BSTR name, LONG* index) {
  TSV_HR_TRY(check_apartment());
  if (!index) return E_POINTER;
  *index = static_cast<LONG>(source_->find_column(view(name)));
  return *index < 0 ? S_FALSE : S_OK;
}

HRESULT RowSourceObject::GetRecordCount(LONG* count) {
  TSV_HR_TRY(check_apartment());
  if (!count) return E_POINTER;
  auto n = source_->row_count();
  if (!n) return report(n.error());
  *count = static_cast<LONG>(n.value());
  return S_OK;
}

// Reads any record by its zero-based row, without using or moving the current position.
HRESULT RowSourceObject::GetValue(LONG row, LONG field, VARIANT* value) {
  TSV_HR_TRY(check_apartment());
  if (!value) return E_POINTER;
  auto n = source_->row_count();
  if (!n) return report(n.error());
  if (row < 0 || static_cast<std::size_t>(row) >= n.value())
    return report(errc::no_current_record, "There is no record " + std::to_string(row) + ".");
  if (field < 0 || static_cast<std::size_t>(field) >= source_->column_count())
    return report(errc::item_not_found, "The records have no field at position " + std::to_string(field) + ".");
  auto cell = source_->cell(static_cast<std::size_t>(row), static_cast<std::size_t>(field));
  if (!cell) return report(cell.error());
  return cell_to_variant(cell.value(), value);
}

HRESULT RowSourceObject::GetPosition(LONG* position) {
  TSV_HR_TRY(check_apartment());
  if (!position) return E_POINTER;
  auto p = source_->position();
  if (!p) return report(p.error());
  *position = static_cast<LONG>(p.value());
  return S_OK;
}

HRESULT RowSourceObject::SetPosition(LONG position) {
  TSV_HR_TRY(check_apartment());
  // The two end positions skip the range check and need no row count. In an empty source they are
  // the only positions accepted.
  if (position != Source::before_first && position != Source::past_last) {
    auto n = source_->row_count();
    if (!n) return report(n.error());
    if (position < 0 || static_cast<std::size_t>(position) >= n.value())
      return report(errc::invalid_argument, "There is no record " + std::to_string(position) + " to move to.");
  }
  // A sink may release the last reference to this source while it is told.
  ComPtr<IRowSource> keep(this);
  auto moved = source_->set_position(position);
  return moved.ok() ? S_OK : report(moved.error());
}

// The row is set to -1 before the search, so a failure leaves no stale row behind. The start is
// not range-checked here but passed on to the source.
HRESULT RowSourceObject::FindRecord(BSTR criterion, LONG start, LONG direction, LONG* row) {
  TSV_HR_TRY(check_apartment());
  if (!row) return E_POINTER;
  *row = -1;
  if (direction != 1 && direction != -1)
    return report(errc::invalid_argument, "The search direction must be 1 (forward) or -1 (backward), not " +
                                              std::to_string(direction) + ".");
  auto found = source_->find(view(criterion), start, direction);
  if (!found) return report(found.error());
  *row = static_cast<LONG>(found.value());
  return S_OK;
}

// Converts parallel arrays of positions and variants, all or nothing: the first bad entry ends the
// call before the source is touched. A count of 0 gives an empty list, even with null arrays.
// Errors are returned unreported, leaving that to the callers.
Result<std::vector<Assignment>> RowSourceObject::assignments(LONG count, const LONG* fields, const VARIANT* values) const {
  std::vector<Assignment> out;
  if (count < 0 || (count > 0 && (!fields || !values))) return failure(errc::invalid_argument, "The field values are missing.");
  for (LONG i = 0; i < count; ++i) {
    if (fields[i] < 0 || static_cast<std::size_t>(fields[i]) >= source_->column_count())
      return failure(errc::item_not_found, "The records have no field at position " + std::to_string(fields[i]) + ".");
    auto v = variant_to_value(values[i]);
    if (!v) return v.error();
    out.push_back(Assignment{static_cast<std::size_t>(fields[i]), std::move(v.value())});
  }
  return out;
}

HRESULT RowSourceObject::InsertRecord(LONG count, const LONG* fields, const VARIANT* values, LONG* row) {
  TSV_HR_TRY(check_apartment());
  if (!row) return E_POINTER;
  *row = -1;
  auto a = assignments(count, fields, values);
  if (!a) return report(a.error());
  auto r = source_->insert(a.value());
  if (!r) return report(r.error());
  // Reached only after the source has taken the record, so a refused insert announces nothing.
  changed();
  *row = static_cast<LONG>(r.value());
  return S_OK;
}

HRESULT RowSourceObject::UpdateRecord(LONG row, LONG count, const LONG* fields, const VARIANT* values) {
  TSV_HR_TRY(check_apartment());
  auto n = source_->row_count();
  if (!n) return report(n.error());
  // The row is checked before the values are converted, so a call with both a bad row and a bad
  // value reports the row.
  if (row < 0 || static_cast<std::size_t>(row) >= n.value())
    return report(errc::no_current_record, "There is no record " + std::to_string(row) + " to save.");
  auto a = assignments(count, fields, values);
  if (!a) return report(a.error());
  auto r = source_->update(static_cast<std::size_t>(row), a.value());
  if (!r) return report(r.error());
  changed();
  return S_OK;
}

HRESULT RowSourceObject::Advise(IRowPositionSink* sink, DWORD* cookie) {
  TSV_HR_TRY(check_apartment());
  if (!sink || !cookie) return E_POINTER;
  // The callback captures this pointer, so the subscription itself keeps the sink alive, even if
  // the subscriber releases its own reference. The sink's answer to PositionChanged is ignored.
  ComPtr<IRowPositionSink> held(sink);
  *cookie = source_->subscribe([held](std::int64_t position) { held->PositionChanged(static_cast<LONG>(position)); });
  return S_OK;
}

HRESULT RowSourceObject::Unadvise(DWORD cookie) {
  TSV_HR_TRY(check_apartment());
  // No result is examined, so the caller gets S_OK whatever cookie it passes.
  source_->unsubscribe(cookie);
  return S_OK;
}

// ---- C++ API ----

ComPtr<IRowSource> make_data_source(std::unique_ptr<Source> source) {
  return RowSourceObject::create(std::move(source));
}

ComPtr<IRowSource> memory_data_source(std::vector<Column> columns, std::vector<std::vector<Value>> rows) {
  return make_data_source(Source::memory(std::move(columns), std::move(rows)));
}

Result<ComPtr<IRowSource>> memory_data_source(std::vector<Column> columns, const std::vector<std::vector<Variant>>& rows) {
  std::vector<std::vector<Value>> values;
  values.reserve(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Rows must match the columns exactly; none is padded or cut. The number in the message counts
    // from 0: with 3 columns, a second row of 2 values gives "Row 1 has 2 values for 3 fields."
    if (rows[r].size() != columns.size())
      return failure(errc::invalid_argument, "Row " + std::to_string(r) + " has " + std::to_string(rows[r].size()) +
                                                    " values for " + std::to_string(columns.size()) + " fields.");
    std::vector<Value> row;
    for (const Variant& v : rows[r]) {
      auto value = variant_to_value(v.get());
      if (!value) return value.error();
      row.push_back(std::move(value.value()));
    }
    values.push_back(std::move(row));
  }
  // The converted rows select the overload taking Value, so this is not a recursive call.
  return memory_data_source(std::move(columns), std::move(values));
}

Result<ComPtr<IRowSource>> open_data_source(std::string_view connection, std::string_view record_source,
                                            const OpenOptions& options) {
  auto source = Source::open(connection, record_source, options);
  if (!source) return source.error();
  return make_data_source(std::move(source.value()));
}

// The HRESULT form for callers that do not use Result: a failure is reported and leaves null in
// out. On success detach passes the reference on, so the caller must release it.
HRESULT open_data_source(std::string_view connection, std::string_view record_source, IRowSource** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto r = open_data_source(connection, record_source);
  if (!r) return report(r.error());
  *out = r.value().detach();
  return S_OK;
}

// Tells whether the object is a source of this library that may be used from the calling thread. A
// null pointer, or an object without ISourceAccess, gives false rather than an error.
bool same_apartment(IUnknown* object) {
  ISourceAccess* access = nullptr;
  if (!object || FAILED(object->QueryInterface(IID_ISourceAccess, reinterpret_cast<void**>(&access))) || !access)
    return false;
  bool same = SUCCEEDED(access->check_owner());
  access->Release();
  return same;
}

// Returns a borrowed pointer: the reference taken for the query is released before returning, so
// the caller must keep the object alive while using the Source. The thread is not checked here;
// same_apartment does that.
Source* source_of(IUnknown* object) {
  if (!object) return nullptr;
  ISourceAccess* access = nullptr;
  if (FAILED(object->QueryInterface(IID_ISourceAccess, reinterpret_cast<void**>(&access))) || !access) return nullptr;
  Source* s = access->source();
  access->Release();
  return s;
}

}  // namespace tsv::data

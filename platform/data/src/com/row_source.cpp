// RowSourceObject members: thin forwarding to Source with error reporting.
#include "row_source.h"

#include "tessivar/automation/error.h"
#include "tessivar/data/data.h"
#include "values.h"

namespace tsv::data {

#define TSV_APARTMENT()                                   \
  do {                                                    \
    if (HRESULT hr_ = check_apartment(); FAILED(hr_)) return hr_; \
  } while (0)

void* RowSourceObject::query_extra(REFIID iid) {
  if (iid == IID_ISourceAccess) return static_cast<ISourceAccess*>(&access_);
  if (iid == iid_of<IRowTextAccess>()) return static_cast<IRowTextAccess*>(&text_access_);
  return nullptr;
}

HRESULT RowSourceObject::get_texts(LONG field, LONG first, LONG count, const OLECHAR** texts, LONG* lengths) {
  TSV_APARTMENT();
  if ((!texts || !lengths) && count > 0) return E_POINTER;
  if (field < 0 || static_cast<std::size_t>(field) >= source_->column_count())
    return report(errc::item_not_found, "The records have no field at position " + std::to_string(field) + ".");
  if (first < 0 || count < 0 || static_cast<std::size_t>(first) + static_cast<std::size_t>(count) > source_->row_count())
    return report(errc::invalid_argument, "There are no records " + std::to_string(first) + " to " +
                                              std::to_string(static_cast<long long>(first) + count - 1) + ".");
  for (LONG i = 0; i < count; ++i) {
    const Cell cell = source_->cell(static_cast<std::size_t>(first + i), static_cast<std::size_t>(field));
    if (cell.kind == CellKind::text) {
      texts[i] = cell.text.data();
      lengths[i] = static_cast<LONG>(cell.text.size());
    } else {
      texts[i] = nullptr;
      lengths[i] = cell.kind == CellKind::null ? -1 : -2;
    }
  }
  return S_OK;
}

HRESULT RowSourceObject::GetFieldCount(LONG* count) {
  TSV_APARTMENT();
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(source_->column_count());
  return S_OK;
}

HRESULT RowSourceObject::GetFieldInfo(LONG index, BSTR* name, LONG* type) {
  TSV_APARTMENT();
  if (!name || !type) return E_POINTER;
  *name = nullptr;
  if (index < 0 || static_cast<std::size_t>(index) >= source_->column_count())
    return report(errc::item_not_found, "The records have no field at position " + std::to_string(index) + ".");
  const Column& c = source_->column(static_cast<std::size_t>(index));
  *name = alloc_bstr(c.name);
  *type = static_cast<LONG>(c.type);
  return S_OK;
}

HRESULT RowSourceObject::FindField(BSTR name, LONG* index) {
  TSV_APARTMENT();
  if (!index) return E_POINTER;
  *index = static_cast<LONG>(source_->find_column(view(name)));
  return *index < 0 ? S_FALSE : S_OK;
}

HRESULT RowSourceObject::GetRecordCount(LONG* count) {
  TSV_APARTMENT();
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(source_->row_count());
  return S_OK;
}

HRESULT RowSourceObject::GetValue(LONG row, LONG field, VARIANT* value) {
  TSV_APARTMENT();
  if (!value) return E_POINTER;
  if (row < 0 || static_cast<std::size_t>(row) >= source_->row_count())
    return report(errc::no_current_record, "There is no record " + std::to_string(row) + ".");
  if (field < 0 || static_cast<std::size_t>(field) >= source_->column_count())
    return report(errc::item_not_found, "The records have no field at position " + std::to_string(field) + ".");
  return cell_to_variant(source_->cell(static_cast<std::size_t>(row), static_cast<std::size_t>(field)), value);
}

HRESULT RowSourceObject::GetPosition(LONG* position) {
  TSV_APARTMENT();
  if (!position) return E_POINTER;
  *position = static_cast<LONG>(source_->position());
  return S_OK;
}

HRESULT RowSourceObject::SetPosition(LONG position) {
  TSV_APARTMENT();
  if (position != Source::before_first && position != Source::past_last &&
      (position < 0 || static_cast<std::size_t>(position) >= source_->row_count()))
    return report(errc::invalid_argument, "There is no record " + std::to_string(position) + " to move to.");
  // A sink may release the last reference to this source while it is told.
  ComPtr<IRowSource> keep(this);
  source_->set_position(position);
  return S_OK;
}

HRESULT RowSourceObject::FindRecord(BSTR criterion, LONG start, LONG direction, LONG* row) {
  TSV_APARTMENT();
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

Result<std::vector<Assignment>> RowSourceObject::assignments(LONG count, const LONG* fields, const VARIANT* values) const {
  std::vector<Assignment> out;
  if (count < 0 || (count > 0 && (!fields || !values))) return make_error(errc::invalid_argument, "The field values are missing.");
  for (LONG i = 0; i < count; ++i) {
    if (fields[i] < 0 || static_cast<std::size_t>(fields[i]) >= source_->column_count())
      return make_error(errc::item_not_found, "The records have no field at position " + std::to_string(fields[i]) + ".");
    auto v = variant_to_value(values[i]);
    if (!v) return v.error();
    out.push_back(Assignment{static_cast<std::size_t>(fields[i]), std::move(v.value())});
  }
  return out;
}

HRESULT RowSourceObject::InsertRecord(LONG count, const LONG* fields, const VARIANT* values, LONG* row) {
  TSV_APARTMENT();
  if (!row) return E_POINTER;
  *row = -1;
  auto a = assignments(count, fields, values);
  if (!a) return report(a.error());
  auto r = source_->insert(a.value());
  if (!r) return report(r.error());
  *row = static_cast<LONG>(r.value());
  return S_OK;
}

HRESULT RowSourceObject::UpdateRecord(LONG row, LONG count, const LONG* fields, const VARIANT* values) {
  TSV_APARTMENT();
  if (row < 0 || static_cast<std::size_t>(row) >= source_->row_count())
    return report(errc::no_current_record, "There is no record " + std::to_string(row) + " to save.");
  auto a = assignments(count, fields, values);
  if (!a) return report(a.error());
  auto r = source_->update(static_cast<std::size_t>(row), a.value());
  if (!r) return report(r.error());
  return S_OK;
}

HRESULT RowSourceObject::Advise(IRowPositionSink* sink, DWORD* cookie) {
  TSV_APARTMENT();
  if (!sink || !cookie) return E_POINTER;
  ComPtr<IRowPositionSink> held(sink);
  *cookie = source_->subscribe([held](std::int64_t position) { held->PositionChanged(static_cast<LONG>(position)); });
  return S_OK;
}

HRESULT RowSourceObject::Unadvise(DWORD cookie) {
  TSV_APARTMENT();
  source_->unsubscribe(cookie);
  return S_OK;
}

// ---- C++ API ----

ComPtr<IRowSource> make_data_source(std::unique_ptr<Source> source) {
  return ComPtr<IRowSource>::adopt(RowSourceObject::create(std::move(source)));
}

ComPtr<IRowSource> memory_data_source(std::vector<Column> columns, std::vector<std::vector<Value>> rows) {
  return make_data_source(Source::memory(std::move(columns), std::move(rows)));
}

Result<ComPtr<IRowSource>> memory_data_source(std::vector<Column> columns, const std::vector<std::vector<Variant>>& rows) {
  std::vector<std::vector<Value>> values;
  values.reserve(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].size() != columns.size())
      return make_error(errc::invalid_argument, "Row " + std::to_string(r) + " has " + std::to_string(rows[r].size()) +
                                                    " values for " + std::to_string(columns.size()) + " fields.");
    std::vector<Value> row;
    for (const Variant& v : rows[r]) {
      auto value = variant_to_value(v.get());
      if (!value) return value.error();
      row.push_back(std::move(value.value()));
    }
    values.push_back(std::move(row));
  }
  return memory_data_source(std::move(columns), std::move(values));
}

Result<ComPtr<IRowSource>> open_data_source(std::string_view connection, std::string_view record_source,
                                            const OpenOptions& options) {
  auto source = Source::open(connection, record_source, options);
  if (!source) return source.error();
  return make_data_source(std::move(source.value()));
}

HRESULT open_data_source(std::string_view connection, std::string_view record_source, IRowSource** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto r = open_data_source(connection, record_source);
  if (!r) return report(r.error());
  *out = r.value().detach();
  return S_OK;
}

bool same_apartment(IUnknown* object) {
  ISourceAccess* access = nullptr;
  if (!object || FAILED(object->QueryInterface(IID_ISourceAccess, reinterpret_cast<void**>(&access))) || !access)
    return false;
  bool same = SUCCEEDED(access->check_owner());
  access->Release();
  return same;
}

Source* source_of(IUnknown* object) {
  if (!object) return nullptr;
  ISourceAccess* access = nullptr;
  if (FAILED(object->QueryInterface(IID_ISourceAccess, reinterpret_cast<void**>(&access))) || !access) return nullptr;
  Source* s = access->source();
  access->Release();
  return s;
}

}  // namespace tsv::data

// The class Recordset: navigation, Find, edits and the field collection.
#include "recordset.h"

#include "tessivar/data/data.h"
#include "tessivar/data/result.h"
#include "row_source.h"
#include "values.h"

namespace tsv::data {

namespace {

// Implements a recordset that navigates and edits records through a cursor over a bound data
// source. The current record belongs to the source and is shared, while unsaved field values stay
// here in pending_. mode_ tells what they are for: 0 nothing pending, 1 changes to the record at
// edit_at_, 2 a new record. Moves, Find and AddNew save pending values first, whereas Close and a
// new binding discard them. Field objects hold only an index and call back into the recordset,
// which reads pending values before stored ones.
bool is_missing(const VARIANT& v) {
  return v.vt == VT_EMPTY || (v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND);
}

HRESULT no_current_record() {
  return report(errc::no_current_record,
                "There is no current record: the recordset stands before its first or past its last record.");
}

// Members that move the shared record tell the host, which may release this
// recordset meanwhile; they hold a reference until they return.
struct KeepAlive {
  // Declare this ahead of the other locals in a member. Locals are destroyed in reverse order, so
  // the Release that may destroy the recordset then comes last, after the return value has been
  // computed.
  explicit KeepAlive(IUnknown* p) : p_(p) { p_->AddRef(); }
  KeepAlive(const KeepAlive&) = delete;
  ~KeepAlive() { p_->Release(); }
  IUnknown* p_;
};

}  // namespace

// ---- state helpers ----

HRESULT RecordsetObject::require_open() {
  if (open()) return S_OK;
  return report(errc::closed, "The recordset is not open: set its DataSource to a data source first.");
}

void RecordsetObject::drop_pending() {
  pending_.clear();
  mode_ = 0;
  edit_at_ = Place{};
}

// Writes the pending values as one insert or one update. If the write fails, pending_ and mode_
// stay as they were, so the caller can correct a value and save again, or give up with
// CancelUpdate.
HRESULT RecordsetObject::save_pending() {
  if (mode_ == 0) return S_OK;
  std::vector<LONG> fields;
  std::vector<VARIANT> values;
  // These are plain struct copies that share strings and arrays with pending_, which still owns
  // them. They must not be cleared here, and pending_ must stay unchanged until the cursor call
  // has returned.
  for (auto& [f, v] : pending_) fields.push_back(f), values.push_back(v.get());
  const LONG n = static_cast<LONG>(fields.size());
  std::shared_ptr<Cursor> c = cursor();
  if (mode_ == 2) {
    Place at;
    TSV_HR_TRY(c->insert(n, fields.data(), values.data(), &at));
    // The pending state is dropped before the move because the move tells observers, and one of
    // them may call back into this recordset. With mode_ still 2, such a call would insert the
    // same record a second time.
    drop_pending();
    return c->move(Cursor::Where::record, at);
  }
  // The update goes to the record where the edit began, not to the current one, since others
  // sharing the source may have moved it meanwhile.
  TSV_HR_TRY(c->update(edit_at_, n, fields.data(), values.data()));
  drop_pending();
  return S_OK;
}

// Resolves a field given by name or by position from 0, and writes *index only on success. Names
// are looked up by the source; the numeric types are widened to 64 bits and share one range check
// at the end.
HRESULT RecordsetObject::field_index(const VARIANT& which, LONG* index) {
  Variant holder;
  const VARIANT* v = &which;
  // A script may pass a variable by reference. The value it refers to is copied into holder, which
  // has to live as long as v points into it.
  if (which.vt & VT_BYREF) {
    TSV_HR_TRY(VariantCopyInd(holder.put(), &which));
    v = &holder.get();
  }
  if (v->vt == VT_BSTR) {
    LONG i = -1;
    TSV_HR_TRY(source_->FindField(v->bstrVal, &i));
    if (i < 0) return report(errc::item_not_found, "The records have no field named \"" + to_utf8(view(v->bstrVal)) + "\".");
    *index = i;
    return S_OK;
  }
  std::int64_t n = 0;
  switch (v->vt) {
    case VT_I1: n = v->cVal; break;
    case VT_UI1: n = v->bVal; break;
    case VT_I2: n = v->iVal; break;
    case VT_UI2: n = v->uiVal; break;
    case VT_I4:
    case VT_INT: n = v->lVal; break;
    case VT_UI4:
    case VT_UINT: n = v->ulVal; break;
    case VT_I8: n = v->llVal; break;
    case VT_R4:
    case VT_R8: {
      double d = v->vt == VT_R4 ? v->fltVal : v->dblVal;
      // 2.0 survives the round trip through an integer and selects the third field; 2.5 comes back
      // as 2 and is refused.
      if (d != static_cast<double>(static_cast<std::int64_t>(d)))
        return report(errc::item_not_found, "A field position must be a whole number.");
      n = static_cast<std::int64_t>(d);
      break;
    }
    default:
      return report(errc::item_not_found,
                    "A field is chosen by its position (a number from 0) or its name (a text), not by a value of type " +
                        vartype_name(v->vt) + ".");
  }
  // The check is made in 64 bits, before narrowing, so an unsigned 4294967295 is refused as too
  // large instead of wrapping to -1.
  if (n < 0 || n >= fields_)
    return report(errc::item_not_found, "The records have no field at position " + std::to_string(n) + "; they have " +
                                            std::to_string(fields_) + (fields_ == 1 ? " field" : " fields") + ", counted from 0.");
  *index = static_cast<LONG>(n);
  return S_OK;
}

// ---- binding ----

HRESULT RecordsetObject::get_DataSource(IUnknown** source) {
  TSV_HR_TRY(check_apartment());
  return copy_to(bound_.get(), source);
}

// The steps that can fail, finding the interface and counting the fields, come before the first
// change of state, so a refused source leaves the old binding and its pending edit intact.
HRESULT RecordsetObject::putref_DataSource(IUnknown* source) {
  TSV_HR_TRY(check_apartment());
  if (!source)
    return report(errc::invalid_argument, "The data source is missing: set DataSource to an object that supplies records.");
  ComPtr<IRowSource> rows;
  if (FAILED(source->QueryInterface(iid_of<IRowSource>(), rows.put_void())) || !rows)
    return report(errc::invalid_argument, "The object given as DataSource is no data source: it supplies no records.");
  LONG count = 0;
  TSV_HR_TRY(rows->GetFieldCount(&count));
  // Pending values are discarded, not saved: their field indexes and their place belong to the
  // records being left.
  drop_pending();
  bound_ = ComPtr<IUnknown>(source);
  source_ = std::move(rows);
  fields_ = count;
  // A source of this library on this thread is moved by place, sparing a
  // keyed table its row numbers; any other goes through its interface.
  Source* direct = source_of(source);
  cursor_ = make_cursor(source_, direct && same_apartment(source) ? direct : nullptr);
  return S_OK;
}

HRESULT RecordsetObject::get_State(LONG* state) {
  TSV_HR_TRY(check_apartment());
  if (!state) return E_POINTER;
  *state = open() ? 1 : 0;
  return S_OK;
}

HRESULT RecordsetObject::Close() {
  TSV_HR_TRY(check_apartment());
  if (!open()) return report(errc::closed, "The recordset cannot be closed: it is not open.");
  // Closing does not save. A pending edit is lost unless Update was called before.
  drop_pending();
  source_.reset();
  bound_.reset();
  cursor_.reset();
  fields_ = 0;
  return S_OK;
}

// ---- moves ----

HRESULT RecordsetObject::move_to_end(int direction, const char* which) {
  TSV_HR_TRY(require_open());
  TSV_HR_TRY(save_pending());
  // This copy of the shared pointer keeps the cursor alive until the move returns, even if a host
  // told of the move closes or rebinds the recordset. The other moving members take a copy for the
  // same reason.
  std::shared_ptr<Cursor> c = cursor();
  std::optional<Place> at;
  TSV_HR_TRY(c->end(direction, &at));
  if (!at)
    return report(errc::no_current_record, std::string("The recordset has no records, so there is no ") + which + " record.");
  return c->move(Cursor::Where::record, *at);
}

// Steps onto the next record, or just beyond the end in that direction. With 3 records, MoveNext
// on the third succeeds and leaves the position past the last; a further MoveNext fails with no
// current record. MovePrevious from there returns to the third record, because end() supplies the
// starting point when no record is current.
HRESULT RecordsetObject::move_step(int direction) {
  TSV_HR_TRY(require_open());
  TSV_HR_TRY(save_pending());
  std::shared_ptr<Cursor> c = cursor();
  Cursor::Where where;
  Place at;
  TSV_HR_TRY(c->where(&where, &at));
  const Cursor::Where behind = direction > 0 ? Cursor::Where::past_last : Cursor::Where::before_first;
  if (where == behind) return no_current_record();
  std::optional<Place> next;
  if (where == Cursor::Where::record)
    TSV_HR_TRY(c->step(at, direction, &next));
  else
    TSV_HR_TRY(c->end(direction, &next));  // from before the first forward, or past the last back
  if (!next && where != Cursor::Where::record) return no_current_record();  // no records at all
  return next ? c->move(Cursor::Where::record, *next) : c->move(behind, Place{});
}

HRESULT RecordsetObject::MoveFirst() {
  TSV_HR_TRY(check_apartment());
  const KeepAlive alive(identity());
  return move_to_end(1, "first");
}

HRESULT RecordsetObject::MoveLast() {
  TSV_HR_TRY(check_apartment());
  const KeepAlive alive(identity());
  return move_to_end(-1, "last");
}

HRESULT RecordsetObject::MoveNext() {
  TSV_HR_TRY(check_apartment());
  const KeepAlive alive(identity());
  return move_step(1);
}

HRESULT RecordsetObject::MovePrevious() {
  TSV_HR_TRY(check_apartment());
  const KeepAlive alive(identity());
  return move_step(-1);
}

// EOF and BOF: past the last (before the first) record, or no records at
// all; never while a new record is being added or an edit is pending.
#define TSV_AT_END(Name, out, behind)                                          \
  HRESULT RecordsetObject::Name(VARIANT_BOOL* out) {                          \
    TSV_HR_TRY(check_apartment());                                                            \
    if (!out) return E_POINTER;                                                 \
    *out = VARIANT_FALSE;                                                       \
    TSV_HR_TRY(require_open());                                                 \
    std::shared_ptr<Cursor> c = cursor();                                       \
    Cursor::Where where;                                                        \
    Place at;                                                                   \
    TSV_HR_TRY(c->where(&where, &at));                                          \
    bool result = where == Cursor::Where::behind;                               \
    if (where != Cursor::Where::record && !result) TSV_HR_TRY(c->empty(&result)); \
    *out = to_variant_bool(mode_ == 0 && result);                               \
    return S_OK;                                                                \
  }
// Whether the source is empty is asked only when the position is at the opposite end. Standing
// before the first of 3 records, BOF is true and EOF false; with no records both are true,
// whichever end the position is at.
TSV_AT_END(get_EOF, eof, past_last)
TSV_AT_END(get_BOF, bof, before_first)
#undef TSV_AT_END

HRESULT RecordsetObject::get_RecordCount(LONG* count) {
  TSV_HR_TRY(check_apartment());
  if (!count) return E_POINTER;
  *count = 0;
  TSV_HR_TRY(require_open());
  return cursor()->record_count(count);
}

HRESULT RecordsetObject::get_Bookmark(VARIANT* bookmark) {
  TSV_HR_TRY(check_apartment());
  if (!bookmark) return E_POINTER;
  TSV_HR_TRY(require_open());
  std::shared_ptr<Cursor> c = cursor();
  Cursor::Where where;
  Place at;
  TSV_HR_TRY(c->where(&where, &at));
  if (mode_ == 2) return report(errc::no_current_record, "A new record has no bookmark until it is saved.");
  // During an edit the bookmark is that of the record being edited, even if the shared position
  // has since moved to another record or off the records.
  if (mode_ == 1) at = edit_at_, where = Cursor::Where::record;
  if (where != Cursor::Where::record) return no_current_record();
  LONG row = -1;
  TSV_HR_TRY(c->bookmark(at, &row));
  // The caller's variant is replaced only now that nothing can fail any more, so an error leaves
  // its old content alone.
  VariantClear(bookmark);
  bookmark->vt = VT_I4;
  bookmark->lVal = row;
  return S_OK;
}

// The record a bookmark marks; fails (invalid argument) on anything else.
static HRESULT bookmark_place(Cursor& c, const VARIANT& bookmark, Place* at, const char* what) {
  Variant v;
  // The standard conversion accepts other types that stand for a number: the text "3" becomes 3
  // and marks the fourth record, as rows count from 0.
  if (FAILED(VariantChangeType(v.put(), &bookmark, 0, VT_I4)) || v.get().lVal < 0)
    return report(errc::invalid_argument, what);
  HRESULT hr = c.at_bookmark(v.get().lVal, at);
  // Only the invalid-argument failure gets the caller's wording; other failures, such as one from
  // the source, pass through with their own code.
  return hr == errc::invalid_argument.hr ? report(errc::invalid_argument, what) : hr;
}

HRESULT RecordsetObject::put_Bookmark(VARIANT bookmark) {
  TSV_HR_TRY(check_apartment());
  const KeepAlive alive(identity());
  TSV_HR_TRY(require_open());
  std::shared_ptr<Cursor> c = cursor();
  Place at;
  // The bookmark is resolved before the save, so a bad one leaves the pending edit unsaved and the
  // current record where it was.
  TSV_HR_TRY(bookmark_place(*c, bookmark, &at, "The bookmark does not mark a record of this recordset."));
  TSV_HR_TRY(save_pending());
  return c->move(Cursor::Where::record, at);
}

// ---- Find ----

HRESULT RecordsetObject::Find(BSTR Criteria, LONG SkipRecords, LONG SearchDirection, VARIANT Start) {
  TSV_HR_TRY(check_apartment());
  const KeepAlive alive(identity());
  TSV_HR_TRY(require_open());
  if (SearchDirection != 1 && SearchDirection != -1)
    return report(errc::invalid_argument, "The search direction must be 1 (forward) or -1 (backward), not " +
                                              std::to_string(SearchDirection) + ".");
  // A criterion that cannot be used fails before anything changes; then a
  // pending edit is saved, as a move saves it, and the search starts from
  // the record that is current after that.
  std::shared_ptr<Cursor> c = cursor();
  TSV_HR_TRY(c->check_criterion(Criteria));
  TSV_HR_TRY(save_pending());
  Cursor::Where where;
  Place current;
  TSV_HR_TRY(c->where(&where, &current));
  std::optional<Place> start;
  if (!is_missing(Start)) {
    Place at;
    TSV_HR_TRY(bookmark_place(*c, Start, &at, "The start of the search is no bookmark of this recordset."));
    start = at;
  } else if (where == Cursor::Where::record) {
    start = current;
  } else if ((where == Cursor::Where::before_first && SearchDirection == 1) ||
             (where == Cursor::Where::past_last && SearchDirection == -1)) {
    TSV_HR_TRY(c->end(SearchDirection, &start));  // none in an empty recordset
  } else {
    return no_current_record();
  }
  // Records to skip first: a negative number skips back against the direction.
  const int skip_direction = SkipRecords >= 0 ? SearchDirection : -SearchDirection;
  // The count is held in 64 bits because negating the lowest 32-bit number would overflow. With
  // SkipRecords 0 the starting record itself is tested, so repeating a Find that way stops on the
  // same record; 1 starts at the following one. The loop also ends when a step leaves the records,
  // which empties start.
  for (std::int64_t left = SkipRecords >= 0 ? SkipRecords : -static_cast<std::int64_t>(SkipRecords); start && left > 0; --left) {
    std::optional<Place> next;
    TSV_HR_TRY(c->step(*start, skip_direction, &next));
    start = next;
  }
  std::optional<Place> found;
  // If skipping ran off the records there is nothing to search, and the outcome is the same as for
  // no match.
  if (start) TSV_HR_TRY(c->find(Criteria, *start, SearchDirection, &found));
  if (found) return c->move(Cursor::Where::record, *found);
  // No match is not an error. The position goes beyond the end searched towards, where a caller
  // detects it through EOF after a forward search or BOF after a backward one.
  return c->move(SearchDirection == 1 ? Cursor::Where::past_last : Cursor::Where::before_first, Place{});
}

// ---- edits ----

HRESULT RecordsetObject::AddNew(VARIANT FieldList, VARIANT Values) {
  TSV_HR_TRY(check_apartment());
  const KeepAlive alive(identity());
  TSV_HR_TRY(require_open());
  // An earlier edit is saved first; if that fails, it stays pending and no new record is begun.
  TSV_HR_TRY(save_pending());
  LONG index = -1;
  bool immediate = !is_missing(FieldList);
  if (immediate) {
    if ((FieldList.vt & VT_ARRAY) || (Values.vt & VT_ARRAY))
      return report(errc::not_supported, "AddNew takes one field and one value; give further values through Field.Value.");
    if (is_missing(Values)) return report(errc::invalid_argument, "AddNew was given a field but no value for it.");
    // Field and value are both checked before mode_ changes, so a bad argument does not leave a
    // half-begun record behind. The converted value is used only for this check; pending_ stores
    // the variant.
    TSV_HR_TRY(field_index(FieldList, &index));
    auto value = variant_to_value(Values);
    if (!value) return report(value.error());
  }
  mode_ = 2;
  pending_.clear();
  // Without a field list nothing reaches the source yet: the new record exists only as mode_ 2
  // until a save.
  if (!immediate) return S_OK;
  Variant v;
  VariantCopyInd(v.put(), &Values);
  pending_.emplace_back(index, std::move(v));
  return save_pending();
}

HRESULT RecordsetObject::Update(VARIANT FieldsArg, VARIANT Values) {
  TSV_HR_TRY(check_apartment());
  const KeepAlive alive(identity());
  TSV_HR_TRY(require_open());
  if (!is_missing(FieldsArg)) {
    if ((FieldsArg.vt & VT_ARRAY) || (Values.vt & VT_ARRAY))
      return report(errc::not_supported, "Update takes one field and one value; give further values through Field.Value.");
    if (is_missing(Values)) return report(errc::invalid_argument, "Update was given a field but no value for it.");
    LONG index = -1;
    TSV_HR_TRY(field_index(FieldsArg, &index));
    // The value joins those already pending, so Update with a field and a value writes them
    // together with earlier assignments.
    TSV_HR_TRY(set_field_value(index, Values));
  }
  // With nothing pending this succeeds without writing.
  return save_pending();
}

HRESULT RecordsetObject::CancelUpdate() {
  TSV_HR_TRY(check_apartment());
  TSV_HR_TRY(require_open());
  drop_pending();
  return S_OK;
}

HRESULT RecordsetObject::get_EditMode(LONG* mode) {
  TSV_HR_TRY(check_apartment());
  if (!mode) return E_POINTER;
  *mode = 0;
  TSV_HR_TRY(require_open());
  *mode = mode_;
  return S_OK;
}

HRESULT RecordsetObject::InterfaceSupportsErrorInfo(REFIID iid) {
  return iid == iid_of<_Recordset>() || iid == iid_of<::Fields>() || iid == iid_of<::Field>() ? S_OK : S_FALSE;
}

// ---- fields ----

HRESULT RecordsetObject::get_Fields(::Fields** fields) {
  TSV_HR_TRY(check_apartment());
  if (!fields) return E_POINTER;
  *fields = &fields_object_;
  fields_object_.AddRef();
  return S_OK;
}

HRESULT RecordsetObject::field_count(LONG* count) {
  TSV_HR_TRY(check_apartment());
  if (!count) return E_POINTER;
  *count = open() ? fields_ : 0;
  return S_OK;
}

HRESULT RecordsetObject::item_index(const VARIANT& index, LONG* i) {
  TSV_HR_TRY(check_apartment());
  TSV_HR_TRY(require_open());
  return field_index(index, i);
}

// Creates field objects up to the index asked for and keeps them, so the same index gives the same
// object each time. The vector owns them through pointers, so objects already handed out stay put
// when it grows. The index must already be checked, as get_Item does through item_index.
HRESULT RecordsetObject::field_at(LONG index, ::Field** field) {
  if (static_cast<std::size_t>(index) >= field_objects_.size()) {
    field_objects_.reserve(static_cast<std::size_t>(index) + 1);
    while (field_objects_.size() <= static_cast<std::size_t>(index))
      field_objects_.push_back(std::make_unique<FieldObject>(this, static_cast<LONG>(field_objects_.size())));
  }
  *field = field_objects_[static_cast<std::size_t>(index)].get();
  (*field)->AddRef();
  return S_OK;
}

HRESULT RecordsetObject::field_info(LONG index, BSTR* name, LONG* type) {
  TSV_HR_TRY(check_apartment());
  TSV_HR_TRY(require_open());
  // Field objects survive a new binding. One obtained for field 7 is refused here once the
  // recordset is bound to records with only 5 fields.
  if (index >= fields_) return report(errc::item_not_found, "The field no longer exists: the recordset was bound to other records.");
  return source_->GetFieldInfo(index, name, type);
}

HRESULT RecordsetObject::field_value(LONG index, VARIANT* value) {
  TSV_HR_TRY(check_apartment());
  if (!value) return E_POINTER;
  TSV_HR_TRY(require_open());
  if (index >= fields_) return report(errc::item_not_found, "The field no longer exists: the recordset was bound to other records.");
  // An unsaved value hides the stored one, so a caller reads back what it has just assigned.
  for (auto& [f, v] : pending_)
    if (f == index) return VariantCopy(value, &v.get());
  // In a new record, a field that has not been assigned reads as Null, since there is no stored
  // record to ask.
  if (mode_ == 2) {
    VariantClear(value);
    value->vt = VT_NULL;
    return S_OK;
  }
  std::shared_ptr<Cursor> c = cursor();
  // During an edit, fields not yet assigned are read from the record being edited; with no edit,
  // the current record's place replaces this one.
  Place at = edit_at_;
  if (mode_ == 0) {
    Cursor::Where where;
    TSV_HR_TRY(c->where(&where, &at));
    if (where != Cursor::Where::record) return no_current_record();
  }
  return c->value(at, index, value);
}

HRESULT RecordsetObject::set_field_value(LONG index, const VARIANT& value) {
  TSV_HR_TRY(check_apartment());
  TSV_HR_TRY(require_open());
  if (index >= fields_) return report(errc::item_not_found, "The field no longer exists: the recordset was bound to other records.");
  // The conversion is tried at once, so an unusable value is reported at the assignment rather
  // than at the later save. Its result is dropped.
  auto checked = variant_to_value(value);
  if (!checked) return report(checked.error());
  // The first assignment starts the edit and fixes its record in edit_at_. In a new record mode_
  // is already 2 and stays so.
  if (mode_ == 0) {
    Cursor::Where where;
    Place at;
    TSV_HR_TRY(cursor()->where(&where, &at));
    if (where != Cursor::Where::record) return no_current_record();
    mode_ = 1;
    edit_at_ = at;
  }
  Variant v;
  // Copies the value behind a by-reference variant too, so the pending value does not change with
  // the caller's variable.
  TSV_HR_TRY(VariantCopyInd(v.put(), &value));
  // A second assignment to a field replaces the first, so a field occurs at most once in pending_
  // and is written once.
  for (auto& [f, old] : pending_)
    if (f == index) {
      old = std::move(v);
      return S_OK;
    }
  pending_.emplace_back(index, std::move(v));
  return S_OK;
}

// ---- Fields and Field: parts of the recordset, sharing its count ----

HRESULT FieldsObject::get_Count(LONG* count) { return owner_->field_count(count); }

HRESULT FieldsObject::get_Item(VARIANT index, ::Field** field) {
  if (!field) return E_POINTER;
  *field = nullptr;
  LONG i = -1;
  if (HRESULT hr = owner_->item_index(index, &i); FAILED(hr)) return hr;
  return owner_->field_at(i, field);
}

HRESULT FieldObject::get_Name(BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  LONG type;
  return owner_->field_info(index_, name, &type);
}

HRESULT FieldObject::get_Type(LONG* type) {
  if (!type) return E_POINTER;
  // The name comes along with the type; this holder frees it on return.
  Bstr name;
  return owner_->field_info(index_, name.put(), type);
}

HRESULT FieldObject::get_Value(VARIANT* value) { return owner_->field_value(index_, value); }
HRESULT FieldObject::put_Value(VARIANT value) { return owner_->set_field_value(index_, value); }

ComPtr<_Recordset> create_recordset() {
  return RecordsetObject::create();
}

}  // namespace tsv::data

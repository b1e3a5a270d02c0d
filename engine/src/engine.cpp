// The engine object: creation, destruction, Found1, Find1 and the members
// that pass through to the cursor.
#include "engine.h"

#include "criterion.h"
#include "tessivar/automation/loader.h"

namespace tsv::engine {

// Nearly everything here acts on one shared recordset, RS_, which Find1 replaces, binds and
// positions, and which the move, edit and read members then use wherever it was left. The
// interface members that touch state first check the calling thread, then any result pointer they
// require, and only then fetch the cursor. Until a cursor has been created, the pass-through
// members fail with runtime error 91. A failure from the recordset is returned at once, so later
// steps can rely on the earlier ones having succeeded.
IUnknown* object_in(const VARIANT& v) {
  const VARIANT* p = &v;
  // Only one level of by-reference VARIANT is followed; a null pvarVal leaves p on the outer
  // variant, which then matches no case and yields null.
  if (p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal) p = p->pvarVal;
  switch (p->vt) {
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return p->punkVal;
    case VT_BYREF | VT_UNKNOWN:
    case VT_BYREF | VT_DISPATCH:
      return p->ppunkVal ? *p->ppunkVal : nullptr;
    default:
      return nullptr;
  }
}

Tessivar::~Tessivar() {
  // A cursor that was never bound, or whose binding failed, is not open and
  // cannot be closed; it is only released.
  if (RS_) {
    LONG state = 0;
    // The result of Close is dropped because a destructor has no caller to hand it to; state stays
    // 0, and Close is skipped, if get_State fails without writing it.
    if (SUCCEEDED(RS_->get_State(&state)) && state == 1) (void)RS_->Close();
    RS_.reset();
  }
}

// Error information is vouched for on _Tessivar alone; for ITessivarFilter the answer is S_FALSE.
HRESULT Tessivar::InterfaceSupportsErrorInfo(REFIID iid) {
  return iid == iid_of<_Tessivar>() ? S_OK : S_FALSE;
}

HRESULT Tessivar::get_Found1(VARIANT_BOOL* result) {
  if (HRESULT hr = check_apartment(); FAILED(hr)) return hr;
  if (!result) return E_POINTER;
  *result = Found1_;
  return S_OK;
}

HRESULT Tessivar::put_Found1(VARIANT_BOOL value) {
  if (HRESULT hr = check_apartment(); FAILED(hr)) return hr;
  Found1_ = value;  // stored as given: a let of 1 reads back 1
  return S_OK;
}

HRESULT Tessivar::get_FilterAsYouType(VARIANT_BOOL* result) {
  if (HRESULT hr = check_apartment(); FAILED(hr)) return hr;
  if (!result) return E_POINTER;
  *result = FilterAsYouType_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT Tessivar::put_FilterAsYouType(VARIANT_BOOL value) {
  if (HRESULT hr = check_apartment(); FAILED(hr)) return hr;
  // Unlike Found1, the value is reduced to a bool, so a let of 1 reads back as VARIANT_TRUE (-1).
  FilterAsYouType_ = value != VARIANT_FALSE;
  return S_OK;
}

HRESULT Tessivar::replace_cursor() {
  // The new recordset is created in a local first, so a failed creation leaves the previous cursor
  // in place.
  ComPtr<_Recordset> rs;
  HRESULT hr = CoCreateInstance(data::CLSID_Recordset, nullptr, CLSCTX_INPROC_SERVER, iid_of<_Recordset>(),
                                rs.put_void());
  if (FAILED(hr)) return hr;
  RS_ = std::move(rs);  // the previous cursor is released here, not closed
  return S_OK;
}

HRESULT Tessivar::bind_cursor(const VARIANT& source) { return RS_->putref_DataSource(object_in(source)); }

// The pointer handed out is borrowed, with no reference added: callers must not release it, nor
// use it after RS_ is replaced.
HRESULT Tessivar::cursor(_Recordset** rs) {
  *rs = RS_.get();
  return RS_ ? S_OK : runtime_error(91);
}

Bstr Tessivar::criterion(std::u16string_view field, std::u16string_view value, std::u16string* compared) {
  FieldName how = FieldName::bracketed_by_caller;
  // Only a bracketed name is ambiguous, so only then is the cursor asked, and RS_ must already be
  // set. For "[x]", a field of exactly that name gives the criterion [[x]]]='v' and compared
  // "[x]"; if the lookup fails, the name is kept as [x]='v' and compared is "x".
  if (looks_bracketed(field)) {
    ComPtr<Fields> fields;
    ComPtr<Field> named;
    Variant name(field);
    if (SUCCEEDED(RS_->get_Fields(fields.put())) && SUCCEEDED(fields->get_Item(name.get(), named.put())))
      how = FieldName::literal;
  }
  if (compared) *compared = how == FieldName::literal ? std::u16string(field) : name_in_criterion(field);
  return Bstr(build_criterion(field, value, how));
}

// A failure after replace_cursor leaves the new recordset as the cursor, and Found1_ keeps its
// earlier value, although *result is already false.
HRESULT Tessivar::Find1(BSTR* SearchString, BSTR* objDataField, VARIANT objDataSource, VARIANT_BOOL* result) {
  if (HRESULT hr = check_apartment(); FAILED(hr)) return hr;
  if (result) *result = VARIANT_FALSE;
  if (HRESULT hr = replace_cursor(); FAILED(hr)) return hr;
  if (HRESULT hr = bind_cursor(objDataSource); FAILED(hr)) return hr;
  if (HRESULT hr = RS_->MoveFirst(); FAILED(hr)) return hr;
  // Built only after binding, since a bracketed field name is looked up among the cursor's own
  // fields.
  const Bstr find = criterion(text_of(objDataField), text_of(SearchString));
  // Skipping 0 records lets the current one match, so the search forward includes the first
  // record.
  if (HRESULT hr = RS_->Find(find.get(), 0, 1, Variant::missing().get()); FAILED(hr)) return hr;
  VARIANT_BOOL eof = VARIANT_FALSE;
  if (HRESULT hr = RS_->get_EOF(&eof); FAILED(hr)) return hr;
  // A find without a match runs off the end, so EOF means not found; the cursor then stays there.
  Found1_ = eof == VARIANT_TRUE ? VARIANT_FALSE : VARIANT_TRUE;
  if (result) *result = Found1_;
  return S_OK;
}

HRESULT Tessivar::get_TextField(BSTR* result) {
  if (HRESULT hr = check_apartment(); FAILED(hr)) return hr;
  if (!result) return E_POINTER;
  *result = nullptr;
  _Recordset* rs = nullptr;
  if (HRESULT hr = cursor(&rs); FAILED(hr)) return hr;
  ComPtr<Fields> fields;
  if (HRESULT hr = rs->get_Fields(fields.put()); FAILED(hr)) return hr;
  ComPtr<Field> field;
  Variant name(u"TextField");
  if (HRESULT hr = fields->get_Item(name.get(), field.put()); FAILED(hr)) return hr;
  Variant value;
  if (HRESULT hr = field->get_Value(value.put()); FAILED(hr)) return hr;
  // Null has no text, so it raises runtime error 94 instead of passing for an empty string.
  if (value.vt() == VT_NULL) return runtime_error(94);
  std::u16string text;
  if (HRESULT hr = variant_to_text(value.get(), text); FAILED(hr)) return hr;
  *result = alloc_bstr(text);
  return S_OK;
}

HRESULT Tessivar::AddNew() {
  if (HRESULT hr = check_apartment(); FAILED(hr)) return hr;
  _Recordset* rs = nullptr;
  if (HRESULT hr = cursor(&rs); FAILED(hr)) return hr;
  return rs->AddNew(Variant::missing().get(), Variant::missing().get());
}

HRESULT Tessivar::Update() {
  if (HRESULT hr = check_apartment(); FAILED(hr)) return hr;
  _Recordset* rs = nullptr;
  if (HRESULT hr = cursor(&rs); FAILED(hr)) return hr;
  return rs->Update(Variant::missing().get(), Variant::missing().get());
}

HRESULT Tessivar::CancelUpdate() {
  if (HRESULT hr = check_apartment(); FAILED(hr)) return hr;
  _Recordset* rs = nullptr;
  if (HRESULT hr = cursor(&rs); FAILED(hr)) return hr;
  // With no edit pending the call succeeds without reaching the recordset's CancelUpdate.
  LONG mode = 0;
  if (HRESULT hr = rs->get_EditMode(&mode); FAILED(hr)) return hr;
  // Only an edit in progress (1) or a record being added (2) has anything to
  // abandon.
  if (mode == 1 || mode == 2) return rs->CancelUpdate();
  return S_OK;
}

// Each expansion forwards to the recordset method of the same name, so Member must name a method
// that both classes have.
#define TSV_ENGINE_MOVE(Member)                                      \
  HRESULT Tessivar::Member() {                                       \
    if (HRESULT hr = check_apartment(); FAILED(hr)) return hr;       \
    _Recordset* rs = nullptr;                                        \
    if (HRESULT hr = cursor(&rs); FAILED(hr)) return hr;             \
    return rs->Member();                                             \
  }
TSV_ENGINE_MOVE(MoveNext)
TSV_ENGINE_MOVE(MovePrevious)
TSV_ENGINE_MOVE(MoveFirst)
TSV_ENGINE_MOVE(MoveLast)
#undef TSV_ENGINE_MOVE

HRESULT Tessivar::get_EOF(VARIANT_BOOL* result) {
  if (HRESULT hr = check_apartment(); FAILED(hr)) return hr;
  if (!result) return E_POINTER;
  *result = VARIANT_FALSE;
  _Recordset* rs = nullptr;
  if (HRESULT hr = cursor(&rs); FAILED(hr)) return hr;
  // Read into a local so that *result stays VARIANT_FALSE if the recordset fails.
  VARIANT_BOOL eof = VARIANT_FALSE;
  if (HRESULT hr = rs->get_EOF(&eof); FAILED(hr)) return hr;
  *result = eof;
  return S_OK;
}

HRESULT Tessivar::get_BOF(VARIANT_BOOL* result) {
  if (HRESULT hr = check_apartment(); FAILED(hr)) return hr;
  if (!result) return E_POINTER;
  *result = VARIANT_FALSE;
  _Recordset* rs = nullptr;
  if (HRESULT hr = cursor(&rs); FAILED(hr)) return hr;
  VARIANT_BOOL bof = VARIANT_FALSE;
  if (HRESULT hr = rs->get_BOF(&bof); FAILED(hr)) return hr;
  *result = bof;
  return S_OK;
}

}  // namespace tsv::engine

// The search control's members, persistence and calls into the engine.
#include "search_control.h"

#include "library.h"
#include "tessivar/automation/bstr.h"
#include "tessivar/automation/loader.h"
#include "tessivar/automation/result.h"

namespace tsv::controls {
namespace {

// Visual Basic run-time error numbers, as the container's users know them.
constexpr int kSetNotPermitted = 387;
constexpr int kObjectRequired = 424;

// Replaces the text in `field` with a copy of `value`.
HRESULT assign(BSTR& field, BSTR value) {
  // The copy is made before the old text is freed, so a failed allocation keeps the old text, and
  // a value that is the field's own string is still readable.
  BSTR copy = alloc_bstr(view(value));
  if (!copy && value) return E_OUTOFMEMORY;
  SysFreeString(field);
  field = copy;
  return S_OK;
}

// The caller gets its own copy to free; the stored text is never handed out.
HRESULT copy_out(BSTR field, BSTR* result) {
  if (!result) return E_POINTER;
  *result = alloc_bstr(view(field));
  return S_OK;
}

// The object a variant holds, or null.
IUnknown* object_of(const VARIANT& v) {
  // The pointer is borrowed: no reference is added, so it is good only while the variant holds the
  // object. Reading a VT_DISPATCH through punkVal works because the union members share storage
  // and IDispatch derives from IUnknown.
  switch (v.vt) {
    case VT_UNKNOWN:
    case VT_DISPATCH: return v.punkVal;
    case VT_UNKNOWN | VT_BYREF:
    case VT_DISPATCH | VT_BYREF: return v.ppunkVal ? *v.ppunkVal : nullptr;
    case VT_VARIANT | VT_BYREF: return v.pvarVal ? object_of(*v.pvarVal) : nullptr;
    default: return nullptr;
  }
}

// Judges the type, not the pointer. A VT_DISPATCH holding null counts as an object here although
// object_of returns null for it, while a number or a text does not.
bool holds_object(const VARIANT& v) {
  switch (v.vt) {
    case VT_UNKNOWN:
    case VT_DISPATCH:
    case VT_UNKNOWN | VT_BYREF:
    case VT_DISPATCH | VT_BYREF: return true;
    case VT_VARIANT | VT_BYREF: return v.pvarVal && holds_object(*v.pvarVal);
    default: return false;
  }
}

// Reads `name` with `default_value` and converts it to `vt` (VT_EMPTY: as stored).
HRESULT read(IPropertyBag* bag, const char16_t* name, const Variant& default_value, VARTYPE vt, Variant& out) {
  Variant v;
  TSV_HR_TRY(bag->Read(name, &default_value.get(), v.put()));
  if (vt != VT_EMPTY)
    TSV_HR_TRY(v.change_type(vt));
  // Reached only when both the read and the conversion succeeded, so a failure leaves the caller's
  // variant as it was.
  out = std::move(v);
  return S_OK;
}

}  // namespace

// The text fields start as null pointers, which SysFreeString accepts, so the constructor can
// share this routine with InitNew.
SearchControl::SearchControl() { set_new_instance_values(); }

// The texts are raw BSTRs and must be freed by hand; a new BSTR field needs a line here too.
// ReSet_ and the ComPtr members clean up after themselves.
SearchControl::~SearchControl() {
  SysFreeString(Field1_Caption_);
  SysFreeString(SearchFormCaption_);
  SysFreeString(DataFieldToSearch_);
  SysFreeString(SearchString_);
}

// Resets the saved settings only. The engine, the recordset and the site stay, so InitNew can run
// after SetSite without losing the container.
void SearchControl::set_new_instance_values() {
  for (BSTR* b : {&Field1_Caption_, &SearchFormCaption_, &DataFieldToSearch_, &SearchString_}) {
    SysFreeString(*b);
    *b = alloc_bstr(u"");
  }
  Field_Number1_ = 0;
  Found_ = VARIANT_FALSE;
  ReSet_ = Variant(std::int16_t{0});
}

void SearchControl::changed(const char16_t* name) {
  if (site_) site_->PropertyChanged(name);
}

// With no site there is no design mode to ask about, so the let is allowed. At design time the
// result of RaiseError becomes the result of the let, and the callers stop only if it is a failure
// code.
HRESULT SearchControl::refuse_at_design_time() {
  if (!site_) return S_OK;
  VARIANT_BOOL user_mode = VARIANT_TRUE;
  TSV_HR_TRY(site_->get_UserMode(&user_mode));
  if (user_mode == VARIANT_FALSE) return site_->RaiseError(kSetNotPermitted);
  return S_OK;
}

// The field is stored before the report, so a container that reads the property back during
// PropertyChanged sees the new text. Setting an equal text is reported as well.
HRESULT SearchControl::let_text(BSTR& field, BSTR value, const char16_t* name) {
  TSV_HR_TRY(assign(field, value));
  changed(name);
  return S_OK;
}

// ---- properties ----

HRESULT SearchControl::get_RSS(_Recordset** result) {
  TSV_HR_TRY(check_apartment());
  if (!result) return E_POINTER;
  *result = RSS_.get();
  // The caller receives a reference of its own to release. Before any recordset is set or created
  // the result is null with S_OK.
  if (*result) (*result)->AddRef();
  return S_OK;
}

// A recordset set here lasts only until the next Search or Find, because prepare puts a new one in
// its place. The change is not reported to the site.
HRESULT SearchControl::putref_RSS(_Recordset* value) {
  TSV_HR_TRY(check_apartment());
  RSS_ = ComPtr<_Recordset>(value);
  return S_OK;
}

HRESULT SearchControl::get_SearchString(BSTR* result) {
  TSV_HR_TRY(check_apartment());
  return copy_out(SearchString_, result);
}

HRESULT SearchControl::put_SearchString(BSTR value) {
  TSV_HR_TRY(check_apartment());
  TSV_HR_TRY(refuse_at_design_time());
  return let_text(SearchString_, value, u"SearchString");
}

HRESULT SearchControl::get_ReSet(VARIANT* result) {
  TSV_HR_TRY(check_apartment());
  if (!result) return E_POINTER;
  // The caller's variant may be uninitialised memory. VariantCopy clears its destination first, so
  // it must be made Empty before that.
  VariantInit(result);
  return VariantCopy(result, &ReSet_.get());
}

HRESULT SearchControl::put_ReSet(VARIANT value) {
  TSV_HR_TRY(check_apartment());
  // The value itself: a by-reference argument's target does not outlive the call.
  Variant copy;
  // A VT_I2 | VT_BYREF argument is stored as a plain VT_I2. If the copy fails, ReSet_ keeps its
  // old value.
  TSV_HR_TRY(VariantCopyInd(copy.put(), &value));
  ReSet_ = std::move(copy);
  changed(u"ReSet");
  return S_OK;
}

HRESULT SearchControl::get_Found(VARIANT_BOOL* result) {
  TSV_HR_TRY(check_apartment());
  if (!result) return E_POINTER;
  *result = Found_;
  return S_OK;
}

HRESULT SearchControl::put_Found(VARIANT_BOOL value) {
  TSV_HR_TRY(check_apartment());
  TSV_HR_TRY(refuse_at_design_time());
  // The value is stored without being normalised: a 1 stays 1, and Save writes it as 1.
  Found_ = value;
  changed(u"Found");
  return S_OK;
}

HRESULT SearchControl::get_Field_Number1(SHORT* result) {
  TSV_HR_TRY(check_apartment());
  if (!result) return E_POINTER;
  *result = Field_Number1_;
  return S_OK;
}

HRESULT SearchControl::put_Field_Number1(SHORT value) {
  TSV_HR_TRY(check_apartment());
  Field_Number1_ = value;
  changed(u"Field_Number1");
  return S_OK;
}

HRESULT SearchControl::get_Field1_Caption(BSTR* result) {
  TSV_HR_TRY(check_apartment());
  return copy_out(Field1_Caption_, result);
}
HRESULT SearchControl::put_Field1_Caption(BSTR value) {
  TSV_HR_TRY(check_apartment());
  return let_text(Field1_Caption_, value, u"Field1_Caption");
}
HRESULT SearchControl::get_SearchFormCaption(BSTR* result) {
  TSV_HR_TRY(check_apartment());
  return copy_out(SearchFormCaption_, result);
}
HRESULT SearchControl::put_SearchFormCaption(BSTR value) {
  TSV_HR_TRY(check_apartment());
  return let_text(SearchFormCaption_, value, u"SearchFormCaption");
}
HRESULT SearchControl::get_DataFieldToSearch(BSTR* result) {
  TSV_HR_TRY(check_apartment());
  return copy_out(DataFieldToSearch_, result);
}
HRESULT SearchControl::put_DataFieldToSearch(BSTR value) {
  TSV_HR_TRY(check_apartment());
  return let_text(DataFieldToSearch_, value, u"DataFieldToSearch");
}

// ---- Search and Find ----

HRESULT SearchControl::prepare(const VARIANT& objDataSource, Variant* source) {
  // 1. The caller's data source, copied.
  Variant data_source(objDataSource);
  // 2. A new engine, by class identifier through the registry; the previous
  //    one is released here, before any search of the new one begins.
  ComPtr<_Tessivar> engine;
  if (HRESULT hr = CoCreateInstance(engine::CLSID_Tessivar, nullptr, CLSCTX_INPROC_SERVER, iid_of<_Tessivar>(),
                                    engine.put_void());
      FAILED(hr))
    return hr;
  // The engine is stored before the recordset exists. If a later step fails, the control holds the
  // new engine, and up to the next assignment still the old recordset.
  objEngine_ = std::move(engine);
  // 3. A new recordset.
  ComPtr<_Recordset> rs;
  if (HRESULT hr = CoCreateInstance(data::CLSID_Recordset, nullptr, CLSCTX_INPROC_SERVER, iid_of<_Recordset>(),
                                    rs.put_void());
      FAILED(hr))
    return hr;
  RSS_ = std::move(rs);
  // 4. Bound to the data source by reference.
  if (!holds_object(data_source.get())) return runtime_error(kObjectRequired);
  // A null object passes the test above and is handed on as null; what happens then is up to the
  // recordset.
  TSV_HR_TRY(RSS_->putref_DataSource(object_of(data_source.get())));
  // 5. Read back.
  ComPtr<IUnknown> back;
  // The engine is given the object that the recordset reports, in one fixed variant type, whatever
  // form the caller's argument had.
  TSV_HR_TRY(RSS_->get_DataSource(back.put()));
  *source = Variant::unknown(back.get());
  return S_OK;
}

HRESULT SearchControl::Search(VARIANT objDataSource, VARIANT* result) {
  TSV_HR_TRY(check_apartment());
  // Done before anything can fail in prepare, so the result is Empty on errors too. A null result
  // pointer is allowed.
  if (result) VariantInit(result);
  Variant source;
  TSV_HR_TRY(prepare(objDataSource, &source));
  // 6. The library's search, with references to the stored settings. The
  //    engine is held across the call, whatever the dialog's handlers do.
  ComPtr<_Tessivar> engine = objEngine_;
  Variant discarded;
  HRESULT hr = S_OK;
  // The value is fixed when the library is compiled, so each library takes one branch. Only the
  // keyword search is given SearchString_.
  switch (kEngineSearch) {
    case EngineSearch::progressive_one:
      // The engine gets the addresses of the fields themselves. Whatever it writes there becomes
      // the control's setting at once, without a report to the site, and a text left there is
      // later freed by the control.
      hr = engine->SearchProgressiveOne(&DataFieldToSearch_, &Field_Number1_, &Field1_Caption_, &SearchFormCaption_,
                                        source.get(), discarded.put());
      break;
    case EngineSearch::keyword_one:
      hr = engine->SearchKeywordOne(&DataFieldToSearch_, &SearchString_, &Field_Number1_, &Field1_Caption_,
                                    &SearchFormCaption_, source.get(), discarded.put());
      break;
    case EngineSearch::one:
      hr = engine->SearchOne(&DataFieldToSearch_, &Field_Number1_, &Field1_Caption_, &SearchFormCaption_,
                             source.get(), discarded.put());
      break;
  }
  // 7. What the engine returns is not used; Found stays as it was.
  return hr;
}

HRESULT SearchControl::Find(VARIANT objDataSource, VARIANT* result) {
  TSV_HR_TRY(check_apartment());
  if (result) VariantInit(result);
  Variant source;
  TSV_HR_TRY(prepare(objDataSource, &source));
  ComPtr<_Tessivar> engine = objEngine_;
  VARIANT_BOOL ignored = VARIANT_FALSE;
  // The answer in the last argument is dropped; the outcome is taken from get_Found1 below.
  TSV_HR_TRY(engine->Find1(&SearchString_, &DataFieldToSearch_, source.get(), &ignored));
  // Two reads, as the control always made them: True sets Found, False
  // clears it, any other value leaves it. The change is not reported.
  VARIANT_BOOL found = VARIANT_FALSE;
  TSV_HR_TRY(engine->get_Found1(&found));
  // VARIANT_TRUE is -1, so an answer of 1 matches neither comparison and Found_ keeps its value
  // from before.
  if (found == VARIANT_TRUE) Found_ = VARIANT_TRUE;
  TSV_HR_TRY(engine->get_Found1(&found));
  if (found == VARIANT_FALSE) Found_ = VARIANT_FALSE;
  return S_OK;
}

// ---- the container's notifications ----

HRESULT SearchControl::SetSite(IControlSite* site) {
  TSV_HR_TRY(check_apartment());
  site_ = ComPtr<IControlSite>(site);
  return S_OK;
}

HRESULT SearchControl::InitNew() {
  TSV_HR_TRY(check_apartment());
  set_new_instance_values();
  return S_OK;
}

// Fields are set directly and not through the put members, so loading is neither refused at design
// time nor reported. A failing read ends the load, and the fields read before it keep their new
// values.
HRESULT SearchControl::Load(IPropertyBag* bag) {
  TSV_HR_TRY(check_apartment());
  if (!bag) return E_POINTER;
  const Variant empty_text(u"");
  const Variant zero(std::int16_t{0});
  Variant v;
  // Moves the BSTR out of the variant without copying. The variant must be marked empty, or it
  // would free the same string that the field now owns. A null string is stored as an empty one.
  auto text = [&](BSTR& field) {
    BSTR b = v.get().bstrVal;
    v.get().bstrVal = nullptr;
    v.get().vt = VT_EMPTY;
    SysFreeString(field);
    field = b ? b : alloc_bstr(u"");
  };
  TSV_HR_TRY(read(bag, u"SearchString", empty_text, VT_BSTR, v));
  text(SearchString_);
  // ReSet may hold a value of any type, so it is taken unconverted.
  TSV_HR_TRY(read(bag, u"ReSet", zero, VT_EMPTY, v));
  ReSet_ = v;
  TSV_HR_TRY(read(bag, u"Found", zero, VT_BOOL, v));
  Found_ = v.get().boolVal;
  TSV_HR_TRY(read(bag, u"Field_Number1", zero, VT_I2, v));
  Field_Number1_ = v.get().iVal;
  TSV_HR_TRY(read(bag, u"Field1_Caption", empty_text, VT_BSTR, v));
  text(Field1_Caption_);
  TSV_HR_TRY(read(bag, u"SearchFormCaption", empty_text, VT_BSTR, v));
  text(SearchFormCaption_);
  TSV_HR_TRY(read(bag, u"DataFieldToSearch", empty_text, VT_BSTR, v));
  text(DataFieldToSearch_);
  return S_OK;
}

HRESULT SearchControl::Save(IPropertyBag* bag) {
  TSV_HR_TRY(check_apartment());
  if (!bag) return E_POINTER;
  const Variant empty_text(u"");
  const Variant zero(std::int16_t{0});
  auto text = [](BSTR b) { return Variant(view(b)); };
  // Building from a bool gives the variant its boolean type; the next line then puts the exact
  // stored bits in it.
  Variant found(Found_ != VARIANT_FALSE);
  found.get().boolVal = Found_;  // the stored 16-bit value, as it is
  const std::pair<const char16_t*, Variant> values[] = {
      {u"ReSet", ReSet_},
      {u"SearchString", text(SearchString_)},
      {u"Found", found},
      {u"Field_Number1", Variant(std::int16_t{Field_Number1_})},
      {u"Field1_Caption", text(Field1_Caption_)},
      {u"SearchFormCaption", text(SearchFormCaption_)},
      {u"DataFieldToSearch", text(DataFieldToSearch_)},
  };
  for (const auto& [name, value] : values) {
    // The defaults must be those Load uses. ReSet is left out of the text case even when it holds
    // text: with an empty text as its default, a bag that skips default values would drop a ReSet
    // of "", and Load would bring back 0.
    const Variant& def = value.vt() == VT_BSTR && name != std::u16string_view(u"ReSet") ? empty_text : zero;
    TSV_HR_TRY(bag->Write(name, &value.get(), &def.get()));
  }
  return S_OK;
}

HRESULT SearchControl::OnResize() {
  TSV_HR_TRY(check_apartment());
  if (!site_) return S_OK;
  // Whatever size the container gave, the control asks for 465 by 480 twips again.
  return site_->SetExtent(kControlWidth, kControlHeight);
}

// A capacity of 0 only asks for the count, and pages may then be null. With room for at least one
// entry, pages must be given.
HRESULT SearchControl::GetPages(ULONG capacity, CLSID* pages, ULONG* count) {
  TSV_HR_TRY(check_apartment());
  if (!count) return E_POINTER;
  *count = 1;
  if (capacity >= 1) {
    if (!pages) return E_POINTER;
    pages[0] = kPageClsid;
  }
  return S_OK;
}

// Only the control's main interface promises error information; for any other the answer is
// S_FALSE, which is a success code, so callers must compare with S_OK.
HRESULT SearchControl::InterfaceSupportsErrorInfo(REFIID iid) {
  return iid == iid_of<_SearchControl>() ? S_OK : S_FALSE;
}

}  // namespace tsv::controls

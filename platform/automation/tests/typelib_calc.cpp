// The table of ICalc, its library, and the test object behind it.
#include "typelib_calc.h"

#include <string>

#include "tessivar/automation/error.h"
#include "tessivar/automation/result.h"

// Describes two interfaces and their library in static tables, and implements the Calc object that
// calls through those tables reach. Each table is built on first use and kept, because the library
// refers to the interface descriptions by address. The Calc methods check the apartment first and
// then work on the flag, the name or the partner, which are the object's whole state.
template <>
const tsv::InterfaceDesc& tsv::interface_desc<ICalc>() {
  // The rows follow the declaration order of ICalc, one for each of its 12 methods. The two
  // accessors of a property share one identifier, and Name has 0, the default member of
  // Automation.
  static const tsv::InterfaceDesc desc = tsv::describe<ICalc>(
      u"ICalc", tsv::dual | tsv::nonextensible, u"A calculator for tests",
      {
          tsv::prop_get(&ICalc::get_Flag, u"Flag", 0x68030000, tsv::boolean, tsv::bindable, tsv::displaybind),
          tsv::prop_let(&ICalc::put_Flag, u"Flag", 0x68030000, tsv::boolean, tsv::bindable, tsv::displaybind),
          tsv::method(&ICalc::Describe, u"Describe", 0x60030000, {u"text", u"number", u"value"}, tsv::returns),
          tsv::method(&ICalc::Bump, u"Bump", 0x60030001, {u"number", u"text"}),
          tsv::method(&ICalc::Fail, u"Fail", 0x60030002, {u"code"}, tsv::hidden),
          tsv::method(&ICalc::Optional, u"Optional", 0x60030003, {u"first", tsv::optional(u"second")}, tsv::returns),
          tsv::prop_get(&ICalc::get_Name, u"Name", 0x00000000, tsv::help(u"The name,\r\nwith \"quotes\"")),
          tsv::prop_let(&ICalc::put_Name, u"Name", 0x00000000, tsv::help(u"The name,\r\nwith \"quotes\"")),
          tsv::prop_get(&ICalc::get_Partner, u"Partner", 0x40030001, tsv::nonbrowsable),
          tsv::prop_set(&ICalc::putref_Partner, u"Partner", 0x40030001, tsv::nonbrowsable),
          tsv::prop_get(&ICalc::get_Apartment, u"Apartment", 0x60030004),
          tsv::method(&ICalc::PartnerApartment, u"PartnerApartment", 0x60030005, tsv::returns),
      });
  return desc;
}

template <>
const tsv::InterfaceDesc& tsv::interface_desc<ICalcEvents>() {
  static const tsv::InterfaceDesc desc =
      tsv::describe<ICalcEvents>(u"ICalcEvents", tsv::dispinterface | tsv::hidden, {});
  return desc;
}

const tsv::LibraryDesc& tsv::this_library() {
  // The tests find types by index: ICalc is 0, ICalcEvents 1, and the coclass follows as 2.
  static const tsv::LibraryDesc lib{
      .name = u"CalcLib",
      .libid = LIBID_CalcLib,
      .major = 1,
      .minor = 0,
      .lcid = 1033,
      .help = u"CalcLib",
      .control = true,
      .interfaces = {&interface_desc<ICalc>(), &interface_desc<ICalcEvents>()},
      .coclasses = {{.name = u"Calc",
                     .clsid = CLSID_Calc,
                     .flags = tsv::creatable | tsv::control,
                     .interfaces = {tsv::Implemented(interface_desc<ICalc>(), tsv::default_interface),
                                    tsv::Implemented(interface_desc<ICalcEvents>(),
                                                     tsv::default_interface | tsv::source)}}},
  };
  return lib;
}

HRESULT Calc::get_Flag(VARIANT_BOOL* result) {
  TSV_HR_TRY(check_apartment());
  *result = flag_;
  return S_OK;
}
HRESULT Calc::put_Flag(VARIANT_BOOL value) {
  TSV_HR_TRY(check_apartment());
  flag_ = value;
  return S_OK;
}
HRESULT Calc::Describe(BSTR* text, SHORT* number, VARIANT value, VARIANT* result) {
  TSV_HR_TRY(check_apartment());
  std::u16string v;
  // This pair is Automation's mark for an omitted argument. It is caught first, so that it is
  // shown as "(missing)" and does not go through the text conversion.
  if (value.vt == VT_ERROR && value.scode == DISP_E_PARAMNOTFOUND)
    v = u"(missing)";
  else TSV_HR_TRY(tsv::variant_to_text(value, v));
  std::u16string out = std::u16string(tsv::view(*text)) + u"|" + tsv::from_utf8(std::to_string(*number)) + u"|" + v;
  // The result is initialised, not cleared, because an out parameter may hold garbage that must
  // not be freed. The caller owns the new string.
  VariantInit(result);
  result->vt = VT_BSTR;
  result->bstrVal = tsv::alloc_bstr(out);
  return S_OK;
}
HRESULT Calc::Bump(SHORT* number, BSTR* text) {
  TSV_HR_TRY(check_apartment());
  *number = static_cast<SHORT>(*number + 1);
  // The text is copied before the old string is freed, since the view points into that string. "x"
  // comes back as "x!" in a new string that the caller must free.
  std::u16string t(tsv::view(*text));
  SysFreeString(*text);
  *text = tsv::alloc_bstr(t + u"!");
  return S_OK;
}
HRESULT Calc::Fail(LONG code) {
  TSV_HR_TRY(check_apartment());
  // Code 5 gives the result for runtime error 5 with the description "failure 5".
  return tsv::set_error(tsv::runtime_hresult(code), tsv::from_utf8("failure " + std::to_string(code)), u"Calc");
}
HRESULT Calc::Optional(VARIANT first, VARIANT second, BSTR* result) {
  TSV_HR_TRY(check_apartment());
  std::u16string f;
  TSV_HR_TRY(tsv::variant_to_text(first, f));
  // With "a" first, an omitted second gives "a missing" and a 16-bit integer gives "a Integer".
  const bool missing = second.vt == VT_ERROR && second.scode == DISP_E_PARAMNOTFOUND;
  *result = tsv::alloc_bstr(f + u" " + (missing ? u"missing" : tsv::from_utf8(tsv::vartype_name(second.vt))));
  return S_OK;
}
HRESULT Calc::get_Name(BSTR* result) {
  TSV_HR_TRY(check_apartment());
  *result = tsv::alloc_bstr(name_.view());
  return S_OK;
}
HRESULT Calc::put_Name(BSTR value) {
  TSV_HR_TRY(check_apartment());
  name_ = tsv::Bstr(tsv::view(value));
  return S_OK;
}
HRESULT Calc::get_Partner(ICalc** result) {
  TSV_HR_TRY(check_apartment());
  return tsv::copy_to(partner_.get(), result);
}
HRESULT Calc::putref_Partner(ICalc* value) {
  TSV_HR_TRY(check_apartment());
  // Null is accepted and empties the property, after which PartnerApartment fails with 91.
  partner_ = tsv::ComPtr<ICalc>(value);
  return S_OK;
}
HRESULT Calc::get_Apartment(LONG* result) {
  TSV_HR_TRY(check_apartment());
  *result = static_cast<LONG>(tsv::current_apartment());
  return S_OK;
}
HRESULT Calc::PartnerApartment(LONG* result) {
  TSV_HR_TRY(check_apartment());
  if (!partner_) return tsv::runtime_error(91);
  // The partner makes its own apartment check inside this call.
  return partner_->get_Apartment(result);
}

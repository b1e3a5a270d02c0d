// Test support for the control libraries.
#include "control_fixture.h"

#include <dlfcn.h>

#include "tessivar/automation/dispatch.h"

namespace tsv::controls::testing {

const std::vector<ControlLibrary>& libraries() {
  static const std::vector<ControlLibrary> all = {
      {"Kelmarin", KELMARIN_PATH, "KelmarinLib.ProgressiveOne", "KelmarinLib.Data_Control", u"ProgressiveOne",
       "SearchForm3", false},
      {"Dorvasel", DORVASEL_PATH, "DorvaselLib.KeywordOne", "DorvaselLib.Data_Control", u"KeywordOne", "SearchForm",
       true},
      {"Pallurin", PALLURIN_PATH, "PallurinLib.BasicSearchOne", "PallurinLib.Data_Control", u"BasicSearchOne",
       "SearchForm", false},
  };
  return all;
}

void PrintTo(const ControlLibrary& library, std::ostream* os) { *os << library.library; }

std::string library_name(const ::testing::TestParamInfo<ControlLibrary>& info) { return info.param.library; }

void call_registration(const std::string& path, bool register_it) {
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto fn = reinterpret_cast<HRESULT (*)()>(dlsym(lib, register_it ? "DllRegisterServer" : "DllUnregisterServer"));
  ASSERT_NE(fn, nullptr) << path;
  HRESULT hr = fn();
  EXPECT_EQ(hr, S_OK) << path << ": " << to_utf8(error_description(hr));
  dlclose(lib);
}

void register_controls() {
  for (const auto& l : libraries()) call_registration(l.path, true);
}

namespace {

HRESULT invoke(IDispatch* object, const char16_t* name, WORD flags, std::vector<Variant> args, Variant* result,
               std::u16string* error) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = 0;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(hr)) {
    if (error) *error = error_description(hr);
    return hr;
  }
  std::vector<VARIANT> reversed;
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->get());
  DISPID put_id = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  if (flags == DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &put_id;
    params.cNamedArgs = 1;
  }
  EXCEPINFO excep{};
  UINT arg_err = 0;
  hr = object->Invoke(id, IID_NULL, 0, flags, &params, result ? result->put() : nullptr, &excep, &arg_err);
  if (hr == DISP_E_EXCEPTION) {
    hr = excep.scode;
    if (error) *error = std::u16string(view(excep.bstrDescription));
  } else if (FAILED(hr) && error) {
    *error = error_description(hr);
  }
  clear_excepinfo(&excep);
  return hr;
}

}  // namespace

HRESULT get(IDispatch* object, const char16_t* name, Variant& value, std::u16string* error) {
  return invoke(object, name, DISPATCH_PROPERTYGET, {}, &value, error);
}
HRESULT put(IDispatch* object, const char16_t* name, const Variant& value, std::u16string* error) {
  return invoke(object, name, DISPATCH_PROPERTYPUT, {value}, nullptr, error);
}
HRESULT call(IDispatch* object, const char16_t* name, std::vector<Variant> args, Variant& result,
             std::u16string* error) {
  return invoke(object, name, DISPATCH_METHOD, std::move(args), &result, error);
}

Variant value_of(IDispatch* object, const char16_t* name) {
  Variant v;
  std::u16string error;
  EXPECT_EQ(get(object, name, v, &error), S_OK) << utf8(name) << ": " << utf8(error);
  return v;
}

void configure(IDispatch* control, const char16_t* field, SHORT number, const char16_t* caption,
               const char16_t* title) {
  EXPECT_EQ(put(control, u"DataFieldToSearch", Variant(field)), S_OK);
  EXPECT_EQ(put(control, u"Field_Number1", Variant(std::int16_t{number})), S_OK);
  EXPECT_EQ(put(control, u"Field1_Caption", Variant(caption)), S_OK);
  EXPECT_EQ(put(control, u"SearchFormCaption", Variant(title)), S_OK);
}

std::string utf8(std::u16string_view s) { return to_utf8(s); }

}  // namespace tsv::controls::testing

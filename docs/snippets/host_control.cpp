// A host form that places a search control and calls its Search with a data
// source, late-bound by member name as form code calls its controls. The
// guides quote it between the [name] markers; a test builds and runs it.
//
//   host_control SOURCE RECORDSOURCE KEYWORD
#include <cstdio>
#include <string>
#include <vector>

// [control-place]
#include "tessivar/automation/apartment.h"
#include "tessivar/automation/bstr.h"
#include "tessivar/automation/error.h"
#include "tessivar/data/data.h"
#include "tessivar/forms/container.h"

// Invokes member `name` of a control; for a property let, `value` is the
// value assigned and is passed as the named argument DISPID_PROPERTYPUT.
HRESULT invoke(IDispatch* control, std::u16string name, WORD flags, std::vector<tsv::Variant> args,
               tsv::Variant& result) {
  LPOLESTR names[] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  if (HRESULT hr = control->GetIDsOfNames(IID_NULL, names, 1, 0, &id); FAILED(hr)) return hr;
  std::vector<VARIANT> reversed;  // arguments travel last first
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->get());
  DISPID put = DISPID_PROPERTYPUT;
  bool let = flags == DISPATCH_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), let ? &put : nullptr, static_cast<UINT>(reversed.size()), let ? 1u : 0u};
  EXCEPINFO excep{};
  UINT bad_arg = 0;
  return control->Invoke(id, IID_NULL, 0, flags, &params, result.put(), &excep, &bad_arg);
}

HRESULT set(IDispatch* control, const char16_t* name, tsv::Variant value) {
  tsv::Variant ignored;
  return invoke(control, name, DISPATCH_PROPERTYPUT, {value}, ignored);
}
// [end control-place]

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: host_control SOURCE RECORDSOURCE KEYWORD\n");
    return 2;
  }
  CoInitialize(nullptr);
  int status = 2;
  {
    auto source = tsv::data::open_data_source(argv[1], argv[2]);
    if (!source.ok()) {
      std::fprintf(stderr, "%s\n", source.error().message.c_str());
      CoUninitialize();
      return 2;
    }
    // [control-search]
    // A form in run mode with one KeywordOne control on it. A designed form
    // would come from a form file instead: container.load(*read_form_file(path)).
    tsv::forms::Container container(/*user_mode=*/true);
    auto placed = container.add_new("DorvaselLib.KeywordOne", "CompanySearch", {120, 120, 0, 0});
    if (!placed) {
      std::fprintf(stderr, "%s\n", placed.error().message.c_str());
      CoUninitialize();
      return 2;
    }
    IDispatch* search = (*placed)->dispatch();
    set(search, u"DataFieldToSearch", tsv::Variant(u"Company"));  // the field matched
    set(search, u"Field_Number1", tsv::Variant(std::int16_t{3}));  // the field listed
    set(search, u"Field1_Caption", tsv::Variant(u"Company"));
    set(search, u"SearchFormCaption", tsv::Variant(u"Find a customer by company"));
    set(search, u"SearchString", tsv::Variant(std::u16string_view(tsv::from_utf8(argv[3]))));  // the keyword

    tsv::Variant result;
    HRESULT hr = invoke(search, u"Search", DISPATCH_METHOD, {tsv::Variant::unknown(source.value().get())}, result);
    // [end control-search]
    if (FAILED(hr)) {
      std::fprintf(stderr, "Search: %s\n", tsv::to_utf8(tsv::error_description(hr)).c_str());
    } else {
      LONG position = -1;
      source.value()->GetPosition(&position);
      tsv::Variant company;
      if (position >= 0) source.value()->GetValue(position, 3, company.put());
      std::u16string text;
      if (company.vt() == VT_BSTR) text = tsv::view(company.get().bstrVal);
      std::printf("Company: %s\n", position >= 0 ? tsv::to_utf8(text).c_str() : "(no current record)");
      status = 0;
    }
  }
  CoUninitialize();
  return status;
}

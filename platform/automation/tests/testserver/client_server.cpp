// The test-only client server: a second library whose object creates a
// widget through the registry, as a control library creates the engine.
#include "tessivar/automation/com_ptr.h"
#include "tessivar/automation/dispatch.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/result.h"
#include "tessivar/automation/server.h"
#include "test_interfaces.h"

namespace {

// Error information from the EXCEPINFO of a failed late-bound call.
HRESULT description_error(EXCEPINFO& excep) {
  HRESULT hr = tsv::set_error(excep.scode ? excep.scode : DISP_E_EXCEPTION, tsv::view(excep.bstrDescription),
                              tsv::view(excep.bstrSource));
  tsv::clear_excepinfo(&excep);
  return hr;
}

class Client : public tsv::ComObject<Client, ITestClient> {
 public:
  HRESULT UseWidget(BSTR caption, BSTR text, SHORT number, BSTR* result) override {
    TSV_HR_TRY(check_apartment());
    if (!result) return E_POINTER;
    *result = nullptr;
    TSV_HR_TRY(ensure_widget());
    TSV_HR_TRY(widget_->put_Caption(caption));
    tsv::Bstr text_copy(tsv::view(text));
    tsv::Variant value(tsv::view(text));
    BSTR in = text_copy.get();
    return widget_->Combine(&in, &number, value.get(), result);
  }

  HRESULT UseWidgetLateBound(BSTR caption, BSTR text, SHORT number, BSTR* result) override {
    TSV_HR_TRY(check_apartment());
    if (!result) return E_POINTER;
    *result = nullptr;
    TSV_HR_TRY(ensure_widget());
    tsv::ComPtr<IDispatch> widget = widget_.as<IDispatch>();
    if (!widget) return E_NOINTERFACE;
    DISPID caption_id = 0, combine_id = 0;
    LPOLESTR caption_name = const_cast<LPOLESTR>(u"caption");
    LPOLESTR combine_name = const_cast<LPOLESTR>(u"COMBINE");
    TSV_HR_TRY(widget->GetIDsOfNames(IID_NULL, &caption_name, 1, LOCALE_USER_DEFAULT, &caption_id));
    TSV_HR_TRY(widget->GetIDsOfNames(IID_NULL, &combine_name, 1, LOCALE_USER_DEFAULT, &combine_id));

    EXCEPINFO excep{};
    UINT arg_err = 0;
    tsv::Variant new_caption(tsv::view(caption));
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS put_params{new_caption.ptr(), &put, 1, 1};
    HRESULT hr = widget->Invoke(caption_id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &put_params, nullptr,
                                &excep, &arg_err);
    if (hr == DISP_E_EXCEPTION) return description_error(excep);
    if (FAILED(hr)) return hr;

    // Arguments in reverse order: value, number by reference, text by reference.
    tsv::Bstr text_copy(tsv::view(text));
    BSTR text_ref = text_copy.get();
    VARIANT args[3];
    for (VARIANT& a : args) VariantInit(&a);
    args[0].vt = VT_BSTR;
    args[0].bstrVal = text_copy.get();  // borrowed, not cleared
    args[1].vt = VT_I2 | VT_BYREF;
    args[1].piVal = &number;
    args[2].vt = VT_BSTR | VT_BYREF;
    args[2].pbstrVal = &text_ref;
    DISPPARAMS params{args, nullptr, 3, 0};
    tsv::Variant out;
    hr = widget->Invoke(combine_id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, out.put(), &excep,
                        &arg_err);
    if (hr == DISP_E_EXCEPTION) return description_error(excep);
    if (FAILED(hr)) return hr;
    if (HRESULT changed = out.change_type(VT_BSTR); FAILED(changed)) return changed;
    *result = out.release().bstrVal;
    return S_OK;
  }

 private:
  HRESULT ensure_widget() {
    if (widget_) return S_OK;
    CLSID clsid;
    TSV_HR_TRY(CLSIDFromProgID(kTestWidgetProgId, &clsid));
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, tsv::iid_of<ITestWidget>(), widget_.put_void());
  }

  tsv::ComPtr<ITestWidget> widget_;
};

constexpr tsv::ServerClass kClasses[] = {{
    .clsid = CLSID_TestClient,
    .create = &tsv::create_instance<Client>,
}};

constexpr tsv::ServerModule kModule = {.classes = kClasses};

}  // namespace

// A library without a type library: its class alone.
const tsv::LibraryDesc& tsv::this_library() {
  static const tsv::LibraryDesc lib{
      .coclasses = {{.name = u"Client", .clsid = CLSID_TestClient, .progid = kTestClientProgId, .flags = tsv::creatable}},
  };
  return lib;
}

TSV_SERVER_ENTRY_POINTS(kModule)

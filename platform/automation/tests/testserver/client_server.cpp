// The test-only client server: a second library whose object creates a
// widget through the registry, as a control library creates the engine.
#include "tessivar/automation/com_ptr.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/server.h"
#include "test_interfaces.h"

namespace {

class Client : public tsv::ComObject<Client, ITestClient> {
 public:
  HRESULT UseWidget(BSTR caption, BSTR text, SHORT number, BSTR* result) override {
    if (HRESULT hr = check_apartment(); FAILED(hr)) return hr;
    if (!result) return E_POINTER;
    *result = nullptr;
    if (!widget_) {
      CLSID clsid;
      if (HRESULT hr = CLSIDFromProgID(kTestWidgetProgId, &clsid); FAILED(hr)) return hr;
      if (HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, tsv::iid_of<ITestWidget>(),
                                        widget_.put_void());
          FAILED(hr))
        return hr;
    }
    if (HRESULT hr = widget_->put_Caption(caption); FAILED(hr)) return hr;
    tsv::Bstr text_copy(tsv::view(text));
    tsv::Variant value(tsv::view(text));
    BSTR in = text_copy.get();
    return widget_->Combine(&in, &number, value.get(), result);
  }

 private:
  tsv::ComPtr<ITestWidget> widget_;
};

constexpr tsv::ServerClass kClasses[] = {{
    .clsid = CLSID_TestClient,
    .progid = "TessivarTest.Client",
    .name = "Client",
    .create = &tsv::create_instance<Client>,
}};

constexpr tsv::ServerModule kModule = {.classes = kClasses};

}  // namespace

TSV_SERVER_ENTRY_POINTS(kModule)

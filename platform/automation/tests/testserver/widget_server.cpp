// The test-only widget server: one dual-interface class registered like a
// control, late-bound through its table, with a count of its live objects.
#include <atomic>

#include "tessivar/automation/dispatch.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/result.h"
#include "tessivar/automation/server.h"
#include "test_interfaces.h"

namespace {

// Counts the live widgets: each constructor adds one, the destructor takes it away, and an
// exported function lets a test see whether all have been released. The module description lists
// one class, whose create function makes a Widget, and the entry points are generated from that
// description. Interface methods check the apartment before they touch the caption, which
// put_Caption sets and the other two read.
std::atomic<long> g_live{0};

// IDispatch comes from the interface's table (widget_tables.cpp).
class Widget : public tsv::Dispatch<Widget, ITestWidget> {
 public:
  Widget() { g_live.fetch_add(1); }

  HRESULT Combine(BSTR* text, SHORT* number, VARIANT value, BSTR* result) override {
    TSV_HR_TRY(check_apartment());
    if (!text || !number || !result) return E_POINTER;
    *result = nullptr;
    // The result is already null here and *number is unchanged, so a refused call leaves the
    // caller nothing to free.
    if (*number < 0)
      return tsv::set_error(E_INVALIDARG, u"Combine needs a number of 0 or more", u"TessivarTest.Widget");
    std::u16string value_text;
    TSV_HR_TRY(tsv::variant_to_text(value, value_text));
    // Text "a", number 5, value 7 and caption "c" give "a/5/7/c"; the number is formatted before
    // it is raised, so the caller then holds 6.
    std::u16string out = std::u16string(tsv::view(*text)) + u"/" + tsv::from_utf8(std::to_string(*number)) + u"/" +
                         value_text + u"/" + caption_.str();
    *number = static_cast<SHORT>(*number + 1);
    *result = tsv::alloc_bstr(out);
    return S_OK;
  }
  HRESULT get_Caption(BSTR* caption) override {
    TSV_HR_TRY(check_apartment());
    if (!caption) return E_POINTER;
    *caption = tsv::alloc_bstr(caption_.view());
    return S_OK;
  }
  HRESULT put_Caption(BSTR caption) override {
    TSV_HR_TRY(check_apartment());
    caption_ = tsv::Bstr(tsv::view(caption));
    return S_OK;
  }

 private:
  friend class tsv::ComObject<Widget, ITestWidget>;  // deletes on the last Release
  ~Widget() override { g_live.fetch_sub(1); }

  tsv::Bstr caption_;
};

constexpr tsv::ServerEntry kControlEntries[] = {
    {.subkey = "MiscStatus", .text = "0"},
    {.subkey = "MiscStatus\\1", .text = "132497"},
    {.subkey = "ToolboxBitmap32", .text = "{module}, 30000"},
};

constexpr tsv::ServerClass kClasses[] = {{
    .clsid = CLSID_TestWidget,
    .create = &tsv::create_instance<Widget>,
    .extra = kControlEntries,
}};

constexpr tsv::ServerModule kModule = {.classes = kClasses};

}  // namespace

TSV_SERVER_ENTRY_POINTS(kModule)

extern "C" __attribute__((visibility("default"))) long TestWidgetLiveObjects() { return g_live.load(); }

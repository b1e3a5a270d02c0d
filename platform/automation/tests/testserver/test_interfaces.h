// Interfaces and identifiers of the test-only server libraries, shared by
// the servers and by the tests that load them.
#pragma once

#include "tessivar/automation/unknown.h"

// A dual interface with the argument forms the kit's interfaces use: texts
// and 16-bit integers by reference, a variant by value, a property get/let.
struct ITestWidget : IDispatch {
  // Stores "<text>/<number>/<value as text>/<Caption>" in *result and adds 1
  // to *number. A negative *number fails with E_INVALIDARG and a description.
  virtual HRESULT Combine(BSTR* text, SHORT* number, VARIANT value, BSTR* result) = 0;
  virtual HRESULT get_Caption(BSTR* caption) = 0;
  virtual HRESULT put_Caption(BSTR caption) = 0;
};
TSV_DECLARE_IID(ITestWidget, IDispatch, "{6E1F0B2A-3C4D-4E5F-8A9B-0C1D2E3F4A51}");

// The second library's class: creates a widget by programmatic identifier
// and keeps it for its own lifetime.
struct ITestClient : IUnknown {
  // Creates a widget (once), sets its Caption, calls Combine(text, number,
  // text) and returns the result; a widget's failure passes through unchanged.
  virtual HRESULT UseWidget(BSTR caption, BSTR text, SHORT number, BSTR* result) = 0;
  // The same through the widget's IDispatch, by member names, as a script
  // calls it; a widget's failure comes back with its description.
  virtual HRESULT UseWidgetLateBound(BSTR caption, BSTR text, SHORT number, BSTR* result) = 0;
};
TSV_DECLARE_IID(ITestClient, IUnknown, "{6E1F0B2A-3C4D-4E5F-8A9B-0C1D2E3F4A52}");

inline constexpr CLSID CLSID_TestWidget = tsv::make_guid("{6E1F0B2A-3C4D-4E5F-8A9B-0C1D2E3F4A61}");
inline constexpr CLSID CLSID_TestClient = tsv::make_guid("{6E1F0B2A-3C4D-4E5F-8A9B-0C1D2E3F4A62}");
inline constexpr GUID LIBID_TestWidget = tsv::make_guid("{6E1F0B2A-3C4D-4E5F-8A9B-0C1D2E3F4A71}");

inline constexpr const char16_t* kTestWidgetProgId = u"TessivarTest.Widget";
inline constexpr const char16_t* kTestClientProgId = u"TessivarTest.Client";

// Exported by the widget library: its live widgets.
using TestWidgetLiveObjectsFn = long (*)();

// Error information: the description, source and help of a failure, carried
// beside an HRESULT from the object that failed to its caller.
//
// Each thread has one current error object (SetErrorInfo/GetErrorInfo).
// GetErrorInfo hands it over and clears it, as the contract says.
#pragma once

#include <string>
#include <string_view>

#include "tessivar/automation/unknown.h"

struct IErrorInfo : IUnknown {
  virtual HRESULT GetGUID(GUID* guid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* help_file) = 0;
  virtual HRESULT GetHelpContext(DWORD* help_context) = 0;
};
TSV_DECLARE_IID(IErrorInfo, IUnknown, "{1CF2B120-547D-101B-8E65-08002B2BD119}");

struct ICreateErrorInfo : IUnknown {
  virtual HRESULT SetGUID(REFGUID guid) = 0;
  virtual HRESULT SetSource(LPOLESTR source) = 0;
  virtual HRESULT SetDescription(LPOLESTR description) = 0;
  virtual HRESULT SetHelpFile(LPOLESTR help_file) = 0;
  virtual HRESULT SetHelpContext(DWORD help_context) = 0;
};
TSV_DECLARE_IID(ICreateErrorInfo, IUnknown, "{22F03340-547D-101B-8E65-08002B2BD119}");

struct ISupportErrorInfo : IUnknown {
  // S_OK when `riid` of this object sets error information on failure.
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;
};
TSV_DECLARE_IID(ISupportErrorInfo, IUnknown, "{DF0B3D60-548F-101B-8E65-08002B2BD119}");

HRESULT CreateErrorInfo(ICreateErrorInfo** out);
// Makes `info` (may be null) the current error object of this thread.
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// Hands over the current error object of this thread and clears it;
// S_FALSE and null when there is none.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

namespace tsv {

struct ErrorDetails {
  std::u16string description;
  std::u16string source;
  std::u16string help_file;
  DWORD help_context = 0;
  GUID iid = GUID_NULL;
};

// Sets the thread's error information and returns `hr`, so a member can end
// with `return tsv::set_error(E_..., u"what went wrong");`.
HRESULT set_error(HRESULT hr, std::u16string_view description, std::u16string_view source = u"",
                  const GUID& iid = GUID_NULL);
HRESULT set_error(HRESULT hr, const ErrorDetails& details);

// Automation runtime error `number` with its standard text as description
// (5, 6, 13, 91, 94, 387, ...) and nothing else; returns its HRESULT.
HRESULT runtime_error(int number);

// The runtime's standard text for error `number`; "Application-defined or
// object-defined error" for numbers it does not know.
std::u16string runtime_error_text(int number);

// A generic text for `hr` ("No such interface supported", ...), used when a
// failure came without error information.
std::u16string hresult_text(HRESULT hr);

// Takes the thread's error information if there is one, else a generic text
// for `hr`. Clears the thread's error object.
ErrorDetails take_error(HRESULT hr);

// The description of take_error(hr).
std::u16string error_description(HRESULT hr);

// "0x80020009" for messages.
std::string hresult_hex(HRESULT hr);

}  // namespace tsv

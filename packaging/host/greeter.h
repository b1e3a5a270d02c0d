// The interface of the host's own server (greeter.cpp).
#pragma once

#include "tessivar/automation/unknown.h"

struct IGreeter : IUnknown {
  // Stores 42 in *answer.
  virtual HRESULT Answer(LONG* answer) = 0;
};
TSV_DECLARE_IID(IGreeter, IUnknown, "{5B0E2C7A-9D41-4F6E-8B3A-2C1D0E9F8A71}");

inline constexpr CLSID kGreeterClsid = tsv::make_guid("{5B0E2C7A-9D41-4F6E-8B3A-2C1D0E9F8A72}");

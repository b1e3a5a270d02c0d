// The probe library: a library that carries resources and refuses to be
// loaded, so that reading them proves the file is never loaded.
#pragma once

#include "tessivar/automation/typeinfo.h"

struct IProbe : IDispatch {
  virtual HRESULT get_Value(BSTR* result) = 0;
  virtual HRESULT Run(BSTR* text, SHORT* number, VARIANT source, VARIANT_BOOL* result) = 0;
};
TSV_DECLARE_IID(IProbe, IDispatch, "{7A3E5C21-9B4D-4E8F-A1C2-3D4E5F60718A}");

inline constexpr CLSID CLSID_Probe = tsv::make_guid("{7A3E5C21-9B4D-4E8F-A1C2-3D4E5F60718B}");
inline constexpr GUID LIBID_ProbeLib = tsv::make_guid("{7A3E5C21-9B4D-4E8F-A1C2-3D4E5F60718C}");

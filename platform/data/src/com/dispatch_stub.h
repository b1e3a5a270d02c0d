// The IDispatch half of the dual interfaces until their member tables are
// wired: callers use the vtable; late binding answers "no type information".
#pragma once

#include "tessivar/automation/unknown.h"

#define TSV_DATA_NO_DISPATCH()                                                                \
  HRESULT GetTypeInfoCount(UINT* count) override {                                           \
    if (!count) return E_POINTER;                                                             \
    *count = 0;                                                                               \
    return S_OK;                                                                              \
  }                                                                                           \
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {                               \
    if (info) *info = nullptr;                                                                \
    return TYPE_E_ELEMENTNOTFOUND;                                                            \
  }                                                                                           \
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {         \
    for (UINT i = 0; ids && i < count; ++i) ids[i] = DISPID_UNKNOWN;                          \
    return DISP_E_UNKNOWNNAME;                                                                \
  }                                                                                           \
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { \
    return DISP_E_MEMBERNOTFOUND;                                                             \
  }

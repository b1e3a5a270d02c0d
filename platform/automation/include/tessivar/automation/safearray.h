// SAFEARRAY: the automation array, as far as the kit needs it: the byte
// array (VT_ARRAY | VT_UI1) that a binary field value is. One dimension,
// elements of type VT_UI1 only; created, copied and destroyed only by this
// runtime, so one library may free what another made.
//
// Thread-safe as far as distinct arrays go; one array is used by one thread
// at a time.
#pragma once

#include <cstdint>
#include <span>

#include "tessivar/automation/base.h"
#include "tessivar/automation/variant.h"

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

// A new vector of `elements` elements of type `vt` counted from
// `lower_bound`, zero-filled; null when `vt` is not VT_UI1 or memory is short.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lower_bound, ULONG elements);
// Frees `array` and its elements; DISP_E_ARRAYISLOCKED while data is accessed.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
// A new array with the same bounds and a copy of the elements in *copy.
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
UINT SafeArrayGetDim(SAFEARRAY* array);
UINT SafeArrayGetElemsize(SAFEARRAY* array);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
// Bounds of dimension `dim`, counted from 1; DISP_E_BADINDEX for another.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
// Locks the array and gives its elements; each access is ended by an unaccess.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);

namespace tsv {

// A variant holding a byte array (VT_ARRAY | VT_UI1) with a copy of `bytes`;
// Empty when memory is short.
Variant bytes_variant(std::span<const std::uint8_t> bytes);

// The elements of the byte array `v` holds (directly or by reference); false
// when `v` holds anything else. The span is valid while `v` is unchanged.
bool bytes_of(const VARIANT& v, std::span<const std::uint8_t>& bytes);

}  // namespace tsv

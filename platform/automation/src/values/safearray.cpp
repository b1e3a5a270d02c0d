// Byte arrays: a descriptor with its element type in front, and the elements.
#include "tessivar/automation/safearray.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Goes into the features word of the descriptors built here, because their element type is stored
// in front and block_of can reach it.
constexpr USHORT FADF_HAVEVARTYPE = 0x0080;

// The block one allocation holds: the element type, then the descriptor.
struct Block {
  VARTYPE vt;
  SAFEARRAY array;
};

// Steps back from the descriptor to the block around it. This holds only for descriptors made by
// SafeArrayCreateVector; with another one the result points outside its allocation.
Block* block_of(SAFEARRAY* array) {
  return reinterpret_cast<Block*>(reinterpret_cast<char*>(array) - offsetof(Block, array));
}

}  // namespace

// Null stands both for an unsupported element type and for a failed allocation. The elements start
// as zeros, since they come from calloc.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lower_bound, ULONG elements) {
  if (vt != VT_UI1) return nullptr;
  auto* block = new (std::nothrow) Block{};
  if (!block) return nullptr;
  // An empty vector has no data block: pvData stays null, which std::free accepts later.
  void* data = elements ? std::calloc(elements, 1) : nullptr;
  if (elements && !data) {
    delete block;
    return nullptr;
  }
  block->vt = vt;
  block->array = SAFEARRAY{1, FADF_HAVEVARTYPE, 1, 0, data, {{elements, lower_bound}}};
  return &block->array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return S_OK;
  // A locked array is left whole, since a caller may still hold the pointer SafeArrayAccessData
  // gave out.
  if (array->cLocks) return DISP_E_ARRAYISLOCKED;
  std::free(array->pvData);
  delete block_of(array);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy) {
  if (!copy) return E_INVALIDARG;
  *copy = nullptr;
  if (!array) return S_OK;
  const ULONG n = array->rgsabound[0].cElements;
  // The copy keeps the lower bound but starts with no locks, whatever the source's count is.
  SAFEARRAY* fresh = SafeArrayCreateVector(block_of(array)->vt, array->rgsabound[0].lLbound, n);
  if (!fresh) return E_OUTOFMEMORY;
  if (n) std::memcpy(fresh->pvData, array->pvData, n);
  *copy = fresh;
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return array ? array->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array ? array->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
  if (!array || !vt) return E_INVALIDARG;
  *vt = block_of(array)->vt;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *bound = array->rgsabound[0].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  // The upper bound is inclusive: lower bound 0 with 5 elements gives 4, and an empty array gives
  // one below its lower bound, here -1.
  if (dim != 1) return DISP_E_BADINDEX;
  *bound = array->rgsabound[0].lLbound + static_cast<LONG>(array->rgsabound[0].cElements) - 1;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (!array || !data) return E_INVALIDARG;
  // Locks are counted, so nested accesses each need their own SafeArrayUnaccessData before
  // SafeArrayDestroy succeeds.
  ++array->cLocks;
  *data = array->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  if (array->cLocks == 0) return E_UNEXPECTED;
  --array->cLocks;
  return S_OK;
}

namespace tsv {

Variant bytes_variant(std::span<const std::uint8_t> bytes) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (!array) return Variant();
  if (!bytes.empty()) std::memcpy(array->pvData, bytes.data(), bytes.size());
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = array;
  return Variant::adopt(v);
}

// The span borrows the array's memory and takes no lock, so it is good only while the array lives.
// On false, `bytes` is left as it was.
bool bytes_of(const VARIANT& v, std::span<const std::uint8_t>& bytes) {
  SAFEARRAY* array = nullptr;
  if (v.vt == (VT_ARRAY | VT_UI1))
    array = v.parray;
  else if (v.vt == (VT_BYREF | VT_ARRAY | VT_UI1) && v.pparray)
    array = *v.pparray;
  else if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal && v.pvarVal->vt != (VT_BYREF | VT_VARIANT))
    return bytes_of(*v.pvarVal, bytes);
  else
    return false;
  // A null array counts as a byte array with nothing in it, not as a wrong type.
  if (!array) {
    bytes = {};
    return true;
  }
  bytes = std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(array->pvData), array->rgsabound[0].cElements);
  return true;
}

}  // namespace tsv

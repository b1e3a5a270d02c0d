// Type libraries: the binary form of a library's type descriptions, its
// reader and writer, and the read-only ITypeLib/ITypeInfo over it.
//
// The binary form ("TSVTYPLB", little-endian) holds a string table, the
// library record, imported libraries (stdole2), referenced types (by
// identifier and name) and the type records: interfaces with their members
// and parameters, dispinterfaces and coclasses. The reader checks every
// count, index and offset against the data, so malformed input is an error
// with a message, never a crash.
//
// Thread safety: TypeLibData is a plain value. ITypeLib and ITypeInfo
// objects are immutable and may be used from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tessivar/automation/com_ptr.h"
#include "tessivar/automation/typeinfo.h"

enum TYPEKIND : std::uint32_t {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7,
};
enum SYSKIND : std::uint32_t { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 };
enum FUNCKIND : std::uint32_t { FUNC_VIRTUAL = 0, FUNC_PUREVIRTUAL = 1, FUNC_NONVIRTUAL = 2, FUNC_STATIC = 3, FUNC_DISPATCH = 4 };
enum CALLCONV : std::uint32_t { CC_CDECL = 1, CC_STDCALL = 4 };

using HREFTYPE = DWORD;
inline constexpr MEMBERID MEMBERID_NIL = DISPID_UNKNOWN;

struct TYPEDESC {
  union {
    TYPEDESC* lptdesc;  // VT_PTR: the pointed-to type
    HREFTYPE hreftype;  // VT_USERDEFINED: see ITypeInfo::GetRefTypeInfo
  };
  VARTYPE vt;
};
struct PARAMDESC {
  void* pparamdescex;
  USHORT wParamFlags;
};
struct ELEMDESC {
  TYPEDESC tdesc;
  PARAMDESC paramdesc;
};
struct TYPEATTR {
  GUID guid;
  LCID lcid;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;  // bytes of the vtable: slots times the size of a pointer
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
};
struct FUNCDESC {
  MEMBERID memid;
  ELEMDESC* lprgelemdescParam;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  SHORT cParams;
  SHORT cParamsOpt;
  SHORT oVft;  // byte offset of the slot in the vtable
  ELEMDESC elemdescFunc;
  WORD wFuncFlags;
};
struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
};

struct ITypeLib;

// Read-only description of one type.
struct ITypeInfo : IUnknown {
  // *attr is freed with ReleaseTypeAttr.
  virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
  virtual HRESULT GetTypeComp(IUnknown** comp) = 0;  // E_NOTIMPL
  // Member `index` in slot order; freed with ReleaseFuncDesc.
  // TYPE_E_ELEMENTNOTFOUND past the end.
  virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) = 0;
  virtual HRESULT GetVarDesc(UINT index, void** desc) = 0;  // no variables: TYPE_E_ELEMENTNOTFOUND
  // The member's name, then its parameters' names (the result excluded).
  virtual HRESULT GetNames(MEMBERID id, BSTR* names, UINT max_names, UINT* count) = 0;
  // The base interface (index 0) of an interface, or the index-th
  // interface of a coclass; index -1 of a dual interface is itself.
  virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) = 0;
  virtual HRESULT GetImplTypeFlags(UINT index, int* flags) = 0;
  virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
  // Calls a member on `instance`, an object implementing this interface,
  // through the table its library registered; E_NOTIMPL when none is.
  virtual HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excep, UINT* arg_err) = 0;
  // MEMBERID_NIL describes the type itself. Any out-parameter may be null.
  virtual HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* help_context, BSTR* help_file) = 0;
  virtual HRESULT GetDllEntry(MEMBERID id, INVOKEKIND kind, BSTR* dll, BSTR* name, WORD* ordinal) = 0;  // E_NOTIMPL
  // Types that TYPEDESC.hreftype and GetRefTypeOfImplType name.
  virtual HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) = 0;
  virtual HRESULT AddressOfMember(MEMBERID id, INVOKEKIND kind, void** address) = 0;  // E_NOTIMPL
  // For a creatable coclass: CoCreateInstance of it.
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  virtual HRESULT GetMops(MEMBERID id, BSTR* mops) = 0;  // E_NOTIMPL
  virtual HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
  virtual void ReleaseVarDesc(void* desc) = 0;
};
TSV_DECLARE_IID(ITypeInfo, IUnknown, "{00020401-0000-0000-C000-000000000046}");

// A read-only type library.
struct ITypeLib : IUnknown {
  virtual UINT GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** info) = 0;
  virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
  // TYPE_E_ELEMENTNOTFOUND when the library has no type `guid`.
  virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
  // *attr is freed with ReleaseTLibAttr.
  virtual HRESULT GetLibAttr(TLIBATTR** attr) = 0;
  virtual HRESULT GetTypeComp(IUnknown** comp) = 0;  // E_NOTIMPL
  // Index -1 is the library itself. Any out-parameter may be null.
  virtual HRESULT GetDocumentation(int index, BSTR* name, BSTR* doc, DWORD* help_context, BSTR* help_file) = 0;
  // Whether a type or member is named `name` (letter case ignored).
  virtual HRESULT IsName(LPOLESTR name, ULONG hash, int* found) = 0;
  virtual HRESULT FindName(LPOLESTR name, ULONG hash, ITypeInfo** infos, MEMBERID* ids, USHORT* found) = 0;
  virtual void ReleaseTLibAttr(TLIBATTR* attr) = 0;
};
TSV_DECLARE_IID(ITypeLib, IUnknown, "{00020402-0000-0000-C000-000000000046}");

inline constexpr IID IID_ITypeInfo = tsv::iid_of<ITypeInfo>();
inline constexpr IID IID_ITypeLib = tsv::iid_of<ITypeLib>();

// Loads the type library of `file`: a library file carrying it as resource
// "TYPELIB" 1 (read without loading the library), or a bare type library.
HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** lib);

namespace tsv {

// The identifier and version of the standard automation library that every
// type library imports.
inline constexpr GUID LIBID_stdole = make_guid("{00020430-0000-0000-C000-000000000046}");

// The contents of a type library as plain values.
struct TypeSpec {
  VARTYPE vt = VT_EMPTY;    // the base type
  std::uint8_t pointers = 0;  // levels of VT_PTR around it
  std::uint32_t ref = 0;      // VT_USERDEFINED: index into TypeLibData::refs
  friend bool operator==(const TypeSpec&, const TypeSpec&) = default;
};
struct TlbParam {
  std::u16string name;
  TypeSpec type;
  USHORT flags = 0;
  friend bool operator==(const TlbParam&, const TlbParam&) = default;
};
struct TlbFunc {
  std::u16string name;
  MEMBERID id = 0;
  INVOKEKIND kind = INVOKE_FUNC;
  WORD flags = 0;
  WORD slot = 0;
  std::u16string help;
  DWORD help_context = 0;
  TypeSpec result{VT_HRESULT};
  std::vector<TlbParam> params;
  friend bool operator==(const TlbFunc&, const TlbFunc&) = default;
};
struct TlbImpl {
  std::uint32_t ref = 0;  // index into TypeLibData::refs
  WORD flags = 0;         // IMPLTYPEFLAG_*
  friend bool operator==(const TlbImpl&, const TlbImpl&) = default;
};
struct TlbType {
  TYPEKIND kind = TKIND_INTERFACE;
  WORD flags = 0;  // TYPEFLAG_*
  GUID guid = GUID_NULL;
  std::u16string name;
  std::u16string help;
  DWORD help_context = 0;
  WORD inherited_slots = 0;
  std::vector<TlbImpl> impls;  // the base of an interface, the interfaces of a coclass
  std::vector<TlbFunc> funcs;
  friend bool operator==(const TlbType&, const TlbType&) = default;
};
struct TlbRef {
  GUID guid = GUID_NULL;
  std::u16string name;
  friend bool operator==(const TlbRef&, const TlbRef&) = default;
};
struct TlbImport {
  GUID guid = GUID_NULL;
  WORD major = 0;
  WORD minor = 0;
  std::u16string name;
  std::u16string file;
  friend bool operator==(const TlbImport&, const TlbImport&) = default;
};
struct TypeLibData {
  GUID guid = GUID_NULL;
  WORD major = 0;
  WORD minor = 0;
  LCID lcid = 0;
  WORD flags = 0;  // LIBFLAG_*
  std::u16string name;
  std::u16string help;
  std::u16string help_file;
  DWORD help_context = 0;
  std::vector<TlbImport> imports;
  std::vector<TlbRef> refs;
  std::vector<TlbType> types;
  friend bool operator==(const TypeLibData&, const TypeLibData&) = default;
};

// The contents of the type library that `lib` describes.
TypeLibData type_library_data(const LibraryDesc& lib);

// The binary form of `data`.
std::vector<std::uint8_t> write_type_library(const TypeLibData& data);

// Reads a binary type library. On failure returns TYPE_E_UNSUPFORMAT (not a
// type library, or a newer format) or TYPE_E_INVDATAREAD (malformed), with
// a message in *error naming what is wrong and where.
HRESULT read_type_library(const std::uint8_t* bytes, std::size_t size, TypeLibData& out, std::string* error);

// A type library object over `data`.
ComPtr<ITypeLib> make_type_library(TypeLibData data);

// The type library object of `lib`, built once per library.
ComPtr<ITypeLib> type_library_of(const LibraryDesc& lib);

// The type information of interface `iid` in `lib`.
HRESULT type_info_of(const LibraryDesc& lib, const GUID& iid, ITypeInfo** info);

// The IDL-like text of a type library: library attributes, each interface
// with its attributes and every member in slot order (slot, dispatch
// identifier, parameters, flags, help strings), each coclass.
std::string type_library_text(const TypeLibData& data);

}  // namespace tsv

// ITypeLib and ITypeInfo over the contents of a type library.
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>

#include "tessivar/automation/dispatch.h"
#include "tessivar/automation/loader.h"
#include "tessivar/automation/resources.h"
#include "typelib_cache.h"

namespace tsv {

namespace {

// Serves type descriptions out of a TypeLibData value, whether it was read from a file or
// generated from a running library's own description. A TypeLib owns the data and hands out
// TypeInfo objects, which store just an index and a reference to their library, so a description
// keeps the library it came from alive. The data does not change after construction, so the
// reference count is the one thing threads contend for. Structures and strings returned to callers
// are fresh allocations, and each structure must go back to the matching Release method. Names are
// compared by Unicode case folding, and a null name matches nothing.
bool same_name(const std::u16string& a, const OLECHAR* b) {
  if (!b) return false;
  UErrorCode status = U_ZERO_ERROR;
  int r = u_strCaseCompare(a.data(), static_cast<int32_t>(a.size()), b, -1, U_FOLD_CASE_DEFAULT, &status);
  return U_SUCCESS(status) && r == 0;
}

void set_bstr(BSTR* out, const std::u16string& text) {
  if (out) *out = alloc_bstr(text);
}

// Reference counting for immutable objects, usable from any thread.
template <class I>
class Shared : public I {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || iid == iid_of<I>()) {
      *ppv = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(refs_.fetch_add(1) + 1); }
  ULONG Release() override {
    // fetch_sub returns the old value, so exactly one thread sees the count reach zero and
    // deletes. The result is kept in a local because refs_ is gone after the delete.
    long left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 protected:
  // Virtual so that the delete in Release also destroys the derived part, such as the library
  // reference a TypeInfo holds.
  virtual ~Shared() = default;

 private:
  // Starts at one: a new object already carries its creator's reference. That is why GetTypeInfo
  // returns it without AddRef and make_type_library adopts it.
  std::atomic<long> refs_{1};
};

// The few types of the standard library that a type library refers to.
const TypeLibData& stdole_data() {
  // Built on first use; the language makes this initialization run once even when several threads
  // arrive together.
  static const TypeLibData d = [] {
    TypeLibData s;
    s.guid = LIBID_stdole;
    s.major = 2;
    s.name = u"stdole";
    // This is entry 0 of refs, the one that the base of IDispatch below points to.
    s.refs.push_back({IID_IUnknown, u"IUnknown"});
    TlbType unknown;
    unknown.kind = TKIND_INTERFACE;
    unknown.guid = IID_IUnknown;
    unknown.name = u"IUnknown";
    unknown.flags = TYPEFLAG_FHIDDEN;
    // The copy takes over the kind and the hidden flag, so just the differing fields are set
    // afterwards.
    TlbType dispatch = unknown;
    dispatch.guid = IID_IDispatch;
    dispatch.name = u"IDispatch";
    // The three slots of IUnknown: QueryInterface, AddRef and Release.
    dispatch.inherited_slots = 3;
    // Reference 0, no flags: the base interface is refs[0], IUnknown.
    dispatch.impls.push_back({0, 0});
    unknown.inherited_slots = 0;
    s.types = {unknown, dispatch};
    return s;
  }();
  return d;
}

// The two classes need each other: TypeLib creates TypeInfo objects inline, while TypeInfo reads
// its data through TypeLib. TypeInfo methods that use the library are therefore defined after both
// classes.
class TypeLib;

class TypeInfo final : public Shared<ITypeInfo> {
 public:
  TypeInfo(ComPtr<TypeLib> lib, UINT index);

  HRESULT GetTypeAttr(TYPEATTR** attr) override;
  HRESULT GetTypeComp(IUnknown** comp) override {
    if (comp) *comp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override;
  // Variables are not described here, so every index is out of range and ReleaseVarDesc has
  // nothing to free.
  HRESULT GetVarDesc(UINT, void** desc) override {
    if (desc) *desc = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetNames(MEMBERID id, BSTR* names, UINT max_names, UINT* count) override;
  // The handle is an index into the library's refs table, not into its types. GetRefTypeInfo turns
  // it into a description.
  HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override {
    if (!ref) return E_POINTER;
    if (index >= type().impls.size()) return TYPE_E_ELEMENTNOTFOUND;
    *ref = type().impls[index].ref;
    return S_OK;
  }
  HRESULT GetImplTypeFlags(UINT index, int* flags) override {
    if (!flags) return E_POINTER;
    if (index >= type().impls.size()) return TYPE_E_ELEMENTNOTFOUND;
    *flags = type().impls[index].flags;
    return S_OK;
  }
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override;
  // The call goes through the interface descriptor found by this type's GUID, not through the type
  // library data. The instance pointer is passed on unchecked by type, so it must point to that
  // very interface. A type without a descriptor can be browsed but not invoked.
  HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                 UINT* arg_err) override {
    if (!instance) return E_INVALIDARG;
    const InterfaceDesc* desc = find_interface(type().guid);
    if (!desc) return E_NOTIMPL;
    return dispatch_invoke(*desc, instance, id, IID_NULL, flags, params, result, excep, arg_err);
  }
  HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* help_context, BSTR* help_file) override;
  HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return E_NOTIMPL; }
  HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override;
  HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void** address) override {
    if (address) *address = nullptr;
    return E_NOTIMPL;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Interfaces have no class to create, and a coclass must also carry the can-create flag.
    if (type().kind != TKIND_COCLASS || !(type().flags & TYPEFLAG_FCANCREATE)) return TYPE_E_WRONGTYPEKIND;
    return CoCreateInstance(type().guid, outer, CLSCTX_INPROC_SERVER, riid, object);
  }
  HRESULT GetMops(MEMBERID, BSTR* mops) override {
    if (mops) *mops = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) override;
  void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
  // GetFuncDesc takes its block from calloc, so it goes back with free; the attribute structures
  // come from new and go back with delete.
  void ReleaseFuncDesc(FUNCDESC* desc) override { std::free(desc); }
  void ReleaseVarDesc(void*) override {}

 private:
  const TypeLibData& data() const;
  const TlbType& type() const;

  // Keeps the data behind type() valid even after the caller has released the library.
  ComPtr<TypeLib> lib_;
  // Checked by TypeLib::GetTypeInfo before construction; type() indexes with it without checking
  // again.
  UINT index_;
};

class TypeLib final : public Shared<ITypeLib> {
 public:
  explicit TypeLib(TypeLibData data) : data_(std::move(data)) {}
  const TypeLibData& data() const { return data_; }

  UINT GetTypeInfoCount() override { return static_cast<UINT>(data_.types.size()); }
  HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index >= data_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
    *info = new (std::nothrow) TypeInfo(ComPtr<TypeLib>(this), index);
    return *info ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override {
    if (!kind) return E_POINTER;
    if (index >= data_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
    *kind = data_.types[index].kind;
    return S_OK;
  }
  // A linear search; if two types shared a GUID, the first would be returned.
  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    for (UINT i = 0; i < data_.types.size(); ++i)
      if (data_.types[i].guid == guid) return GetTypeInfo(i, info);
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetLibAttr(TLIBATTR** attr) override {
    if (!attr) return E_POINTER;
    *attr = new (std::nothrow) TLIBATTR{data_.guid, data_.lcid, SYS_WIN64, data_.major, data_.minor, data_.flags};
    return *attr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetTypeComp(IUnknown** comp) override {
    if (comp) *comp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetDocumentation(int index, BSTR* name, BSTR* doc, DWORD* help_context, BSTR* help_file) override {
    // Index -1 means the library itself, as ITypeLib defines it.
    if (index == -1) {
      set_bstr(name, data_.name);
      set_bstr(doc, data_.help);
      if (help_context) *help_context = data_.help_context;
      set_bstr(help_file, data_.help_file);
      return S_OK;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= data_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
    const TlbType& t = data_.types[static_cast<std::size_t>(index)];
    set_bstr(name, t.name);
    set_bstr(doc, t.help);
    if (help_context) *help_context = t.help_context;
    // Types carry no help file of their own, so the library's is given together with the type's
    // context number.
    set_bstr(help_file, data_.help_file);
    return S_OK;
  }
  HRESULT IsName(LPOLESTR name, ULONG, int* found) override {
    if (!name || !found) return E_POINTER;
    *found = 0;
    // Type names and function names count as names here; parameter names are not searched.
    for (const TlbType& t : data_.types) {
      if (same_name(t.name, name)) *found = 1;
      for (const TlbFunc& f : t.funcs)
        if (same_name(f.name, name)) *found = 1;
    }
    return S_OK;
  }
  // On entry *found is the capacity of both arrays, on return the number filled. With room for 2
  // and three matching types, the first two are returned. A type gives at most one entry, however
  // many of its members match.
  HRESULT FindName(LPOLESTR name, ULONG, ITypeInfo** infos, MEMBERID* ids, USHORT* found) override {
    if (!name || !infos || !ids || !found) return E_POINTER;
    USHORT n = 0;
    for (UINT i = 0; i < data_.types.size() && n < *found; ++i) {
      const TlbType& t = data_.types[i];
      // MEMBERID_NIL stays in place when the type's own name matches, telling the caller that no
      // member is meant.
      MEMBERID id = MEMBERID_NIL;
      bool match = same_name(t.name, name);
      // The test on match keeps the first hit, so a type name wins over its members and an earlier
      // function over a later one.
      for (const TlbFunc& f : t.funcs)
        if (!match && same_name(f.name, name)) match = true, id = f.id;
      if (!match) continue;
      // A failure ends the search, but the entries already filled are still counted and returned
      // with S_OK; the caller must release them.
      if (FAILED(GetTypeInfo(i, &infos[n]))) break;
      ids[n++] = id;
    }
    *found = n;
    return S_OK;
  }
  void ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }

 private:
  TypeLibData data_;
};

TypeInfo::TypeInfo(ComPtr<TypeLib> lib, UINT index) : lib_(std::move(lib)), index_(index) {}
const TypeLibData& TypeInfo::data() const { return lib_->data(); }
const TlbType& TypeInfo::type() const { return lib_->data().types[index_]; }

HRESULT TypeInfo::GetTypeAttr(TYPEATTR** attr) {
  if (!attr) return E_POINTER;
  const TlbType& t = type();
  // The braces zero the structure, so fields not set below read as zero.
  auto* a = new (std::nothrow) TYPEATTR{};
  if (!a) return E_OUTOFMEMORY;
  a->guid = t.guid;
  a->lcid = data().lcid;
  a->memidConstructor = MEMBERID_NIL;
  a->memidDestructor = MEMBERID_NIL;
  a->cbSizeInstance = sizeof(void*);
  a->typekind = t.kind;
  a->cFuncs = static_cast<WORD>(t.funcs.size());
  a->cImplTypes = static_cast<WORD>(t.impls.size());
  // The table size covers inherited and own slots: with 7 inherited slots, 2 functions and 8-byte
  // pointers it is 9 * 8 = 72. A coclass has no table and keeps zero.
  if (t.kind != TKIND_COCLASS)
    a->cbSizeVft = static_cast<WORD>((t.inherited_slots + t.funcs.size()) * sizeof(void*));
  a->cbAlignment = alignof(void*);
  a->wTypeFlags = t.flags;
  a->wMajorVerNum = data().major;
  a->wMinorVerNum = data().minor;
  *attr = a;
  return S_OK;
}

HRESULT TypeInfo::GetFuncDesc(UINT index, FUNCDESC** desc) {
  if (!desc) return E_POINTER;
  *desc = nullptr;
  const TlbType& t = type();
  if (index >= t.funcs.size()) return TYPE_E_ELEMENTNOTFOUND;
  const TlbFunc& f = t.funcs[index];
  // One block: the description, its parameters, and the pointer chains of
  // every type (at most three levels each), freed at once.
  const std::size_t n = f.params.size();
  // Four chain entries are reserved for the result and for each parameter. With two parameters
  // that makes 12, of which three levels each would use 9.
  const std::size_t bytes = sizeof(FUNCDESC) + n * sizeof(ELEMDESC) + (n + 1) * 4 * sizeof(TYPEDESC);
  auto* block = static_cast<unsigned char*>(std::calloc(1, bytes));
  if (!block) return E_OUTOFMEMORY;
  auto* d = reinterpret_cast<FUNCDESC*>(block);
  auto* elems = reinterpret_cast<ELEMDESC*>(block + sizeof(FUNCDESC));
  auto* chain = reinterpret_cast<TYPEDESC*>(block + sizeof(FUNCDESC) + n * sizeof(ELEMDESC));
  // The cursor is captured by reference, so successive calls take successive entries. A BSTR with
  // one pointer level becomes VT_PTR in the top description, linked to a chain entry holding
  // VT_BSTR.
  auto fill = [&chain](TYPEDESC& top, const TypeSpec& s) {
    TYPEDESC* cur = &top;
    for (unsigned level = 0; level < s.pointers; ++level) {
      cur->vt = VT_PTR;
      cur->lptdesc = chain++;
      cur = cur->lptdesc;
    }
    cur->vt = s.vt;
    if (s.vt == VT_USERDEFINED) cur->hreftype = s.ref;
  };
  d->memid = f.id;
  d->lprgelemdescParam = n ? elems : nullptr;
  d->funckind = t.kind == TKIND_DISPATCH ? FUNC_DISPATCH : FUNC_PUREVIRTUAL;
  d->invkind = f.kind;
  d->callconv = CC_CDECL;
  d->cParams = static_cast<SHORT>(n);
  // A byte offset, not a slot number: slot 7 gives 56 with 8-byte pointers.
  d->oVft = static_cast<SHORT>(f.slot * sizeof(void*));
  d->wFuncFlags = f.flags;
  fill(d->elemdescFunc.tdesc, f.result);
  for (std::size_t i = 0; i < n; ++i) {
    fill(elems[i].tdesc, f.params[i].type);
    elems[i].paramdesc.wParamFlags = f.params[i].flags;
    if (f.params[i].flags & PARAMFLAG_FOPT) ++d->cParamsOpt;
  }
  *desc = d;
  return S_OK;
}

// The member's name comes first, then its parameters in order, until max_names is reached.
// Accessors sharing one id are answered from the first in the list. The caller frees the strings.
HRESULT TypeInfo::GetNames(MEMBERID id, BSTR* names, UINT max_names, UINT* count) {
  if (!names || !count) return E_POINTER;
  *count = 0;
  for (const TlbFunc& f : type().funcs) {
    if (f.id != id) continue;
    if (max_names == 0) return S_OK;
    names[(*count)++] = alloc_bstr(f.name);
    for (const TlbParam& p : f.params) {
      if (*count >= max_names) break;
      // The return value is not an argument a caller can name, so it takes no place in the array.
      if (p.flags & PARAMFLAG_FRETVAL) continue;
      names[(*count)++] = alloc_bstr(p.name);
    }
    return S_OK;
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

// names[0] is the member, the others are its parameters, whose ids are their positions. For a
// function with parameters a, b and a return value, asking for b yields 1.
HRESULT TypeInfo::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) {
  if (count == 0) return S_OK;
  if (!names || !ids) return E_POINTER;
  // Marks every entry as unknown first, so that after a partial failure the caller can see which
  // names were not found.
  for (UINT i = 0; i < count; ++i) ids[i] = MEMBERID_NIL;
  const TlbFunc* member = nullptr;
  // The first match is taken, but a plain method replaces a property accessor of the same name.
  for (const TlbFunc& f : type().funcs)
    if (same_name(f.name, names[0]) && (!member || f.kind == INVOKE_FUNC)) member = &f;
  if (!member) return DISP_E_UNKNOWNNAME;
  ids[0] = member->id;
  bool all = true;
  for (UINT i = 1; i < count; ++i) {
    for (std::size_t k = 0; k < member->params.size(); ++k)
      if (!(member->params[k].flags & PARAMFLAG_FRETVAL) && same_name(member->params[k].name, names[i]))
        ids[i] = static_cast<MEMBERID>(k);
    // The search goes on after a miss, so the remaining names still get their ids although the
    // call fails.
    if (ids[i] == MEMBERID_NIL) all = false;
  }
  return all ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT TypeInfo::GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* help_context, BSTR* help_file) {
  const TlbType& t = type();
  // Here MEMBERID_NIL stands for the type itself, the same meaning FindName gives it.
  if (id == MEMBERID_NIL) {
    set_bstr(name, t.name);
    set_bstr(doc, t.help);
    if (help_context) *help_context = t.help_context;
    set_bstr(help_file, data().help_file);
    return S_OK;
  }
  for (const TlbFunc& f : t.funcs) {
    if (f.id != id) continue;
    set_bstr(name, f.name);
    set_bstr(doc, f.help);
    if (help_context) *help_context = f.help_context;
    set_bstr(help_file, data().help_file);
    return S_OK;
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

// Looks for the referenced GUID in this library first, then in the built-in stdole types. A
// reference to a type found in neither gives TYPE_E_ELEMENTNOTFOUND.
HRESULT TypeInfo::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (ref >= data().refs.size()) return TYPE_E_ELEMENTNOTFOUND;
  const GUID& guid = data().refs[ref].guid;
  if (SUCCEEDED(lib_->GetTypeInfoOfGuid(guid, info))) return S_OK;
  // The initial reference is never released, so descriptions that come and go cannot bring the
  // count to zero.
  static TypeLib* stdole = [] {
    auto* lib = new TypeLib(stdole_data());  // lives for the process
    return lib;
  }();
  return stdole->GetTypeInfoOfGuid(guid, info);
}

HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** lib, UINT* index) {
  if (!lib) return E_POINTER;
  *lib = lib_.get();
  // The caller receives its own reference, besides the one held by lib_.
  lib_->AddRef();
  if (index) *index = index_;
  return S_OK;
}

}  // namespace

ComPtr<ITypeLib> make_type_library(TypeLibData data) {
  return ComPtr<ITypeLib>::adopt(new (std::nothrow) TypeLib(std::move(data)));
}

ComPtr<ITypeLib> type_library_of(const LibraryDesc& lib) {
  // Concurrent first callers wait until one has built the library. If reading the bytes back
  // fails, the cache stays null and later calls get an empty pointer without another attempt; an
  // exception, by contrast, leaves the flag unset and allows a retry.
  std::call_once(lib.cache.once, [&] {
    // Through the binary form, so that what a running library answers is
    // exactly what its embedded type library says.
    std::vector<std::uint8_t> bytes = write_type_library(type_library_data(lib));
    TypeLibData data;
    if (SUCCEEDED(read_type_library(bytes.data(), bytes.size(), data, nullptr)))
      lib.cache.cache = new detail::TypeLibCache{make_type_library(std::move(data))};
  });
  return lib.cache.cache ? lib.cache.cache->lib : ComPtr<ITypeLib>();
}

HRESULT type_info_of(const LibraryDesc& lib, const GUID& iid, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  ComPtr<ITypeLib> tl = type_library_of(lib);
  if (!tl) return E_OUTOFMEMORY;
  return tl->GetTypeInfoOfGuid(iid, info);
}

}  // namespace tsv

// Builds a new TypeLib object on each successful call; detach hands its single reference to the
// caller, who must release it.
HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** lib) {
  if (!file || !lib) return E_POINTER;
  *lib = nullptr;
  std::vector<std::uint8_t> bytes;
  std::string error;
  TSV_HR_TRY(tsv::read_type_library_file(tsv::to_utf8(file), bytes, &error));
  tsv::TypeLibData data;
  TSV_HR_TRY(tsv::read_type_library(bytes.data(), bytes.size(), data, &error));
  *lib = tsv::make_type_library(std::move(data)).detach();
  return *lib ? S_OK : E_OUTOFMEMORY;
}

// Type descriptions: one table per interface, written once in slot order,
// from which the type library, GetIDsOfNames, Invoke and cross-apartment
// proxies are all derived.
//
// A table names each slot's member function, so parameter types and passing
// come from the C++ signature, and the slot of each entry is checked against
// the vtable when the table is built: a table can never disagree with the
// interface it describes.
//
//   template <>
//   const tsv::InterfaceDesc& tsv::interface_desc<_Tessivar>() {
//     static const tsv::InterfaceDesc desc = tsv::describe<_Tessivar>(
//         u"_Tessivar", tsv::hidden | tsv::dual | tsv::nonextensible | tsv::oleautomation, {
//           tsv::prop_get(&_Tessivar::get_Found1, u"Found1", 0x40030000, tsv::boolean),
//           tsv::prop_let(&_Tessivar::put_Found1, u"Found1", 0x40030000, tsv::boolean),
//           tsv::method(&_Tessivar::SearchOne, u"SearchOne", 0x60030003,
//                       {u"objDataField", u"Field_Number", u"FieldCaption",
//                        u"SearchFormCaption", u"objDataSource"}, tsv::returns),
//           ...});
//     return desc;
//   }
//
// Deduction from the signature: BSTR is a String, SHORT an Integer, LONG a
// Long, double a Double, CY a Currency, VARIANT a Variant, IDispatch* and
// IUnknown* objects, any other declared interface pointer a reference to
// that interface. One pointer level more means by reference; with
// `tsv::returns` the last pointer is the out/retval result. VARIANT_BOOL and
// DATE share their C++ types with SHORT and double, so a Boolean or Date is
// said so in the entry (`tsv::boolean` for the value of a property or the
// result, `tsv::Param(u"name", VT_BOOL)` for a parameter).
//
// Thread safety: tables are immutable once built. Building one registers it
// in a process-wide map from interface identifier to table (used to build
// proxies); the map is locked. A table is unregistered when it is destroyed,
// that is when its library is unloaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "tessivar/automation/unknown.h"

// Flags of members, types, parameters, implemented interfaces and libraries
// as the type library stores them.
inline constexpr WORD FUNCFLAG_FRESTRICTED = 0x1;
inline constexpr WORD FUNCFLAG_FSOURCE = 0x2;
inline constexpr WORD FUNCFLAG_FBINDABLE = 0x4;
inline constexpr WORD FUNCFLAG_FREQUESTEDIT = 0x8;
inline constexpr WORD FUNCFLAG_FDISPLAYBIND = 0x10;
inline constexpr WORD FUNCFLAG_FDEFAULTBIND = 0x20;
inline constexpr WORD FUNCFLAG_FHIDDEN = 0x40;
inline constexpr WORD FUNCFLAG_FDEFAULTCOLLELEM = 0x100;
inline constexpr WORD FUNCFLAG_FUIDEFAULT = 0x200;
inline constexpr WORD FUNCFLAG_FNONBROWSABLE = 0x400;
inline constexpr WORD FUNCFLAG_FIMMEDIATEBIND = 0x1000;

inline constexpr WORD TYPEFLAG_FAPPOBJECT = 0x1;
inline constexpr WORD TYPEFLAG_FCANCREATE = 0x2;
inline constexpr WORD TYPEFLAG_FLICENSED = 0x4;
inline constexpr WORD TYPEFLAG_FHIDDEN = 0x10;
inline constexpr WORD TYPEFLAG_FCONTROL = 0x20;
inline constexpr WORD TYPEFLAG_FDUAL = 0x40;
inline constexpr WORD TYPEFLAG_FNONEXTENSIBLE = 0x80;
inline constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;
inline constexpr WORD TYPEFLAG_FRESTRICTED = 0x200;
inline constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;

inline constexpr USHORT PARAMFLAG_NONE = 0x0;
inline constexpr USHORT PARAMFLAG_FIN = 0x1;
inline constexpr USHORT PARAMFLAG_FOUT = 0x2;
inline constexpr USHORT PARAMFLAG_FLCID = 0x4;
inline constexpr USHORT PARAMFLAG_FRETVAL = 0x8;
inline constexpr USHORT PARAMFLAG_FOPT = 0x10;

inline constexpr WORD IMPLTYPEFLAG_FDEFAULT = 0x1;
inline constexpr WORD IMPLTYPEFLAG_FSOURCE = 0x2;
inline constexpr WORD IMPLTYPEFLAG_FRESTRICTED = 0x4;

inline constexpr WORD LIBFLAG_FRESTRICTED = 0x1;
inline constexpr WORD LIBFLAG_FCONTROL = 0x2;
inline constexpr WORD LIBFLAG_FHIDDEN = 0x4;

enum INVOKEKIND : WORD {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8,
};

namespace tsv {

// Raised while a table is built when it disagrees with its interface (an
// entry out of slot order, a non-virtual member, a flag that does not apply).
struct TableError : std::logic_error {
  using std::logic_error::logic_error;
};

// The type of a value: a VARTYPE (VT_I2, VT_BSTR, VT_VARIANT, VT_BOOL,
// VT_DISPATCH, ...), or VT_USERDEFINED with the identifier of an interface
// for a reference to an object of that interface.
struct ValueType {
  VARTYPE vt = VT_EMPTY;
  GUID iid = GUID_NULL;
  friend bool operator==(const ValueType&, const ValueType&) = default;
};

struct ParamDesc {
  std::u16string name;
  ValueType type;
  bool by_ref = false;   // passed as a pointer to its value
  USHORT flags = 0;      // PARAMFLAG_*
};

struct MemberDesc;
// Calls the member on `self` (the interface pointer). args[i] is, for the
// i-th C++ parameter, the value itself when that parameter is a pointer
// (BSTR, an interface, or any by-reference or result parameter), else the
// address of the value.
using MemberThunk = HRESULT (*)(const MemberDesc&, void* self, void* const* args);
using AnyFunction = void (*)();

struct MemberDesc {
  std::u16string name;
  DISPID id = 0;
  INVOKEKIND kind = INVOKE_FUNC;
  std::vector<ParamDesc> params;  // every C++ parameter, the result last when has_result
  bool has_result = false;
  WORD flags = 0;                  // FUNCFLAG_*
  std::u16string help;
  DWORD help_context = 0;
  unsigned slot = 0;               // vtable slot, from the member pointer
  alignas(8) unsigned char fn[16] = {};  // the member pointer, as stored by the compiler
  MemberThunk call = nullptr;
  // A function with this member's signature that forwards slot `slot` of a
  // proxy; null past the highest slot a proxy can carry.
  AnyFunction (*proxy_stub)(unsigned slot) = nullptr;

  // The parameters a caller passes (all but the result).
  std::size_t arg_count() const { return params.size() - (has_result ? 1 : 0); }
  const ParamDesc* result() const { return has_result ? &params.back() : nullptr; }
};

// One flag, usable on a member, an interface or coclass, or both.
struct Flag {
  WORD member = 0;  // FUNCFLAG_*
  WORD type = 0;    // TYPEFLAG_*
  WORD impl = 0;    // IMPLTYPEFLAG_*
  bool dispinterface = false;
  friend constexpr Flag operator|(Flag a, Flag b) {
    return {static_cast<WORD>(a.member | b.member), static_cast<WORD>(a.type | b.type),
            static_cast<WORD>(a.impl | b.impl), a.dispinterface || b.dispinterface};
  }
};

inline constexpr Flag no_flags{};
inline constexpr Flag hidden{FUNCFLAG_FHIDDEN, TYPEFLAG_FHIDDEN};
inline constexpr Flag restricted{FUNCFLAG_FRESTRICTED, TYPEFLAG_FRESTRICTED, IMPLTYPEFLAG_FRESTRICTED};
inline constexpr Flag nonbrowsable{FUNCFLAG_FNONBROWSABLE};
inline constexpr Flag bindable{FUNCFLAG_FBINDABLE};
inline constexpr Flag displaybind{FUNCFLAG_FDISPLAYBIND};
inline constexpr Flag defaultbind{FUNCFLAG_FDEFAULTBIND};
inline constexpr Flag requestedit{FUNCFLAG_FREQUESTEDIT};
inline constexpr Flag immediatebind{FUNCFLAG_FIMMEDIATEBIND};
inline constexpr Flag defaultcollelem{FUNCFLAG_FDEFAULTCOLLELEM};
inline constexpr Flag uidefault{FUNCFLAG_FUIDEFAULT};
inline constexpr Flag dual{0, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION};
inline constexpr Flag nonextensible{0, TYPEFLAG_FNONEXTENSIBLE};
inline constexpr Flag oleautomation{0, TYPEFLAG_FOLEAUTOMATION};
inline constexpr Flag dispinterface{0, 0, 0, true};
inline constexpr Flag creatable{0, TYPEFLAG_FCANCREATE};
inline constexpr Flag control{0, TYPEFLAG_FCONTROL};
inline constexpr Flag appobject{0, TYPEFLAG_FAPPOBJECT};
inline constexpr Flag licensed{0, TYPEFLAG_FLICENSED};
inline constexpr Flag default_interface{0, 0, IMPLTYPEFLAG_FDEFAULT};
inline constexpr Flag source{0, 0, IMPLTYPEFLAG_FSOURCE};

// Options of one member entry besides its flags.
struct MemberOption {
  enum class Kind { flag, returns, help, help_context, value_type } kind = Kind::flag;
  Flag flag{};
  std::u16string_view text{};
  DWORD number = 0;
  VARTYPE vt = VT_EMPTY;
  constexpr MemberOption(Flag f) : kind(Kind::flag), flag(f) {}
  constexpr MemberOption(Kind k) : kind(k) {}
};

// The last pointer parameter is the result (out, retval).
inline constexpr MemberOption returns{MemberOption::Kind::returns};
constexpr MemberOption help(std::u16string_view text) {
  MemberOption o{MemberOption::Kind::help};
  o.text = text;
  return o;
}
constexpr MemberOption help_context(DWORD context) {
  MemberOption o{MemberOption::Kind::help_context};
  o.number = context;
  return o;
}
// The type of a property's value or of the result, where the C++ type is
// shared (VT_BOOL for VARIANT_BOOL, VT_DATE for DATE).
constexpr MemberOption as(VARTYPE vt) {
  MemberOption o{MemberOption::Kind::value_type};
  o.vt = vt;
  return o;
}
inline constexpr MemberOption boolean = as(VT_BOOL);
inline constexpr MemberOption date = as(VT_DATE);

// A parameter's name, with its type where the C++ type is shared and its
// optional marker (only a Variant may be optional; a missing one arrives as
// the missing-argument marker).
struct Param {
  std::u16string_view name;
  VARTYPE vt = VT_EMPTY;
  bool optional = false;
  Param(const char16_t* n) : name(n) {}
  Param(std::u16string_view n, VARTYPE t = VT_EMPTY, bool opt = false) : name(n), vt(t), optional(opt) {}
};
inline Param optional(std::u16string_view name) { return Param(name, VT_EMPTY, true); }

namespace detail {

// What a C++ parameter type says about the automation type.
template <class T>
struct ArgType {
  static constexpr bool known = false;
};
template <VARTYPE V>
struct ArgTypeOf {
  static constexpr bool known = true;
  static constexpr VARTYPE vt = V;
  static constexpr bool by_ref = false;
  static GUID iid() { return GUID_NULL; }
};
template <> struct ArgType<BSTR> : ArgTypeOf<VT_BSTR> {};
template <> struct ArgType<SHORT> : ArgTypeOf<VT_I2> {};
template <> struct ArgType<USHORT> : ArgTypeOf<VT_UI2> {};
template <> struct ArgType<LONG> : ArgTypeOf<VT_I4> {};
template <> struct ArgType<ULONG> : ArgTypeOf<VT_UI4> {};
template <> struct ArgType<std::int64_t> : ArgTypeOf<VT_I8> {};
template <> struct ArgType<BYTE> : ArgTypeOf<VT_UI1> {};
template <> struct ArgType<float> : ArgTypeOf<VT_R4> {};
template <> struct ArgType<double> : ArgTypeOf<VT_R8> {};
template <> struct ArgType<CY> : ArgTypeOf<VT_CY> {};
template <> struct ArgType<VARIANT> : ArgTypeOf<VT_VARIANT> {};
template <> struct ArgType<IDispatch*> : ArgTypeOf<VT_DISPATCH> {};
template <> struct ArgType<IUnknown*> : ArgTypeOf<VT_UNKNOWN> {};

template <class I>
concept DeclaredInterface = requires { InterfaceId<I>::value; };

template <class I>
  requires DeclaredInterface<I>
struct ArgType<I*> {
  static constexpr bool known = true;
  static constexpr VARTYPE vt = VT_USERDEFINED;
  static constexpr bool by_ref = false;
  static GUID iid() { return InterfaceId<I>::value; }
};
// One pointer level more: by reference (or the result).
template <class T>
  requires(ArgType<T>::known && !ArgType<T>::by_ref)
struct ArgType<T*> {
  static constexpr bool known = true;
  static constexpr VARTYPE vt = ArgType<T>::vt;
  static constexpr bool by_ref = true;
  static GUID iid() { return ArgType<T>::iid(); }
};

template <class A>
A arg_from(void* p) {
  if constexpr (std::is_pointer_v<A>)
    return static_cast<A>(p);
  else
    return *static_cast<A*>(p);
}

template <class C, class... A, std::size_t... N>
HRESULT call_member(const MemberDesc& m, void* self, void* const* args, std::index_sequence<N...>) {
  HRESULT (C::*fn)(A...);
  std::memcpy(&fn, m.fn, sizeof fn);
  return (static_cast<C*>(self)->*fn)(arg_from<A>(args[N])...);
}

template <class C, class... A>
HRESULT thunk(const MemberDesc& m, void* self, void* const* args) {
  return call_member<C, A...>(m, self, args, std::index_sequence_for<A...>{});
}

// The highest slot count a proxy can carry.
inline constexpr unsigned kMaxProxySlots = 64;

// Forwards a call on proxy interface `self` at `slot` to its object; args
// follow the MemberThunk convention. Defined by the marshaling code.
HRESULT proxy_forward(void* self, unsigned slot, void* const* args);

template <class A>
void* to_arg(A& a) {
  if constexpr (std::is_pointer_v<A>)
    return const_cast<void*>(static_cast<const void*>(a));
  else
    return static_cast<void*>(&a);
}

template <unsigned Slot, class... A>
HRESULT proxy_stub(void* self, A... a) {
  void* args[sizeof...(A) + 1] = {to_arg(a)..., nullptr};
  return proxy_forward(self, Slot, args);
}

template <class... A, unsigned... S>
AnyFunction stub_for(unsigned slot, std::integer_sequence<unsigned, S...>) {
  static const AnyFunction table[] = {reinterpret_cast<AnyFunction>(&proxy_stub<S, A...>)...};
  return slot < sizeof...(S) ? table[slot] : nullptr;
}

template <class... A>
AnyFunction proxy_stub_for(unsigned slot) {
  return stub_for<A...>(slot, std::make_integer_sequence<unsigned, kMaxProxySlots>{});
}

template <class A>
ParamDesc param_of() {
  static_assert(ArgType<A>::known,
                "a parameter type that automation cannot carry (use BSTR, SHORT, LONG, double, CY, "
                "VARIANT, an interface pointer, or a pointer to one of them)");
  ParamDesc p;
  p.type.vt = ArgType<A>::vt;
  p.type.iid = ArgType<A>::iid();
  p.by_ref = ArgType<A>::by_ref;
  p.flags = p.by_ref ? (PARAMFLAG_FIN | PARAMFLAG_FOUT) : PARAMFLAG_FIN;
  return p;
}

// Fills the parts of an entry that come from the member pointer; the rest
// is finished by finish_member (out of line).
template <class C, class... A>
MemberDesc member_from(HRESULT (C::*fn)(A...)) {
  static_assert(sizeof(fn) <= sizeof(MemberDesc::fn), "member pointer larger than expected");
  MemberDesc m;
  std::memcpy(m.fn, &fn, sizeof fn);
  m.params = {param_of<A>()...};
  m.call = &thunk<C, A...>;
  m.proxy_stub = &proxy_stub_for<A...>;
  return m;
}

MemberDesc finish_member(MemberDesc m, INVOKEKIND kind, std::u16string_view name, DISPID id,
                         std::initializer_list<Param> names, std::initializer_list<MemberOption> options);

}  // namespace detail

// Entry for a method. Parameter names in order; `tsv::returns` when the last
// pointer parameter is the result.
template <class C, class... A, class... O>
MemberDesc method(HRESULT (C::*fn)(A...), std::u16string_view name, DISPID id,
                  std::initializer_list<Param> names, O... options) {
  return detail::finish_member(detail::member_from(fn), INVOKE_FUNC, name, id, names, {MemberOption(options)...});
}
template <class C, class... A, class... O>
MemberDesc method(HRESULT (C::*fn)(A...), std::u16string_view name, DISPID id, O... options) {
  return detail::finish_member(detail::member_from(fn), INVOKE_FUNC, name, id, {}, {MemberOption(options)...});
}

// Entry for a property get: the last pointer is the value (out, retval); any
// parameters before it are indexes, named in `names`.
template <class C, class... A, class... O>
MemberDesc prop_get(HRESULT (C::*fn)(A...), std::u16string_view name, DISPID id,
                    std::initializer_list<Param> names, O... options) {
  return detail::finish_member(detail::member_from(fn), INVOKE_PROPERTYGET, name, id, names,
                               {MemberOption(options)..., returns});
}
template <class C, class... A, class... O>
MemberDesc prop_get(HRESULT (C::*fn)(A...), std::u16string_view name, DISPID id, O... options) {
  return detail::finish_member(detail::member_from(fn), INVOKE_PROPERTYGET, name, id, {},
                               {MemberOption(options)..., returns});
}

// Entry for a property let: the last parameter is the new value, by value.
template <class C, class... A, class... O>
MemberDesc prop_let(HRESULT (C::*fn)(A...), std::u16string_view name, DISPID id,
                    std::initializer_list<Param> names, O... options) {
  return detail::finish_member(detail::member_from(fn), INVOKE_PROPERTYPUT, name, id, names, {MemberOption(options)...});
}
template <class C, class... A, class... O>
MemberDesc prop_let(HRESULT (C::*fn)(A...), std::u16string_view name, DISPID id, O... options) {
  return detail::finish_member(detail::member_from(fn), INVOKE_PROPERTYPUT, name, id, {}, {MemberOption(options)...});
}

// Entry for a property set (by reference): the last parameter is the object.
template <class C, class... A, class... O>
MemberDesc prop_set(HRESULT (C::*fn)(A...), std::u16string_view name, DISPID id,
                    std::initializer_list<Param> names, O... options) {
  return detail::finish_member(detail::member_from(fn), INVOKE_PROPERTYPUTREF, name, id, names,
                               {MemberOption(options)...});
}
template <class C, class... A, class... O>
MemberDesc prop_set(HRESULT (C::*fn)(A...), std::u16string_view name, DISPID id, O... options) {
  return detail::finish_member(detail::member_from(fn), INVOKE_PROPERTYPUTREF, name, id, {},
                               {MemberOption(options)...});
}

// The description of one interface. Not copyable: it registers its own
// address in the process-wide map while it lives.
class InterfaceDesc {
 public:
  // Builds and checks the table; throws TableError when an entry is not at
  // the vtable slot its position says.
  InterfaceDesc(std::u16string_view name, const GUID& iid, std::u16string_view base_name,
                const GUID& base_iid, unsigned inherited_slots, Flag attributes,
                std::u16string_view help, std::vector<MemberDesc> members,
                const std::type_info* cxx_type = nullptr);
  InterfaceDesc(const InterfaceDesc&) = delete;
  InterfaceDesc& operator=(const InterfaceDesc&) = delete;
  ~InterfaceDesc();

  const std::u16string& name() const { return name_; }
  const GUID& iid() const { return iid_; }
  const std::u16string& base_name() const { return base_name_; }
  const GUID& base_iid() const { return base_iid_; }
  // Slots of the interfaces it derives from (3 for IUnknown, 7 for IDispatch).
  unsigned inherited_slots() const { return inherited_slots_; }
  // The slot after the last member.
  unsigned slot_end() const { return inherited_slots_ + static_cast<unsigned>(members_.size()); }
  WORD type_flags() const { return type_flags_; }
  bool is_dispinterface() const { return dispinterface_; }
  bool is_dispatch() const { return base_iid_ != IID_IUnknown || dispinterface_; }
  const std::u16string& help() const { return help_; }
  const std::vector<MemberDesc>& members() const { return members_; }
  // The C++ interface type, when the table was built from one.
  const std::type_info* cxx_type() const { return cxx_type_; }

  // The entry for `id` answering a call of kind `flags` (DISPATCH_*): a
  // method or a property get for DISPATCH_METHOD|DISPATCH_PROPERTYGET, the
  // let for DISPATCH_PROPERTYPUT, the set for DISPATCH_PROPERTYPUTREF.
  const MemberDesc* find(DISPID id, WORD flags) const;
  // True when some entry has `id`.
  bool has_id(DISPID id) const;
  // The entry at vtable slot `slot`, or null.
  const MemberDesc* at_slot(unsigned slot) const;

 private:
  std::u16string name_;
  GUID iid_;
  std::u16string base_name_;
  GUID base_iid_;
  unsigned inherited_slots_;
  WORD type_flags_;
  bool dispinterface_;
  std::u16string help_;
  std::vector<MemberDesc> members_;
  const std::type_info* cxx_type_;
};

// The vtable slot a pointer to a virtual member function designates
// (Itanium C++ ABI: 1 + the slot's byte offset); -1 for a non-virtual one.
int vtable_slot(const unsigned char (&fn)[16]);

// The registered table of interface `iid`, or null. The table stays valid
// while the library that built it is loaded.
const InterfaceDesc* find_interface(const GUID& iid);

// The table of interface I; each library that describes I defines it once
// (see the example above).
template <class I>
const InterfaceDesc& interface_desc();

// Builds the table of interface I. Its base is IUnknown, IDispatch or
// another described interface.
template <class I>
InterfaceDesc describe(std::u16string_view name, Flag attributes, std::u16string_view help,
                       std::vector<MemberDesc> members) {
  using Base = typename InterfaceId<I>::base;
  unsigned inherited = 0;
  std::u16string_view base_name;
  if constexpr (std::is_same_v<Base, IUnknown>) {
    inherited = 3;
    base_name = u"IUnknown";
  } else if constexpr (std::is_same_v<Base, IDispatch>) {
    inherited = 7;
    base_name = u"IDispatch";
  } else {
    const InterfaceDesc& b = interface_desc<Base>();
    inherited = b.slot_end();
    base_name = b.name();
  }
  return InterfaceDesc(name, InterfaceId<I>::value, base_name, InterfaceId<Base>::value, inherited,
                       attributes, help, std::move(members), &typeid(I));
}
template <class I>
InterfaceDesc describe(std::u16string_view name, Flag attributes, std::vector<MemberDesc> members) {
  return describe<I>(name, attributes, u"", std::move(members));
}

// An interface a coclass implements, with IMPLTYPEFLAG_* flags
// (`tsv::default_interface`, `tsv::source`).
struct Implemented {
  const InterfaceDesc* iface = nullptr;
  WORD flags = 0;
  Implemented(const InterfaceDesc& i, Flag f = no_flags) : iface(&i), flags(f.impl) {}
};

// One class of a library. Registration writes what it says: the class under
// its name, the programmatic identifier a host creates it by (none when
// empty), a control's Control key (`tsv::control`), the type library.
//
//   tsv::CoclassDesc{.name = u"Tessivar", .clsid = CLSID_Tessivar, .progid = u"TessivarLib.Tessivar",
//                    .flags = tsv::creatable,
//                    .interfaces = {tsv::Implemented(interface_desc<_Tessivar>(), tsv::default_interface)}}
struct CoclassDesc {
  std::u16string name;
  CLSID clsid = GUID_NULL;
  std::u16string progid{};
  Flag flags{};  // its TYPEFLAG_*: tsv::creatable, tsv::control, ...
  std::vector<Implemented> interfaces{};
  std::u16string help{};
};

namespace detail {
struct TypeLibCache;
struct TypeLibCacheHolder {
  TypeLibCacheHolder() = default;
  TypeLibCacheHolder(const TypeLibCacheHolder&) {}
  TypeLibCacheHolder& operator=(const TypeLibCacheHolder&) { return *this; }
  ~TypeLibCacheHolder();
  mutable std::once_flag once;
  mutable TypeLibCache* cache = nullptr;
};
}  // namespace detail

// The description of a type library: its attributes, interfaces and
// coclasses. Every library imports stdole2 unless told otherwise.
struct LibraryDesc {
  std::u16string name{};
  GUID libid = GUID_NULL;
  WORD major = 1;
  WORD minor = 0;
  LCID lcid = 0;
  std::u16string help{};
  std::u16string help_file{};
  DWORD help_context = 0;
  bool control = false;  // a library of controls
  bool import_stdole = true;
  std::vector<const InterfaceDesc*> interfaces{};
  std::vector<CoclassDesc> coclasses{};
  detail::TypeLibCacheHolder cache{};

  // LIBFLAG_* as the type library and the registry store them.
  WORD flags() const { return control ? LIBFLAG_FCONTROL : 0; }
  // The class `clsid`, or null.
  const CoclassDesc* find_coclass(const CLSID& clsid) const {
    for (const CoclassDesc& c : coclasses)
      if (c.clsid == clsid) return &c;
    return nullptr;
  }
};

// The description of the library being built: its classes, and the type
// library it carries when it has a libid. Each server library (and each
// resource generator) defines it once, in the source that holds its tables;
// its registration and its IDispatch are derived from it. Hidden, so every
// library keeps its own.
__attribute__((visibility("hidden"))) const LibraryDesc& this_library();

}  // namespace tsv

// Building and checking interface tables, and the process-wide map from
// interface identifier to table.
#include "tessivar/automation/typeinfo.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "tessivar/automation/bstr.h"
#include "typelib_cache.h"

namespace tsv {

namespace {

// Turns member descriptions into checked interface tables and keeps a process-wide list of the
// live ones. finish_member completes a deduced MemberDesc with its name, options and parameter
// names; the InterfaceDesc constructor then compares the members with the real vtable and
// registers the table, and the destructor removes it. find_interface searches that list under the
// same mutex. Mistakes in a table are thrown as TableError, with texts built from the member's
// name and kind.
std::string kind_text(INVOKEKIND kind) {
  switch (kind) {
    case INVOKE_FUNC: return "method";
    case INVOKE_PROPERTYGET: return "property get";
    case INVOKE_PROPERTYPUT: return "property let";
    case INVOKE_PROPERTYPUTREF: return "property set";
  }
  return "member";
}

std::string entry_text(std::u16string_view name, INVOKEKIND kind) {
  return "\"" + to_utf8(name) + "\" (" + kind_text(kind) + ")";
}

// Variant types that share their C++ type with another.
bool same_storage(VARTYPE deduced, VARTYPE wanted) {
  if (deduced == wanted) return true;
  // One direction only: a parameter deduced as VT_I2 may be declared VT_BOOL, but not the reverse.
  if (deduced == VT_I2 && wanted == VT_BOOL) return true;
  if (deduced == VT_R8 && wanted == VT_DATE) return true;
  if (deduced == VT_I4 && wanted == VT_ERROR) return true;
  return false;
}

void retype(ParamDesc& p, VARTYPE vt, const std::string& where) {
  // VT_EMPTY stands for "no type given" and keeps the deduced type.
  if (vt == VT_EMPTY) return;
  if (!same_storage(p.type.vt, vt))
    throw TableError(where + ": type " + std::to_string(vt) + " does not fit the C++ parameter type (" +
                     std::to_string(p.type.vt) + ")");
  p.type.vt = vt;
}

// Holds plain pointers without owning them, in order of construction; find_interface relies on
// that order.
struct Registry {
  std::mutex mutex;
  std::vector<const InterfaceDesc*> tables;
};
Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: tables unregister during exit
  return *r;
}

}  // namespace

// Decodes a pointer to member function as the Itanium C++ ABI lays it out on x86-64: a virtual
// function is stored as its vtable offset plus 1, followed by an adjustment of this. With 8-byte
// pointers, 25 gives 24 / 8 = slot 3. An even first word is a non-virtual or null pointer, and a
// nonzero adjustment means a base that is not at the start of the object; both give -1. memcpy is
// used because fn is a plain byte array.
int vtable_slot(const unsigned char (&fn)[16]) {
  std::uintptr_t ptr;
  std::ptrdiff_t adj;
  std::memcpy(&ptr, fn, sizeof ptr);
  std::memcpy(&adj, fn + sizeof ptr, sizeof adj);
  if ((ptr & 1) == 0 || adj != 0) return -1;
  return static_cast<int>((ptr - 1) / sizeof(void*));
}

namespace detail {

// Expects m to carry the parameters already deduced from the C++ signature; later steps rename and
// retype them in place.
MemberDesc finish_member(MemberDesc m, INVOKEKIND kind, std::u16string_view name, DISPID id,
                         std::initializer_list<Param> names, std::initializer_list<MemberOption> options) {
  m.kind = kind;
  m.name = name;
  m.id = id;
  const std::string where = entry_text(name, kind);
  VARTYPE value_type = VT_EMPTY;
  for (const MemberOption& o : options) {
    switch (o.kind) {
      case MemberOption::Kind::flag:
        // A flag with a member part passes even if it has other parts too; those are ignored here.
        if (!o.flag.member && (o.flag.type || o.flag.impl || o.flag.dispinterface))
          throw TableError(where + ": an interface or coclass flag on a member");
        m.flags |= o.flag.member;
        break;
      case MemberOption::Kind::returns: m.has_result = true; break;
      case MemberOption::Kind::help: m.help = o.text; break;
      case MemberOption::Kind::help_context: m.help_context = o.number; break;
      // Applied after the loop, because its target depends on whether there is a result, and
      // options may come in any order.
      case MemberOption::Kind::value_type: value_type = o.vt; break;
    }
  }
  if (m.has_result) {
    if (m.params.empty() || !m.params.back().by_ref)
      throw TableError(where + ": the result must be the last parameter, a pointer");
    // The result is the trailing out pointer; its flags are replaced, not added to.
    ParamDesc& r = m.params.back();
    r.flags = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
    r.name = u"retval";
    retype(r, value_type, where);
  }
  const bool put = kind == INVOKE_PROPERTYPUT || kind == INVOKE_PROPERTYPUTREF;
  if (put) {
    if (m.has_result) throw TableError(where + ": a property let or set has no result");
    if (m.params.empty()) throw TableError(where + ": a property let or set takes the new value");
    retype(m.params.back(), value_type, where);
    // A default, which the names loop overwrites when the list also names the new value.
    m.params.back().name = u"value";
  } else if (!m.has_result && value_type != VT_EMPTY) {
    throw TableError(where + ": a value type without a value or result");
  }
  const std::size_t args = m.arg_count();
  const std::size_t named = put ? args - 1 : args;
  // For a let or set, the name of the new value may be left out. With an index and a value, one
  // name (the index) or two are accepted.
  if (names.size() != named && !(put && names.size() == args))
    throw TableError(where + ": " + std::to_string(names.size()) + " parameter names for " +
                     std::to_string(named) + " parameters");
  std::size_t i = 0;
  for (const Param& n : names) {
    ParamDesc& p = m.params[i++];
    p.name = n.name;
    retype(p, n.vt, where + " parameter \"" + to_utf8(n.name) + "\"");
    if (n.optional) {
      // An omitted optional argument reaches the callee as an error-typed Variant, which no other
      // parameter type could carry.
      if (p.type.vt != VT_VARIANT) throw TableError(where + ": only a Variant parameter can be optional");
      p.flags |= PARAMFLAG_FOPT;
    }
  }
  return m;
}

}  // namespace detail

InterfaceDesc::InterfaceDesc(std::u16string_view name, const GUID& iid, std::u16string_view base_name,
                             const GUID& base_iid, unsigned inherited_slots, Flag attributes,
                             std::u16string_view help, std::vector<MemberDesc> members,
                             const std::type_info* cxx_type)
    : name_(name),
      iid_(iid),
      base_name_(base_name),
      base_iid_(base_iid),
      inherited_slots_(inherited_slots),
      type_flags_(attributes.type),
      dispinterface_(attributes.dispinterface),
      help_(help),
      members_(std::move(members)),
      cxx_type_(cxx_type) {
  const std::string iname = to_utf8(name_);
  if (!attributes.type && !attributes.dispinterface && (attributes.member || attributes.impl)) throw TableError(iname + ": a member or coclass flag on an interface");
  // A dispinterface has no vtable entries of its own to compare, so it skips the loop below.
  if (dispinterface_ && !members_.empty())
    throw TableError(iname + ": a dispinterface is described without members");
  if (dispinterface_ && base_iid_ != IID_IDispatch) throw TableError(iname + ": a dispinterface derives from IDispatch");
  if (dispinterface_) type_flags_ |= TYPEFLAG_FDISPATCHABLE;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    MemberDesc& m = members_[i];
    const std::string where = iname + ": entry " + std::to_string(i) + " " + entry_text(m.name, m.kind);
    const int slot = vtable_slot(m.fn);
    if (slot < 0) throw TableError(where + " is not a virtual member of a single-inheritance interface");
    // A member's position must equal its real slot. An interface on IDispatch inherits 7 slots, so
    // entry 2 must be slot 9. A forgotten or swapped entry shows up here, and at_slot depends on
    // the match.
    const unsigned expected = inherited_slots_ + static_cast<unsigned>(i);
    if (static_cast<unsigned>(slot) != expected)
      throw TableError(where + " is vtable slot " + std::to_string(slot) + ", but its place in the table is slot " +
                       std::to_string(expected));
    m.slot = expected;
    for (std::size_t j = 0; j < i; ++j) {
      const MemberDesc& o = members_[j];
      // A property's get, let and set may share an identifier, but not two entries of the same
      // kind, nor entries with different names.
      if (o.id == m.id && o.kind == m.kind) throw TableError(where + " repeats the dispatch identifier of entry " + std::to_string(j));
      if (o.id == m.id && o.name != m.name)
        throw TableError(where + " shares its dispatch identifier with \"" + to_utf8(o.name) + "\"");
    }
  }
  // Registered last: if a check above throws, the destructor does not run, and an earlier entry
  // would leave a dangling pointer in the list.
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.tables.push_back(this);
}

InterfaceDesc::~InterfaceDesc() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase(r.tables, this);
}

const MemberDesc* InterfaceDesc::find(DISPID id, WORD flags) const {
  // flags is a mask and the order here breaks ties: with both method and property get set, a
  // method with that id is returned before a getter.
  for (INVOKEKIND kind : {INVOKE_FUNC, INVOKE_PROPERTYGET, INVOKE_PROPERTYPUT, INVOKE_PROPERTYPUTREF}) {
    if (!(flags & kind)) continue;
    for (const MemberDesc& m : members_)
      if (m.id == id && m.kind == kind) return &m;
  }
  return nullptr;
}

// Ignores the kind, so it can be true where find returns null for the same id.
bool InterfaceDesc::has_id(DISPID id) const {
  return std::any_of(members_.begin(), members_.end(), [&](const MemberDesc& m) { return m.id == id; });
}

const MemberDesc* InterfaceDesc::at_slot(unsigned slot) const {
  if (slot < inherited_slots_ || slot >= slot_end()) return nullptr;
  // Plain subtraction works because the constructor forced members into slot order: with 7
  // inherited, slot 9 is members_[2]. Inherited slots give null.
  return &members_[slot - inherited_slots_];
}

const InterfaceDesc* find_interface(const GUID& iid) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Newest first, so of several tables with one identifier the latest built wins, and an older one
  // takes over once that is destroyed. The lock ends on return; the pointer is valid as long as
  // its table lives.
  for (auto it = r.tables.rbegin(); it != r.tables.rend(); ++it)
    if ((*it)->iid() == iid) return *it;
  return nullptr;
}

namespace detail {
// Defined here because the full TypeLibCache is visible, so deleting it releases the library
// pointer it holds.
TypeLibCacheHolder::~TypeLibCacheHolder() { delete cache; }
}  // namespace detail

}  // namespace tsv

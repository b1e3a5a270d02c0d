// The binary type library: built from the tables, written, and read back
// with every field checked against the data.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "tessivar/automation/bstr.h"
#include "tessivar/automation/typelib.h"
#include "bytes.h"

namespace tsv {

namespace {

// Converts a library description to flat data, that data to bytes, and bytes back to data.
// type_library_data walks the interfaces and coclasses and replaces references to interfaces by
// indexes into one table; write_type_library does the same for strings and puts a fixed header in
// front. read_type_library checks the header and lets Parser rebuild the data. Writer and Parser
// must agree field by field, in order and width, so a change to one needs the same change in the
// other and normally a new format version.
constexpr char kMagic[8] = {'T', 'S', 'V', 'T', 'Y', 'P', 'L', 'B'};
constexpr std::uint16_t kFormatVersion = 1;
// Magic 8, version 2, a zero field 2, size of the rest 4.
constexpr std::size_t kHeaderSize = 16;
// 64 MiB, applied when reading.
constexpr std::size_t kMaxSize = 64u << 20;
// Leaves room above what spec_of produces, which is at most 2.
constexpr unsigned kMaxPointers = 3;
// Bounds both a member's slot and a type's inherited slot count when reading.
constexpr unsigned kMaxSlot = 4095;

std::u16string utf16(std::string_view s) { return from_utf8(s); }

class RefTable {
 public:
  explicit RefTable(std::vector<TlbRef>& refs) : refs_(refs) {}
  // Identity is the GUID alone: a second call with another name gets the old index and the first
  // name stays. Entries are only appended, so indexes already handed out remain valid.
  std::uint32_t index(const GUID& guid, std::u16string_view name) {
    for (std::size_t i = 0; i < refs_.size(); ++i)
      if (refs_[i].guid == guid) return static_cast<std::uint32_t>(i);
    refs_.push_back({guid, std::u16string(name)});
    return static_cast<std::uint32_t>(refs_.size() - 1);
  }

 private:
  std::vector<TlbRef>& refs_;
};

// The library's own interfaces come first, then the two standard ones, then tables registered
// elsewhere in the process. If none matches, the identifier's text serves as the name, so a
// reference always has one.
std::u16string interface_name(const LibraryDesc& lib, const GUID& iid) {
  for (const InterfaceDesc* i : lib.interfaces)
    if (i->iid() == iid) return i->name();
  if (iid == IID_IDispatch) return u"IDispatch";
  if (iid == IID_IUnknown) return u"IUnknown";
  if (const InterfaceDesc* i = find_interface(iid)) return i->name();
  return utf16(to_string(iid));
}

TypeSpec spec_of(const LibraryDesc& lib, RefTable& refs, const ParamDesc& p) {
  TypeSpec t;
  t.vt = p.type.vt;
  t.pointers = p.by_ref ? 1 : 0;
  if (t.vt == VT_USERDEFINED) {
    // An interface is passed by pointer, which adds a level: an input interface has 1, one
    // returned through a parameter has 2.
    t.pointers += 1;
    t.ref = refs.index(p.type.iid, interface_name(lib, p.type.iid));
  }
  return t;
}

// ---- writing ----

class StringTable {
 public:
  // Indexes follow first use, and equal texts share one entry, so writing the same data twice
  // gives the same bytes.
  std::uint32_t index(const std::u16string& s) {
    auto it = std::find(strings_.begin(), strings_.end(), s);
    if (it != strings_.end()) return static_cast<std::uint32_t>(it - strings_.begin());
    strings_.push_back(s);
    return static_cast<std::uint32_t>(strings_.size() - 1);
  }
  const std::vector<std::u16string>& strings() const { return strings_; }

 private:
  std::vector<std::u16string> strings_;
};

// 4 bytes, or 8 for a user-defined type, whose reference index follows. The zero byte keeps the
// fixed part at 4; Parser::spec reads it back in the same steps.
void write_spec(ByteWriter& w, const TypeSpec& t) {
  w.u16(t.vt);
  w.u8(t.pointers);
  w.u8(0);
  if (t.vt == VT_USERDEFINED) w.u32(t.ref);
}

// ---- reading ----

bool known_vt(VARTYPE vt) {
  // Types outside this list are refused on reading, arrays and by-reference combinations included,
  // since the value must match exactly.
  switch (vt) {
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR:
    case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_VARIANT: case VT_UNKNOWN: case VT_DECIMAL:
    case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT:
    case VT_UINT: case VT_VOID: case VT_HRESULT: case VT_USERDEFINED:
      return true;
    default:
      return false;
  }
}

// Errors are collected in the shared ByteReader rather than returned. Loops stop when it is no
// longer ok, and what has been built so far is left for the caller to drop.
class Parser {
 public:
  Parser(ByteReader& r) : r_(r) {}

  std::u16string str(const char* what) {
    std::uint32_t i = r_.u32(what);
    if (!r_.ok()) return {};
    // Works once the string table has been read, which is why that comes first in parse. The index
    // is checked before use, so with 3 strings an index of 3 fails.
    if (i >= strings_.size()) {
      r_.fail(std::string("string index of ") + what + " (" + std::to_string(i) + ") out of range");
      return {};
    }
    return strings_[i];
  }
  TypeSpec spec(std::size_t refs, const char* what) {
    TypeSpec t;
    t.vt = r_.u16(what);
    t.pointers = r_.u8(what);
    // Skips the filler byte; its value is not checked.
    r_.u8(what);
    // After a short read the type and pointer count mean nothing, so they are not judged.
    if (!r_.ok()) return t;
    if (!known_vt(t.vt)) r_.fail(std::string("unknown type ") + std::to_string(t.vt) + " of " + what);
    if (t.pointers > kMaxPointers) r_.fail(std::string("too many pointer levels in ") + what);
    if (t.vt == VT_USERDEFINED) {
      t.ref = r_.u32(what);
      // refs is the number of references already read, so 0 to refs - 1 are valid.
      if (r_.ok() && t.ref >= refs) r_.fail(std::string("type reference of ") + what + " out of range");
    }
    return t;
  }

  void parse(TypeLibData& d) {
    // The number passed to count is the least one item can take; for a string it is the 4-byte
    // length alone.
    std::uint32_t n = r_.count(4, "strings");
    strings_.reserve(n);
    for (std::uint32_t i = 0; i < n && r_.ok(); ++i) {
      std::uint32_t len = r_.u32("string length");
      strings_.push_back(utf16(r_.text(len, "string")));
    }
    d.guid = r_.guid("library identifier");
    d.major = r_.u16("library version");
    d.minor = r_.u16("library version");
    d.lcid = r_.u32("library locale");
    d.flags = r_.u16("library flags");
    // Filler after the 16-bit flags; it must be consumed to stay in step with the writer.
    r_.u16("library flags");
    d.name = str("library name");
    d.help = str("library help string");
    d.help_file = str("library help file");
    d.help_context = r_.u32("library help context");

    // 28 is 16 for the identifier, two 2-byte versions and two 4-byte string indexes.
    n = r_.count(28, "imports");
    for (std::uint32_t i = 0; i < n && r_.ok(); ++i) {
      TlbImport im;
      im.guid = r_.guid("import identifier");
      im.major = r_.u16("import version");
      im.minor = r_.u16("import version");
      im.name = str("import name");
      im.file = str("import file");
      d.imports.push_back(std::move(im));
    }
    n = r_.count(20, "type references");
    for (std::uint32_t i = 0; i < n && r_.ok(); ++i) {
      TlbRef ref;
      ref.guid = r_.guid("reference identifier");
      ref.name = str("reference name");
      d.refs.push_back(std::move(ref));
    }
    n = r_.count(44, "types");
    // The references are complete by now, so their number can bound the indexes inside the types.
    // 44 above is the fixed part of a type, with both its lists empty.
    for (std::uint32_t i = 0; i < n && r_.ok(); ++i) d.types.push_back(type(d.refs.size()));
    if (r_.ok() && r_.remaining() != 0) r_.fail("unexpected data after the last type");
  }

 private:
  TlbType type(std::size_t refs) {
    TlbType t;
    std::uint16_t kind = r_.u16("type kind");
    t.flags = r_.u16("type flags");
    // Checked before the cast, as later code compares t.kind with these three values.
    if (r_.ok() && kind != TKIND_INTERFACE && kind != TKIND_DISPATCH && kind != TKIND_COCLASS)
      r_.fail("unknown type kind " + std::to_string(kind));
    t.kind = static_cast<TYPEKIND>(kind);
    t.guid = r_.guid("type identifier");
    t.name = str("type name");
    t.help = str("type help string");
    t.help_context = r_.u32("type help context");
    t.inherited_slots = r_.u16("inherited slots");
    r_.u16("inherited slots");
    if (r_.ok() && t.inherited_slots > kMaxSlot) r_.fail("inherited slot count out of range");
    std::uint32_t n = r_.count(8, "implemented interfaces");
    // An interface or dispinterface has at most its one base here; a coclass may list any number.
    if (r_.ok() && t.kind != TKIND_COCLASS && n > 1) r_.fail("an interface with more than one base");
    for (std::uint32_t i = 0; i < n && r_.ok(); ++i) {
      TlbImpl im;
      im.ref = r_.u32("implemented interface");
      im.flags = r_.u16("implemented interface flags");
      r_.u16("implemented interface flags");
      if (r_.ok() && im.ref >= refs) r_.fail("implemented interface reference out of range");
      t.impls.push_back(im);
    }
    // 28 is the size of a member without parameters whose result is not user-defined.
    n = r_.count(28, "members");
    if (r_.ok() && t.kind == TKIND_COCLASS && n != 0) r_.fail("a coclass with members");
    for (std::uint32_t i = 0; i < n && r_.ok(); ++i) {
      TlbFunc f;
      f.name = str("member name");
      f.id = static_cast<MEMBERID>(r_.u32("dispatch identifier"));
      std::uint16_t kind = r_.u16("member kind");
      if (r_.ok() && kind != INVOKE_FUNC && kind != INVOKE_PROPERTYGET && kind != INVOKE_PROPERTYPUT &&
          kind != INVOKE_PROPERTYPUTREF)
        r_.fail("unknown member kind " + std::to_string(kind));
      f.kind = static_cast<INVOKEKIND>(kind);
      f.flags = r_.u16("member flags");
      f.slot = r_.u16("member slot");
      if (r_.ok() && f.slot > kMaxSlot) r_.fail("member slot out of range");
      // The count stands before the help text and result, but the parameters themselves follow
      // after them.
      std::uint16_t params = r_.u16("parameter count");
      f.help = str("member help string");
      f.help_context = r_.u32("member help context");
      f.result = spec(refs, "member result");
      // A parameter takes at least 10 bytes: name index 4, type 4, flags 2. A count of 3 with 29
      // bytes left is refused before the loop.
      if (r_.ok() && static_cast<std::uint64_t>(params) * 10 > r_.remaining())
        r_.fail("parameter count larger than the data");
      for (std::uint16_t k = 0; k < params && r_.ok(); ++k) {
        TlbParam p;
        p.name = str("parameter name");
        p.type = spec(refs, "parameter type");
        p.flags = r_.u16("parameter flags");
        f.params.push_back(std::move(p));
      }
      t.funcs.push_back(std::move(f));
    }
    return t;
  }

  ByteReader& r_;
  std::vector<std::u16string> strings_;
};

}  // namespace

TypeLibData type_library_data(const LibraryDesc& lib) {
  TypeLibData d;
  d.guid = lib.libid;
  d.major = lib.major;
  d.minor = lib.minor;
  d.lcid = lib.lcid;
  d.flags = lib.flags();
  d.name = lib.name;
  d.help = lib.help;
  d.help_file = lib.help_file;
  d.help_context = lib.help_context;
  // Refers to the standard OLE Automation library, version 2.0.
  if (lib.import_stdole) d.imports.push_back({LIBID_stdole, 2, 0, u"stdole", u"stdole2.tlb"});
  // Writes straight into d.refs while the types are built, so references come out in order of
  // first use.
  RefTable refs(d.refs);
  for (const InterfaceDesc* i : lib.interfaces) {
    TlbType t;
    t.kind = i->is_dispinterface() ? TKIND_DISPATCH : TKIND_INTERFACE;
    t.flags = i->type_flags();
    t.guid = i->iid();
    t.name = i->name();
    t.help = i->help();
    t.inherited_slots = static_cast<WORD>(i->inherited_slots());
    // The base is stored as the single implemented interface, which is the shape Parser::type
    // demands of non-coclasses.
    t.impls.push_back({refs.index(i->base_iid(), i->base_name()), 0});
    for (const MemberDesc& m : i->members()) {
      TlbFunc f;
      f.name = m.name;
      f.id = m.id;
      f.kind = m.kind;
      f.flags = m.flags;
      f.slot = static_cast<WORD>(m.slot);
      f.help = m.help;
      f.help_context = m.help_context;
      // f.result is not set here and keeps its default; a result travels as the last parameter,
      // marked by the flags finish_member gave it.
      for (const ParamDesc& p : m.params) f.params.push_back({p.name, spec_of(lib, refs, p), p.flags});
      t.funcs.push_back(std::move(f));
    }
    d.types.push_back(std::move(t));
  }
  for (const CoclassDesc& c : lib.coclasses) {
    TlbType t;
    t.kind = TKIND_COCLASS;
    t.flags = c.flags.type;
    t.guid = c.clsid;
    t.name = c.name;
    t.help = c.help;
    // Goes through the same refs, so an interface already used as a base or parameter type keeps
    // its index.
    for (const Implemented& im : c.interfaces) t.impls.push_back({refs.index(im.iface->iid(), im.iface->name()), im.flags});
    d.types.push_back(std::move(t));
  }
  return d;
}

std::vector<std::uint8_t> write_type_library(const TypeLibData& d) {
  StringTable strings;
  // The body is produced first although it ends up last: writing it is what collects the strings,
  // and the string table is complete only afterwards.
  ByteWriter body;
  auto s = [&](const std::u16string& text) { body.u32(strings.index(text)); };
  body.guid(d.guid);
  body.u16(d.major);
  body.u16(d.minor);
  body.u32(d.lcid);
  body.u16(d.flags);
  body.u16(0);
  s(d.name);
  s(d.help);
  s(d.help_file);
  body.u32(d.help_context);
  body.u32(static_cast<std::uint32_t>(d.imports.size()));
  for (const TlbImport& im : d.imports) {
    body.guid(im.guid);
    body.u16(im.major);
    body.u16(im.minor);
    s(im.name);
    s(im.file);
  }
  body.u32(static_cast<std::uint32_t>(d.refs.size()));
  for (const TlbRef& r : d.refs) {
    body.guid(r.guid);
    s(r.name);
  }
  body.u32(static_cast<std::uint32_t>(d.types.size()));
  for (const TlbType& t : d.types) {
    body.u16(static_cast<std::uint16_t>(t.kind));
    body.u16(t.flags);
    body.guid(t.guid);
    s(t.name);
    s(t.help);
    body.u32(t.help_context);
    body.u16(t.inherited_slots);
    body.u16(0);
    body.u32(static_cast<std::uint32_t>(t.impls.size()));
    for (const TlbImpl& im : t.impls) {
      body.u32(im.ref);
      body.u16(im.flags);
      body.u16(0);
    }
    body.u32(static_cast<std::uint32_t>(t.funcs.size()));
    for (const TlbFunc& f : t.funcs) {
      s(f.name);
      // Identifiers can be negative; the cast keeps the bit pattern and the reader casts it back.
      body.u32(static_cast<std::uint32_t>(f.id));
      body.u16(static_cast<std::uint16_t>(f.kind));
      body.u16(f.flags);
      body.u16(f.slot);
      body.u16(static_cast<std::uint16_t>(f.params.size()));
      s(f.help);
      body.u32(f.help_context);
      write_spec(body, f.result);
      for (const TlbParam& p : f.params) {
        s(p.name);
        write_spec(body, p.type);
        body.u16(p.flags);
      }
    }
  }
  ByteWriter head;
  head.bytes(std::string_view(kMagic, sizeof kMagic));
  head.u16(kFormatVersion);
  head.u16(0);
  ByteWriter table;
  table.u32(static_cast<std::uint32_t>(strings.strings().size()));
  for (const std::u16string& text : strings.strings()) {
    std::string u = to_utf8(text);
    // The length counts UTF-8 bytes, not characters, so "é" is written with length 2.
    table.u32(static_cast<std::uint32_t>(u.size()));
    table.bytes(u);
  }
  // Covers what follows the header. A table of 100 bytes and a body of 300 give 400 here and a
  // file of 416.
  head.u32(static_cast<std::uint32_t>(table.data().size() + body.data().size()));
  // The order is header, strings, body, since the parser needs the strings before the first index.
  std::vector<std::uint8_t> out = std::move(head.data());
  out.insert(out.end(), table.data().begin(), table.data().end());
  out.insert(out.end(), body.data().begin(), body.data().end());
  return out;
}

HRESULT read_type_library(const std::uint8_t* bytes, std::size_t size, TypeLibData& out, std::string* error) {
  auto failed = [&](HRESULT hr, const std::string& what) {
    if (error) *error = "type library: " + what;
    return hr;
  };
  // Null with size 0 passes this test and is refused by the next, whose size check stops before
  // memcmp.
  if (!bytes && size) return failed(E_POINTER, "no data");
  if (size < kHeaderSize || std::memcmp(bytes, kMagic, sizeof kMagic) != 0)
    return failed(TYPE_E_UNSUPFORMAT, "not a type library (no TSVTYPLB header)");
  if (size > kMaxSize) return failed(TYPE_E_INVDATAREAD, "larger than " + std::to_string(kMaxSize) + " bytes");
  ByteReader head(bytes, kHeaderSize, 0);
  head.bytes(sizeof kMagic, "header");
  std::uint16_t version = head.u16("header");
  head.u16("header");
  std::uint32_t body_size = head.u32("header");
  // Tested before the size, so a file in another format version is reported as such and not as
  // damaged.
  if (version != kFormatVersion)
    return failed(TYPE_E_UNSUPFORMAT, "format version " + std::to_string(version) + ", this reader knows " +
                                          std::to_string(kFormatVersion));
  // Equality is required, so both a cut-off file and extra bytes fail. The subtraction cannot
  // wrap, as size is at least 16 by now.
  if (body_size != size - kHeaderSize)
    return failed(TYPE_E_INVDATAREAD, "header says " + std::to_string(body_size) + " bytes of data, there are " +
                                          std::to_string(size - kHeaderSize));
  ByteReader r(bytes + kHeaderSize, size - kHeaderSize, kHeaderSize);
  TypeLibData d;
  Parser(r).parse(d);
  if (!r.ok()) return failed(TYPE_E_INVDATAREAD, r.error());
  // Reached only with a clean parse, so a failed read leaves out as it was.
  out = std::move(d);
  return S_OK;
}

}  // namespace tsv

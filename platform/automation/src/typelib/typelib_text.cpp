// The IDL-like text of a type library, for browsing and for tests.
#include <cstdio>
#include <string>

#include "tessivar/automation/bstr.h"
#include "tessivar/automation/typelib.h"

namespace tsv {

namespace {

// Renders a TypeLibData value as one string: the library's attributes, its imports, then each type
// with its members in stored order. Small helpers turn flags, types and strings into words, and
// type_library_text joins them and does the layout. Nothing is sorted and no state is kept, so the
// same data gives the same text. A reference or type code that cannot be resolved is written as a
// question mark, so incomplete data can still be displayed.
std::string hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

// A quoted IDL string: quotes and backslashes escaped, line breaks and
// other control characters written as escapes.
std::string quoted(const std::u16string& s) {
  std::string u = to_utf8(s), r = "\"";
  // Unsigned, so that the bytes of multi-byte UTF-8 characters are 0x80 and above and pass through
  // unchanged; as negative values they would be taken for control characters.
  for (unsigned char c : u) {
    switch (c) {
      case '"': r += "\\\""; break;
      case '\\': r += "\\\\"; break;
      case '\r': r += "\\r"; break;
      case '\n': r += "\\n"; break;
      case '\t': r += "\\t"; break;
      default:
        // Control characters without a short form get two hex digits: byte 1 becomes \x01.
        if (c < 0x20) {
          char b[8];
          std::snprintf(b, sizeof b, "\\x%02X", c);
          r += b;
        } else {
          r += static_cast<char>(c);
        }
    }
  }
  return r + "\"";
}

std::string uuid(const GUID& g) {
  std::string s = to_string(g);
  // Drops the first and last character, the braces around the GUID, which the uuid attribute is
  // written without.
  return s.substr(1, s.size() - 2);
}

std::string base_type(const TypeLibData& d, const TypeSpec& t) {
  switch (t.vt) {
    case VT_I2: return "short";
    case VT_I4: return "long";
    case VT_R4: return "single";
    case VT_R8: return "double";
    case VT_CY: return "CURRENCY";
    case VT_DATE: return "DATE";
    case VT_BSTR: return "BSTR";
    // An interface pointer has its star already; type_text adds one for each further level, so one
    // level of indirection reads IDispatch**.
    case VT_DISPATCH: return "IDispatch*";
    case VT_ERROR: return "SCODE";
    case VT_BOOL: return "VARIANT_BOOL";
    case VT_VARIANT: return "VARIANT";
    case VT_UNKNOWN: return "IUnknown*";
    case VT_DECIMAL: return "DECIMAL";
    case VT_I1: return "char";
    case VT_UI1: return "unsigned char";
    case VT_UI2: return "unsigned short";
    case VT_UI4: return "unsigned long";
    case VT_I8: return "int64";
    case VT_UI8: return "uint64";
    case VT_INT: return "int";
    case VT_UINT: return "unsigned int";
    case VT_VOID: return "void";
    case VT_HRESULT: return "HRESULT";
    // User-defined types go by the name stored in the refs table, so types from other libraries
    // can be named without loading them.
    case VT_USERDEFINED: return t.ref < d.refs.size() ? to_utf8(d.refs[t.ref].name) : "?";
  }
  return "?";
}

std::string type_text(const TypeLibData& d, const TypeSpec& t) {
  return base_type(d, t) + std::string(t.pointers, '*');
}

// Writes one attribute per line, with a comma after each but the last. The indent is applied to
// the brackets, and the entries stand two spaces further in.
void attributes(std::string& out, const std::vector<std::string>& attrs, const char* indent) {
  out += indent;
  out += "[\n";
  for (std::size_t i = 0; i < attrs.size(); ++i) {
    out += indent;
    out += "  " + attrs[i] + (i + 1 < attrs.size() ? ",\n" : "\n");
  }
  out += indent;
  out += "]\n";
}

// The order of the tests is the order of the words in the text. Bits without a line here are not
// shown.
void type_flag_names(std::vector<std::string>& a, WORD f) {
  if (f & TYPEFLAG_FAPPOBJECT) a.push_back("appobject");
  if (f & TYPEFLAG_FCANCREATE) { /* the default for a coclass; noncreatable is the IDL word */ }
  if (f & TYPEFLAG_FLICENSED) a.push_back("licensed");
  if (f & TYPEFLAG_FHIDDEN) a.push_back("hidden");
  if (f & TYPEFLAG_FCONTROL) a.push_back("control");
  if (f & TYPEFLAG_FDUAL) a.push_back("dual");
  if (f & TYPEFLAG_FNONEXTENSIBLE) a.push_back("nonextensible");
  if (f & TYPEFLAG_FOLEAUTOMATION) a.push_back("oleautomation");
  if (f & TYPEFLAG_FRESTRICTED) a.push_back("restricted");
}

std::string member_attributes(const TlbFunc& f) {
  // The cast shows negative ids in two's complement: -4 is written as 0xFFFFFFFC.
  std::vector<std::string> a{"id(" + hex(static_cast<std::uint32_t>(f.id)) + ")"};
  if (f.kind == INVOKE_PROPERTYGET) a.push_back("propget");
  if (f.kind == INVOKE_PROPERTYPUT) a.push_back("propput");
  if (f.kind == INVOKE_PROPERTYPUTREF) a.push_back("propputref");
  const std::pair<WORD, const char*> names[] = {
      {FUNCFLAG_FRESTRICTED, "restricted"},     {FUNCFLAG_FSOURCE, "source"},
      {FUNCFLAG_FBINDABLE, "bindable"},         {FUNCFLAG_FREQUESTEDIT, "requestedit"},
      {FUNCFLAG_FDISPLAYBIND, "displaybind"},   {FUNCFLAG_FDEFAULTBIND, "defaultbind"},
      {FUNCFLAG_FHIDDEN, "hidden"},             {FUNCFLAG_FDEFAULTCOLLELEM, "defaultcollelem"},
      {FUNCFLAG_FUIDEFAULT, "uidefault"},       {FUNCFLAG_FNONBROWSABLE, "nonbrowsable"},
      {FUNCFLAG_FIMMEDIATEBIND, "immediatebind"}};
  // Flags appear in table order, after the id and the property kind.
  for (auto [bit, name] : names)
    if (f.flags & bit) a.push_back(name);
  if (!f.help.empty()) a.push_back("helpstring(" + quoted(f.help) + ")");
  // Zero counts as no help context and is left out.
  if (f.help_context) a.push_back("helpcontext(" + hex(f.help_context) + ")");
  std::string s = "[";
  for (std::size_t i = 0; i < a.size(); ++i) s += (i ? ", " : "") + a[i];
  return s + "]";
}

// Direction flags come first, then type and name, as in "[out, retval] long* count". A parameter
// without any of these flags still gets its empty brackets.
std::string param_text(const TypeLibData& d, const TlbParam& p) {
  std::vector<std::string> a;
  if (p.flags & PARAMFLAG_FIN) a.push_back("in");
  if (p.flags & PARAMFLAG_FOUT) a.push_back("out");
  if (p.flags & PARAMFLAG_FLCID) a.push_back("lcid");
  if (p.flags & PARAMFLAG_FRETVAL) a.push_back("retval");
  if (p.flags & PARAMFLAG_FOPT) a.push_back("optional");
  std::string s = "[";
  for (std::size_t i = 0; i < a.size(); ++i) s += (i ? ", " : "") + a[i];
  return s + "] " + type_text(d, p.type) + " " + to_utf8(p.name);
}

}  // namespace

std::string type_library_text(const TypeLibData& d) {
  std::string out;
  std::vector<std::string> lib{"uuid(" + uuid(d.guid) + ")",
                               "version(" + std::to_string(d.major) + "." + std::to_string(d.minor) + ")"};
  lib.push_back("lcid(" + std::to_string(d.lcid) + ")");
  if (!d.help.empty()) lib.push_back("helpstring(" + quoted(d.help) + ")");
  if (!d.help_file.empty()) lib.push_back("helpfile(" + quoted(d.help_file) + ")");
  if (d.help_context) lib.push_back("helpcontext(" + hex(d.help_context) + ")");
  if (d.flags & LIBFLAG_FCONTROL) lib.push_back("control");
  if (d.flags & LIBFLAG_FHIDDEN) lib.push_back("hidden");
  if (d.flags & LIBFLAG_FRESTRICTED) lib.push_back("restricted");
  attributes(out, lib, "");
  out += "library " + to_utf8(d.name) + "\n{\n";
  // The name, version and GUID of an import follow in a trailing comment, since importlib takes
  // just the file.
  for (const TlbImport& im : d.imports)
    out += "    importlib(" + quoted(im.file) + ");  // " + to_utf8(im.name) + " " + std::to_string(im.major) + "." +
           std::to_string(im.minor) + " " + uuid(im.guid) + "\n";
  for (const TlbType& t : d.types) {
    out += "\n";
    std::vector<std::string> a{"uuid(" + uuid(t.guid) + ")"};
    if (!t.help.empty()) a.push_back("helpstring(" + quoted(t.help) + ")");
    if (t.help_context) a.push_back("helpcontext(" + hex(t.help_context) + ")");
    type_flag_names(a, t.flags);
    // Creatable is the unmarked case, so it is the missing flag that gets a word, and just for
    // coclasses.
    if (t.kind == TKIND_COCLASS && !(t.flags & TYPEFLAG_FCANCREATE)) a.push_back("noncreatable");
    attributes(out, a, "    ");
    if (t.kind == TKIND_COCLASS) {
      out += "    coclass " + to_utf8(t.name) + " {\n";
      for (const TlbImpl& im : t.impls) {
        std::vector<std::string> f;
        if (im.flags & IMPLTYPEFLAG_FDEFAULT) f.push_back("default");
        if (im.flags & IMPLTYPEFLAG_FSOURCE) f.push_back("source");
        if (im.flags & IMPLTYPEFLAG_FRESTRICTED) f.push_back("restricted");
        std::string fs;
        for (std::size_t i = 0; i < f.size(); ++i) fs += (i ? ", " : "") + f[i];
        // The keyword depends on the kind of the referenced type, which is looked up by GUID among
        // this library's own types. A type defined elsewhere is not found and is written as a
        // plain interface.
        const bool dispatch_only = [&] {
          for (const TlbType& other : d.types)
            if (im.ref < d.refs.size() && other.guid == d.refs[im.ref].guid) return other.kind == TKIND_DISPATCH;
          return false;
        }();
        out += "        " + (fs.empty() ? std::string() : "[" + fs + "] ") +
               (dispatch_only ? "dispinterface " : "interface ") +
               (im.ref < d.refs.size() ? to_utf8(d.refs[im.ref].name) : "?") + ";\n";
      }
      out += "    };\n";
      // A coclass lists interfaces and has no functions to print, so the member loop below is
      // skipped.
      continue;
    }
    // The first implemented type is the base interface. With no entry, or a reference outside the
    // table, the name stays empty and the colon is left out too.
    const std::string base = t.impls.empty() || t.impls[0].ref >= d.refs.size() ? "" : to_utf8(d.refs[t.impls[0].ref].name);
    if (t.kind == TKIND_DISPATCH) {
      // The properties section stays empty: accessors are printed under methods, with propget,
      // propput or propputref among their attributes.
      out += "    dispinterface " + to_utf8(t.name) + " {\n        properties:\n        methods:\n";
    } else {
      out += "    interface " + to_utf8(t.name) + (base.empty() ? "" : " : " + base) + " {\n";
    }
    for (const TlbFunc& f : t.funcs) {
      // The slot is written as a comment because it is not an IDL attribute; it makes a change in
      // table order visible in the text.
      out += "        // slot " + std::to_string(f.slot) + "\n";
      out += "        " + member_attributes(f) + "\n";
      // Kept as a separate string because its length sets the indent of later parameters. "HRESULT
      // Add(" after 8 spaces is 20 characters long, so the second parameter starts after 20
      // spaces, right below the first.
      const std::string head = "        " + type_text(d, f.result) + " " + to_utf8(f.name) + "(";
      out += head;
      for (std::size_t i = 0; i < f.params.size(); ++i) {
        out += (i ? ",\n" + std::string(head.size(), ' ') : std::string()) + param_text(d, f.params[i]);
      }
      out += ");\n";
    }
    out += "    };\n";
  }
  out += "};\n";
  return out;
}

}  // namespace tsv

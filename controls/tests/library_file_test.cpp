// The built control library files: what they link, and the resources read
// from them without loading them (type library, version, bitmaps), and the
// registration data they write.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "control_fixture.h"
#include "tessivar/automation/loader.h"
#include "tessivar/automation/registry.h"
#include "tessivar/automation/resources.h"
#include "tessivar/automation/typeinfo.h"
#include "tessivar/automation/typelib.h"
#include "tessivar/data/interfaces.h"

namespace tsv::controls::testing {
namespace {

// Runs its checks once for each library that libraries() returns, taking paths, names and ProgIDs
// from GetParam(). The resource tests share one path: read_resources_file fills a ResourceSet from
// the file, find picks a resource by type and id, and a reader for that format decodes its bytes.
// The dependency test reads the ELF dynamic section through readelf. The two registration tests
// read the registry back: the first needs the control class to be registered already, while the
// second switches TESSIVAR_REGISTRY to a private file and back again.
class LibraryFileTest : public ::testing::TestWithParam<ControlLibrary> {};

// Returns the names from the NEEDED entries of the ELF dynamic section, in the order readelf
// prints them. The list is also empty when the pipe cannot be opened, so callers check for that
// before they conclude that a library is absent.
std::vector<std::string> needed_libraries(const std::string& path) {
  std::vector<std::string> out;
  std::string command = "readelf -d '" + path + "'";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char line[1024];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    auto at = s.find("Shared library: [");
    // Both marks must be on the line, since readelf prints other dynamic entries with a name in
    // brackets too, such as the library's own soname.
    if (s.find("(NEEDED)") == std::string::npos || at == std::string::npos) continue;
    // The text searched for is 17 characters long, so this lands just past the opening bracket.
    // "Shared library: [libm.so.6]" gives "libm.so.6".
    at += 17;
    out.push_back(s.substr(at, s.find(']', at) - at));
  }
  // pclose waits for the command and returns its status, so a readelf that is missing or rejects
  // the file is reported here. EXPECT is used because the ASSERT macros need a function that
  // returns void.
  EXPECT_EQ(pclose(p), 0) << command;
  return out;
}

TEST_P(LibraryFileTest, HasNoLinkTimeDependencyOnTheEngineOrTheDataLibrary) {
  std::vector<std::string> needed = needed_libraries(GetParam().path);
  // With an empty list the loop below would pass without having compared anything.
  ASSERT_FALSE(needed.empty()) << "readelf found no dependencies at all";
  for (const std::string& lib : needed) {
    EXPECT_EQ(lib.find("Tessivar"), std::string::npos) << lib;
    EXPECT_EQ(lib.find("tessivar_data"), std::string::npos) << lib;
  }
  // The check itself can tell: the engine links the data layer's neighbours.
  std::vector<std::string> engine = needed_libraries(TESSIVAR_ENGINE_PATH);
  EXPECT_FALSE(engine.empty());
}

// One expected function of the control's dual interface. A property that can be read and set takes
// two rows with the same name and id, told apart by kind.
struct Member {
  const char16_t* name;
  INVOKEKIND kind;
  MEMBERID id;
  WORD flags;
  const char16_t* help;
};

// Compared character for character, so the spelling, the line break, the double space and the
// trailing blank all count. The table below passes data() as a plain pointer, which works because
// the view covers a whole literal and the terminating null follows it.
constexpr std::u16string_view kNumberHelp =
    u"Field number (interger) of the data you wish\r\nto appear in column #1. Note-- corresponds with  DataFieldToSearch ";
constexpr std::u16string_view kFieldHelp =
    u"This is the Data Field that the search engine\r\nwill search through to find your selected text\r\nNote-- "
    u"corresponds with  Field_Number1";

// Decodes the type library resource and checks it from the outside in: library attributes, the
// control's interface function by function, the event and page interfaces, then the two coclasses.
// Types are looked up by name; links between types are followed through data.refs and compared by
// GUID.
TEST_P(LibraryFileTest, TypeLibraryDescribesTheControlAndItsPage) {
  ResourceSet set;
  std::string error;
  ASSERT_EQ(read_resources_file(GetParam().path, set, &error), S_OK) << error;
  const Resource* tlb = set.find(kTypeLibResource, 1);
  ASSERT_NE(tlb, nullptr);
  TypeLibData data;
  ASSERT_EQ(read_type_library(tlb->data.data(), tlb->data.size(), data, &error), S_OK) << error;
  const std::u16string lib_name = from_utf8(GetParam().library) + u"Lib";
  EXPECT_EQ(data.name, lib_name);
  EXPECT_EQ(data.help, lib_name);
  EXPECT_EQ(data.major, 1);
  EXPECT_EQ(data.minor, 0);
  EXPECT_EQ(data.lcid, 1033u);
  EXPECT_TRUE(data.flags & LIBFLAG_FCONTROL);

  // The pointer refers into data.types, so data must stay unchanged while it is in use. An unknown
  // name gives null, which the callers assert against.
  auto type = [&](std::u16string_view name) -> const TlbType* {
    for (const auto& t : data.types)
      if (t.name == name) return &t;
    return nullptr;
  };
  const std::u16string control = GetParam().control;
  const TlbType* iface = type(u"_" + control);
  ASSERT_NE(iface, nullptr);
  EXPECT_TRUE(iface->flags & TYPEFLAG_FDUAL);
  // The rows are in the order of the interface's functions and are matched to them by index. The
  // checks after the loop use the same positions: 0 and 1 are RSS, 2 and 3 are Search and Find, 9
  // is the let of Found, 11 the let of Field_Number1. A row added or moved shifts them.
  const Member expected[] = {
      {u"RSS", INVOKE_PROPERTYGET, 0x40030009, 0, u""},
      {u"RSS", INVOKE_PROPERTYPUTREF, 0x40030009, 0, u""},
      {u"Search", INVOKE_FUNC, 0x60030007, 0, u""},
      {u"Find", INVOKE_FUNC, 0x60030008, 0, u""},
      {u"SearchString", INVOKE_PROPERTYGET, 0x68030006, FUNCFLAG_FNONBROWSABLE, u""},
      {u"SearchString", INVOKE_PROPERTYPUT, 0x68030006, FUNCFLAG_FNONBROWSABLE, u""},
      {u"ReSet", INVOKE_PROPERTYGET, 0x68030005, FUNCFLAG_FBINDABLE | FUNCFLAG_FDISPLAYBIND | FUNCFLAG_FDEFAULTBIND, u""},
      {u"ReSet", INVOKE_PROPERTYPUT, 0x68030005, FUNCFLAG_FBINDABLE | FUNCFLAG_FDISPLAYBIND | FUNCFLAG_FDEFAULTBIND, u""},
      {u"Found", INVOKE_PROPERTYGET, 0x68030004, FUNCFLAG_FNONBROWSABLE, u""},
      {u"Found", INVOKE_PROPERTYPUT, 0x68030004, FUNCFLAG_FNONBROWSABLE, u""},
      {u"Field_Number1", INVOKE_PROPERTYGET, 0x68030003, 0, kNumberHelp.data()},
      {u"Field_Number1", INVOKE_PROPERTYPUT, 0x68030003, 0, kNumberHelp.data()},
      {u"Field1_Caption", INVOKE_PROPERTYGET, 0x68030002, 0, u"Caption of Column #1"},
      {u"Field1_Caption", INVOKE_PROPERTYPUT, 0x68030002, 0, u"Caption of Column #1"},
      {u"SearchFormCaption", INVOKE_PROPERTYGET, 0x68030001, 0, u"Caption of Search Dialog Page"},
      {u"SearchFormCaption", INVOKE_PROPERTYPUT, 0x68030001, 0, u"Caption of Search Dialog Page"},
      {u"DataFieldToSearch", INVOKE_PROPERTYGET, 0x68030000, 0, kFieldHelp.data()},
      {u"DataFieldToSearch", INVOKE_PROPERTYPUT, 0x68030000, 0, kFieldHelp.data()},
  };
  // Stops the test on a different count, so that the loop cannot index past the end of
  // iface->funcs.
  ASSERT_EQ(iface->funcs.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const TlbFunc& f = iface->funcs[i];
    SCOPED_TRACE(utf8(f.name));
    EXPECT_EQ(f.name, expected[i].name);
    EXPECT_EQ(f.kind, expected[i].kind);
    EXPECT_EQ(f.id, expected[i].id);
    EXPECT_EQ(f.flags, expected[i].flags);
    EXPECT_EQ(f.help, expected[i].help);
    // Slots 0 to 6 belong to the three methods of IUnknown and the four of IDispatch. The first
    // function here is therefore in slot 7 and the last of the 18 in slot 24.
    EXPECT_EQ(f.slot, 7 + i);
  }
  // Search and Find: one Variant by value, a Variant result.
  for (std::size_t i : {2u, 3u}) {
    const TlbFunc& f = iface->funcs[i];
    ASSERT_EQ(f.params.size(), 2u);
    EXPECT_EQ(f.params[0].name, u"objDataSource");
    EXPECT_EQ(f.params[0].type, (TypeSpec{VT_VARIANT, 0, 0}));
  }
  EXPECT_EQ(iface->funcs[9].params.at(0).type.vt, VT_BOOL);
  // RSS is a reference to the recordset's interface, named.
  for (std::size_t i : {0u, 1u}) {
    // Parameter 0 is the returned value for the get at index 0 and the assigned value for the
    // putref at index 1, so both directions must name the same type.
    const TypeSpec& t = iface->funcs[i].params.at(0).type;
    ASSERT_EQ(t.vt, VT_USERDEFINED);
    // For a user-defined type, ref is an index into data.refs; it is checked before it is used.
    ASSERT_LT(t.ref, data.refs.size());
    EXPECT_EQ(data.refs[t.ref].name, u"_Recordset");
    EXPECT_EQ(data.refs[t.ref].guid, iid_of<_Recordset>());
  }
  EXPECT_EQ(iface->funcs[11].params.at(0).type.vt, VT_I2);

  const TlbType* events = type(u"__" + control);
  ASSERT_NE(events, nullptr);
  EXPECT_EQ(events->kind, TKIND_DISPATCH);
  // The control declares an event interface, which the coclass names as its source below, but no
  // events in it.
  EXPECT_TRUE(events->funcs.empty());

  const TlbType* page_iface = type(u"_Data_Control");
  ASSERT_NE(page_iface, nullptr);
  EXPECT_TRUE(page_iface->funcs.empty());

  const TlbType* coclass = type(control);
  ASSERT_NE(coclass, nullptr);
  EXPECT_EQ(coclass->kind, TKIND_COCLASS);
  EXPECT_TRUE(coclass->flags & TYPEFLAG_FCONTROL);
  EXPECT_TRUE(coclass->flags & TYPEFLAG_FCANCREATE);
  ASSERT_EQ(coclass->impls.size(), 2u);
  // An impl holds an index into data.refs, not a type. Comparing GUIDs shows that the coclass
  // points at the very interfaces found by name above.
  EXPECT_EQ(data.refs.at(coclass->impls[0].ref).guid, iface->guid);
  EXPECT_EQ(coclass->impls[0].flags, IMPLTYPEFLAG_FDEFAULT);
  EXPECT_EQ(data.refs.at(coclass->impls[1].ref).guid, events->guid);
  EXPECT_EQ(coclass->impls[1].flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);

  const TlbType* page = type(u"Data_Control");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->kind, TKIND_COCLASS);
  // The page is a coclass as well, but without the control flag, which is what tells tools that
  // list controls to leave it out.
  EXPECT_FALSE(page->flags & TYPEFLAG_FCONTROL);
}

TEST_P(LibraryFileTest, VersionInformation) {
  ResourceSet set;
  std::string error;
  ASSERT_EQ(read_resources_file(GetParam().path, set, &error), S_OK) << error;
  const Resource* v = set.find(kVersionResource, 1);
  ASSERT_NE(v, nullptr);
  VersionInfo info;
  ASSERT_EQ(read_version_info(v->data.data(), v->data.size(), info, &error), S_OK) << error;
  EXPECT_EQ(info.file_version[0], 1);
  EXPECT_EQ(info.file_version[1], 0);
  const std::u16string name = from_utf8(GetParam().library);
  for (const char16_t* key : {u"ProductName", u"InternalName"}) {
    // find gives null for a key that is not there, so the assertion has to come before the
    // dereference.
    ASSERT_NE(info.find(key), nullptr) << utf8(key);
    EXPECT_EQ(*info.find(key), name);
  }
  ASSERT_NE(info.find(u"FileVersion"), nullptr);
  EXPECT_EQ(*info.find(u"FileVersion"), u"1.00");
  // By Windows convention the presence of this key marks a file that can register itself.
  ASSERT_NE(info.find(u"OLESelfRegister"), nullptr);
  EXPECT_EQ(*info.find(u"OLESelfRegister"), u"");
}

TEST_P(LibraryFileTest, BitmapsHaveTheirSizesDepthsAndColours) {
  ResourceSet set;
  std::string error;
  ASSERT_EQ(read_resources_file(GetParam().path, set, &error), S_OK) << error;
  struct Case {
    std::uint32_t id, width, height;
    std::uint16_t bits;
    std::vector<std::uint32_t> colours;  // exactly the colours used
  };
  const Case cases[] = {
      {30000, 16, 15, 24, {0x000000, 0xFFFFFF, 0xC6C3C6}},
      {101, 32, 32, 4, {0x000000, 0xFFFFFF, 0xFFFF00, 0x00FFFF, 0xFF00FF}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    const Resource* r = set.find(kBitmapResource, k.id);
    ASSERT_NE(r, nullptr);
    Bitmap b;
    ASSERT_EQ(read_bitmap(r->data.data(), r->data.size(), b, &error), S_OK) << error;
    EXPECT_EQ(b.width, k.width);
    EXPECT_EQ(b.height, k.height);
    EXPECT_EQ(b.bits_per_pixel, k.bits);
    // Four bits can index 2^4 = 16 palette entries. The 24-bit bitmap holds its colours in the
    // pixels, so its palette is not checked.
    if (k.bits == 4) {
      EXPECT_EQ(b.palette.size(), 16u);
    }
    std::set<std::uint32_t> used;
    for (std::uint32_t y = 0; y < b.height; ++y)
      for (std::uint32_t x = 0; x < b.width; ++x) used.insert(b.rgb(x, y));
    // Set equality works both ways: a stray colour in one pixel fails, and so does a listed colour
    // that no pixel uses.
    EXPECT_EQ(used, std::set<std::uint32_t>(k.colours.begin(), k.colours.end()));
  }
  // The toolbox bitmap's corner is the grey background.
  Bitmap toolbox;
  const Resource* r = set.find(kBitmapResource, 30000);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(read_bitmap(r->data.data(), r->data.size(), toolbox, &error), S_OK);
  // The bitmap has 15 rows, so this is column 0 of row 14.
  EXPECT_EQ(toolbox.rgb(0, toolbox.height - 1), 0xC6C3C6u);
}

TEST_P(LibraryFileTest, RegistrationDataOfTheControlClass) {
  RegistryKey root;
  ASSERT_TRUE(read_registry(root).ok());
  CLSID clsid;
  Bstr progid = Bstr::from_utf8(GetParam().progid);
  ASSERT_EQ(CLSIDFromProgID(progid.get(), &clsid), S_OK);
  // The class key is reached through the ProgID, so a wrong ProgID entry fails here too.
  const RegistryKey* key = root.find("CLSID\\" + to_string(clsid));
  ASSERT_NE(key, nullptr);
  EXPECT_NE(key->find("Control"), nullptr);
  ASSERT_NE(key->find("MiscStatus\\1"), nullptr);
  // Subkey 1 is the content drawing aspect; its value is a set of OLEMISC flag bits written as a
  // decimal number.
  EXPECT_EQ(key->find("MiscStatus\\1")->text(), "132497");
  ASSERT_NE(key->find("ToolboxBitmap32"), nullptr);
  std::optional<std::string> bitmap = key->find("ToolboxBitmap32")->text();
  ASSERT_TRUE(bitmap);
  // Only the end of the value is fixed, because the directory in front depends on the build. The
  // number is the id of the toolbox bitmap resource read in the bitmap test.
  EXPECT_NE(bitmap->find(GetParam().library + ".so, 30000"), std::string::npos) << *bitmap;
  ASSERT_NE(key->find("InprocServer32"), nullptr);
  EXPECT_EQ(key->find("InprocServer32")->text("ThreadingModel"), "Apartment");
  ASSERT_NE(key->find("Version"), nullptr);
  EXPECT_EQ(key->find("Version")->text(), "1.0");
  EXPECT_NE(key->find("TypeLib"), nullptr);
}

// Takes one snapshot after registering and one after unregistering. Both are needed: an empty
// registry at the end proves nothing unless the first snapshot shows that entries had been
// written.
TEST_P(LibraryFileTest, UnregistrationRemovesEverythingRegistrationWrote) {
  // In a registry of its own, so that tests beside this one are not touched.
  const std::string shared = registry_path();
  // The process id keeps test processes that run at the same time out of each other's file.
  const std::string own = "/tmp/tessivar-controls-" + std::to_string(::getpid()) + ".registry";
  ::setenv("TESSIVAR_REGISTRY", own.c_str(), 1);
  call_registration(GetParam().path, true);
  RegistryKey registered;
  ASSERT_TRUE(read_registry(registered).ok());
  call_registration(GetParam().path, false);
  RegistryKey after;
  ASSERT_TRUE(read_registry(after).ok());
  ::setenv("TESSIVAR_REGISTRY", shared.c_str(), 1);
  std::remove(own.c_str());
  // The snapshots are in memory, so they can be judged after the shared path is restored and the
  // private file is gone.
  EXPECT_NE(registered.find(GetParam().progid), nullptr);
  EXPECT_NE(registered.find(GetParam().page_progid), nullptr);
  EXPECT_TRUE(after.empty()) << format_registry(after);
}

INSTANTIATE_TEST_SUITE_P(Libraries, LibraryFileTest, ::testing::ValuesIn(libraries()), library_name);

}  // namespace
}  // namespace tsv::controls::testing

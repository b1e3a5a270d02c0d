// _Tessivar as its callers bind to it: created through the registry by
// programmatic and class identifier, each of the 28 slots called by index,
// late-bound calls by name and by dispatch identifier, and the type library,
// version information and registration the library carries.
#include <map>

#include "engine_fixture.h"
#include "tessivar/automation/dispatch.h"
#include "tessivar/automation/loader.h"
#include "tessivar/automation/registry.h"
#include "tessivar/automation/resources.h"
#include "tessivar/automation/typelib.h"

namespace tsv::engine::testing {
namespace {

using data::Value;

// The members in slot order from 7, with their dispatch identifiers.
struct Slot {
  // Zero-based index into the vtable. Slots 0 to 6 belong to IUnknown (three) and IDispatch
  // (four), so the interface's own members begin at 7.
  unsigned slot;
  const char16_t* name;
  // Not unique: the get and the let of Found1 share 0x40030000, and `kind` tells them apart.
  DISPID id;
  INVOKEKIND kind;
  // Names a caller can use for the arguments, in declared order. The result is left out, and the
  // list is empty for properties and for methods without arguments.
  std::vector<std::u16string> params;
};
// The expected shape of _Tessivar, which the type library test and the late-binding test both
// compare against. It is built on the first call and lives until the process ends, so references
// to its entries stay valid. A change to the interface has to be made here as well.
const std::vector<Slot>& contract() {
  static const std::vector<std::u16string> one{u"objDataField", u"Field_Number", u"FieldCaption",
                                               u"SearchFormCaption", u"objDataSource"};
  static const std::vector<std::u16string> two{u"objDataField", u"Field_Number", u"FieldCaption", u"Field_Number2",
                                               u"FieldCaption2", u"SearchFormCaption", u"objDataSource"};
  static const std::vector<std::u16string> kone{u"objDataField", u"SearchString",      u"Field_Number",
                                                u"FieldCaption", u"SearchFormCaption", u"objDataSource"};
  static const std::vector<std::u16string> ktwo{u"objDataField",  u"SearchString",  u"Field_Number",
                                                u"FieldCaption",  u"Field_Number2", u"FieldCaption2",
                                                u"SearchFormCaption", u"objDataSource"};
  // Entry i describes slot i + 7, and the type library test pairs entries with functions by
  // position, so the order matters. Identifiers do not follow slot order: TextField at slot 17 has
  // 0x68030002, while AddNew at slot 18 has 0x6003000B.
  static const std::vector<Slot> slots{
      {7, u"Found1", 0x40030000, INVOKE_PROPERTYGET, {}},
      {8, u"Found1", 0x40030000, INVOKE_PROPERTYPUT, {}},
      {9, u"SearchOne", 0x60030003, INVOKE_FUNC, one},
      {10, u"SearchTwo", 0x60030004, INVOKE_FUNC, two},
      {11, u"SearchKeywordOne", 0x60030005, INVOKE_FUNC, kone},
      {12, u"SearchKeywordTwo", 0x60030006, INVOKE_FUNC, ktwo},
      {13, u"SearchKeywordProgressiveOne", 0x60030007, INVOKE_FUNC, kone},
      {14, u"SearchKeywordProgressiveTwo", 0x60030008, INVOKE_FUNC, ktwo},
      {15, u"SearchProgressiveOne", 0x60030009, INVOKE_FUNC, one},
      {16, u"SearchProgressiveTwo", 0x6003000A, INVOKE_FUNC, two},
      {17, u"TextField", 0x68030002, INVOKE_PROPERTYGET, {}},
      {18, u"AddNew", 0x6003000B, INVOKE_FUNC, {}},
      {19, u"Update", 0x6003000C, INVOKE_FUNC, {}},
      {20, u"CancelUpdate", 0x6003000D, INVOKE_FUNC, {}},
      {21, u"MoveNext", 0x6003000E, INVOKE_FUNC, {}},
      {22, u"MovePrevious", 0x6003000F, INVOKE_FUNC, {}},
      {23, u"MoveFirst", 0x60030010, INVOKE_FUNC, {}},
      {24, u"MoveLast", 0x60030011, INVOKE_FUNC, {}},
      {25, u"Find1", 0x60030012, INVOKE_FUNC, {u"SearchString", u"objDataField", u"objDataSource"}},
      {26, u"EOF", 0x68030001, INVOKE_PROPERTYGET, {}},
      {27, u"BOF", 0x68030000, INVOKE_PROPERTYGET, {}},
  };
  return slots;
}

// Base fixture. Clearing the scripted user before each test keeps one test's leftover scripts and
// dialog records out of the next test's counts.
class Interface : public ::testing::Test {
 protected:
  void SetUp() override { reset_user(); }
};

TEST_F(Interface, CreatedByProgIdAndClassIdAsNewIndependentObjects) {
  // Starts as the null GUID, so the comparison below shows that the lookup really wrote an
  // identifier.
  CLSID clsid = GUID_NULL;
  ASSERT_EQ(CLSIDFromProgID(u"TessivarLib.Tessivar", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Tessivar);
  ComPtr<_Tessivar> a, b;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID__Tessivar, a.put_void()), S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_Tessivar, nullptr, CLSCTX_INPROC_SERVER, IID__Tessivar, b.put_void()), S_OK);
  EXPECT_NE(a.get(), b.get());
  // Found1 is set on one object and read on the other. If the two shared state, b would report the
  // value given to a.
  ASSERT_EQ(a->put_Found1(VARIANT_TRUE), S_OK);
  // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that returned S_OK without
  // writing would be noticed. The same start value serves this purpose in later tests.
  VARIANT_BOOL f = 7;
  ASSERT_EQ(b->get_Found1(&f), S_OK);
  EXPECT_EQ(f, VARIANT_FALSE);
  // The object answers IDispatch and IUnknown with the same object.
  ComPtr<IDispatch> d;
  ASSERT_EQ(a->QueryInterface(IID_IDispatch, d.put_void()), S_OK);
  // COM identity is defined on IUnknown alone: pointers to other interfaces of one object may
  // differ, but a query for IUnknown must give the same pointer whichever interface is asked.
  ComPtr<IUnknown> u1, u2;
  ASSERT_EQ(a->QueryInterface(IID_IUnknown, u1.put_void()), S_OK);
  ASSERT_EQ(d->QueryInterface(IID_IUnknown, u2.put_void()), S_OK);
  EXPECT_EQ(u1.get(), u2.get());
}

TEST_F(Interface, RegistersClassProgIdMarshalingAndTypeLibrary) {
  RegistryKey root;
  // Reads back what the registration before the tests wrote, so this test depends on the global
  // environment having run.
  ASSERT_TRUE(read_registry(root).ok());
  const std::string clsid = to_string(CLSID_Tessivar);
  const RegistryKey* server = root.find("CLSID\\" + clsid + "\\InprocServer32");
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->text(), std::string(TESSIVAR_ENGINE_PATH));
  // Apartment keeps an object on the single-threaded apartment that created it. That fits the
  // dialog objects, which are per thread.
  EXPECT_EQ(server->text("ThreadingModel"), "Apartment");
  EXPECT_EQ(root.find("CLSID\\" + clsid + "\\ProgID")->text(), "TessivarLib.Tessivar");
  EXPECT_EQ(root.find("TessivarLib.Tessivar\\CLSID")->text(), clsid);
  const RegistryKey* itf = root.find("Interface\\" + to_string(IID__Tessivar));
  ASSERT_NE(itf, nullptr);
  EXPECT_EQ(itf->text(), "_Tessivar");
  // The standard automation marshaler, which builds proxies from the type library instead of from
  // a proxy library. It therefore needs the type library registration checked next and the
  // OLEAUTOMATION flag on the interface.
  EXPECT_EQ(itf->find("ProxyStubClsid32")->text(), "{00020424-0000-0000-C000-000000000046}");
  // The type library's registered path is the engine library itself, because the type library is
  // carried inside it as a resource.
  EXPECT_EQ(registered_type_library(LIBID_TessivarLib, 1, 0), std::string(TESSIVAR_ENGINE_PATH));
}

// Parses the type library out of the built file on disk. GoogleTest's ASSERT macros need a void
// function, so failures here are recorded with EXPECT and the data is still returned; callers
// check sizes before they index into it.
TypeLibData engine_type_library() {
  std::vector<std::uint8_t> bytes;
  std::string error;
  EXPECT_EQ(read_type_library_file(TESSIVAR_ENGINE_PATH, bytes, &error), S_OK) << error;
  TypeLibData data;
  EXPECT_EQ(read_type_library(bytes.data(), bytes.size(), data, &error), S_OK) << error;
  return data;
}

TEST_F(Interface, TypeLibraryDescribesTheInterfaceAndTheClass) {
  TypeLibData lib = engine_type_library();
  EXPECT_EQ(utf8(lib.name), "TessivarLib");
  EXPECT_EQ(lib.guid, LIBID_TessivarLib);
  EXPECT_EQ(lib.major, 1);
  EXPECT_EQ(lib.minor, 0);
  EXPECT_TRUE(lib.help.empty());
  EXPECT_TRUE(lib.help_file.empty());
  ASSERT_EQ(lib.imports.size(), 1u);
  EXPECT_EQ(lib.imports[0].guid, LIBID_stdole);

  const TlbType* itf = nullptr;
  const TlbType* coclass = nullptr;
  // Finds the two types by GUID, so their order in the library is free. The pointers refer into
  // `lib.types`, which must not change while they are in use.
  for (const TlbType& t : lib.types) {
    if (t.guid == IID__Tessivar) itf = &t;
    if (t.guid == CLSID_Tessivar) coclass = &t;
  }
  ASSERT_NE(itf, nullptr);
  ASSERT_NE(coclass, nullptr);
  EXPECT_EQ(utf8(itf->name), "_Tessivar");
  // Compared as a mask, so further flags on the interface are allowed. The class's flags below are
  // compared for equality, where an extra flag fails the test.
  const WORD wanted = TYPEFLAG_FHIDDEN | TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION;
  EXPECT_EQ(itf->flags & wanted, wanted);
  EXPECT_EQ(itf->inherited_slots, 7);
  EXPECT_TRUE(itf->help.empty());
  // 21 functions after the 7 inherited slots make the 28 of the whole vtable. The assertion also
  // keeps the loop from indexing past the end of the contract.
  ASSERT_EQ(itf->funcs.size(), contract().size());
  for (std::size_t i = 0; i < itf->funcs.size(); ++i) {
    const TlbFunc& f = itf->funcs[i];
    const Slot& s = contract()[i];
    EXPECT_EQ(f.slot, s.slot) << utf8(s.name);
    EXPECT_EQ(utf8(f.name), utf8(s.name));
    EXPECT_EQ(f.id, s.id) << utf8(s.name);
    EXPECT_EQ(f.kind, s.kind) << utf8(s.name);
    EXPECT_TRUE(f.help.empty()) << utf8(s.name);
    // The result is marked as the return value and callers do not name it, so it is left out
    // before the comparison. Property accessors are skipped, since the contract lists no
    // parameters for them.
    std::vector<std::u16string> names;
    for (const TlbParam& p : f.params)
      if (!(p.flags & PARAMFLAG_FRETVAL) && s.kind == INVOKE_FUNC) names.push_back(p.name);
    if (s.kind == INVOKE_FUNC) {
      EXPECT_EQ(names, s.params) << utf8(s.name);
    }
  }
  // Passing: texts and 16-bit integers by reference, the data source a
  // Variant by value, the result last (out, retval).
  const TlbFunc& search_two = itf->funcs[3];
  // Seven named parameters and the result. Position 3 in the list is slot 10, SearchTwo.
  ASSERT_EQ(search_two.params.size(), 8u);
  // The second number of a TypeSpec is the level of indirection: 1 for a value passed by
  // reference, 0 for one passed by value.
  EXPECT_EQ(search_two.params[0].type, (TypeSpec{VT_BSTR, 1}));
  EXPECT_EQ(search_two.params[1].type, (TypeSpec{VT_I2, 1}));
  EXPECT_EQ(search_two.params[6].type, (TypeSpec{VT_VARIANT, 0}));
  EXPECT_EQ(search_two.params[7].type, (TypeSpec{VT_VARIANT, 1}));
  EXPECT_EQ(search_two.params[7].flags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
  // Position 18 is slot 25. Find1 differs from the searches in that its result is a Boolean, not a
  // Variant.
  const TlbFunc& find1 = itf->funcs[18];
  EXPECT_EQ(find1.params.back().type, (TypeSpec{VT_BOOL, 1}));
  // Position 1 is slot 8, the let of Found1, which takes its new value directly and has no result.
  const TlbFunc& let = itf->funcs[1];
  ASSERT_EQ(let.params.size(), 1u);
  EXPECT_EQ(let.params[0].type, (TypeSpec{VT_BOOL, 0}));

  EXPECT_EQ(utf8(coclass->name), "Tessivar");
  EXPECT_EQ(coclass->flags, TYPEFLAG_FCANCREATE) << "creatable, and no application object";
  ASSERT_EQ(coclass->impls.size(), 1u);
  EXPECT_EQ(coclass->impls[0].flags, IMPLTYPEFLAG_FDEFAULT);
}

TEST_F(Interface, CarriesItsVersionInformation) {
  ResourceSet set;
  std::string error;
  ASSERT_EQ(read_resources_file(TESSIVAR_ENGINE_PATH, set, &error), S_OK) << error;
  ASSERT_NE(set.find("TYPELIB", 1), nullptr);
  const Resource* version = set.find("VERSION", 1);
  ASSERT_NE(version, nullptr);
  VersionInfo info;
  ASSERT_EQ(read_version_info(version->data.data(), version->data.size(), info, &error), S_OK) << error;
  EXPECT_EQ(std::vector<WORD>(info.file_version, info.file_version + 4), (std::vector<WORD>{1, 0, 0, 0}));
  EXPECT_EQ(std::vector<WORD>(info.product_version, info.product_version + 4), (std::vector<WORD>{1, 0, 0, 0}));
  // Keys and values are converted to UTF-8 and put in a map, so the checks do not depend on the
  // order of the strings in the resource.
  std::map<std::string, std::string> strings;
  for (const auto& [k, v] : info.strings) strings[utf8(k)] = utf8(v);
  EXPECT_EQ(strings["ProductName"], "Tessivar");
  EXPECT_EQ(strings["InternalName"], "Tessivar");
  EXPECT_EQ(strings["FileVersion"], "1.00");
  EXPECT_EQ(strings["ProductVersion"], "1.00");
  // Indexing a std::map inserts a missing key, so presence has to be checked before the next line
  // looks the value up.
  ASSERT_TRUE(strings.count("OLESelfRegister"));
  EXPECT_EQ(strings["OLESelfRegister"], "");
}

// --- Every slot by index ---

void** vtable(void* object) { return *static_cast<void***>(object); }
// Takes the function pointer in `slot` of the object's vtable and treats it as an F. The compiler
// cannot check the match: F must have the slot's exact parameters, with the object itself as the
// explicit first one. Calling this way proves the binary layout, which a call through the C++
// class would take for granted.
template <class F>
F at(void* e, unsigned slot) {
  return reinterpret_cast<F>(vtable(e)[slot]);
}

using SearchOneFn = HRESULT (*)(void*, BSTR*, SHORT*, BSTR*, BSTR*, VARIANT, VARIANT*);
using SearchTwoFn = HRESULT (*)(void*, BSTR*, SHORT*, BSTR*, SHORT*, BSTR*, BSTR*, VARIANT, VARIANT*);
using KeywordOneFn = HRESULT (*)(void*, BSTR*, BSTR*, SHORT*, BSTR*, BSTR*, VARIANT, VARIANT*);
using KeywordTwoFn = HRESULT (*)(void*, BSTR*, BSTR*, SHORT*, BSTR*, SHORT*, BSTR*, BSTR*, VARIANT, VARIANT*);
using NoArgFn = HRESULT (*)(void*);
using BoolGetFn = HRESULT (*)(void*, VARIANT_BOOL*);

// Walks the vtable on one engine, and the steps build on each other: the searches come first,
// Find1 then places the cursor on a known record, the moves start from there, and the edits come
// last because they change the source. The fresh thread gives the searches dialogs that no other
// test has used.
TEST_F(Interface, EachOfThe28SlotsDoesWhatItsMemberSays) {
  on_fresh_thread([] {
    auto engine = create_engine();
    _Tessivar* e = engine.get();
    auto ds = open_source(SourceKind::memory, people());
    Variant source = Variant::unknown(ds.get());

    // 0-2: IUnknown.
    void* p = nullptr;
    ASSERT_EQ(at<HRESULT (*)(void*, REFIID, void**)>(e, 0)(e, IID__Tessivar, &p), S_OK);
    EXPECT_EQ(p, e);
    // With n references before the query, the query makes n + 1, AddRef returns n + 2 and the
    // first Release returns n + 1. The second Release goes back to n, so the engine's own pointer
    // still holds its reference.
    const ULONG after_add = at<ULONG (*)(void*)>(e, 1)(e);
    EXPECT_EQ(at<ULONG (*)(void*)>(e, 2)(e), after_add - 1);
    at<ULONG (*)(void*)>(e, 2)(e);  // the reference QueryInterface added
    // 3-6: IDispatch.
    UINT count = 0;
    ASSERT_EQ(at<HRESULT (*)(void*, UINT*)>(e, 3)(e, &count), S_OK);
    // A count of 1 means that type information is available, and index 0 below asks for it.
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(at<HRESULT (*)(void*, UINT, LCID, ITypeInfo**)>(e, 4)(e, 0, 0, info.put()), S_OK);
    ASSERT_TRUE(info);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, IID__Tessivar);
    EXPECT_EQ(attr->cbSizeVft, 28 * sizeof(void*)) << "exactly 28 slots";
    // The attributes belong to the type information object that handed them out and must be given
    // back to that same object.
    info->ReleaseTypeAttr(attr);
    // A writable array, because LPOLESTR points to non-const characters and a literal cannot be
    // passed as one.
    OLECHAR name[] = u"Find1";
    LPOLESTR names[] = {name};
    DISPID id = 0;
    ASSERT_EQ(at<HRESULT (*)(void*, REFIID, LPOLESTR*, UINT, LCID, DISPID*)>(e, 5)(e, IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 0x60030012);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    Variant got;
    ASSERT_EQ((at<HRESULT (*)(void*, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)>(e, 6)(
                  e, 0x40030000, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, got.put(), nullptr, nullptr)),
              S_OK);
    EXPECT_EQ(got.vt(), VT_BOOL);
    // ITessivarFilter beside it: 0-2 IUnknown, 3 get and 4 let FilterAsYouType.
    {
      // A separate interface with a vtable of its own. Its members start at slot 3, directly after
      // IUnknown, because there are no IDispatch slots in between.
      void* f = nullptr;
      ASSERT_EQ(at<HRESULT (*)(void*, REFIID, void**)>(e, 0)(e, IID_ITessivarFilter, &f), S_OK);
      void* filter = f;
      VARIANT_BOOL on = 7;
      ASSERT_EQ(at<BoolGetFn>(filter, 3)(filter, &on), S_OK);
      EXPECT_EQ(on, VARIANT_FALSE);
      ASSERT_EQ(at<HRESULT (*)(void*, VARIANT_BOOL)>(filter, 4)(filter, VARIANT_TRUE), S_OK);
      ASSERT_EQ(at<BoolGetFn>(filter, 3)(filter, &on), S_OK);
      EXPECT_EQ(on, VARIANT_TRUE);
      // Switched off again so that the searches below run with the setting the engine started
      // with.
      ASSERT_EQ(at<HRESULT (*)(void*, VARIANT_BOOL)>(filter, 4)(filter, VARIANT_FALSE), S_OK);
      at<ULONG (*)(void*)>(filter, 2)(filter);
    }
    // 7, 8: Found1.
    ASSERT_EQ(at<HRESULT (*)(void*, VARIANT_BOOL)>(e, 8)(e, 1), S_OK);
    VARIANT_BOOL flag = 7;
    ASSERT_EQ(at<BoolGetFn>(e, 7)(e, &flag), S_OK);
    // The value 1 comes back as 1, not as VARIANT_TRUE (-1): the property keeps what it was given
    // without normalizing it.
    EXPECT_EQ(flag, 1);

    // 9-16: the searches; each shows its own dialog, with the keyword where
    // it takes one.
    SearchArgs a;
    // Within Name, "smi" is found in Smith and smith, records 1 and 2, which shows that letter
    // case is ignored.
    SearchArgs::set(a.keyword, u"smi");
    // One search slot with the dialog it should show and the two facts that decide its signature:
    // whether it takes a keyword and whether it takes a second column.
    struct SearchSlot {
      unsigned slot;
      std::string form;
      bool keyword, two;
    };
    for (SearchSlot s : {SearchSlot{9, "SearchForm", false, false}, {10, "SearchForm2", false, true},
                         {11, "SearchForm", true, false}, {12, "SearchForm2", true, true},
                         {13, "SearchForm3", true, false}, {14, "SearchForm4", true, true},
                         {15, "SearchForm3", false, false}, {16, "SearchForm4", false, true}}) {
      // Cleared on each pass so that the transcript holds this slot's show alone. The script has
      // to be queued before the call, because it serves the next show.
      reset_user();
      user("close");
      Variant result;
      HRESULT hr = E_FAIL;
      // The two flags select one of four signatures. The keyword comes right after the field, and
      // the second number and caption come right after the first caption.
      if (!s.keyword && !s.two)
        hr = at<SearchOneFn>(e, s.slot)(e, &a.field, &a.number, &a.caption, &a.title, source.get(), result.put());
      else if (!s.keyword)
        hr = at<SearchTwoFn>(e, s.slot)(e, &a.field, &a.number, &a.caption, &a.number2, &a.caption2, &a.title,
                                        source.get(), result.put());
      else if (!s.two)
        hr = at<KeywordOneFn>(e, s.slot)(e, &a.field, &a.keyword, &a.number, &a.caption, &a.title, source.get(),
                                         result.put());
      else
        hr = at<KeywordTwoFn>(e, s.slot)(e, &a.field, &a.keyword, &a.number, &a.caption, &a.number2, &a.caption2,
                                         &a.title, source.get(), result.put());
      ASSERT_EQ(hr, S_OK) << s.slot;
      EXPECT_EQ(result.vt(), VT_EMPTY);
      auto shows = records("show");
      ASSERT_EQ(shows.size(), 1u) << "slot " << s.slot;
      EXPECT_EQ(shows[0].form, s.form) << "slot " << s.slot;
      // The people table has ten records: nine are listed without a keyword, and two with "smi".
      EXPECT_EQ(shows[0].rows.size(), s.keyword ? 2u : 9u) << "slot " << s.slot;
      // Length tells the two layouts apart: the first row is expected to be longer than 40 exactly
      // where the slot takes a second column.
      EXPECT_EQ(shows[0].rows.at(0).size() > 40, s.two) << "slot " << s.slot;
      // A search that cannot bind its source reports this in a message box and still succeeds as a
      // call, so S_OK alone does not show that the search worked.
      EXPECT_TRUE(records("msgbox").empty()) << "slot " << s.slot;
    }

    // 25: Find1, then the cursor members on what it found.
    BSTR value = alloc_bstr(u"Rome"), field = alloc_bstr(u"City");
    VARIANT_BOOL found = 7;
    ASSERT_EQ((at<HRESULT (*)(void*, BSTR*, BSTR*, VARIANT, VARIANT_BOOL*)>(e, 25)(e, &value, &field, source.get(),
                                                                                  &found)),
              S_OK);
    EXPECT_EQ(found, VARIANT_TRUE);
    // Texts passed by reference stay the caller's property and are freed here. The text that
    // TextField returns below also becomes the caller's to free.
    SysFreeString(value);
    SysFreeString(field);
    // 17: TextField.
    BSTR text = nullptr;
    ASSERT_EQ(at<HRESULT (*)(void*, BSTR*)>(e, 17)(e, &text), S_OK);
    // Rome is the City of record 5, whose tag is r5. The moves below go to r6, back to r5, to the
    // last record r10 and to the first, r1.
    EXPECT_EQ(utf8(view(text)), "r5");
    SysFreeString(text);
    // 21-24: moves; 26, 27: EOF and BOF.
    ASSERT_EQ(at<NoArgFn>(e, 21)(e), S_OK);  // MoveNext
    EXPECT_EQ(current(e), "r6");
    ASSERT_EQ(at<NoArgFn>(e, 22)(e), S_OK);  // MovePrevious
    EXPECT_EQ(current(e), "r5");
    ASSERT_EQ(at<NoArgFn>(e, 24)(e), S_OK);  // MoveLast
    EXPECT_EQ(current(e), "r10");
    ASSERT_EQ(at<NoArgFn>(e, 23)(e), S_OK);  // MoveFirst
    EXPECT_EQ(current(e), "r1");
    ASSERT_EQ(at<BoolGetFn>(e, 26)(e, &flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    // Moving back from the first record is not an error: it puts the cursor before the beginning,
    // where BOF is True while EOF stays False because there are records.
    ASSERT_EQ(at<NoArgFn>(e, 22)(e), S_OK);
    ASSERT_EQ(at<BoolGetFn>(e, 27)(e, &flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    ASSERT_EQ(at<BoolGetFn>(e, 26)(e, &flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    // 18-20: AddNew, Update, CancelUpdate.
    data::Source* store = data::source_of(ds.get());
    const std::size_t rows = *store->row_count();
    // Adding and cancelling must leave the count as it was, and adding and updating must raise it
    // by one, here from 10 to 11. Running both pairs would expose slots 19 and 20 being swapped.
    ASSERT_EQ(at<NoArgFn>(e, 18)(e), S_OK);
    ASSERT_EQ(at<NoArgFn>(e, 20)(e), S_OK);
    EXPECT_EQ(*store->row_count(), rows);
    ASSERT_EQ(at<NoArgFn>(e, 18)(e), S_OK);
    ASSERT_EQ(at<NoArgFn>(e, 19)(e), S_OK);
    EXPECT_EQ(*store->row_count(), rows + 1);
  });
}

// --- Late binding ---

class LateBound : public Interface {
 protected:
  void SetUp() override {
    Interface::SetUp();
    engine_ = create_engine();
    ASSERT_EQ(engine_->QueryInterface(IID_IDispatch, dispatch_.put_void()), S_OK);
  }
  // Resolves one member name the way a late-bound client does. The copy gives the call writable
  // characters. On failure the test is marked as failed and the caller goes on with whatever
  // identifier is left, DISPID_UNKNOWN if none was written.
  DISPID id_of(const char16_t* name) {
    std::u16string n(name);
    LPOLESTR names[] = {n.data()};
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << utf8(n);
    return id;
  }
  // Arguments in the order a caller writes them.
  HRESULT call(DISPID id, WORD flags, std::vector<Variant> args, Variant* result, EXCEPINFO* excep = nullptr) {
    // DISPPARAMS holds arguments last to first, so {a, b, c} is passed as c, b, a. The copied
    // VARIANT structures still refer to texts owned by `args`, which therefore has to outlive the
    // Invoke.
    std::vector<VARIANT> reversed;
    for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->get());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    UINT arg_err = 0;
    return dispatch_->Invoke(id, IID_NULL, 0, flags, &params, result ? result->put() : nullptr, excep, &arg_err);
  }
  ComPtr<_Tessivar> engine_;
  ComPtr<IDispatch> dispatch_;
};

TEST_F(LateBound, NamesGiveTheDispatchIdentifiersAndParameterPositions) {
  for (const Slot& s : contract()) {
    EXPECT_EQ(id_of(s.name), s.id) << utf8(s.name);
    if (s.params.empty()) continue;
    // GetIDsOfNames takes the member's name first and its parameter names after it. The first
    // identifier returned is the member's, the others are parameter positions.
    std::vector<std::u16string> texts{s.name};
    for (const auto& p : s.params) texts.push_back(p);
    std::vector<LPOLESTR> names;
    // Pointers into `texts` are gathered once the vector is complete, because growing it could
    // move the strings.
    for (auto& t : texts) names.push_back(t.data());
    std::vector<DISPID> ids(names.size());
    ASSERT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names.data(), static_cast<UINT>(names.size()), 0, ids.data()), S_OK);
    // Positions count from 0 in declared order: for Find1, SearchString is 0, objDataField 1 and
    // objDataSource 2.
    for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], static_cast<DISPID>(i - 1)) << utf8(texts[i]);
  }
  std::u16string lower = u"searchone";  // letter case ignored, as a script writes it
  LPOLESTR names[] = {lower.data()};
  DISPID id = 0;
  EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 0x60030003);
}

TEST_F(LateBound, SearchFindAndCursorByNameAndByIdentifier) {
  auto ds = open_source(SourceKind::sqlite, people());
  Variant source = Variant::unknown(ds.get());
  // A script passes texts and numbers by value; the engine sees them by reference.
  user("close");
  Variant result;
  // The keyword "dub" is part of the City Dublin and of none of the table's short Names, so the
  // single expected row shows the second column being searched too.
  ASSERT_EQ(call(id_of(u"SearchKeywordTwo"), DISPATCH_METHOD,
                 {Variant(u"Name"), Variant(u"dub"), Variant(std::int16_t{1}), Variant(u"Name"),
                  Variant(std::int16_t{3}), Variant(u"City"), Variant(u"Pick"), source},
                 &result),
            S_OK);
  EXPECT_EQ(result.vt(), VT_EMPTY);
  ASSERT_EQ(records("show").size(), 1u);
  EXPECT_EQ(records("show")[0].rows.size(), 1u);

  user("select 0;enter");
  // SearchOne by its number, as a client that bound its identifiers early would call it. Selecting
  // row 0 and pressing enter moves the engine's cursor to the picked record, which TextField then
  // reads.
  ASSERT_EQ(call(0x60030003, DISPATCH_METHOD,
                 {Variant(u"City"), Variant(std::int16_t{3}), Variant(u"City"), Variant(u"Pick"), source}, &result),
            S_OK);
  EXPECT_EQ(result.vt(), VT_EMPTY);
  Variant text;
  ASSERT_EQ(call(id_of(u"TextField"), DISPATCH_PROPERTYGET, {}, &text), S_OK);
  ASSERT_EQ(text.vt(), VT_BSTR);
  EXPECT_EQ(utf8(view(text.get().bstrVal)), "r8") << "BERN sorts first";

  // Find1 by identifier returns True when found, as it stores in Found1.
  Variant found;
  // Lower-case "dublin" has to match Dublin, record 3, so this lookup ignores letter case.
  ASSERT_EQ(call(0x60030012, DISPATCH_METHOD, {Variant(u"dublin"), Variant(u"City"), source}, &found), S_OK);
  ASSERT_EQ(found.vt(), VT_BOOL);
  EXPECT_EQ(found.get().boolVal, VARIANT_TRUE);
  Variant eof;
  ASSERT_EQ(call(0x68030001, DISPATCH_PROPERTYGET, {}, &eof), S_OK);
  EXPECT_EQ(eof.get().boolVal, VARIANT_FALSE);
  ASSERT_EQ(call(id_of(u"MoveNext"), DISPATCH_METHOD, {}, nullptr), S_OK);
  ASSERT_EQ(call(0x68030002, DISPATCH_PROPERTYGET, {}, &text), S_OK);
  // After Dublin, r3, the next record is Oslo, r4: the cursor of Find1 moves in the table's order,
  // not in sorted order.
  EXPECT_EQ(utf8(view(text.get().bstrVal)), "r4");

  // Found1's let, as a named property-put argument.
  // A Boolean holding 1 is stored as it is (an Integer 1 would first be
  // converted to True by the standard coercion).
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BOOL;
  value.boolVal = 1;
  // Automation requires the new value of a property put to be a named argument with this reserved
  // identifier, hence one argument and one name in `params`.
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{&value, &put, 1, 1};
  ASSERT_EQ(dispatch_->Invoke(0x40030000, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr), S_OK);
  VARIANT_BOOL f = 0;
  ASSERT_EQ(engine_->get_Found1(&f), S_OK);
  EXPECT_EQ(f, 1);
}

TEST_F(LateBound, ByReferenceArgumentsComeBackUnchanged) {
  auto ds = open_source(SourceKind::memory, people());
  Variant source = Variant::unknown(ds.get());
  BSTR field = alloc_bstr(u"Name"), caption = alloc_bstr(u"Name"), title = alloc_bstr(u"Pick");
  SHORT number = 1;
  // Builds a by-reference Variant that points at a local variable and owns nothing, so the
  // variable must stay alive through the call and is freed separately.
  auto ref = [](VARTYPE vt, void* p) {
    VARIANT v;
    VariantInit(&v);
    v.vt = static_cast<VARTYPE>(vt | VT_BYREF);
    v.byref = p;
    return v;
  };
  // Written by hand in the reversed order DISPPARAMS needs: the data source, declared last, comes
  // first. It is passed by value and the other four by reference.
  VARIANT args[] = {source.get(), ref(VT_BSTR, &title), ref(VT_BSTR, &caption), ref(VT_I2, &number),
                    ref(VT_BSTR, &field)};
  DISPPARAMS params{args, nullptr, 5, 0};
  // A completed pick takes the engine through the whole search, so the checks below cover more
  // than a cancelled dialog would.
  user("select 0;enter");
  Variant result;
  ASSERT_EQ(dispatch_->Invoke(0x60030003, IID_NULL, 0, DISPATCH_METHOD, &params, result.put(), nullptr, nullptr), S_OK);
  EXPECT_EQ(utf8(view(field)), "Name");
  EXPECT_EQ(utf8(view(caption)), "Name");
  EXPECT_EQ(utf8(view(title)), "Pick");
  EXPECT_EQ(number, 1);
  for (BSTR b : {field, caption, title}) SysFreeString(b);
}

TEST_F(LateBound, FailuresArriveAsExceptionsWithTheirDescription) {
  EXCEPINFO excep{};
  // A new engine has no cursor, so moving fails. Invoke itself returns DISP_E_EXCEPTION, and the
  // member's own error code arrives in `scode`.
  HRESULT hr = call(id_of(u"MoveNext"), DISPATCH_METHOD, {}, nullptr, &excep);
  EXPECT_EQ(hr, DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, runtime_hresult(91));
  EXPECT_EQ(utf8(view(excep.bstrDescription)), "Object variable or With block variable not set");
  // Frees the texts the call left in the structure, which must happen before it is reused for the
  // second failure.
  clear_excepinfo(&excep);

  // A recordset's failure (Find1 on a source without records) comes through
  // with the recordset's own description.
  Table empty = people();
  // The columns stay, so City is still a known field and the missing records alone cause the
  // failure.
  empty.rows.clear();
  auto ds = open_source(SourceKind::memory, empty);
  Variant found;
  hr = call(0x60030012, DISPATCH_METHOD, {Variant(u"x"), Variant(u"City"), Variant::unknown(ds.get())}, &found,
            &excep);
  EXPECT_EQ(hr, DISP_E_EXCEPTION);
  // The exact code and wording belong to the recordset, so the test asks just for a failure code
  // and a description that is not empty.
  EXPECT_TRUE(FAILED(excep.scode));
  EXPECT_GT(SysStringLen(excep.bstrDescription), 0u);
  clear_excepinfo(&excep);
}

}  // namespace
}  // namespace tsv::engine::testing

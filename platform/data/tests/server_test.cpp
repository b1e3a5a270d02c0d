// The library as an in-process server: class factory, registration and
// creation through the registry, late binding, the type library it carries,
// and the slot order of its interfaces.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "backends.h"
#include "tessivar/automation/apartment.h"
#include "tessivar/automation/com_ptr.h"
#include "tessivar/automation/dispatch.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/loader.h"
#include "tessivar/automation/resources.h"
#include "tessivar/automation/result.h"
#include "tessivar/automation/server.h"
#include "tessivar/automation/typelib.h"
#include "tessivar/data/data.h"

// These are the entry points that a COM loader looks up by name. They are declared here, in the
// global namespace and with C linkage, so that the tests can call them directly as well as through
// the registry.
extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv);
extern "C" HRESULT DllCanUnloadNow();
extern "C" HRESULT DllRegisterServer();
extern "C" HRESULT DllUnregisterServer();

namespace tsv::data {
namespace {

using ::testing::HasSubstr;

// Asks the dynamic linker which loaded module holds the code of create_recordset and returns that
// module's file name. The result is empty when the address belongs to no known module.
std::string server_module_path_of_data() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&create_recordset), &info) || !info.dli_fname) return {};
  return info.dli_fname;
}

// A member function pointer cannot be cast to a data pointer, so its raw bytes are copied out and
// vtable_slot reads the slot from them. On the usual 64-bit ABI such a pointer is two words, which
// just fills the 16 bytes; a larger representation would overrun the buffer.
template <class C, class... A>
int vtable_slot_of(HRESULT (C::*fn)(A...)) {
  unsigned char bytes[16] = {};
  std::memcpy(bytes, &fn, sizeof fn);
  return vtable_slot(bytes);
}

TEST(RecordsetServer, TheFactoryMakesNewUnopenedRecordsets) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(CLSID_Recordset, IID_IClassFactory, factory.put_void()), S_OK);
  ComPtr<_Recordset> a, b;
  ASSERT_EQ(factory->CreateInstance(nullptr, iid_of<_Recordset>(), a.put_void()), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, iid_of<_Recordset>(), b.put_void()), S_OK);
  EXPECT_NE(a.get(), b.get());
  // Starts at a value other than the expected 0, so that a getter that returns S_OK without
  // writing is noticed.
  LONG state = -1;
  ASSERT_EQ(a->get_State(&state), S_OK);
  EXPECT_EQ(state, 0);
  ComPtr<IUnknown> outer_given;
  // A non-null outer object asks for aggregation. IID_IUnknown is the one interface COM lets an
  // aggregating caller ask for, so the refusal here is about the outer object and not about the
  // interface.
  EXPECT_EQ(factory->CreateInstance(a.get(), IID_IUnknown, outer_given.put_void()), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
}

TEST(RecordsetServer, OnlyTheRecordsetClassIsServed) {
  ComPtr<IClassFactory> factory;
  // The type library's identifier is a well-formed GUID that names no class, so the refusal comes
  // from the class lookup.
  EXPECT_EQ(DllGetClassObject(LIBID_TessivarData, IID_IClassFactory, factory.put_void()), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_FALSE(factory);
}

TEST(RecordsetServer, CanUnloadOnceEveryObjectIsGone) {
  {
    auto rs = create_recordset();
    auto source = memory_data_source({Column{u"A"}}, {{Value{std::int64_t{1}}}});
    ASSERT_EQ(rs->putref_DataSource(source.get()), S_OK);
    ComPtr<::Fields> fields;
    ASSERT_EQ(rs->get_Fields(fields.put()), S_OK);
    // Drops only the test's own reference; the recordset must still answer through the collection
    // below.
    rs.reset();
    // The fields collection keeps its recordset alive.
    LONG n = 0;
    ASSERT_EQ(fields->get_Count(&n), S_OK);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  }
  // The inner scope has released the collection, the source and the recordset by now. The answer
  // covers the whole module, so an object leaked by an earlier test in the same process would fail
  // this line too.
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// A registry file of the test's own and the thread's apartment.
class Registered : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs that go on at the same time from sharing one registry file.
    registry_ = (std::filesystem::temp_directory_path() / ("tessivar-data-registry-" + std::to_string(::getpid()))).string();
    ::setenv("TESSIVAR_REGISTRY", registry_.c_str(), 1);
    // S_OK rather than S_FALSE means that this thread had no apartment yet, so a test that forgets
    // its CoUninitialize shows up here.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  void TearDown() override {
    CoUninitialize();
    ::unsetenv("TESSIVAR_REGISTRY");
    // Removing a file that does not exist is no error for std::filesystem, so tests that never
    // wrote the registry or its lock file pass through here as well.
    std::filesystem::remove(registry_);
    std::filesystem::remove(registry_ + ".lock");
  }
  std::string registry_;
};

TEST_F(Registered, IsCreatedByItsProgrammaticIdentifierAfterRegistration) {
  CLSID clsid{};
  // The identifier must be unknown at first; otherwise the lookup after registration would prove
  // nothing.
  EXPECT_TRUE(FAILED(CLSIDFromProgID(u"TessivarData.Recordset", &clsid)));

  ASSERT_EQ(DllRegisterServer(), S_OK);
  ASSERT_EQ(CLSIDFromProgID(u"TessivarData.Recordset", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Recordset);
  // Reads the registry file itself, so the keys are checked apart from the lookup functions that
  // use them.
  RegistryKey root;
  ASSERT_TRUE(read_registry(root, registry_).ok());
  const RegistryKey* server = root.find("CLSID\\" + to_string(CLSID_Recordset) + "\\InprocServer32");
  ASSERT_TRUE(server);
  EXPECT_EQ(server->text("ThreadingModel"), "Apartment");
  // The path must be absolute, or loading the server would depend on the current directory of the
  // process that creates the object.
  EXPECT_EQ(server->text()->front(), '/');

  ComPtr<_Recordset> rs;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid_of<_Recordset>(), rs.put_void());
  ASSERT_EQ(hr, S_OK) << to_utf8(error_description(hr));
  auto source = memory_data_source({Column{u"Name"}}, {{Value{u"Ann"}}});
  ASSERT_EQ(rs->putref_DataSource(source.get()), S_OK);
  // -2 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so an unwritten result cannot pass.
  VARIANT_BOOL eof = -2;
  ASSERT_EQ(rs->get_EOF(&eof), S_OK);
  EXPECT_EQ(eof, VARIANT_FALSE);

  ASSERT_EQ(DllUnregisterServer(), S_OK);
  EXPECT_TRUE(FAILED(CLSIDFromProgID(u"TessivarData.Recordset", &clsid)));
}

TEST(MemorySources, AreBuiltFromAutomationVariants) {
  // The Age values arrive as a 16-bit integer, and as the double 2.0 for an integer field. Both
  // are accepted, as is the null name in the second row.
  auto made = memory_data_source({Column{u"Name"}, Column{u"Age", FieldType::integer}},
                                 {{Variant(u"Ann"), Variant(std::int16_t{41})}, {Variant::null(), Variant(2.0)}});
  ASSERT_TRUE(made.ok()) << made.error().message;
  auto rs = create_recordset();
  ASSERT_EQ(rs->putref_DataSource(made->get()), S_OK);
  LONG n = 0;
  ASSERT_EQ(rs->get_RecordCount(&n), S_OK);
  EXPECT_EQ(n, 2);

  auto short_row = memory_data_source({Column{u"Name"}, Column{u"Age"}}, {{Variant(u"Ann")}});
  ASSERT_FALSE(short_row.ok());
  EXPECT_THAT(short_row.error().message, HasSubstr("Row 0 has 1 values for 2 fields"));
  // An interface pointer has no field type to become, so the source is refused as a whole.
  auto object = memory_data_source({Column{u"Name"}}, {{Variant::unknown(made->get())}});
  ASSERT_FALSE(object.ok());
  EXPECT_THAT(object.error().message, HasSubstr("cannot hold"));
}

TEST(Apartments, ARecordsetAndItsSourceAnswerOnlyTheirOwnThread) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  auto rs = create_recordset();
  auto source = memory_data_source({Column{u"Name"}}, {{Value{u"Ann"}}});
  ASSERT_EQ(rs->putref_DataSource(source.get()), S_OK);
  // All four start as S_OK, so each expected failure must really have been written by the other
  // thread.
  HRESULT from_other_rs = S_OK, from_other_source = S_OK, bind_other = S_OK, move_other = S_OK;
  // The lambda writes to this thread's locals by reference. They are read only after join, which
  // both ends the writes and makes them visible here.
  std::thread other([&] {
    CoInitialize(nullptr);
    from_other_rs = rs->MoveFirst();
    LONG n = 0;
    from_other_source = source->GetRecordCount(&n);
    // A recordset of this thread bound to the other thread's source reaches
    // it only through its interface, which refuses the call.
    auto mine = create_recordset();
    bind_other = mine->putref_DataSource(source.get());
    move_other = mine->MoveFirst();
    // Released before the apartment it was made in is closed; the destructor would run only after
    // CoUninitialize.
    mine.reset();
    CoUninitialize();
  });
  other.join();
  EXPECT_EQ(from_other_rs, RPC_E_WRONG_THREAD);
  EXPECT_EQ(from_other_source, RPC_E_WRONG_THREAD);
  EXPECT_EQ(bind_other, RPC_E_WRONG_THREAD);
  EXPECT_TRUE(FAILED(move_other));
  // The refused calls must leave the recordset working for its own thread.
  EXPECT_EQ(rs->MoveFirst(), S_OK);
  rs.reset();
  source.reset();
  CoUninitialize();
}

// Late binding: what a script host does.
HRESULT call(IDispatch* d, std::u16string name, WORD flags, std::vector<Variant> args, Variant* result,
             EXCEPINFO* excep = nullptr) {
  DISPID id = 0;
  LPOLESTR names[] = {name.data()};
  TSV_HR_TRY(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
  // DISPPARAMS takes the arguments last first: the call Find(criteria, 0, -1) is passed as {-1, 0,
  // criteria}. The elements are plain VARIANTs that nothing here clears; args still owns the
  // values and outlives the Invoke.
  std::vector<VARIANT> reversed;
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->get());
  // A property put must name its new value with DISPID_PROPERTYPUT, so it passes one named
  // argument where the other kinds of call pass none.
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &put : nullptr, static_cast<UINT>(reversed.size()),
                    flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
  UINT arg_err = 0;
  return d->Invoke(id, IID_NULL, 0, flags, &params, result ? result->put() : nullptr, excep, &arg_err);
}

TEST(LateBinding, MembersAreCalledByName) {
  auto rs = create_recordset();
  auto source = memory_data_source({Column{u"Name"}}, {{Value{u"Ann"}}, {Value{u"Bob"}}});
  ASSERT_EQ(rs->putref_DataSource(source.get()), S_OK);
  IDispatch* d = rs.get();
  Variant r;
  ASSERT_EQ(call(d, u"MoveLast", DISPATCH_METHOD, {}, nullptr), S_OK);
  ASSERT_EQ(call(d, u"Fields", DISPATCH_PROPERTYGET, {}, &r), S_OK);
  ASSERT_EQ(r.vt(), VT_DISPATCH);
  Variant item;
  // The pointer is borrowed from r, which must keep its reference to the collection until this
  // call returns. The name is given in capitals to show that fields are found whatever the case.
  ASSERT_EQ(call(r.get().pdispVal, u"Item", DISPATCH_PROPERTYGET, {Variant(u"NAME")}, &item), S_OK);
  ASSERT_EQ(item.vt(), VT_DISPATCH);
  Variant value;
  ASSERT_EQ(call(item.get().pdispVal, u"Value", DISPATCH_PROPERTYGET, {}, &value), S_OK);
  ASSERT_EQ(value.vt(), VT_BSTR);
  EXPECT_EQ(view(value.get().bstrVal), u"Bob");
  ASSERT_EQ(call(d, u"Find", DISPATCH_METHOD, {Variant(u"Name='ann'"), Variant(std::int32_t{0}), Variant(std::int32_t{-1})},
                 nullptr),
            S_OK);
  // The member is declared as EOF; GetIDsOfNames must match it in lower case too, as script hosts
  // rely on.
  ASSERT_EQ(call(d, u"eof", DISPATCH_PROPERTYGET, {}, &r), S_OK);
  EXPECT_EQ(r.vt(), VT_BOOL);
  EXPECT_EQ(r.get().boolVal, VARIANT_FALSE);
}

TEST(LateBinding, AFailureArrivesWithItsDescription) {
  auto rs = create_recordset();
  EXCEPINFO excep{};
  Variant r;
  HRESULT hr = call(rs.get(), u"MoveFirst", DISPATCH_METHOD, {}, nullptr, &excep);
  // Invoke reports a failure inside the member as DISP_E_EXCEPTION; the member's own code travels
  // in scode and its text in bstrDescription.
  EXPECT_EQ(hr, DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, errc::closed.hr);
  EXPECT_THAT(to_utf8(view(excep.bstrDescription)), HasSubstr("not open"));
  // The strings in an EXCEPINFO belong to the caller once Invoke returns.
  clear_excepinfo(&excep);
}

TEST(TypeLibrary, IsCarriedByTheLibraryFile) {
  // Finds the file through the loaded code, so the type library is read from the very module under
  // test.
  std::string path = server_module_path_of_data();
  std::vector<std::uint8_t> bytes;
  std::string error;
  ASSERT_EQ(read_type_library_file(path, bytes, &error), S_OK) << error;
  TypeLibData data;
  ASSERT_EQ(read_type_library(bytes.data(), bytes.size(), data, &error), S_OK) << error;
  std::string text = type_library_text(data);
  EXPECT_THAT(text, HasSubstr("TessivarData"));
  EXPECT_THAT(text, HasSubstr("_Recordset"));
  EXPECT_THAT(text, HasSubstr("Find"));
}

// The vtable slots are the binary contract; members are only ever appended.
TEST(SlotOrder, IsPinned) {
  // Names the members in slot order. A property that can be read and written takes two slots and
  // so stands twice.
  struct Pin {
    const InterfaceDesc& desc;
    std::vector<std::u16string> members;
  };
  const Pin pins[] = {
      {interface_desc<_Recordset>(),
       {u"DataSource", u"DataSource", u"State", u"MoveFirst", u"MoveNext", u"MovePrevious", u"MoveLast", u"EOF", u"BOF",
        u"Fields", u"Find", u"AddNew", u"Update", u"CancelUpdate", u"EditMode", u"Bookmark", u"Bookmark",
        u"RecordCount", u"Close"}},
      {interface_desc<::Fields>(), {u"Count", u"Item"}},
      {interface_desc<::Field>(), {u"Name", u"Value", u"Value", u"Type"}},
  };
  for (const Pin& p : pins) {
    // The sizes must agree before the loop indexes both lists. An appended member therefore has to
    // be added to the pins as well.
    ASSERT_EQ(p.desc.members().size(), p.members.size()) << to_utf8(p.desc.name());
    for (std::size_t i = 0; i < p.members.size(); ++i) {
      // Three IUnknown and four IDispatch methods take slots 0 to 6, so the first member sits at
      // 7. State, at index 2, is pinned to slot 9.
      EXPECT_EQ(p.desc.members()[i].slot, 7 + i) << to_utf8(p.desc.name()) << " " << i;
      EXPECT_EQ(p.desc.members()[i].name, p.members[i]) << to_utf8(p.desc.name()) << " " << i;
    }
  }
  // These interfaces start at slot 3, right after IUnknown. Pinning a method at 3 and Unadvise at
  // 14 also catches a method slipped in between, which would push Unadvise to 15.
  EXPECT_EQ(vtable_slot_of(&IRowSource::GetFieldCount), 3);
  EXPECT_EQ(vtable_slot_of(&IRowSource::Unadvise), 14);
  EXPECT_EQ(vtable_slot_of(&IRowPositionSink::PositionChanged), 3);
}

}  // namespace
}  // namespace tsv::data

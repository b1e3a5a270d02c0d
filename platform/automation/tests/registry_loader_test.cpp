// Registration, loading and creation with real server libraries built for
// the tests: what registration writes and removes, creation by programmatic
// identifier from a program and from another library, errors that reach the
// caller with their description, and unloading once every object is gone.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "tessivar/automation/apartment.h"
#include "tessivar/automation/com_ptr.h"
#include "tessivar/automation/dispatch.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/loader.h"
#include "tessivar/automation/registry.h"
#include "tessivar/automation/typelib.h"
#include "test_interfaces.h"

namespace tsv {
namespace {

namespace fs = std::filesystem;

const std::string kWidgetPath = TEST_WIDGET_PATH;
const std::string kClientPath = TEST_CLIENT_PATH;
const std::string kBrokenPath = TEST_BROKEN_PATH;

bool is_loaded(const std::string& path) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) ::dlclose(handle);
  return handle != nullptr;
}

long live_widgets() {
  void* handle = ::dlopen(kWidgetPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return 0;
  auto live = reinterpret_cast<TestWidgetLiveObjectsFn>(::dlsym(handle, "TestWidgetLiveObjects"));
  long n = live ? live() : -1;
  ::dlclose(handle);
  return n;
}

// Calls a self-registration entry point the way an installer does.
HRESULT call_entry(const std::string& path, const char* name) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return E_FAIL;
  auto fn = reinterpret_cast<DllRegisterServerFn>(::dlsym(handle, name));
  HRESULT hr = fn ? fn() : E_FAIL;
  ::dlclose(handle);
  return hr;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::u16string take_description() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return u"<no error information>";
  Bstr description;
  info->GetDescription(description.put());
  return description.str();
}

// A temporary registry (TESSIVAR_REGISTRY) and the main thread's apartment.
class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessivar-loader-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    registry_ = (dir_ / "registry").string();
    ::setenv("TESSIVAR_REGISTRY", registry_.c_str(), 1);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  void TearDown() override {
    CoFreeUnusedLibraries();
    EXPECT_FALSE(is_loaded(kWidgetPath)) << "the widget library is still loaded at the end of the test";
    EXPECT_FALSE(is_loaded(kClientPath)) << "the client library is still loaded at the end of the test";
    CoUninitialize();
    ::unsetenv("TESSIVAR_REGISTRY");
    fs::remove_all(dir_);
  }

  void register_servers() {
    ASSERT_EQ(call_entry(kWidgetPath, "DllRegisterServer"), S_OK) << to_utf8(take_description());
    ASSERT_EQ(call_entry(kClientPath, "DllRegisterServer"), S_OK) << to_utf8(take_description());
  }

  RegistryKey registry() const {
    RegistryKey root;
    Status status = read_registry(root, registry_);
    EXPECT_TRUE(status.ok()) << status.error().message;
    return root;
  }

  void set_registry_text(const std::string& key, const std::string& text) {
    Status status = update_registry(
        [&](RegistryKey& root) {
          root.create(key)->set("", text);
          return Status{};
        },
        registry_);
    ASSERT_TRUE(status.ok()) << status.error().message;
  }

  ComPtr<ITestWidget> create_widget() {
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(kTestWidgetProgId, &clsid), S_OK);
    ComPtr<ITestWidget> widget;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid_of<ITestWidget>(), widget.put_void()), S_OK)
        << to_utf8(take_description());
    return widget;
  }

  fs::path dir_;
  std::string registry_;
};

TEST_F(LoaderTest, RegistrationWritesTheClassInterfaceAndTypeLibraryKeys) {
  register_servers();
  RegistryKey root = registry();
  const std::string cls = "CLSID\\" + to_string(CLSID_TestWidget);
  const std::string itf = "Interface\\" + to_string(iid_of<ITestWidget>());
  const std::string lib = "TypeLib\\" + to_string(LIBID_TestWidget) + "\\1.0";
  struct Expect {
    std::string key;
    std::string name;
    std::string text;
  } expected[] = {
      {cls, "", "Widget"},
      {cls + "\\InprocServer32", "", kWidgetPath},
      {cls + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {cls + "\\ProgID", "", "TessivarTest.Widget"},
      {cls + "\\TypeLib", "", to_string(LIBID_TestWidget)},
      {cls + "\\Version", "", "1.0"},
      {cls + "\\MiscStatus", "", "0"},
      {cls + "\\MiscStatus\\1", "", "132497"},
      {cls + "\\ToolboxBitmap32", "", kWidgetPath + ", 30000"},
      {"TessivarTest.Widget", "", "Widget"},
      {"TessivarTest.Widget\\CLSID", "", to_string(CLSID_TestWidget)},
      {itf, "", "ITestWidget"},
      {itf + "\\ProxyStubClsid32", "", "{00020424-0000-0000-C000-000000000046}"},
      {itf + "\\TypeLib", "", to_string(LIBID_TestWidget)},
      {itf + "\\TypeLib", "Version", "1.0"},
      {lib, "", "TessivarTestLib"},
      {lib + "\\409\\linux", "", kWidgetPath},
      {lib + "\\FLAGS", "", "2"},
      {lib + "\\HELPDIR", "", fs::path(kWidgetPath).parent_path().string()},
      {"CLSID\\" + to_string(CLSID_TestClient) + "\\InprocServer32", "", kClientPath},
      {"TessivarTest.Client\\CLSID", "", to_string(CLSID_TestClient)},
  };
  for (const Expect& e : expected) {
    const RegistryKey* key = root.find(e.key);
    ASSERT_NE(key, nullptr) << e.key;
    EXPECT_EQ(key->text(e.name), e.text) << e.key << " " << e.name;
  }
  ASSERT_NE(root.find(cls + "\\Control"), nullptr);
  EXPECT_TRUE(root.find(cls + "\\Control")->empty());

  EXPECT_EQ(registered_type_library(LIBID_TestWidget, 1, 0, 1033), kWidgetPath);
  EXPECT_EQ(registered_type_library(LIBID_TestWidget, 1, 0, 0), std::nullopt);
  EXPECT_EQ(registered_type_library(LIBID_TestWidget, 1, 1, 1033), std::nullopt);
  set_registry_text("TypeLib\\" + to_string(LIBID_TestWidget) + "\\1.0\\0\\linux", "/neutral.so");
  EXPECT_EQ(registered_type_library(LIBID_TestWidget, 1, 0, 0x407), "/neutral.so");
}

TEST_F(LoaderTest, UnregistrationRemovesExactlyWhatRegistrationAdded) {
  set_registry_text("CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", "/somewhere/else.so");
  set_registry_text("Interface\\Unrelated", "stays");
  set_registry_text("TypeLib\\" + to_string(LIBID_TestWidget) + "\\2.0", "another version stays");
  const std::string before = slurp(registry_);
  RegistryKey before_tree = registry();

  register_servers();
  EXPECT_NE(slurp(registry_), before);
  ASSERT_EQ(call_entry(kWidgetPath, "DllUnregisterServer"), S_OK);
  ASSERT_EQ(call_entry(kClientPath, "DllUnregisterServer"), S_OK);

  EXPECT_TRUE(registry() == before_tree) << slurp(registry_);
  EXPECT_EQ(slurp(registry_), before);
  // Unregistering again finds nothing to remove and is no failure.
  EXPECT_EQ(call_entry(kWidgetPath, "DllUnregisterServer"), S_OK);
}

TEST_F(LoaderTest, AProgrammaticIdentifierTakenOverByAnotherClassSurvivesUnregistration) {
  register_servers();
  set_registry_text("TessivarTest.Widget\\CLSID", "{11111111-2222-3333-4444-555555555555}");
  ASSERT_EQ(call_entry(kWidgetPath, "DllUnregisterServer"), S_OK);
  RegistryKey root = registry();
  EXPECT_EQ(root.find("CLSID\\" + to_string(CLSID_TestWidget)), nullptr);
  ASSERT_NE(root.find("TessivarTest.Widget\\CLSID"), nullptr);
}

TEST_F(LoaderTest, IdentifiersTranslateBothWays) {
  register_servers();
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(u"tessivartest.widget", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestWidget);
  LPOLESTR progid = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_TestClient, &progid), S_OK);
  EXPECT_EQ(std::u16string_view(progid), kTestClientProgId);
  CoTaskMemFree(progid);

  struct Case {
    std::u16string text;
    HRESULT hr;
    CLSID clsid;
  } cases[] = {
      {u"{6e1f0b2a-3c4d-4e5f-8a9b-0c1d2e3f4a61}", S_OK, CLSID_TestWidget},
      {u"TessivarTest.Client", S_OK, CLSID_TestClient},
      {u"6E1F0B2A-3C4D-4E5F-8A9B-0C1D2E3F4A61", CO_E_CLASSSTRING, GUID_NULL},
      {u"No.Such.Class", CO_E_CLASSSTRING, GUID_NULL},
      {u"", CO_E_CLASSSTRING, GUID_NULL},
  };
  for (const Case& c : cases) {
    CLSID out = CLSID_TestWidget;
    EXPECT_EQ(CLSIDFromString(c.text.c_str(), &out), c.hr) << to_utf8(c.text);
    EXPECT_EQ(out, c.clsid) << to_utf8(c.text);
  }
  EXPECT_EQ(CLSIDFromProgID(u"No.Such.Class", &clsid), CO_E_CLASSSTRING);
  EXPECT_NE(take_description().find(u"No.Such.Class"), std::u16string::npos);
  EXPECT_EQ(ProgIDFromCLSID(GUID_NULL, &progid), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(progid, nullptr);
}

TEST_F(LoaderTest, AWidgetIsCalledEarlyBoundThroughItsVtable) {
  register_servers();
  ComPtr<ITestWidget> widget = create_widget();
  ASSERT_TRUE(widget);
  EXPECT_EQ(live_widgets(), 1);

  Bstr caption(u"Pick a customer");
  ASSERT_EQ(widget->put_Caption(caption.get()), S_OK);
  Bstr read_back;
  ASSERT_EQ(widget->get_Caption(read_back.put()), S_OK);
  EXPECT_EQ(read_back, caption);

  struct Case {
    std::u16string text;
    SHORT number;
    Variant value;
    std::u16string expected;
  } cases[] = {
      {u"Smith", 7, Variant(std::int32_t{42}), u"Smith/7/42/Pick a customer"},
      {u"", 0, Variant(u"free text"), u"/0/free text/Pick a customer"},
      {u"\u00c4rger", 32766, Variant(true), u"\u00c4rger/32766/True/Pick a customer"},
  };
  for (Case& c : cases) {
    Bstr text(c.text);
    BSTR in = text.get();
    SHORT number = c.number;
    Bstr result;
    ASSERT_EQ(widget->Combine(&in, &number, c.value.get(), result.put()), S_OK) << to_utf8(take_description());
    EXPECT_EQ(result.view(), c.expected);
    EXPECT_EQ(number, c.number + 1) << "the 16-bit integer passed by reference is written back";
    EXPECT_EQ(in, text.get()) << "the text passed by reference is only read";
  }

  widget.reset();
  EXPECT_EQ(live_widgets(), 0);
}

TEST_F(LoaderTest, AnErrorRaisedInsideReachesTheCallerWithItsDescription) {
  register_servers();
  ComPtr<ITestWidget> widget = create_widget();
  ASSERT_TRUE(widget);
  Bstr text(u"x");
  BSTR in = text.get();
  SHORT number = -1;
  BSTR result = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(widget->Combine(&in, &number, Variant(std::int16_t{1}).get(), &result), E_INVALIDARG);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(number, -1);
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
  Bstr description, source;
  info->GetDescription(description.put());
  info->GetSource(source.put());
  EXPECT_EQ(description.view(), u"Combine needs a number of 0 or more");
  EXPECT_EQ(source.view(), u"TessivarTest.Widget");
}

// Late-bound calls by name, as a script makes them.
class LateBound {
 public:
  explicit LateBound(IDispatch* object) : object_(object) {}

  DISPID id(const char16_t* name) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    EXPECT_EQ(object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << to_utf8(name);
    return id;
  }
  // `args` in the caller's order; reversed here as the contract wants.
  HRESULT call(const char16_t* name, WORD flags, std::vector<VARIANT> args, Variant* result,
               std::u16string* description = nullptr) {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &put : nullptr,
                      static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
    EXCEPINFO excep{};
    UINT arg_err = 0;
    HRESULT hr = object_->Invoke(id(name), IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                 result ? result->put() : nullptr, &excep, &arg_err);
    if (description) *description = std::u16string(view(excep.bstrDescription));
    clear_excepinfo(&excep);
    return hr;
  }

 private:
  IDispatch* object_;
};

TEST_F(LoaderTest, AWidgetIsCalledLateBoundByName) {
  register_servers();
  ComPtr<IDispatch> widget = create_widget().as<IDispatch>();
  ASSERT_TRUE(widget);
  UINT count = 0;
  ASSERT_EQ(widget->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  LateBound late(widget.get());

  Variant caption(u"From a script");
  ASSERT_EQ(late.call(u"caption", DISPATCH_PROPERTYPUT, {caption.get()}, nullptr), S_OK);
  Variant read_back;
  ASSERT_EQ(late.call(u"CAPTION", DISPATCH_PROPERTYGET, {}, &read_back), S_OK);
  ASSERT_EQ(read_back.vt(), VT_BSTR);
  EXPECT_EQ(view(read_back.get().bstrVal), u"From a script");

  // Text and 16-bit integer by reference, the value by value.
  Bstr text(u"Jones");
  BSTR text_ref = text.get();
  SHORT number = 11;
  VARIANT args[3];
  args[0].vt = VT_BSTR | VT_BYREF;
  args[0].pbstrVal = &text_ref;
  args[1].vt = VT_I2 | VT_BYREF;
  args[1].piVal = &number;
  args[2].vt = VT_R8;
  args[2].dblVal = 2.5;
  Variant result;
  ASSERT_EQ(late.call(u"Combine", DISPATCH_METHOD, {args[0], args[1], args[2]}, &result), S_OK);
  ASSERT_EQ(result.vt(), VT_BSTR);
  EXPECT_EQ(view(result.get().bstrVal).substr(0, 9), u"Jones/11/");
  EXPECT_EQ(number, 12) << "the by-reference integer is written back";

  // The widget's own failure arrives as an exception with its description.
  number = -2;
  std::u16string description;
  EXPECT_EQ(late.call(u"Combine", DISPATCH_METHOD, {args[0], args[1], args[2]}, &result, &description),
            DISP_E_EXCEPTION);
  EXPECT_EQ(description, u"Combine needs a number of 0 or more");

  LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"NoSuchMember")};
  DISPID id = 0;
  EXPECT_EQ(widget->GetIDsOfNames(IID_NULL, unknown, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
}

TEST_F(LoaderTest, TheRegisteredTypeLibraryIsTheOneInTheLibraryFile) {
  register_servers();
  std::optional<std::string> file = registered_type_library(LIBID_TestWidget, 1, 0, 1033);
  ASSERT_TRUE(file);
  ComPtr<ITypeLib> lib;
  ASSERT_EQ(LoadTypeLib(from_utf8(*file).c_str(), lib.put()), S_OK) << to_utf8(take_description());
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, LIBID_TestWidget);
  EXPECT_EQ(attr->lcid, 1033u);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  lib->ReleaseTLibAttr(attr);
  EXPECT_FALSE(is_loaded(kWidgetPath)) << "reading the type library does not load the library";
}

TEST_F(LoaderTest, ASecondLibraryCreatesTheWidgetThroughTheRegistry) {
  register_servers();
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(kTestClientProgId, &clsid), S_OK);
  ComPtr<ITestClient> client;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid_of<ITestClient>(), client.put_void()), S_OK)
      << to_utf8(take_description());
  EXPECT_FALSE(is_loaded(kWidgetPath)) << "nothing loads the widget library before it is needed";

  Bstr result;
  ASSERT_EQ(client->UseWidget(Bstr(u"Title").get(), Bstr(u"abc").get(), 3, result.put()), S_OK)
      << to_utf8(take_description());
  EXPECT_EQ(result.view(), u"abc/3/abc/Title");
  EXPECT_EQ(live_widgets(), 1);

  EXPECT_EQ(client->UseWidget(Bstr(u"Title").get(), Bstr(u"abc").get(), -5, result.put()), E_INVALIDARG);
  EXPECT_EQ(take_description(), u"Combine needs a number of 0 or more");

  // The same by name through the widget's IDispatch, from inside the client library.
  ASSERT_EQ(client->UseWidgetLateBound(Bstr(u"Late").get(), Bstr(u"xyz").get(), 9, result.put()), S_OK)
      << to_utf8(take_description());
  EXPECT_EQ(result.view(), u"xyz/9/xyz/Late");
  EXPECT_EQ(client->UseWidgetLateBound(Bstr(u"Late").get(), Bstr(u"xyz").get(), -1, result.put()), E_INVALIDARG);
  EXPECT_EQ(take_description(), u"Combine needs a number of 0 or more");
  EXPECT_EQ(live_widgets(), 1) << "the client keeps one widget for both kinds of call";

  // The client holds its widget: neither library may go yet.
  CoFreeUnusedLibraries();
  EXPECT_TRUE(is_loaded(kWidgetPath));
  EXPECT_TRUE(is_loaded(kClientPath));
  client.reset();
  EXPECT_EQ(live_widgets(), 0);
  // TearDown checks that both unload now.
}

TEST_F(LoaderTest, ALibraryStaysLoadedWhileObjectsOrLocksRemain) {
  register_servers();
  ComPtr<ITestWidget> widget = create_widget();
  CoFreeUnusedLibraries();
  EXPECT_TRUE(is_loaded(kWidgetPath));
  widget.reset();

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.put_void()),
            S_OK);
  ASSERT_EQ(factory->LockServer(1), S_OK);
  factory.reset();
  CoFreeUnusedLibraries();
  EXPECT_TRUE(is_loaded(kWidgetPath)) << "a server lock keeps the library";

  ASSERT_EQ(CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.put_void()),
            S_OK);
  void* outer_result = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(factory.get(), IID_IUnknown, &outer_result), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(outer_result, nullptr);
  ASSERT_EQ(factory->LockServer(0), S_OK);
  factory.reset();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(is_loaded(kWidgetPath));

  // Loading again after the unload works.
  EXPECT_TRUE(create_widget());
}

TEST_F(LoaderTest, ACallFromAnotherThreadWithoutMarshalingFails) {
  register_servers();
  ComPtr<ITestWidget> widget = create_widget();
  ASSERT_TRUE(widget);
  HRESULT from_other = S_OK;
  std::thread([&] {
    CoInitialize(nullptr);
    Bstr caption;
    from_other = widget->get_Caption(caption.put());
    CoUninitialize();
  }).join();
  EXPECT_EQ(from_other, RPC_E_WRONG_THREAD);
}

TEST_F(LoaderTest, ThreadsCreatingAtOnceShareOneLoadedLibrary) {
  register_servers();
  constexpr int kThreads = 6;
  std::atomic<int> created{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      CoInitialize(nullptr);
      for (int round = 0; round < 20; ++round) {
        ComPtr<ITestWidget> widget;
        if (CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, iid_of<ITestWidget>(),
                             widget.put_void()) == S_OK)
          created.fetch_add(1);
      }
      CoUninitialize();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(created.load(), kThreads * 20);
  EXPECT_EQ(live_widgets(), 0);
}

TEST_F(LoaderTest, CreationFailuresSayWhatIsWrong) {
  register_servers();
  const CLSID unregistered = make_guid("{00000000-0000-0000-0000-0000000000AA}");
  const CLSID relative = make_guid("{00000000-0000-0000-0000-0000000000BB}");
  const CLSID vanished = make_guid("{00000000-0000-0000-0000-0000000000CC}");
  const CLSID broken = make_guid("{00000000-0000-0000-0000-0000000000DD}");
  const CLSID not_provided = make_guid("{00000000-0000-0000-0000-0000000000EE}");
  const CLSID directory = make_guid("{00000000-0000-0000-0000-0000000000FF}");
  const std::string gone = (dir_ / "gone.so").string();
  auto server_key = [](const CLSID& c) { return "CLSID\\" + to_string(c) + "\\InprocServer32"; };
  set_registry_text(server_key(relative), "lib/relative.so");
  set_registry_text(server_key(vanished), gone);
  set_registry_text(server_key(broken), kBrokenPath);
  set_registry_text(server_key(not_provided), kWidgetPath);
  set_registry_text(server_key(directory), dir_.string());

  struct Case {
    CLSID clsid;
    HRESULT hr;
    std::string mentions;
  } cases[] = {
      {unregistered, REGDB_E_CLASSNOTREG, to_string(unregistered)},
      {relative, REGDB_E_CLASSNOTREG, "\"lib/relative.so\""},
      {vanished, REGDB_E_CLASSNOTREG, gone},
      {directory, REGDB_E_CLASSNOTREG, dir_.string()},
      {broken, CO_E_ERRORINDLL, kBrokenPath + " is not an in-process server"},
      {not_provided, CLASS_E_CLASSNOTAVAILABLE, to_string(not_provided)},
  };
  for (const Case& c : cases) {
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), c.hr)
        << c.mentions;
    EXPECT_EQ(object, nullptr);
    std::string description = to_utf8(take_description());
    EXPECT_NE(description.find(c.mentions), std::string::npos) << description;
  }
  EXPECT_FALSE(is_loaded(kBrokenPath)) << "a library that is no server is not kept";

  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, reinterpret_cast<IUnknown*>(&object), CLSCTX_INPROC_SERVER,
                             IID_IUnknown, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
}

// Runs `body` in a child process and returns its exit status, or 128 plus
// the signal that ended it, so that a crash is a failure and not the end of
// the test.
int in_child(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A library file cut short anywhere (in its ELF header, its program or
// section headers, any segment or section) is refused with CO_E_ERRORINDLL
// naming the file, and never mapped: mapping it would end the process with
// SIGBUS at the first page past the end.
TEST_F(LoaderTest, ALibraryFileCutShortIsRefusedBeforeItIsLoaded) {
  register_servers();
  const std::string whole = slurp(kWidgetPath);
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(whole.data());
  ASSERT_GE(whole.size(), sizeof(Elf64_Ehdr));
  // Cuts at every boundary the headers name, one byte either side, and at
  // round sizes.
  std::set<std::size_t> cuts{0, 1, 4, 16, sizeof(Elf64_Ehdr) - 1, sizeof(Elf64_Ehdr), 20000, 100000,
                             whole.size() / 2, whole.size() - 1};
  auto around = [&](std::uint64_t at) {
    for (std::uint64_t c : {at - 1, at, at + 1})
      if (c < whole.size()) cuts.insert(static_cast<std::size_t>(c));
  };
  around(eh->e_phoff + std::uint64_t{eh->e_phnum} * sizeof(Elf64_Phdr));
  around(eh->e_shoff);
  around(eh->e_shoff + std::uint64_t{eh->e_shnum} * sizeof(Elf64_Shdr));
  for (int i = 0; i < eh->e_phnum; ++i) {
    const auto* p = reinterpret_cast<const Elf64_Phdr*>(whole.data() + eh->e_phoff) + i;
    if (p->p_filesz) around(p->p_offset + p->p_filesz);
  }
  for (int i = 0; i < eh->e_shnum; ++i) {
    const auto* sh = reinterpret_cast<const Elf64_Shdr*>(whole.data() + eh->e_shoff) + i;
    if (sh->sh_type != SHT_NOBITS && sh->sh_size) around(sh->sh_offset + sh->sh_size);
  }
  const CLSID cut_class = make_guid("{00000000-0000-0000-0000-0000000000C7}");
  const std::string path = (dir_ / "cut.so").string();
  set_registry_text("CLSID\\" + to_string(cut_class) + "\\InprocServer32", path);
  for (std::size_t cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()) + " bytes");
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(whole.data(), static_cast<std::streamsize>(cut));
    }
    const int status = in_child([&] {
      void* object = nullptr;
      const HRESULT hr = CoCreateInstance(cut_class, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object);
      const std::string description = to_utf8(take_description());
      if (hr != CO_E_ERRORINDLL || object) return 1;
      if (description.find(path) == std::string::npos) return 2;
      if (is_loaded(path)) return 3;
      return 0;
    });
    EXPECT_EQ(status, 0) << "1: not CO_E_ERRORINDLL, 2: the message does not name the file, 3: loaded, more: a signal";
  }
  // Whole again, it loads (as a widget under another class, which it does
  // not provide).
  std::ofstream(path, std::ios::binary | std::ios::trunc) << whole;
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(cut_class, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            CLASS_E_CLASSNOTAVAILABLE);
  CoFreeUnusedLibraries();
}

// A library that anyone may change (the file, or a directory it is reached
// through, writable by all without the sticky bit) is refused before any of
// its code runs, unless the host opts in.
TEST_F(LoaderTest, ALibraryAnyoneMayChangeIsRefusedUnlessTheHostAllowsIt) {
  const CLSID broken = make_guid("{00000000-0000-0000-0000-0000000000D7}");
  const std::string mark = (dir_ / "constructor-ran").string();
  ::setenv("TESSIVAR_TEST_CONSTRUCTOR_MARK", mark.c_str(), 1);
  struct Case {
    const char* what;
    mode_t file, dir;
    bool via_link;  // reached through a link in `dir`, the file itself in a safe directory
    bool allow;     // TESSIVAR_LOAD_WRITABLE_LIBRARIES=1
    const char* refusal;  // part of the message, or null when it loads
  } cases[] = {
      {"a file anyone may write", 0757, 0755, false, false, ": writable by anyone (mode 0757)"},
      {"a directory anyone may write", 0755, 0777, false, false, "which anyone may write to (mode 0777"},
      {"a link in a directory anyone may write", 0755, 0777, true, false, "which anyone may write to"},
      {"a directory anyone may write, with the sticky bit", 0755, 01777, false, false, nullptr},
      {"the owner's file in the owner's directory", 0755, 0755, false, false, nullptr},
      {"a file anyone may write, allowed by the host", 0757, 0777, false, true, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = dir_ / ("d" + std::to_string(++n));
    fs::create_directory(dir);
    fs::create_directory(dir_ / "safe");
    const fs::path file = (c.via_link ? dir_ / "safe" : dir) / ("broken" + std::to_string(n) + ".so");
    fs::copy_file(kBrokenPath, file);
    ASSERT_EQ(::chmod(file.c_str(), c.file), 0);
    fs::path registered = file;
    if (c.via_link) {
      registered = dir / "link.so";
      fs::create_symlink(file, registered);
    }
    ASSERT_EQ(::chmod(dir.c_str(), c.dir), 0);
    set_registry_text("CLSID\\" + to_string(broken) + "\\InprocServer32", registered.string());
    if (c.allow) ::setenv("TESSIVAR_LOAD_WRITABLE_LIBRARIES", "1", 1);
    fs::remove(mark);
    void* object = nullptr;
    const HRESULT hr = CoCreateInstance(broken, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object);
    ::unsetenv("TESSIVAR_LOAD_WRITABLE_LIBRARIES");
    const std::string description = to_utf8(take_description());
    EXPECT_EQ(hr, CO_E_ERRORINDLL);
    if (c.refusal) {
      EXPECT_NE(description.find("Cannot load " + registered.string() + ": "), std::string::npos) << description;
      EXPECT_NE(description.find(c.refusal), std::string::npos) << description;
      EXPECT_NE(description.find("TESSIVAR_LOAD_WRITABLE_LIBRARIES=1"), std::string::npos) << description;
      EXPECT_FALSE(fs::exists(mark)) << "the library's constructor ran";
    } else {
      EXPECT_NE(description.find("is not an in-process server"), std::string::npos) << description;
      EXPECT_TRUE(fs::exists(mark)) << "the library was not loaded";
    }
    ::chmod(dir.c_str(), 0700);
  }
  ::unsetenv("TESSIVAR_TEST_CONSTRUCTOR_MARK");
}

TEST_F(LoaderTest, AMalformedRegistryIsReportedWithItsLineAndLeftAlone) {
  register_servers();
  {
    std::ofstream out(registry_, std::ios::app);
    out << "[Broken\n";
  }
  const std::string before = slurp(registry_);
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            REGDB_E_READREGDB);
  std::string description = to_utf8(take_description());
  EXPECT_NE(description.find(registry_ + ":"), std::string::npos) << description;
  EXPECT_NE(call_entry(kWidgetPath, "DllRegisterServer"), S_OK);
  EXPECT_NE(to_utf8(take_description()).find(registry_ + ":"), std::string::npos);
  EXPECT_EQ(slurp(registry_), before);
}

}  // namespace
}  // namespace tsv

// What the controls hand the engine, and when they let go of it, seen by a
// counting stand-in registered under the engine's class identifier.
#include <dlfcn.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "control_fixture.h"
#include "engine_fixture.h"
#include "tessivar/automation/apartment.h"

namespace tsv::controls::testing {
namespace {

using forms::Container;
using forms::HostedControl;
namespace et = engine::testing;

// Entry points looked up by name in the counting library. They stay null if it can't be loaded, so
// lib has to be checked before any of them is called.
struct CountingEngine {
  void* lib = nullptr;
  int (*live)() = nullptr;
  int (*calls)() = nullptr;
  const char* (*call)(int) = nullptr;
  void (*reset)() = nullptr;
};

// Loads the library on first use and keeps it for the whole process. A failed load is remembered
// too, with every pointer null, and the fixture's SetUp turns that into a test failure.
CountingEngine& counting() {
  static CountingEngine e = [] {
    CountingEngine c;
    c.lib = dlopen(COUNTING_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!c.lib) return c;
    c.live = reinterpret_cast<int (*)()>(dlsym(c.lib, "counting_engine_live"));
    c.calls = reinterpret_cast<int (*)()>(dlsym(c.lib, "counting_engine_calls"));
    c.call = reinterpret_cast<const char* (*)(int)>(dlsym(c.lib, "counting_engine_call"));
    c.reset = reinterpret_cast<void (*)()>(dlsym(c.lib, "counting_engine_reset"));
    return c;
  }();
  return e;
}

class Libraries : public ::testing::Environment {
 public:
  void SetUp() override {
    // A registry of this process's own: tests run side by side in processes
    // of their own, and none sees another's registrations or removals.
    char pattern[] = "/tmp/tessivar-controls-test-XXXXXX";
    // mkdtemp replaces the six X characters in place, so the array must be writable and holds the
    // real path afterwards.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ::setenv("TESSIVAR_REGISTRY", (dir_ + "/registry").c_str(), 1);
    CoInitialize(nullptr);
    // The registrations go to the registry named by the variable set above, so they can't come
    // before it.
    call_registration(TESSIVAR_DATA_PATH, true);
    call_registration(COUNTING_ENGINE_PATH, true);
    register_controls();
  }
  void TearDown() override {
    CoUninitialize();
    std::filesystem::remove_all(dir_);
  }

 private:
  std::string dir_;
};
// GoogleTest takes ownership of the environment, which must not be deleted here. The constant
// exists so that the call runs during static initialization, before the tests start.
const auto* const kLibraries = ::testing::AddGlobalTestEnvironment(new Libraries);

class EngineCallsTest : public ::testing::TestWithParam<ControlLibrary> {
 protected:
  void SetUp() override {
    ASSERT_NE(counting().lib, nullptr) << dlerror();
    // The counters belong to the library and outlive a test, so each test begins by clearing them.
    counting().reset();
  }
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    for (int i = 0; i < counting().calls(); ++i) out.push_back(counting().call(i));
    return out;
  }
};

std::string expected_search(const ControlLibrary& l, int live, const std::string& keyword) {
  const std::string method = l.library == "Kelmarin" ? "SearchProgressiveOne"
                             : l.library == "Dorvasel" ? "SearchKeywordOne"
                                                       : "SearchOne";
  return method + " " + std::to_string(live) + " Name|" + (l.keyword ? keyword : "<none>") +
         "|1|Person|Find a person|13";
}

TEST_P(EngineCallsTest, EachCallReleasesThePreviousEngineBeforeItsSearchBegins) {
  ComPtr<IRowSource> source = et::open_source(et::SourceKind::memory, et::people());
  Container container(true);
  auto c = container.add_new(GetParam().progid, "Search1", {});
  ASSERT_TRUE(c) << c.error().message;
  IDispatch* d = (*c)->dispatch();
  configure(d, u"Name", 1, u"Person", u"Find a person");
  ASSERT_EQ(put(d, u"SearchString", Variant(u"sm")), S_OK);
  // Setting properties must not create an engine; only a call does.
  EXPECT_EQ(counting().live(), 0);
  Variant result;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(call(d, u"Search", {Variant::unknown(source.get())}, result), S_OK);
  // The engine of the latest call stays alive until the next one.
  EXPECT_EQ(counting().live(), 1);
  const std::string one = expected_search(GetParam(), 1, "sm");
  // Each line carries a count of 1. If the old engine were released only after the new one had
  // started its search, the second and third would read 2.
  EXPECT_EQ(calls(), (std::vector<std::string>{one, one, one}));
  ASSERT_EQ(call(d, u"Find", {Variant::unknown(source.get())}, result), S_OK);
  // Find goes through the same replacement of the engine, and passes the keyword in every library,
  // with 0 and two empty texts where the search had its own values.
  EXPECT_EQ(calls().back(), "Find1 1 Name|sm|0|||13");
  EXPECT_EQ(counting().live(), 1);
  container.controls();  // the control ends with the container
}

TEST_P(EngineCallsTest, TheEnginesLastObjectGoesWithTheControl) {
  ComPtr<IRowSource> source = et::open_source(et::SourceKind::memory, et::people());
  {
    // The inner block ends the container, and the control with it, before the final count is read.
    Container container(true);
    auto c = container.add_new(GetParam().progid, "Search1", {});
    ASSERT_TRUE(c);
    Variant result;
    ASSERT_EQ(call((*c)->dispatch(), u"Search", {Variant::unknown(source.get())}, result), S_OK);
    EXPECT_EQ(counting().live(), 1);
  }
  EXPECT_EQ(counting().live(), 0);
}

TEST_P(EngineCallsTest, FoundFollowsOnlyTrueAndFalse) {
  ComPtr<IRowSource> source = et::open_source(et::SourceKind::memory, et::people());
  Container container(true);
  auto c = container.add_new(GetParam().progid, "Search1", {});
  ASSERT_TRUE(c);
  IDispatch* d = (*c)->dispatch();
  struct Step {
    const char16_t* reported;  // what the engine's Found1 reads
    VARIANT_BOOL found;        // Found afterwards
  };
  // The order matters: 1 follows yes and 5 follows no, and each leaves Found as it was. The last
  // yes sets it to true for the failing call below.
  const Step steps[] = {{u"yes", VARIANT_TRUE}, {u"1", VARIANT_TRUE}, {u"no", VARIANT_FALSE},
                        {u"5", VARIANT_FALSE},  {u"yes", VARIANT_TRUE}};
  for (const Step& s : steps) {
    SCOPED_TRACE(utf8(s.reported));
    ASSERT_EQ(put(d, u"SearchString", Variant(s.reported)), S_OK);
    Variant result;
    ASSERT_EQ(call(d, u"Find", {Variant::unknown(source.get())}, result), S_OK);
    EXPECT_EQ(value_of(d, u"Found").get().boolVal, s.found);
  }
  // A failing Find1 passes its error on and leaves Found.
  ASSERT_EQ(put(d, u"SearchString", Variant(u"fail")), S_OK);
  Variant result;
  EXPECT_EQ(call(d, u"Find", {Variant::unknown(source.get())}, result), tsv::runtime_hresult(5));
  // Found is still true from the last step, so a failure that reset it would show.
  EXPECT_EQ(value_of(d, u"Found").get().boolVal, VARIANT_TRUE);
}

INSTANTIATE_TEST_SUITE_P(Libraries, EngineCallsTest, ::testing::ValuesIn(libraries()), library_name);

}  // namespace
}  // namespace tsv::controls::testing

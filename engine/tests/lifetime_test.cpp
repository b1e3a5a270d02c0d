// The engine's cursor over its lifetime, counted by a recordset class that
// wraps the real one: each search and Find1 releases the previous cursor
// without closing it, and the engine's end closes only an open cursor.
#include <dlfcn.h>
#include <unistd.h>

#include "engine_fixture.h"
#include "tessivar/automation/apartment.h"

namespace tsv::engine::testing {
namespace {

struct Counts {
  long live, created, closes;
  bool operator==(const Counts&) const = default;
};
void PrintTo(const Counts& c, std::ostream* os) {
  *os << "{live " << c.live << ", created " << c.created << ", closes " << c.closes << "}";
}

class Lifetime : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A registry of this process's own: the counting class replaces the
    // class Recordset there, and nowhere else.
    const std::string registry = ::testing::TempDir() + "engine_lifetime_" + std::to_string(getpid()) + ".registry";
    setenv("TESSIVAR_REGISTRY", registry.c_str(), 1);
    CoInitialize(nullptr);
    register_libraries();
    // The counting class takes the place of the class Recordset.
    void* lib = dlopen(COUNTING_RECORDSET_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    ASSERT_EQ(reinterpret_cast<HRESULT (*)()>(dlsym(lib, "DllRegisterServer"))(), S_OK);
    live_ = reinterpret_cast<long (*)()>(dlsym(lib, "CountingRecordsetLive"));
    created_ = reinterpret_cast<long (*)()>(dlsym(lib, "CountingRecordsetCreated"));
    closes_ = reinterpret_cast<long (*)()>(dlsym(lib, "CountingRecordsetCloses"));
    cancels_ = reinterpret_cast<long (*)()>(dlsym(lib, "CountingRecordsetCancels"));
  }
  void SetUp() override {
    reset_user();
    base_ = {live_(), created_(), closes_()};
  }
  // What happened since the test began.
  Counts counts() const { return {live_() - base_.live, created_() - base_.created, closes_() - base_.closes}; }

  static long (*live_)();
  static long (*created_)();
  static long (*closes_)();
  static long (*cancels_)();
  Counts base_{};
};
long (*Lifetime::live_)() = nullptr;
long (*Lifetime::created_)() = nullptr;
long (*Lifetime::closes_)() = nullptr;
long (*Lifetime::cancels_)() = nullptr;

TEST_F(Lifetime, EachSearchReleasesThePreviousCursorWithoutClosingIt) {
  auto engine = create_engine();
  auto ds = open_source(SourceKind::memory, people());
  SearchArgs args;
  user("select 0;enter");
  run(engine.get(), Method::SearchOne, args, ds.get());
  EXPECT_EQ(counts(), (Counts{1, 1, 0}));
  user("select 0;enter");
  run(engine.get(), Method::SearchTwo, args, ds.get());
  EXPECT_EQ(counts(), (Counts{1, 2, 0})) << "the first cursor is released, not closed";
  engine.reset();
  EXPECT_EQ(counts(), (Counts{0, 2, 1})) << "the engine's end closes its open cursor";
}

TEST_F(Lifetime, EachFind1ReleasesThePreviousCursorWithoutClosingIt) {
  auto engine = create_engine();
  auto ds = open_source(SourceKind::memory, people());
  for (int i = 0; i < 3; ++i) {
    BSTR value = alloc_bstr(u"Oslo"), field = alloc_bstr(u"City");
    VARIANT_BOOL r = 0;
    ASSERT_EQ(engine->Find1(&value, &field, Variant::unknown(ds.get()).get(), &r), S_OK);
    SysFreeString(value);
    SysFreeString(field);
  }
  EXPECT_EQ(counts(), (Counts{1, 3, 0}));
  engine.reset();
  EXPECT_EQ(counts(), (Counts{0, 3, 1}));
}

TEST_F(Lifetime, AnEngineWithoutAnOpenCursorEndsWithoutClose) {
  create_engine().reset();  // never searched: no cursor at all
  EXPECT_EQ(counts(), (Counts{0, 0, 0}));

  auto engine = create_engine();
  SearchArgs args;
  run(engine.get(), Method::SearchOne, args, nullptr);  // binding fails: the error box
  ASSERT_EQ(records("msgbox").size(), 1u);
  EXPECT_EQ(counts(), (Counts{1, 1, 0}));
  engine.reset();
  EXPECT_EQ(counts(), (Counts{0, 1, 0})) << "an unbound cursor is released, not closed";
}

TEST_F(Lifetime, CancelUpdateReachesTheRecordsetOnlyWithAnEditPending) {
  auto engine = create_engine();
  auto ds = open_source(SourceKind::memory, people());
  BSTR value = alloc_bstr(u"Oslo"), field = alloc_bstr(u"City");
  VARIANT_BOOL r = 0;
  ASSERT_EQ(engine->Find1(&value, &field, Variant::unknown(ds.get()).get(), &r), S_OK);
  SysFreeString(value);
  SysFreeString(field);
  const long before = cancels_();
  EXPECT_EQ(engine->CancelUpdate(), S_OK);
  EXPECT_EQ(cancels_() - before, 0) << "nothing pending: no cancel is issued";
  ASSERT_EQ(engine->AddNew(), S_OK);
  EXPECT_EQ(engine->CancelUpdate(), S_OK);
  EXPECT_EQ(cancels_() - before, 1) << "a record being added is abandoned";
  EXPECT_EQ(engine->CancelUpdate(), S_OK);
  EXPECT_EQ(cancels_() - before, 1);
}

}  // namespace
}  // namespace tsv::engine::testing

// The controls at run time: Search and Find through a new engine and a new
// recordset on the host's data source, with the scripted user picking.
#include "control_fixture.h"
#include "engine_fixture.h"
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tessivar/automation/loader.h"
#include "tessivar/automation/registry.h"
#include "tessivar/data/interfaces.h"

namespace tsv::controls::testing {
namespace {

using engine::testing::SourceKind;
using forms::Container;
using forms::HostedControl;
namespace et = engine::testing;

// Runs each test once per control library. A test adds the library's control to a container,
// scripts what the user will do in the dialog, calls Search or Find through the control's dispatch
// interface, then checks Found, RSS, the source's position and the recorded dialog events.
class RunModeTest : public ::testing::TestWithParam<ControlLibrary> {
 protected:
  // Tests that expect no "show" record depend on starting without the script and records of an
  // earlier one.
  void SetUp() override { et::reset_user(); }

  // Returns null after recording the failure, because a gtest ASSERT cannot be used in a function
  // that returns a value. Each caller therefore asserts the pointer before using it.
  HostedControl* add(Container& container) {
    auto c = container.add_new(GetParam().progid, "Search1", {0, 0, 0, 0});
    EXPECT_TRUE(c) << c.error().message;
    if (!c) return nullptr;
    configure((*c)->dispatch(), u"Name", 1, u"Name", u"Find a person");
    return *c;
  }
  // Starts from -9, a value no test expects, so a GetPosition that fails without writing cannot
  // look like a match.
  static LONG position(IRowSource* source) {
    LONG p = -9;
    EXPECT_EQ(source->GetPosition(&p), S_OK);
    return p;
  }
  // Names a record by its tag, whatever its place in the dialog's list. A value that is not a
  // string gives "?", which matches no tag.
  static std::u16string tag_at(IRowSource* source, LONG row) {
    Variant v;
    EXPECT_EQ(source->GetValue(row, 4, v.put()), S_OK);  // TextField: "r1".."r10"
    return v.vt() == VT_BSTR ? std::u16string(view(v.get().bstrVal)) : u"?";
  }
};

TEST_P(RunModeTest, SearchLeavesTheHostsSourceOnThePickedRecordAndFoundAlone) {
  for (SourceKind kind : {SourceKind::memory, SourceKind::sqlite}) {
    SCOPED_TRACE(et::source_name(kind));
    // SetUp runs once per test, not once per pass, so the second source kind needs its own reset.
    et::reset_user();
    ComPtr<IRowSource> source = et::open_source(kind, et::people());
    ASSERT_TRUE(source);
    Container container(true);
    HostedControl* c = add(container);
    ASSERT_TRUE(c);
    // Found starts as True so that the check after the pick can tell that Search left it alone.
    ASSERT_EQ(put(c->dispatch(), u"Found", Variant(true)), S_OK);
    // Look at the list first, then pick "O'BRIEN"... which has a quote and
    // cannot be found; pick "ÉLODIE" instead.
    et::user("close");
    Variant result;
    ASSERT_EQ(call(c->dispatch(), u"Search", {Variant::unknown(source.get())}, result), S_OK);
    EXPECT_EQ(result.vt(), VT_EMPTY);
    auto shows = et::records("show");
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0].form, GetParam().dialog);
    EXPECT_EQ(shows[0].caption, u"Find a person");
    // The row number comes from the list just shown, so the test does not hard-code where sorting
    // puts the accented name.
    int row = et::row_of(u"ÉLODIE");
    ASSERT_GE(row, 0);

    et::reset_user();
    // For row 3 the script reads "select 3;dblclick". The selection has to come first: a
    // double-click with no row selected picks nothing and leaves the dialog open.
    et::user(("select " + std::to_string(row) + ";dblclick").c_str());
    ASSERT_EQ(call(c->dispatch(), u"Search", {Variant::unknown(source.get())}, result), S_OK);
    ASSERT_EQ(et::records("close").size(), 1u);
    EXPECT_EQ(et::records("close")[0].how, "pick");
    LONG p = position(source.get());
    ASSERT_GE(p, 0);
    // FindSetsFoundBothWays expects this person at position 5, counted from zero, which is the
    // sixth record and so tag "r6".
    EXPECT_EQ(tag_at(source.get(), p), u"r6");
    EXPECT_EQ(value_of(c->dispatch(), u"Found").get().boolVal, VARIANT_TRUE);
    // RSS is bound to the host's source.
    Variant rss = value_of(c->dispatch(), u"RSS");
    // Either type will do: IDispatch derives from IUnknown, so punkVal can be read in both cases.
    ASSERT_TRUE(rss.vt() == VT_UNKNOWN || rss.vt() == VT_DISPATCH);
    ComPtr<_Recordset> rs;
    ASSERT_EQ(rss.get().punkVal->QueryInterface(iid_of<_Recordset>(), rs.put_void()), S_OK);
    // COM promises a stable pointer per object only for IUnknown obtained through QueryInterface,
    // so both sides are converted before they are compared.
    ComPtr<IUnknown> bound, expected;
    ASSERT_EQ(rs->get_DataSource(bound.put()), S_OK);
    ASSERT_EQ(source->QueryInterface(IID_IUnknown, expected.put_void()), S_OK);
    ComPtr<IUnknown> bound_identity;
    ASSERT_EQ(bound->QueryInterface(IID_IUnknown, bound_identity.put_void()), S_OK);
    EXPECT_EQ(bound_identity.get(), expected.get());
  }
}

TEST_P(RunModeTest, KeywordSearchFiltersOnlyOnTheKeywordControl) {
  ComPtr<IRowSource> source = et::open_source(SourceKind::memory, et::people());
  Container container(true);
  HostedControl* c = add(container);
  ASSERT_TRUE(c);
  ASSERT_EQ(put(c->dispatch(), u"SearchString", Variant(u"mit")), S_OK);
  et::user("close");
  Variant result;
  ASSERT_EQ(call(c->dispatch(), u"Search", {Variant::unknown(source.get())}, result), S_OK);
  std::vector<std::string> rows = et::shown_rows();
  if (GetParam().keyword) {
    // "mit" matches inside "SMITH", not just at its start, and both records of that name keep
    // their own row.
    EXPECT_EQ(rows, (std::vector<std::string>{"SMITH", "SMITH"}));
  } else {
    // A long list shows that SearchString did not narrow it in the libraries without the keyword
    // feature.
    EXPECT_GT(rows.size(), 5u);
  }
}

// Uses one source and one control for all cases, so each Find starts where the previous one left
// them.
TEST_P(RunModeTest, FindSetsFoundBothWays) {
  ComPtr<IRowSource> source = et::open_source(SourceKind::sqlite, et::people());
  Container container(true);
  HostedControl* c = add(container);
  ASSERT_TRUE(c);
  struct Case {
    const char16_t* value;
    VARIANT_BOOL found;
    LONG position;  // -2: past the end
  };
  // The order matters. Found goes from True to False and back, the last name must be found
  // although the source was left past the end, and the closing Search needs Found to be True
  // beforehand.
  const Case cases[] = {{u"Smith", VARIANT_TRUE, 0}, {u"Nobody", VARIANT_FALSE, -2}, {u"Oslo-less", VARIANT_FALSE, -2},
                        {u"Élodie", VARIANT_TRUE, 5}};
  for (const Case& k : cases) {
    SCOPED_TRACE(utf8(k.value));
    ASSERT_EQ(put(c->dispatch(), u"SearchString", Variant(k.value)), S_OK);
    // Drops whatever setting SearchString reported, so the list checked below holds only what Find
    // reports.
    c->clear_changes();
    Variant result;
    ASSERT_EQ(call(c->dispatch(), u"Find", {Variant::unknown(source.get())}, result), S_OK);
    EXPECT_EQ(result.vt(), VT_EMPTY);
    EXPECT_EQ(value_of(c->dispatch(), u"Found").get().boolVal, k.found);
    EXPECT_EQ(position(source.get()), k.position);
    EXPECT_TRUE(c->changes().empty()) << "Find does not report Found";
  }
  EXPECT_TRUE(et::records("show").empty());
  // A later Search does not reset Found.
  et::user("close");
  Variant result;
  ASSERT_EQ(call(c->dispatch(), u"Search", {Variant::unknown(source.get())}, result), S_OK);
  EXPECT_EQ(value_of(c->dispatch(), u"Found").get().boolVal, VARIANT_TRUE);
}

TEST_P(RunModeTest, AnObjectThatIsNoDataSourceFailsAfterReplacingTheRecordset) {
  Container container(true);
  HostedControl* c = add(container);
  ASSERT_TRUE(c);
  Variant result;
  std::u16string error;
  // Not an object at all.
  EXPECT_EQ(call(c->dispatch(), u"Search", {Variant(u"people")}, result, &error), tsv::runtime_hresult(424));
  EXPECT_EQ(error, u"Object required");
  // An object the recordset refuses: the control itself.
  Variant self = Variant::dispatch(c->dispatch());
  // Any failure code is accepted here; only the non-object case above pins an exact error.
  EXPECT_TRUE(FAILED(call(c->dispatch(), u"Find", {self}, result, &error)));
  Variant rss = value_of(c->dispatch(), u"RSS");
  // RSS holds an object although the call failed, which shows that the new recordset is stored
  // before it is bound to the source.
  EXPECT_TRUE((rss.vt() == VT_UNKNOWN || rss.vt() == VT_DISPATCH) && rss.get().punkVal);
  EXPECT_TRUE(et::records("show").empty());
}

TEST_P(RunModeTest, WithTheEngineUnregisteredSearchFailsAndChangesNothing) {
  ComPtr<IRowSource> source = et::open_source(SourceKind::memory, et::people());
  Container container(true);
  HostedControl* c = add(container);
  ASSERT_TRUE(c);
  ASSERT_EQ(put(c->dispatch(), u"Found", Variant(true)), S_OK);
  const LONG before = position(source.get());
  // On a copy of the registry, so that tests running beside this one still
  // find the engine.
  const std::string shared = registry_path();
  // The process id keeps test processes running at the same time from sharing one copy.
  const std::string copy = shared + ".unregistered." + std::to_string(::getpid());
  std::filesystem::copy_file(shared, copy, std::filesystem::copy_options::overwrite_existing);
  ::setenv("TESSIVAR_REGISTRY", copy.c_str(), 1);
  // Must follow the change of TESSIVAR_REGISTRY, so that the engine's entry is removed from the
  // copy and not from the shared registry.
  call_registration(TESSIVAR_ENGINE_PATH, false);
  Variant result;
  std::u16string error;
  // Both results are only stored here and checked after the variable is restored, since a failing
  // ASSERT in between would return and leave later tests on the copy.
  HRESULT search = call(c->dispatch(), u"Search", {Variant::unknown(source.get())}, result, &error);
  HRESULT find = call(c->dispatch(), u"Find", {Variant::unknown(source.get())}, result, &error);
  ::setenv("TESSIVAR_REGISTRY", shared.c_str(), 1);
  std::filesystem::remove(copy);
  EXPECT_EQ(search, REGDB_E_CLASSNOTREG);
  EXPECT_EQ(find, REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(error.empty());
  Variant rss = value_of(c->dispatch(), u"RSS");
  // An empty variant and a null object pointer both count as no recordset.
  EXPECT_TRUE(rss.vt() == VT_EMPTY || !rss.get().punkVal) << "no recordset was made";
  EXPECT_EQ(value_of(c->dispatch(), u"Found").get().boolVal, VARIANT_TRUE);
  EXPECT_TRUE(et::records("show").empty());
  EXPECT_EQ(position(source.get()), before) << "the source did not move";
}

TEST_P(RunModeTest, RSSCanBeSetByReferenceAndIsReplacedByTheNextCall) {
  ComPtr<IRowSource> source = et::open_source(SourceKind::memory, et::people());
  Container container(true);
  HostedControl* c = add(container);
  ASSERT_TRUE(c);
  ComPtr<_Recordset> mine;
  ASSERT_EQ(CoCreateInstance(data::CLSID_Recordset, nullptr, CLSCTX_INPROC_SERVER, iid_of<_Recordset>(), mine.put_void()),
            S_OK);
  // A property set by reference (DISPATCH_PROPERTYPUTREF).
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"RSS")};
  DISPID id = 0;
  ASSERT_EQ(c->dispatch()->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 0x40030009);
  Variant arg = Variant::dispatch(mine.get());
  // A property put passes its value as a named argument with this id, hence one argument and one
  // named id in the DISPPARAMS below.
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{&arg.get(), &put, 1, 1};
  ASSERT_EQ(c->dispatch()->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUTREF, &params, nullptr, nullptr, nullptr), S_OK);
  Variant rss = value_of(c->dispatch(), u"RSS");
  ComPtr<IUnknown> a, b;
  ASSERT_EQ(rss.get().punkVal->QueryInterface(IID_IUnknown, a.put_void()), S_OK);
  ASSERT_EQ(mine->QueryInterface(IID_IUnknown, b.put_void()), S_OK);
  EXPECT_EQ(a.get(), b.get());

  Variant result;
  ASSERT_EQ(call(c->dispatch(), u"Find", {Variant::unknown(source.get())}, result), S_OK);
  rss = value_of(c->dispatch(), u"RSS");
  ComPtr<IUnknown> now;
  ASSERT_EQ(rss.get().punkVal->QueryInterface(IID_IUnknown, now.put_void()), S_OK);
  // `mine` and `b` still hold the first recordset, so its address cannot be reused and different
  // pointers do mean different objects.
  EXPECT_NE(now.get(), b.get());
}

// Each library's name is appended to the test names, so a failure shows which control it came
// from.
INSTANTIATE_TEST_SUITE_P(Libraries, RunModeTest, ::testing::ValuesIn(libraries()), library_name);

}  // namespace
}  // namespace tsv::controls::testing

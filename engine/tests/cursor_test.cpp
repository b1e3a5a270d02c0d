// Find1, Found1 and the members that pass through to the cursor: moves,
// EOF/BOF, TextField, AddNew/Update/CancelUpdate, and their failures.
#include "engine_fixture.h"
#include "tessivar/automation/base.h"

namespace tsv::engine::testing {
namespace {

using data::Null;
using data::Value;

// Each test runs once per source kind with an engine of its own, so Found1 and the cursor never
// carry over from one test to the next. Both kinds must give the same results, as the expectations
// do not depend on GetParam().
class Cursor : public ::testing::TestWithParam<SourceKind> {
 protected:
  void SetUp() override {
    reset_user();
    engine_ = create_engine();
    // A fatal failure in SetUp keeps the test body from running, so the tests use engine_ without
    // checking it.
    ASSERT_TRUE(engine_);
  }
  ComPtr<IRowSource> source(const Table& t = people()) const { return open_source(GetParam(), t); }

  // Find1 through the vtable; returns its HRESULT and stores its result.
  HRESULT find1(std::u16string_view value, std::u16string_view field, IUnknown* ds, VARIANT_BOOL* result = nullptr) {
    Bstr v(value), f(field);
    // The engine takes both strings by reference. vb and fb are copies of the pointers, so a
    // pointer replaced by the engine shows up in the two checks after the call, while v and f
    // still own the original strings.
    BSTR vb = v.get(), fb = f.get();
    Variant source = Variant::unknown(ds);
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a result the engine never wrote
    // cannot pass for an answer.
    VARIANT_BOOL r = 7;
    HRESULT hr = engine_->Find1(&vb, &fb, source.get(), &r);
    EXPECT_EQ(vb, v.get());
    EXPECT_EQ(fb, f.get());
    // Stored on failure as well; the failure test reads it to see what a failed Find1 leaves in
    // its result.
    if (result) *result = r;
    return hr;
  }
  VARIANT_BOOL found1() {
    VARIANT_BOOL f = 7;
    EXPECT_EQ(engine_->get_Found1(&f), S_OK);
    return f;
  }

  ComPtr<_Tessivar> engine_;
};

INSTANTIATE_TEST_SUITE_P(Engine, Cursor, ::testing::Values(SourceKind::memory, SourceKind::sqlite),
                         [](const auto& info) { return source_name(info.param); });

TEST_P(Cursor, NewEngineHasFound1FalseAndNoCursor) {
  EXPECT_EQ(found1(), VARIANT_FALSE);
  const HRESULT not_set = runtime_hresult(91);
  struct Member {
    const char* name;
    std::function<HRESULT()> call;
  };
  VARIANT_BOOL flag = 7;
  // A non-null marker that is no real string: it must not be read or freed, and it only shows
  // whether the failing call overwrites it with null.
  BSTR text = reinterpret_cast<BSTR>(1);
  const std::vector<Member> members{
      {"EOF", [&] { return engine_->get_EOF(&flag); }},
      {"BOF", [&] { return engine_->get_BOF(&flag); }},
      {"TextField", [&] { return engine_->get_TextField(&text); }},
      {"AddNew", [&] { return engine_->AddNew(); }},
      {"Update", [&] { return engine_->Update(); }},
      {"CancelUpdate", [&] { return engine_->CancelUpdate(); }},
      {"MoveNext", [&] { return engine_->MoveNext(); }},
      {"MovePrevious", [&] { return engine_->MovePrevious(); }},
      {"MoveFirst", [&] { return engine_->MoveFirst(); }},
      {"MoveLast", [&] { return engine_->MoveLast(); }},
  };
  for (const Member& m : members) {
    // Set again for each member, or the False written by EOF would satisfy the check for BOF.
    flag = 7;
    HRESULT hr = m.call();
    EXPECT_EQ(hr, not_set) << m.name;
    EXPECT_EQ(to_utf8(error_description(hr)), "Object variable or With block variable not set") << m.name;
    if (std::string(m.name) == "EOF" || std::string(m.name) == "BOF") {
      EXPECT_EQ(flag, VARIANT_FALSE) << m.name << " gives False on failure";
    }
  }
  EXPECT_EQ(text, nullptr) << "TextField gives a null String on failure";
  // The object stays usable.
  auto ds = source();
  // A successful search after ten failed calls shows that the failures left nothing behind in the
  // engine.
  ASSERT_EQ(find1(u"Paris", u"City", ds.get()), S_OK);
  EXPECT_EQ(current(engine_.get()), "r1");
}

// One search and its outcome. The last member is compared with what current() returns: the row's
// TextField text, or "EOF" after a search without a match.
struct FindCase {
  std::u16string value, field;
  VARIANT_BOOL found;
  std::string current;
};

TEST_P(Cursor, Find1StandsOnTheFirstMatchAndReturnsWhatItStoresInFound1) {
  const std::vector<FindCase> cases{
      {u"SMITH", u"Name", VARIANT_TRUE, "r1"},     // duplicates, any case: the first
      {u"smith", u"LastName", VARIANT_TRUE, "r1"},
      {u"lyon", u"City", VARIANT_TRUE, "r2"},
      {u"O'Brien", u"Name", VARIANT_TRUE, "r3"},   // apostrophe doubled in the criterion
      {u"Durand", u"Last Name", VARIANT_TRUE, "r6"},    // bracketed for the recordset
      {u"Durand", u"[Last Name]", VARIANT_TRUE, "r6"},  // already bracketed
      {u"", u"Name", VARIANT_TRUE, "r5"},
      {u"nobody", u"Name", VARIANT_FALSE, "EOF"},
  };
  auto ds = source();
  // All cases share one recordset, so their order matters: the search for the empty name starts
  // with the cursor on r6 and must still reach r5, which a search going forward from the current
  // row would miss.
  for (const FindCase& c : cases) {
    VARIANT_BOOL result = 7;
    ASSERT_EQ(find1(c.value, c.field, ds.get(), &result), S_OK) << utf8(c.value);
    EXPECT_EQ(found1(), c.found) << utf8(c.value);
    EXPECT_EQ(result, c.found) << utf8(c.value);
    EXPECT_EQ(current(engine_.get()), c.current) << utf8(c.value);
  }
  // The transcript was cleared in SetUp, so an empty list means that Find1 opened no dialog and no
  // message box.
  EXPECT_TRUE(records("show").empty());
  EXPECT_TRUE(records("msgbox").empty());
}

// Any field name can be searched: one holding "]", one that starts with "["
// beside the field of the name within its brackets, and a name the caller
// bracketed itself.
TEST_P(Cursor, Find1SearchesTheFieldOfExactlyTheNameGiven) {
  // The values of x and [x] are crossed on purpose: "two" is in row 2 of x but in row 1 of [x], so
  // a search in the wrong field ends on the wrong row instead of passing by luck. The TextField
  // column labels the rows for current().
  Table t{{u"x", u"[x]", u"a]b", u"Last Name", u"TextField"},
          {{Value(u"one"), Value(u"two"), Value(u"three"), Value(u"four"), Value(u"r1")},
           {Value(u"two"), Value(u"one"), Value(u"four"), Value(u"three"), Value(u"r2")}}};
  auto ds = source(t);
  const std::vector<FindCase> cases{
      {u"two", u"x", VARIANT_TRUE, "r2"},
      {u"two", u"[x]", VARIANT_TRUE, "r1"},  // the field named [x], not x
      {u"four", u"a]b", VARIANT_TRUE, "r2"},
      {u"three", u"Last Name", VARIANT_TRUE, "r2"},
      {u"three", u"[Last Name]", VARIANT_TRUE, "r2"},  // no field of that name: the caller's brackets
  };
  for (const FindCase& c : cases) {
    ASSERT_EQ(find1(c.value, c.field, ds.get()), S_OK) << utf8(c.field);
    EXPECT_EQ(found1(), c.found) << utf8(c.field);
    EXPECT_EQ(current(engine_.get()), c.current) << utf8(c.field);
  }
}

TEST_P(Cursor, Find1FailuresPassTheRecordsetErrorAndKeepFound1) {
  auto ds = source();
  // Found1 must be True before the failures, since a new engine already has False and a wrongly
  // cleared flag would not show.
  ASSERT_EQ(find1(u"Paris", u"City", ds.get()), S_OK);
  ASSERT_EQ(found1(), VARIANT_TRUE);

  Table empty = people();
  // The columns stay, so City still exists and the failure comes from the missing rows, not from
  // an unknown field.
  empty.rows.clear();
  auto none = source(empty);
  VARIANT_BOOL result = 7;
  HRESULT hr = find1(u"Paris", u"City", none.get(), &result);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_FALSE(to_utf8(error_description(hr)).empty());
  EXPECT_EQ(found1(), VARIANT_TRUE) << "Found1 is not touched when Find1 fails";
  // find1 hands the engine a 7, so False here was written by the failing call, even though Found1
  // keeps True.
  EXPECT_EQ(result, VARIANT_FALSE);
  // The new, empty recordset is the cursor now.
  VARIANT_BOOL eof = 0;
  ASSERT_EQ(engine_->get_EOF(&eof), S_OK);
  EXPECT_EQ(eof, VARIANT_TRUE);

  // No data source at all, and an unknown field: the recordset's failures.
  hr = find1(u"Paris", u"City", nullptr);
  EXPECT_TRUE(FAILED(hr));
  hr = find1(u"Paris", u"Nope", ds.get());
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(found1(), VARIANT_TRUE);
  EXPECT_TRUE(records("msgbox").empty()) << "only the searches show the error box";
}

TEST_P(Cursor, Found1LetStoresTheValueUnchanged) {
  // 1 and 5 are true values other than VARIANT_TRUE (-1); they must come back as 1 and 5, not
  // normalised to -1.
  for (VARIANT_BOOL v : {VARIANT_BOOL(1), VARIANT_TRUE, VARIANT_FALSE, VARIANT_BOOL(5)}) {
    ASSERT_EQ(engine_->put_Found1(v), S_OK);
    EXPECT_EQ(found1(), v);
  }
}

TEST_P(Cursor, MovesPassThroughWithoutTests) {
  auto ds = source();
  ASSERT_EQ(find1(u"Smith", u"Name", ds.get()), S_OK);
  EXPECT_EQ(engine_->MoveNext(), S_OK);
  EXPECT_EQ(current(engine_.get()), "r2");
  EXPECT_EQ(engine_->MoveLast(), S_OK);
  EXPECT_EQ(current(engine_.get()), "r10");
  EXPECT_EQ(engine_->MovePrevious(), S_OK);
  EXPECT_EQ(current(engine_.get()), "r9");
  EXPECT_EQ(engine_->MoveFirst(), S_OK);
  EXPECT_EQ(current(engine_.get()), "r1");
  VARIANT_BOOL bof = 0;
  // Stepping back from the first row succeeds and only sets BOF; it is not an error yet.
  EXPECT_EQ(engine_->MovePrevious(), S_OK);
  ASSERT_EQ(engine_->get_BOF(&bof), S_OK);
  EXPECT_EQ(bof, VARIANT_TRUE);
  // Past the end the recordset decides: its failure comes back unchanged.
  EXPECT_EQ(engine_->MoveLast(), S_OK);
  // The first step beyond r10 succeeds and stands on EOF; only the next one fails.
  EXPECT_EQ(engine_->MoveNext(), S_OK);
  EXPECT_EQ(current(engine_.get()), "EOF");
  HRESULT hr = engine_->MoveNext();
  EXPECT_TRUE(FAILED(hr));
  EXPECT_FALSE(to_utf8(error_description(hr)).empty());
}

TEST_P(Cursor, TextFieldReadsTheColumnNamedTextFieldAsText) {
  Table t{{u"Name", u"TextField"},
          {{Value(u"a"), Value(u"hello")}, {Value(u"b"), Value(Null{})}, {Value(u"c"), Value(std::int64_t{42})}}};
  auto ds = source(t);
  ASSERT_EQ(find1(u"a", u"Name", ds.get()), S_OK);
  Bstr text;
  ASSERT_EQ(engine_->get_TextField(text.put()), S_OK);
  EXPECT_EQ(text.utf8(), "hello");

  // The last row is read before the middle one. The table gives it as the integer 42, and it must
  // arrive as text from both sources.
  ASSERT_EQ(engine_->MoveLast(), S_OK);
  ASSERT_EQ(engine_->get_TextField(text.put()), S_OK);
  EXPECT_EQ(text.utf8(), "42");

  ASSERT_EQ(engine_->MovePrevious(), S_OK);
  BSTR raw = reinterpret_cast<BSTR>(1);
  HRESULT hr = engine_->get_TextField(&raw);
  // The middle row holds Null, which a String cannot take, so the engine reports runtime error 94
  // and not an empty text.
  EXPECT_EQ(hr, runtime_hresult(94));
  EXPECT_EQ(to_utf8(error_description(hr)), "Invalid use of Null");
  EXPECT_EQ(raw, nullptr);

  // Past the end, and on a source without that column: the recordset's error.
  ASSERT_EQ(engine_->MoveLast(), S_OK);
  ASSERT_EQ(engine_->MoveNext(), S_OK);
  hr = engine_->get_TextField(&raw);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(raw, nullptr);
  Table other{{u"Name"}, {{Value(u"a")}}};
  auto ds2 = source(other);
  ASSERT_EQ(find1(u"a", u"Name", ds2.get()), S_OK);
  hr = engine_->get_TextField(&raw);
  EXPECT_TRUE(FAILED(hr));
  // Tells a missing column apart from a column that holds Null, which gives error 94.
  EXPECT_NE(hr, runtime_hresult(94));
  EXPECT_EQ(raw, nullptr);
}

TEST_P(Cursor, CancelUpdateAbandonsOnlyWhatIsPending) {
  auto ds = source();
  data::Source* store = data::source_of(ds.get());
  ASSERT_NE(store, nullptr);
  // Counted in the store itself, not through the cursor, so the later checks see what was really
  // kept. people() has 10 rows.
  const std::size_t rows = *store->row_count();
  ASSERT_EQ(find1(u"Rome", u"City", ds.get()), S_OK);
  // Nothing pending: no cancel reaches the recordset, and the call succeeds.
  EXPECT_EQ(engine_->CancelUpdate(), S_OK);
  EXPECT_EQ(current(engine_.get()), "r5");

  ASSERT_EQ(engine_->AddNew(), S_OK);
  EXPECT_EQ(engine_->CancelUpdate(), S_OK);
  EXPECT_EQ(*store->row_count(), rows) << "the added record is abandoned";
  // The cancel before this one already ended the edit, so this is again a cancel with nothing
  // pending and must succeed.
  EXPECT_EQ(engine_->CancelUpdate(), S_OK);

  ASSERT_EQ(engine_->AddNew(), S_OK);
  // After Update the store must hold 11 rows, which shows that the earlier cancels did not spoil a
  // later AddNew.
  EXPECT_EQ(engine_->Update(), S_OK);
  EXPECT_EQ(*store->row_count(), rows + 1) << "the added record is saved";
}

TEST_P(Cursor, TheLastDataSourceIsTheOneTheCursorUses) {
  auto first = source();
  Table t{{u"Name", u"TextField"}, {{Value(u"x"), Value(u"second")}}};
  auto second = source(t);
  ASSERT_EQ(find1(u"Smith", u"Name", first.get()), S_OK);
  // Neither the name "x" nor the label "second" occurs in the first source, so the result can only
  // come from the second one.
  ASSERT_EQ(find1(u"x", u"Name", second.get()), S_OK);
  EXPECT_EQ(current(engine_.get()), "second");
}

}  // namespace
}  // namespace tsv::engine::testing

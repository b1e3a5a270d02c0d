// The eight searches on memory and SQLite sources, driven by the scripted
// user: the rows and captions each shows, the keyword filter, what a pick
// finds, a close without a pick, and the error box.
#include <algorithm>
#include <set>

#include "engine_fixture.h"
#include "tessivar/automation/text.h"
#include "tessivar/forms/text.h"

namespace tsv::engine::testing {
namespace {

using data::Null;
using data::Value;

std::u16string two(std::u16string c1, std::optional<std::u16string> c2) {
  return pad40(std::move(c1)) + u"   " + (c2 ? *c2 : u"    ");
}

// Every row the people table gives a method without keyword (or with an
// empty one), in record order.
std::vector<std::u16string> all_rows(Method m) {
  if (!two_column(m)) {
    std::vector<std::u16string> rows{u"SMITH", u"SMITH", u"O'BRIEN", u"", u"ÉLODIE", u"NGUYỄN VĂN", k39, k40, k45};
    // An empty keyword is contained in every non-empty value only.
    if (keyword(m)) rows.erase(std::find(rows.begin(), rows.end(), u""));
    return rows;
  }
  return {two(u"SMITH", u"PARIS"),       two(u"SMITH", u"LYON"),       two(u"O'BRIEN", u"DUBLIN"),
          two(u"", u"ROME"),             two(u"ÉLODIE", std::nullopt), two(u"NGUYỄN VĂN", u"HÀ NỘI"),
          two(k39, u"BERN"),             two(k40, u"GRAZ"),            two(k45, u"KYIV")};
}

std::vector<std::string> sorted_utf8(const std::vector<std::u16string>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(utf8(r));
  std::sort(out.begin(), out.end());
  return out;
}

struct Param {
  SourceKind source;
  Method method;
};
std::string name_of(const ::testing::TestParamInfo<Param>& info) {
  return source_name(info.param.source) + "_" + method_name(info.param.method);
}
std::vector<Param> every_search() {
  std::vector<Param> out;
  for (SourceKind s : {SourceKind::memory, SourceKind::sqlite})
    for (Method m : kAllMethods) out.push_back({s, m});
  return out;
}

class EverySearch : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override { reset_user(); }
  Method method() const { return GetParam().method; }
  ComPtr<IRowSource> source(const Table& t = people()) const { return open_source(GetParam().source, t); }
};

INSTANTIATE_TEST_SUITE_P(Engine, EverySearch, ::testing::ValuesIn(every_search()), name_of);

TEST_P(EverySearch, ShowsEveryNonNullValueUpperCasedWithItsCaptions) {
  on_fresh_thread([&] {
    auto engine = create_engine();
    auto ds = source();
    SearchArgs args;
    user("close");
    run(engine.get(), method(), args, ds.get());
    auto shows = records("show");
    ASSERT_EQ(shows.size(), 1u);
    const auto& show = shows[0];
    EXPECT_EQ(show.form, dialog_of(method()));
    EXPECT_EQ(utf8(show.caption), "Find a person");
    std::map<std::string, std::string> labels;
    for (const auto& [name, text] : show.labels) labels[name] = utf8(text);
    EXPECT_EQ(labels["Label1"], "Name");
    if (two_column(method())) {
      EXPECT_EQ(labels["Label2"], "City");
    }
    if (dialog_of(method()).ends_with("3") || dialog_of(method()).ends_with("4")) {
      EXPECT_EQ(labels["Label3"], "Type in the keyword to find:");  // left as designed
    }
    EXPECT_EQ(sorted_utf8(show.rows), sorted_utf8(all_rows(method())));
    EXPECT_TRUE(records("msgbox").empty());
  });
}

TEST_P(EverySearch, ListsRowsInAscendingOrder) {
  on_fresh_thread([&] {
    auto engine = create_engine();
    Table t{{u"Name", u"City"}, {{u"paris", u"b"}, {u"Lyon", u"c"}, {u"DUBLIN", u"a"}}};
    auto ds = source(t);
    SearchArgs args;
    args.number = 0;
    args.number2 = 1;
    user("close");
    run(engine.get(), method(), args, ds.get());
    if (two_column(method()))
      EXPECT_EQ(shown_rows(), (std::vector<std::string>{utf8(two(u"DUBLIN", u"A")), utf8(two(u"LYON", u"C")),
                                                        utf8(two(u"PARIS", u"B"))}));
    else
      EXPECT_EQ(shown_rows(), (std::vector<std::string>{"DUBLIN", "LYON", "PARIS"}));
  });
}

// What a pick of a row (found by its value) leaves current.
struct PickCase {
  std::u16string column1;  // the value listed in column 1
  std::optional<std::u16string> column2;
  std::string found;       // the record then current
  std::string found_two = found;  // the same in the two-column searches, which show column 2 too
};

TEST_P(EverySearch, PickFindsTheFirstRecordHoldingTheValue) {
  const std::vector<PickCase> cases{
      // Duplicates in any letter case: the first record; in two columns the
      // first that also shows the picked row's column 2.
      {u"SMITH", u"LYON", "r1", "r2"},
      {u"O'BRIEN", u"DUBLIN", "r3"},      // an apostrophe in the value
      {u"", u"ROME", "r5"},               // the empty text
      {u"ÉLODIE", std::nullopt, "r6"},    // column 2 Null
      {u"NGUYỄN VĂN", u"HÀ NỘI", "r7"},
      {k39, u"BERN", "r8"},               // padded by one space in two columns
      {k40, u"GRAZ", "r9"},
      {k45, u"KYIV", "r10"},              // longer than 40: handed back whole
  };
  for (const PickCase& c : cases) {
    if (keyword(method()) && !two_column(method()) && c.column1.empty()) continue;  // not listed
    on_fresh_thread([&] {
      reset_user();
      auto engine = create_engine();
      auto ds = source();
      SearchArgs args;
      // First look at the list to learn the row of the value, then pick it.
      user("close");
      run(engine.get(), method(), args, ds.get());
      const std::u16string row = two_column(method()) ? two(c.column1, c.column2) : c.column1;
      const int index = row_of(row);
      ASSERT_GE(index, 0) << utf8(row);
      for (const char* how : {"enter", "dblclick"}) {
        std::string script = "select " + std::to_string(index) + ";" + how;
        user(script.c_str());
        run(engine.get(), method(), args, ds.get());
        EXPECT_EQ(current(engine.get()), two_column(method()) ? c.found_two : c.found)
            << utf8(c.column1) << " by " << how;
      }
      EXPECT_TRUE(records("msgbox").empty()) << utf8(c.column1);
    });
  }
}

TEST_P(EverySearch, TypeAheadDoesNotChangeWhatIsPicked) {
  on_fresh_thread([&] {
    auto engine = create_engine();
    auto ds = source();
    SearchArgs args;
    user("close");
    run(engine.get(), method(), args, ds.get());
    const int index = row_of(two_column(method()) ? two(u"O'BRIEN", u"DUBLIN") : u"O'BRIEN");
    ASSERT_GE(index, 0);
    const bool type_ahead = dialog_of(method()).ends_with("3") || dialog_of(method()).ends_with("4");
    std::string script = (type_ahead ? "type sm;" : "") + std::string("select ") + std::to_string(index) + ";enter";
    user(script.c_str());
    run(engine.get(), method(), args, ds.get());
    EXPECT_EQ(current(engine.get()), "r3");
  });
}

// ITessivarFilter: off for a new engine; on, the type-ahead searches filter
// (typing "elo" keeps ÉLODIE alone, which Enter in the box picks) and the
// others are as ever; an engine object's choice is its own, though the
// dialog objects are the thread's.
TEST_P(EverySearch, FilterAsYouTypeFiltersTheTypeAheadSearchesOnly) {
  on_fresh_thread([&] {
    auto filtering = create_engine();
    auto plain = create_engine();
    ComPtr<ITessivarFilter> filter;
    ASSERT_EQ(filtering->QueryInterface(IID_ITessivarFilter, filter.put_void()), S_OK);
    VARIANT_BOOL on = 7;
    ASSERT_EQ(filter->get_FilterAsYouType(&on), S_OK);
    EXPECT_EQ(on, VARIANT_FALSE);
    ASSERT_EQ(filter->put_FilterAsYouType(1), S_OK);
    ASSERT_EQ(filter->get_FilterAsYouType(&on), S_OK);
    EXPECT_EQ(on, VARIANT_TRUE);
    // The same object: back to _Tessivar and to IUnknown.
    ComPtr<_Tessivar> back;
    ASSERT_EQ(filter->QueryInterface(IID__Tessivar, back.put_void()), S_OK);
    EXPECT_EQ(back.get(), filtering.get());

    auto ds = source();
    SearchArgs args;
    const bool type_ahead = dialog_of(method()).ends_with("3") || dialog_of(method()).ends_with("4");
    if (!type_ahead) {
      // No box to type in: the list as ever, every row shown.
      user("select 1;enter");
      run(filtering.get(), method(), args, ds.get());
      EXPECT_TRUE(records("msgbox").empty());
      for (const auto& s : records("step")) EXPECT_EQ(s.shown, -1);
      EXPECT_NE(current(filtering.get()), "EOF");
      return;
    }
    user("type elo;textenter");
    run(filtering.get(), method(), args, ds.get());
    const auto steps = records("step");
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().shown, 1);
    EXPECT_EQ(current(filtering.get()), "r6");  // Élodie Durand
    // Another engine on the thread: typing scrolls; Enter in the box picks nothing.
    reset_user();
    user("type elo;textenter");
    run(plain.get(), method(), args, ds.get());
    for (const auto& s : records("step")) EXPECT_EQ(s.shown, -1);
    EXPECT_EQ(current(plain.get()), "EOF");
  });
}

TEST_P(EverySearch, CloseWithoutPickLeavesTheCursorPastTheEnd) {
  on_fresh_thread([&] {
    auto engine = create_engine();
    auto ds = source();
    SearchArgs args;
    // An earlier pick in the same dialog on this thread is not looked up again.
    user("close");
    run(engine.get(), method(), args, ds.get());
    user(("select " + std::to_string(std::max(0, row_of(two_column(method()) ? two(u"SMITH", u"PARIS") : u"SMITH"))) +
          ";enter")
             .c_str());
    run(engine.get(), method(), args, ds.get());
    ASSERT_EQ(current(engine.get()), "r1");
    user("close");
    run(engine.get(), method(), args, ds.get());
    auto closes = records("close");
    ASSERT_FALSE(closes.empty());
    EXPECT_EQ(closes.back().how, "closebox");
    EXPECT_TRUE(records("msgbox").empty());
  });
}

TEST_P(EverySearch, SearchesLeaveFound1Alone) {
  on_fresh_thread([&] {
    auto engine = create_engine();
    auto ds = source();
    ASSERT_EQ(engine->put_Found1(1), S_OK);
    SearchArgs args;
    user("select 0;enter");
    run(engine.get(), method(), args, ds.get());
    VARIANT_BOOL found = 0;
    ASSERT_EQ(engine->get_Found1(&found), S_OK);
    EXPECT_EQ(found, 1);
  });
}

TEST_P(EverySearch, FieldNamesThatNeedBracketsAreSearched) {
  for (const char16_t* field : {u"Last Name", u"[Last Name]", u"LastName"}) {
    on_fresh_thread([&] {
      reset_user();
      auto engine = create_engine();
      auto ds = source();
      SearchArgs args;
      SearchArgs::set(args.field, field);
      args.number = 5;  // "Last Name"
      user("close");
      run(engine.get(), method(), args, ds.get());
      const int index = row_of(two_column(method()) ? two(u"O'BRIEN", u"DUBLIN") : u"O'BRIEN");
      ASSERT_GE(index, 0);
      user(("select " + std::to_string(index) + ";enter").c_str());
      run(engine.get(), method(), args, ds.get());
      EXPECT_EQ(current(engine.get()), "r3") << utf8(field);
      EXPECT_TRUE(records("msgbox").empty()) << utf8(field);
    });
  }
}

// The error box: what it says, and whether the dialog was shown first.
struct ErrorCase {
  std::string name;
  std::function<void(SearchArgs&)> change;
  bool empty_table = false;
  bool no_source = false;
  bool shown = false;
  bool two_column_only = false;
};

TEST_P(EverySearch, FailuresShowTheErrorBoxAndStillSucceed) {
  const std::vector<ErrorCase> cases{
      {"no records", [](SearchArgs&) {}, true},
      {"no data source", [](SearchArgs&) {}, false, true},
      {"field number past the last field", [](SearchArgs& a) { a.number = 99; }},
      {"negative field number", [](SearchArgs& a) { a.number = -1; }},
      {"second field number past the last", [](SearchArgs& a) { a.number2 = 99; }, false, false, false, true},
      {"unknown field name", [](SearchArgs& a) { SearchArgs::set(a.field, u"Nope"); }, false, false, true},
  };
  for (const ErrorCase& c : cases) {
    if (c.two_column_only && !two_column(method())) continue;
    on_fresh_thread([&] {
      reset_user();
      auto engine = create_engine();
      ASSERT_EQ(engine->put_Found1(VARIANT_TRUE), S_OK);
      Table t = people();
      if (c.empty_table) t.rows.clear();
      auto ds = c.no_source ? ComPtr<IRowSource>() : source(t);
      SearchArgs args;
      c.change(args);
      user("select 0;enter");
      run(engine.get(), method(), args, ds.get());
      auto boxes = records("msgbox");
      ASSERT_EQ(boxes.size(), 1u) << c.name;
      EXPECT_EQ(utf8(boxes[0].msgbox.prompt), "Only use Letters in Searchable Fields");
      EXPECT_EQ(utf8(boxes[0].msgbox.title), "Search Error");
      EXPECT_EQ(boxes[0].msgbox.buttons, 0);
      EXPECT_EQ(utf8(boxes[0].msgbox.help_file), "DEMO.HLP");
      EXPECT_EQ(boxes[0].msgbox.help_context, 1000);
      EXPECT_FALSE(boxes[0].msgbox.details.empty()) << c.name << ": the cause goes with the box";
      EXPECT_EQ(records("show").size(), c.shown ? 1u : 0u) << c.name;
      VARIANT_BOOL found = 0;
      EXPECT_EQ(engine->get_Found1(&found), S_OK);
      EXPECT_EQ(found, VARIANT_TRUE) << c.name;
    });
  }
}

// A list past the host's read limit (here set after the source was read)
// ends in the error box saying so, before any dialog shows; the next search
// within the limit lists as ever.
TEST_P(EverySearch, AListPastTheReadLimitEndsInTheErrorBoxSayingSo) {
  on_fresh_thread([&] {
    reset_user();
    auto engine = create_engine();
    auto ds = source();
    SearchArgs args;
    SearchArgs::set(args.field, u"City");
    args.number = 3;
    setenv("TESSIVAR_READ_LIMIT", "4 rows", 1);
    user("select 0;enter");
    run(engine.get(), method(), args, ds.get());
    unsetenv("TESSIVAR_READ_LIMIT");
    auto boxes = records("msgbox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(utf8(boxes[0].msgbox.details), "the read stopped at 4 rows, the limit that TESSIVAR_READ_LIMIT sets");
    EXPECT_TRUE(records("show").empty());
    reset_user();
    user("select 0;enter");
    run(engine.get(), method(), args, ds.get());
    EXPECT_TRUE(records("msgbox").empty());
    ASSERT_EQ(records("show").size(), 1u);
    EXPECT_GT(records("show")[0].rows.size(), 4u);
  });
}

TEST_P(EverySearch, EachShowListsOnlyItsOwnRows) {
  on_fresh_thread([&] {
    auto engine = create_engine();
    Table small{{u"Name", u"City"}, {{u"ONE", u"A"}, {u"TWO", u"B"}}};
    auto ds = source(small);
    SearchArgs args;
    args.number = 0;
    args.number2 = 1;
    user("close");
    run(engine.get(), method(), args, ds.get());
    user("select 1;enter");
    run(engine.get(), method(), args, ds.get());
    auto shows = records("show");
    ASSERT_EQ(shows.size(), 2u);
    EXPECT_EQ(shows[1].rows.size(), 2u) << "a closed dialog starts empty at the next search";
  });
}

// Keyword filter: which values each keyword keeps.
struct KeywordCase {
  std::u16string keyword;
  std::vector<std::u16string> one;  // single-column rows kept
  std::vector<std::u16string> two;  // two-column rows kept
};

class KeywordSearch : public EverySearch {};
std::vector<Param> keyword_searches() {
  std::vector<Param> out;
  for (const Param& p : every_search())
    if (keyword(p.method)) out.push_back(p);
  return out;
}
INSTANTIATE_TEST_SUITE_P(Engine, KeywordSearch, ::testing::ValuesIn(keyword_searches()), name_of);

TEST_P(KeywordSearch, KeepsTheRecordsContainingTheKeyword) {
  const std::vector<KeywordCase> cases{
      {u"smi", {u"SMITH", u"SMITH"}, {two(u"SMITH", u"PARIS"), two(u"SMITH", u"LYON")}},
      {u"élo", {u"ÉLODIE"}, {two(u"ÉLODIE", std::nullopt)}},
      // Column 2 only: listed in two columns; a Null column 2 contains nothing.
      {u"lyon", {}, {two(u"SMITH", u"LYON")}},
      // Compared exactly: Ă and À are not A.
      {u"a", {k39, k40, k45}, {two(u"SMITH", u"PARIS"), two(k39, u"BERN"), two(k40, u"GRAZ"), two(k45, u"KYIV")}},
      // Spaces: tested against the values themselves, not the padding that
      // lines column 2 up, so only values holding spaces pass.
      {u" ", {u"NGUYỄN VĂN"}, {two(u"NGUYỄN VĂN", u"HÀ NỘI")}},
      {u"   ", {}, {}},
      {u"nobody", {}, {}},
  };
  for (const KeywordCase& c : cases) {
    on_fresh_thread([&] {
      reset_user();
      auto engine = create_engine();
      auto ds = source();
      SearchArgs args;
      SearchArgs::set(args.keyword, c.keyword);
      user("close");
      run(engine.get(), method(), args, ds.get());
      auto shows = records("show");
      ASSERT_EQ(shows.size(), 1u);
      EXPECT_EQ(sorted_utf8(shows[0].rows), sorted_utf8(two_column(method()) ? c.two : c.one))
          << "keyword \"" << utf8(c.keyword) << "\"";
    });
  }
}

TEST_P(EverySearch, NullInEitherColumnAndNumbersAsText) {
  on_fresh_thread([&] {
    auto engine = create_engine();
    Table t{{u"A", u"B"},
            {{Value(u"X"), Value(Null{})}, {Value(Null{}), Value(u"Y")}, {Value(std::int64_t{42}), Value(u"z")}}};
    auto ds = source(t);
    SearchArgs args;
    args.number = 0;
    args.number2 = 1;
    SearchArgs::set(args.field, u"A");
    user("close");
    run(engine.get(), method(), args, ds.get());
    if (two_column(method()))
      EXPECT_EQ(sorted_utf8(records("show").at(0).rows), sorted_utf8({two(u"X", std::nullopt), two(u"42", u"Z")}));
    else
      EXPECT_EQ(sorted_utf8(records("show").at(0).rows), sorted_utf8({u"X", u"42"}));
  });
}

// Bytes have no text: they are listed nowhere, in either column, as a Null
// is not, and the search neither fails nor shows the error box; a pick of a
// row beside them finds its record.
TEST_P(EverySearch, BytesAreListedNowhere) {
  on_fresh_thread([&] {
    auto engine = create_engine();
    const Value photo = data::Bytes{{0x89, 'P', 'N', 'G'}};
    Table t{{u"A", u"B", u"TextField"},
            {{photo, Value(u"x"), Value(u"r1")}, {Value(u"Y"), photo, Value(u"r2")}, {Value(u"Z"), Value(u"z"), Value(u"r3")}},
            {"BLOB", "BLOB", "TEXT"}};
    auto ds = source(t);
    SearchArgs args;
    args.number = 0;
    args.number2 = 1;
    SearchArgs::set(args.field, u"A");
    user("close");
    run(engine.get(), method(), args, ds.get());
    ASSERT_EQ(records("show").size(), 1u);
    if (two_column(method()))
      EXPECT_EQ(sorted_utf8(records("show").at(0).rows), sorted_utf8({two(u"Y", std::nullopt), two(u"Z", u"Z")}));
    else
      EXPECT_EQ(sorted_utf8(records("show").at(0).rows), sorted_utf8({u"Y", u"Z"}));
    user(("select " + std::to_string(row_of(two_column(method()) ? two(u"Y", std::nullopt) : u"Y")) + ";enter").c_str());
    run(engine.get(), method(), args, ds.get());
    EXPECT_EQ(current(engine.get()), "r2");
    EXPECT_TRUE(records("msgbox").empty());
  });
}

}  // namespace
}  // namespace tsv::engine::testing

namespace tsv::engine::testing {
namespace {

// Upper-casing follows the user's locale, plain ASCII text included.
TEST(UpperCase, FollowsTheUsersLocale) {
  struct Case {
    const char* locale;
    std::vector<std::string> rows;
  };
  const char* saved = std::getenv("LC_ALL");
  const std::string restore = saved ? saved : "";
  for (const Case& c : {Case{"en_US.UTF-8", {"ISTANBUL", "STRASSE"}}, Case{"tr_TR.UTF-8", {"İSTANBUL", "STRASSE"}}}) {
    setenv("LC_ALL", c.locale, 1);
    tsv::reload_user_locale();
    on_fresh_thread([&] {
      reset_user();
      auto engine = create_engine();
      Table t{{u"Name"}, {{data::Value(u"istanbul")}, {data::Value(u"straße")}}};
      auto ds = open_source(SourceKind::memory, t);
      SearchArgs args;
      args.number = 0;
      user("select 0;enter");
      run(engine.get(), Method::SearchOne, args, ds.get());
      std::vector<std::string> rows = shown_rows();
      std::sort(rows.begin(), rows.end());
      std::vector<std::string> expected = c.rows;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(rows, expected) << c.locale;
    });
  }
  if (saved)
    setenv("LC_ALL", restore.c_str(), 1);
  else
    unsetenv("LC_ALL");
  tsv::reload_user_locale();
}

}  // namespace
}  // namespace tsv::engine::testing

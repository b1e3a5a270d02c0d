// The search dialogs on the scripted backend: picks, closes, lifecycle,
// layout and per-thread objects.
#include <thread>

#include "dialog_fixture.h"
#include "tessivar/dialogs/layout.h"

namespace tsv::dialogs {
namespace {

using testing_support::DialogTest;
using testing_support::Row;
using testing_support::two_column;
using testing_support::utf8;

// Five characters longer than the 40 columns that two_column pads to. It begins with ABC, so it
// sorts before LYON, yet after "AB  ", because a space sorts before C.
const std::u16string k45 = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHI";  // 45 characters

// One scripted pick. Numbers in the script index the list in sorted order, not the order of the
// rows vector.
struct PickCase {
  // Becomes the parameter part of the test name, so it must be unique in the suite and hold only
  // letters, digits and underscores.
  std::string name;
  DialogKind kind;
  std::vector<Row> rows;
  std::string script;
  std::u16string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const PickCase& c, std::ostream* os) { *os << c.name; }

class Pick : public DialogTest, public ::testing::WithParamInterface<PickCase> {};

// Checks a pick from two sides: the state left on the dialog object, and the close record the
// backend wrote to the transcript.
TEST_P(Pick, StoresTheValueAndCloses) {
  const PickCase& c = GetParam();
  SearchDialog& d = SearchDialog::of(c.kind);
  auto outcome = search(d, c.rows, c.script.c_str());
  // Must stop the test here, since the next line dereferences the outcome.
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(*outcome, ShowOutcome::picked);
  EXPECT_EQ(utf8(d.listdata), utf8(c.expected));
  // A pick destroys the window, while listdata lives on the dialog object and can still be read.
  EXPECT_FALSE(d.has_window());
  auto closes = records("close");
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].how, "pick");
  // Each published entry is a pair of name and value, and the picked value must come first in the
  // close record.
  EXPECT_EQ(closes[0].published.at(0).first, "listdata");
  EXPECT_EQ(utf8(closes[0].published.at(0).second), utf8(c.expected));
}

// Builds 34 cases: seven for each single-column dialog (three rows, each by double-click and by
// Enter, plus one reselection) and ten for each two-column dialog (five rows, both ways).
std::vector<PickCase> pick_cases() {
  std::vector<PickCase> cases;
  // PARIS is added first but sorts last, so a pick that used insertion order would give the wrong
  // value: "select 1" must give LYON, which both orders put at 1, while "select 3" must give
  // PARIS.
  const std::vector<Row> cities{{u"PARIS", {}}, {u"LYON", {}}, {u"NICE  ", {}}, {k45, {}}};
  // List order: a 45-character row of letters, LYON, NICE with two spaces, PARIS.
  for (auto [kind, tag] : {std::pair{DialogKind::SearchForm, "SearchForm"}, {DialogKind::SearchForm3, "SearchForm3"}}) {
    std::string t = tag;
    for (const char* how : {"dblclick", "enter"}) {
      std::string h = how;
      cases.push_back({t + "_short_" + h, kind, cities, "select 1;" + h, u"LYON"});
      // A row longer than 40 characters and one ending in spaces come back whole.
      cases.push_back({t + "_long_" + h, kind, cities, "select 0;" + h, k45});
      cases.push_back(
          {t + "_trailing_spaces_" + h, kind, cities, "select 2;" + h, u"NICE  "});
    }
    // The first selection is replaced, not added to: row 0 is the 45-character one, and Enter must
    // take row 3.
    cases.push_back({t + "_last_selection_counts", kind, cities, "select 0;select 3;enter", u"PARIS"});
  }
  // PLAIN ROW has 9 letters and spaces, then 35 spaces, 3 more and an X, 48 characters in all. It
  // carries no column 1, so the dialog has only the text to work from: the first 40 characters are
  // the name and 31 spaces, which trim to PLAIN ROW.
  const std::vector<Row> people{two_column(u"SMITH", u"PARIS"), two_column(u"JONES", std::nullopt),
                                two_column(k45, u"LYON"), two_column(u"AB  ", u"NICE"),
                                {u"PLAIN ROW" + std::u16string(35, u' ') + u"   X", std::nullopt}};
  // List order: AB with two spaces, the 45-character value, JONES, PLAIN ROW, SMITH.
  for (auto [kind, tag] :
       {std::pair{DialogKind::SearchForm2, "SearchForm2"}, {DialogKind::SearchForm4, "SearchForm4"}}) {
    std::string t = tag;
    for (const char* how : {"dblclick", "enter"}) {
      std::string h = how;
      cases.push_back({t + "_column1_" + h, kind, people, "select 4;" + h, u"SMITH"});
      // With no column 2 the row text ends in four spaces after the separator; none of that
      // padding may reach listdata.
      cases.push_back(
          {t + "_column2_null_" + h, kind, people, "select 2;" + h, u"JONES"});
      // The value the row was added with, whole: not cut to 40, spaces kept.
      cases.push_back({t + "_long_column1_" + h, kind, people, "select 1;" + h, k45});
      // In the padded text these two spaces look just like the fill up to 40, so only the value
      // handed to add_row can bring them back.
      cases.push_back(
          {t + "_column1_spaces_" + h, kind, people, "select 0;" + h, u"AB  "});
      // A row added without a value: its first 40 characters, less trailing spaces.
      cases.push_back(
          {t + "_row_without_value_" + h, kind, people, "select 3;" + h, u"PLAIN ROW"});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, Pick, ::testing::ValuesIn(pick_cases()),
                         [](const ::testing::TestParamInfo<PickCase>& info) { return info.param.name; });

// A two-column pick keeps the picked row's column 2 beside listdata, as the
// row shows it, so that the engine can tell SMITH of PARIS from SMITH of
// LONDON; listdata itself stays column 1.
TEST_F(DialogTest, TwoColumnPicksKeepTheRowsColumn2) {
  // Column 1 in Hangul, or with an accent written as a mark of its own, is
  // padded by display columns; column 2 comes back whole, its own spaces too.
  const std::vector<Row> people{two_column(u"SMITH", u"PARIS"), two_column(u"SMITH", u"LONDON"),
                                two_column(u"JONES", std::nullopt), two_column(k45, u"LYON"),
                                two_column(u"KIM", u""), two_column(u"\uAE40\uBBFC\uC900", u"SEOUL"),
                                two_column(u"RE\u0301MY", u"  NANTES")};
  // List order: the 45-character value, JONES, KIM, REMY, SMITH of LONDON,
  // SMITH of PARIS, the Hangul name.
  struct Case {
    // Steps for the scripted user; the case also labels its failures with this text, as the loop
    // below is one single test.
    std::string script;
    std::u16string listdata, column2;
  };
  // Runs 14 searches in one test, seven for each dialog. The same object is filled again each
  // time, which works because a pick unloads the window and its rows with it.
  for (DialogKind kind : {DialogKind::SearchForm2, DialogKind::SearchForm4})
    for (const Case& c : {Case{"select 4;enter", u"SMITH", u"LONDON"}, Case{"select 5;dblclick", u"SMITH", u"PARIS"},
                          Case{"select 1;enter", u"JONES", u"    "}, Case{"select 0;enter", k45, u"LYON"},
                          Case{"select 2;enter", u"KIM", u""}, Case{"select 6;enter", u"\uAE40\uBBFC\uC900", u"SEOUL"},
                          Case{"select 3;dblclick", u"RE\u0301MY", u"  NANTES"}}) {
      SearchDialog& d = SearchDialog::of(kind);
      auto outcome = search(d, people, c.script.c_str());
      // The message names the script, since a failure here ends the test and skips the remaining
      // cases.
      ASSERT_TRUE(outcome && *outcome == ShowOutcome::picked) << c.script;
      EXPECT_EQ(utf8(d.listdata), utf8(c.listdata)) << c.script;
      // Must hold even for KIM, whose column 2 is an empty text: present but empty differs from
      // absent, which is what a single-column pick gives.
      ASSERT_TRUE(d.picked_column2) << c.script;
      // Column 2 can't be found at a fixed character offset. Three Hangul syllables fill six
      // display columns, so 34 spaces follow and column 2 starts at character 40; after SMITH it
      // starts at 43.
      EXPECT_EQ(utf8(*d.picked_column2), utf8(c.column2)) << c.script;
    }
  // The contrast case: a single-column dialog must leave the optional unset rather than hold an
  // empty text.
  SearchDialog& one = SearchDialog::of(DialogKind::SearchForm);
  auto outcome = search(one, {{u"SMITH", {}}}, "select 0;enter");
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(one.picked_column2) << "a single-column pick has no column 2";
}

// Enter and a double-click with no row selected pick nothing: the steps are
// recorded, the dialog stays open, and a later pick on a selected row works.
struct NoSelectionCase {
  std::string name;
  DialogKind kind;
  // Whether the list is filled; false leaves it empty, so there is nothing that could be selected.
  bool rows;
  std::string script;
  ShowOutcome outcome;
  // The expected value after the show: the EARLIER text set beforehand if nothing was picked,
  // otherwise the picked row.
  std::u16string listdata;
};

void PrintTo(const NoSelectionCase& c, std::ostream* os) { *os << c.name; }

class PickWithoutSelection : public DialogTest, public ::testing::WithParamInterface<NoSelectionCase> {};

TEST_P(PickWithoutSelection, LeavesTheDialogOpen) {
  const NoSelectionCase& c = GetParam();
  SearchDialog& d = SearchDialog::of(c.kind);
  // A marker, not an empty text, so that a pick of nothing that cleared listdata would be noticed.
  d.listdata = u"EARLIER";
  std::vector<Row> rows;
  if (c.rows)
    for (const char16_t* n : {u"PARIS", u"LYON", u"NICE"})
      rows.push_back(d.two_column() ? two_column(n, u"FRANCE") : Row{n, {}});
  auto outcome = search(d, rows, c.script.c_str());
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(*outcome, c.outcome);
  EXPECT_EQ(utf8(d.listdata), utf8(c.listdata));
  auto steps = records("step");
  // Steps are separated by semicolons, so the count is one more than the semicolons: "enter;select
  // 2;enter" has two and makes three steps. A shorter transcript would mean that the dialog closed
  // too early.
  std::size_t expected_steps = 1;
  for (char ch : c.script) expected_steps += ch == ';';
  ASSERT_EQ(steps.size(), expected_steps);
  // Picking with no selection is a quiet no-op, not a failed step.
  for (const auto& step : steps) EXPECT_EQ(step.error, "") << step.action;
  // A script that runs out while the dialog is open ends the show as if by the close box, which is
  // how the cases without a pick finish.
  EXPECT_EQ(records("close").at(0).how, c.outcome == ShowOutcome::picked ? "pick" : "closebox");
}

// Gives six cases for each dialog, and one more for each of the two with a text box, 26 in all.
std::vector<NoSelectionCase> no_selection_cases() {
  std::vector<NoSelectionCase> out;
  const auto closed = ShowOutcome::closed, picked = ShowOutcome::picked;
  for (auto [kind, tag] : {std::pair{DialogKind::SearchForm, "SearchForm"}, {DialogKind::SearchForm2, "SearchForm2"},
                           {DialogKind::SearchForm3, "SearchForm3"}, {DialogKind::SearchForm4, "SearchForm4"}}) {
    const std::string t = tag;
    for (const char* how : {"enter", "dblclick"}) {
      const std::string h = how;
      out.push_back({t + "_" + h + "_on_an_empty_list", kind, false, h, closed, u"EARLIER"});
      out.push_back({t + "_" + h + "_with_rows", kind, true, h, closed, u"EARLIER"});
      // List order: LYON, NICE, PARIS.
      out.push_back({t + "_" + h + "_then_a_pick", kind, true, h + ";select 2;" + h, picked, u"PARIS"});
    }
    // Outside the filter mode, typing "ni" must not select NICE, so the Enter that follows finds
    // no selection and picks nothing.
    if (kind == DialogKind::SearchForm3 || kind == DialogKind::SearchForm4)
      out.push_back({t + "_enter_after_type_ahead", kind, true, "type ni;enter", closed, u"EARLIER"});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Cases, PickWithoutSelection, ::testing::ValuesIn(no_selection_cases()),
                         [](const ::testing::TestParamInfo<NoSelectionCase>& info) { return info.param.name; });

// The parameter pairs a dialog with the script of its second search, the one that must end without
// a pick.
class CloseWithoutPick : public DialogTest, public ::testing::WithParamInterface<std::pair<DialogKind, const char*>> {};

TEST_P(CloseWithoutPick, ReportsClosedAndKeepsTheEarlierPick) {
  SearchDialog& d = SearchDialog::of(GetParam().first);
  // Row 1 of A and B is B. Each row carries a column 1 equal to its text, so the same rows give B
  // in the single-column and the two-column dialogs.
  auto first = search(d, {{u"A", u"A"}, {u"B", u"B"}}, "select 1;dblclick");
  ASSERT_TRUE(first);
  ASSERT_EQ(*first, ShowOutcome::picked);
  auto second = search(d, {{u"C", u"C"}}, GetParam().second);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, ShowOutcome::closed);
  // Still the value of the first search: closing must neither clear listdata nor replace it with
  // C.
  EXPECT_EQ(d.listdata, u"B");
  EXPECT_FALSE(d.has_window());
  auto closes = records("close");
  // The transcript is cleared in SetUp, not between searches, so the first pick is entry 0 and
  // this close is entry 1.
  ASSERT_EQ(closes.size(), 2u);
  EXPECT_EQ(closes[1].how, "closebox");
}

// Covers four ways to end without a pick: an explicit close, a close with a row selected, a script
// that runs out after typing, and an empty script.
INSTANTIATE_TEST_SUITE_P(Dialogs, CloseWithoutPick,
                         ::testing::Values(std::pair{DialogKind::SearchForm, "close"},
                                           std::pair{DialogKind::SearchForm2, "select 0;close"},
                                           std::pair{DialogKind::SearchForm3, "type c"},  // runs out
                                           std::pair{DialogKind::SearchForm4, ""}));

// Relies on SetUp having emptied listdata, because the dialog object outlives a single test on its
// thread.
TEST_F(DialogTest, CloseOnAThreadWithoutAPickLeavesTheEmptyText) {
  SearchDialog& d = SearchForm::instance();
  auto outcome = search(d, {{u"A", {}}}, "close");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, ShowOutcome::closed);
  EXPECT_EQ(d.listdata, u"");
}

// The first pick unloads the window, so the second search starts with a new, empty list.
TEST_F(DialogTest, TwoSearchesInARowShowOnlyTheSecondSearchsRows) {
  SearchDialog& d = SearchForm::instance();
  ASSERT_TRUE(search(d, {{u"ONE", {}}, {u"TWO", {}}}, "select 0;enter"));
  ASSERT_TRUE(search(d, {{u"THREE", {}}}, "select 0;enter"));
  auto shows = records("show");
  ASSERT_EQ(shows.size(), 2u);
  EXPECT_EQ(shows[0].rows, (std::vector<std::u16string>{u"ONE", u"TWO"}));
  EXPECT_EQ(shows[1].rows, (std::vector<std::u16string>{u"THREE"}));
  EXPECT_EQ(d.listdata, u"THREE");
}

// Here add_row creates the window, and with no show there is nothing to unload it. The search then
// adds to the same list, and both rows appear in sorted order.
TEST_F(DialogTest, AWindowFilledButNeverShownKeepsItsRowsForTheNextSearch) {
  SearchDialog& d = SearchForm::instance();
  d.add_row(u"LEFT OVER");
  ASSERT_TRUE(search(d, {{u"NEW", {}}}, "select 0;enter"));
  EXPECT_EQ(records("show").at(0).rows, (std::vector<std::u16string>{u"LEFT OVER", u"NEW"}));
}

TEST_F(DialogTest, ReadingListdataCreatesNoWindowTouchingACaptionDoes) {
  SearchDialog& d = SearchForm3::instance();
  // Holds because SetUp unloads each dialog, whatever an earlier test left behind.
  EXPECT_FALSE(d.has_window());
  EXPECT_EQ(d.listdata, u"");
  EXPECT_FALSE(d.has_window());
  // Even reading the caption brings the window into being, which the next check confirms; the
  // window stays hidden until Show.
  EXPECT_EQ(d.Caption(), u"Search");  // the design caption, window hidden
  ASSERT_TRUE(d.has_window());
  EXPECT_FALSE(d.window().showing());
  EXPECT_EQ(d.Label1().caption(), u"");
  EXPECT_EQ(d.Label3().caption(), u"Type in the keyword to find:");
  EXPECT_EQ(d.Text1().text(), u"");
  EXPECT_EQ(d.List1().row_count(), 0);
  d.Unload();
  EXPECT_FALSE(d.has_window());
}

// The expected text is compared as a whole string, so the order of keys and the exact spaces in
// the rows count.
struct ShownCase {
  DialogKind kind;
  const char* expected_json;
};

void PrintTo(const ShownCase& c, std::ostream* os) { *os << static_cast<int>(c.kind); }

class ShowsItsWindow : public DialogTest, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(ShowsItsWindow, WithCaptionsRowsAndFirstFocus) {
  SearchDialog& d = SearchDialog::of(GetParam().kind);
  // B is added before A, while the expected records list A first. The A row has no column 2, so it
  // is 47 characters long: 40 padded, 3 between and 4 spaces.
  std::vector<Row> rows = d.two_column() ? std::vector<Row>{two_column(u"B", u"Y"), two_column(u"A", std::nullopt)}
                                         : std::vector<Row>{{u"B", {}}, {u"A", {}}};
  // With an empty script the window is shown and closed at once, so the show record is the first
  // in the transcript.
  ASSERT_TRUE(search(d, rows, "", u"Find a customer"));
  EXPECT_EQ(forms::scripted::transcript().at(0).json, GetParam().expected_json);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, ShowsItsWindow,
    ::testing::Values(
        ShownCase{DialogKind::SearchForm,
                  R"({"event":"show","form":"SearchForm","caption":"Find a customer","labels":{"Label1":"Name"},)"
                  R"("rows":["A","B"],"top":0,"selected":-1,"focus":"List1","text":""})"},
        ShownCase{DialogKind::SearchForm2,
                  R"({"event":"show","form":"SearchForm2","caption":"Find a customer","labels":{"Label1":"Name",)"
                  R"("Label2":"City"},"rows":["A                                              ",)"
                  R"("B                                          Y"],"top":0,"selected":-1,"focus":"List1","text":""})"},
        ShownCase{DialogKind::SearchForm3,
                  R"({"event":"show","form":"SearchForm3","caption":"Find a customer","labels":{"Label3":)"
                  R"("Type in the keyword to find:","Label1":"Name"},"rows":["A","B"],"top":0,"selected":-1,)"
                  R"("focus":"Text1","text":""})"},
        ShownCase{DialogKind::SearchForm4,
                  R"({"event":"show","form":"SearchForm4","caption":"Find a customer","labels":{"Label3":)"
                  R"("Type in the keyword to find:","Label1":"Name","Label2":"City"},)"
                  R"("rows":["A                                              ","B                                          Y"],)"
                  R"("top":0,"selected":-1,"focus":"Text1","text":""})"}));

// Sizes are in twips, 1440 to the inch. The dialogs with a text box have their list 360 twips
// lower, at 840 instead of 480, to leave room above it.
TEST_F(DialogTest, WindowsFollowTheLayoutTables) {
  struct Expected {
    DialogKind kind;
    forms::TwipsPoint origin;
    forms::TwipsSize size;
    forms::TwipsRect list;
  };
  for (const Expected& e : {Expected{DialogKind::SearchForm, {3435, 1560}, {5310, 3630}, {120, 480, 5055, 2700}},
                            Expected{DialogKind::SearchForm2, {990, 1695}, {9645, 3630}, {120, 480, 9375, 2700}},
                            Expected{DialogKind::SearchForm3, {3435, 1560}, {5340, 4125}, {120, 840, 5055, 2940}},
                            Expected{DialogKind::SearchForm4, {990, 1695}, {9645, 4125}, {120, 840, 9375, 2940}}}) {
    SearchDialog& d = SearchDialog::of(e.kind);
    // Asking for the window creates it without showing it, so the layout can be read with no
    // script.
    forms::Form& w = d.window();
    EXPECT_EQ(w.name(), d.class_name());
    EXPECT_EQ(w.client_origin().x, e.origin.x);
    EXPECT_EQ(w.client_origin().y, e.origin.y);
    EXPECT_EQ(w.client_size().width, e.size.width);
    EXPECT_EQ(w.client_size().height, e.size.height);
    forms::TwipsRect r = d.List1().rect();
    EXPECT_EQ(std::tuple(r.left, r.top, r.width, r.height), std::tuple(e.list.left, e.list.top, e.list.width, e.list.height));
    EXPECT_TRUE(d.List1().sorted());
    EXPECT_EQ(d.List1().font().name, u"Courier New");
    // Exact comparison works, as 9.75 and 8.25 have exact binary forms.
    EXPECT_EQ(d.List1().font().points, 9.75);
    EXPECT_FALSE(d.List1().font().bold);
    EXPECT_EQ(d.Label1().font().name, u"MS Sans Serif");
    EXPECT_EQ(d.Label1().font().points, 8.25);
    EXPECT_TRUE(d.Label1().font().bold);
    EXPECT_TRUE(w.frame_style().fixed_dialog);
    EXPECT_TRUE(w.frame_style().close_box);
    EXPECT_FALSE(w.frame_style().min_max_boxes);
    EXPECT_FALSE(w.frame_style().show_in_taskbar);
    auto order = w.tab_order();
    // Guards front() below, which is undefined on an empty sequence.
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front()->name(), d.type_ahead() ? "Text1" : "List1");
    if (d.type_ahead()) {
      EXPECT_EQ(d.Text1().font().points, 9.75);
      EXPECT_TRUE(d.Text1().font().bold);
      EXPECT_EQ(order.at(1)->name(), "List1");
    }
    d.Unload();
  }
}

TEST_F(DialogTest, AShowWithoutAUsableBackendFailsAndLeavesNoWindow) {
  SearchDialog& d = SearchForm2::instance();
  d.listdata = u"EARLIER";
  // Set after SetUp and just before the search, so the failure comes from the show and not from
  // filling the dialog.
  setenv("TESSIVAR_UI", "nowhere", 1);
  auto outcome = search(d, {two_column(u"A", u"B")}, "enter");
  // The variable belongs to the whole process, so it is restored before the first assertion that
  // could leave the test early.
  setenv("TESSIVAR_UI", "scripted", 1);
  // The failed show may leave its "enter" unused, and a later show must not receive it.
  forms::scripted::clear_queue();
  ASSERT_FALSE(outcome);
  EXPECT_NE(outcome.error().message.find("TESSIVAR_UI is \"nowhere\""), std::string::npos);
  // The search had already filled the window, so a failed show has to unload it too, while
  // listdata keeps its value.
  EXPECT_FALSE(d.has_window());
  EXPECT_EQ(d.listdata, u"EARLIER");
}

TEST_F(DialogTest, EachThreadHasItsOwnDialogObjects) {
  SearchDialog* here = &SearchForm::instance();
  // Both ways of reaching a dialog must give the same object on one thread.
  EXPECT_EQ(here, &SearchDialog::of(DialogKind::SearchForm));
  EXPECT_NE(static_cast<SearchDialog*>(&SearchForm3::instance()), here);
  ASSERT_TRUE(search(*here, {{u"MAIN", {}}}, "select 0;enter"));

  // After the join this pointer is only compared, never followed; the texts are copied out while
  // the worker runs, as the object belongs to that thread.
  SearchDialog* there = nullptr;
  std::u16string there_before, there_after;
  std::thread worker([&] {
    there = &SearchForm::instance();
    there_before = there->listdata;
    // A failed assertion here leaves only the lambda, not the test; there_after then stays empty
    // and the check for WORKER below fails.
    ASSERT_TRUE(search(*there, {{u"WORKER", {}}}, "select 0;dblclick"));
    there_after = there->listdata;
    EXPECT_EQ(there, &SearchForm::instance());
  });
  // Must come before the reads below: the worker writes these locals by reference, and the join
  // makes its writes visible here.
  worker.join();
  EXPECT_NE(there, here);
  EXPECT_EQ(there_before, u"");  // nothing of this thread's pick
  EXPECT_EQ(there_after, u"WORKER");
  EXPECT_EQ(here->listdata, u"MAIN");
}

}  // namespace
}  // namespace tsv::dialogs

namespace tsv::dialogs {
namespace {

using testing_support::DialogTest;

TEST_F(DialogTest, AShowFromInsideItsOwnShowFailsAndLeavesTheWindow) {
  SearchDialog& d = SearchForm::instance();
  d.add_row(u"A");
  forms::Status inner = tsv::Status();
  // Starts false, so the test also fails if the key press handler never runs.
  bool window_kept = false;
  // A key press handler standing in for a call that arrives during the show.
  d.List1().on_keypress = [&](std::int16_t&) {
    // Runs while the outer Show is still on the stack. The inner call must return an error and
    // must not unload the window the outer one is using.
    auto again = d.Show();
    inner = again.error();
    window_kept = d.has_window() && d.window().showing();
  };
  // The only step goes to List1, which has the first focus in this dialog. The script then runs
  // out, so the outer show ends as closed.
  ASSERT_TRUE(forms::scripted::push("key 65").ok());
  auto outcome = d.Show();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, ShowOutcome::closed);
  EXPECT_FALSE(inner.ok());
  EXPECT_NE(inner.error().message.find("already showing"), std::string::npos);
  EXPECT_TRUE(window_kept);
  // The outer show still unloads its window as usual, despite the failed inner call.
  EXPECT_FALSE(d.has_window());
}

}  // namespace
}  // namespace tsv::dialogs

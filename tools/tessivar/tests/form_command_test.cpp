// tessivar form as a developer runs it: a form file made, search controls
// added, edited on their property sheet by the scripted user, listed, and run
// against a real SQLite file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "run_command.h"

namespace {

namespace fs = std::filesystem;

using tsv::testing::Outcome;
using tsv::testing::slurp;

// The tests share one temporary directory, one registry and one People database, made a single
// time for the suite, while a test works on a form file of its own. The static members hold the
// shared part. A test may add form files but must leave the database as it found it, because the
// expected rows of other tests depend on it.
class FormCommandTest : public ::testing::Test {
 protected:
  // Runs once, before the first test. The two settings go into this process's environment before
  // the first command is started, so registration already writes to the temporary registry and not
  // to the developer's own.
  static void SetUpTestSuite() {
    // mkdtemp overwrites the six X's in place, so this has to be a writable array; the path is
    // built from it after the call, when it holds the real name.
    char pattern[] = "/tmp/tessivar-form-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = new fs::path(pattern);
    ::setenv("TESSIVAR_REGISTRY", (*dir_ / "registry").c_str(), 1);
    ::setenv("TESSIVAR_UI", "scripted", 1);
    // The three control libraries have to be registered here, since form add refuses a ProgID it
    // cannot find, as NewAddAndShow checks with NoSuchLib.Thing.
    Outcome r = run({"register", TESSIVAR_ENGINE_PATH, TESSIVAR_DATA_PATH, KELMARIN_PATH, DORVASEL_PATH, PALLURIN_PATH});
    ASSERT_EQ(r.status, 0) << r.err;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((*dir_ / "people.db").c_str(), &db), SQLITE_OK);
    // The names are inserted out of alphabetical order, so a sorted list cannot be mistaken for
    // the stored order, and Brown's missing City gives the output formats a Null to print.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE People(ID INTEGER, Name TEXT, City TEXT);"
                           "INSERT INTO People VALUES (1,'Smith','Paris'),(2,'Jones','Lyon'),(3,'Brown',NULL);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  // The directory is removed first because its path lives in the object deleted on the next line.
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
  }
  // The path carries the running test's name, for example NewAddAndShow.form, so tests cannot meet
  // each other's files. Nothing is created here: form new refuses a file that already exists.
  void SetUp() override { form_ = (*dir_ / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".form")).string(); }

  // Runs tessivar with `args`; `script` is the scripted user's, `log` its transcript file.
  static Outcome run(std::vector<std::string> args, const std::string& script = "", const std::string& log = "") {
    // The environment outlives a single run, so an empty argument must unset the variable;
    // otherwise the script of an earlier call would still be there for a later command that was
    // meant to have none.
    if (script.empty()) ::unsetenv("TESSIVAR_UI_SCRIPT"); else ::setenv("TESSIVAR_UI_SCRIPT", script.c_str(), 1);
    if (log.empty()) ::unsetenv("TESSIVAR_UI_LOG"); else ::setenv("TESSIVAR_UI_LOG", log.c_str(), 1);
    return tsv::testing::run_command(TESSIVAR_COMMAND, std::move(args), *dir_);
  }
  std::string db() const { return "sqlite:" + (*dir_ / "people.db").string(); }
  // One path serves the whole suite, so a test that reads the transcript deletes the file before
  // the run it wants to look at.
  std::string log() const { return (*dir_ / "log").string(); }

  // A pointer, because the directory name is known only once SetUpTestSuite has run;
  // TearDownTestSuite frees it.
  static fs::path* dir_;
  std::string form_;
};
fs::path* FormCommandTest::dir_ = nullptr;

TEST_F(FormCommandTest, NewAddAndShow) {
  ASSERT_EQ(run({"form", "new", form_}).status, 0);
  // The path is now taken, so the same command is a refusal with status 2.
  Outcome again = run({"form", "new", form_});
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
  // Position comes from the flags and reappears in show as "at 600,720"; no size is given, so
  // 465x480 is what add fills in. The three controls lie on the same spot, which add accepts.
  for (auto [progid, name] : std::vector<std::pair<std::string, std::string>>{
           {"KelmarinLib.ProgressiveOne", "Progressive"}, {"DorvaselLib.KeywordOne", "Keyword"},
           {"PallurinLib.BasicSearchOne", "Basic"}}) {
    Outcome r = run({"form", "add", form_, progid, name, "--left", "600", "--top", "720"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // The clash is over the control's name within the form: the ProgID is registered and was
  // accepted under this name in the loop above.
  Outcome dup = run({"form", "add", form_, "PallurinLib.BasicSearchOne", "Basic"});
  EXPECT_EQ(dup.status, 2);
  EXPECT_NE(dup.err.find("already has a control named Basic"), std::string::npos) << dup.err;
  Outcome unknown = run({"form", "add", form_, "NoSuchLib.Thing", "X"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("NoSuchLib.Thing"), std::string::npos) << unknown.err;
  // Comparing the whole output also proves that the two refused adds left nothing behind, and that
  // controls are listed in the order they were added.
  Outcome show = run({"form", "show", form_});
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_EQ(show.out,
            "Progressive KelmarinLib.ProgressiveOne at 600,720 size 465x480\n"
            "Keyword DorvaselLib.KeywordOne at 600,720 size 465x480\n"
            "Basic PallurinLib.BasicSearchOne at 600,720 size 465x480\n");
}

// A stored text is shown whole: every control character escaped (a tab or a
// line break is never lost, an escape sequence never reaches the terminal),
// quotes and backslashes told apart from the escapes.
TEST_F(FormCommandTest, ShowEscapesEveryControlCharacterOfAStoredText) {
  {
    // The inner block closes the stream, so the text is on disk before the command opens the file.
    std::ofstream out(form_);
    out << "tessivar-form 1\n"
           "control PallurinLib.BasicSearchOne Basic\n"
           "  place 0 0 465 480\n"
           "  property Field1_Caption string \"a\\u0009b\\u001B]0;x\\u0007c\\u009Bd\\\"e\\\\f\\u000Ag\\u000Dh\"\n"
           "end\n";
  }
  Outcome show = run({"form", "show", form_});
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_EQ(show.out,
            "Basic PallurinLib.BasicSearchOne at 0,0 size 465x480\n"
            "  Field1_Caption = String \"a\\tb\\x1b]0;x\\x07c\\u009bd\\\"e\\\\f\\ng\\rh\"\n");
}

// One control goes through a failed apply, a cancel, an OK and an apply followed by cancel, in
// that order. The first two must leave the file equal to the text taken right after add; the later
// steps build on what OK saved.
TEST_F(FormCommandTest, EditSavesOnOkAndApplyAndNothingOnCancelOrAFailedApply) {
  ASSERT_EQ(run({"form", "new", form_}).status, 0);
  ASSERT_EQ(run({"form", "add", form_, "DorvaselLib.KeywordOne", "Search1"}).status, 0);
  const std::string before = slurp(form_);

  fs::remove(log());
  // Steps are separated by semicolons. "one" is no number, so apply fails and the sheet stays open
  // for the cancel that follows. The command still ends with 0, because the failure was reported
  // on the sheet and the user then closed it.
  Outcome failed = run({"form", "edit", form_, "Search1"},
                       "set txtDataFieldToSearch Name;set txtField_Number1 one;apply;cancel", log());
  EXPECT_EQ(failed.status, 0) << failed.err;
  // The Name typed into the other box was acceptable, yet it is not saved either: one bad value
  // keeps the whole apply out of the file.
  EXPECT_EQ(slurp(form_), before) << "a failed apply saves nothing";
  const std::string transcript = slurp(log());
  // The transcript records the sheet as it opened, before any step was played: text boxes empty
  // and the number box at "0", the values of a control with nothing stored.
  EXPECT_NE(transcript.find("{\"event\":\"sheet\",\"pages\":[\"Data_Control\"],\"boxes\":{\"txtDataFieldToSearch\":\"\","
                            "\"txtSearchFormCaption\":\"\",\"txtField_Number1\":\"0\",\"txtField1_Caption\":\"\"}}"),
            std::string::npos)
      << transcript;
  // The error names the property, Field_Number1, and not the box txtField_Number1 in which the
  // value was typed.
  EXPECT_NE(transcript.find("{\"event\":\"apply\",\"ok\":false,\"error\":\"Could not set Field_Number1: Type mismatch\"}"),
            std::string::npos)
      << transcript;

  Outcome cancelled = run({"form", "edit", form_, "Search1"}, "set txtDataFieldToSearch Name;cancel");
  EXPECT_EQ(cancelled.status, 0);
  EXPECT_EQ(slurp(form_), before);

  // A set step takes the rest of its text up to the semicolon as the value, so "Find a person"
  // needs no quotes.
  Outcome ok = run({"form", "edit", form_, "Search1"},
                   "set txtDataFieldToSearch Name;set txtField_Number1 1;set txtField1_Caption Person;"
                   "set txtSearchFormCaption Find a person;ok");
  ASSERT_EQ(ok.status, 0) << ok.err;
  Outcome show = run({"form", "show", form_});
  // The stored properties are listed in an order that is neither the script's nor that of the
  // boxes on the sheet, so the expected text must not be rearranged to match either. The control
  // was added without --left and --top, hence 120,120.
  EXPECT_EQ(show.out,
            "Search1 DorvaselLib.KeywordOne at 120,120 size 465x480\n"
            "  Field_Number1 = Integer 1\n"
            "  Field1_Caption = String \"Person\"\n"
            "  SearchFormCaption = String \"Find a person\"\n"
            "  DataFieldToSearch = String \"Name\"\n");

  // Apply saves at once, even when the sheet is then cancelled.
  Outcome applied = run({"form", "edit", form_, "Search1"}, "set txtField1_Caption Who;apply;cancel");
  ASSERT_EQ(applied.status, 0) << applied.err;
  // The form file writes the type as lower-case "string", where show prints "String".
  EXPECT_NE(slurp(form_).find("property Field1_Caption string \"Who\""), std::string::npos);

  Outcome missing = run({"form", "edit", form_, "Nobody"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("no control named Nobody"), std::string::npos) << missing.err;
}

TEST_F(FormCommandTest, SearchAndFindRunTheControlOnTheDataSource) {
  ASSERT_EQ(run({"form", "new", form_}).status, 0);
  ASSERT_EQ(run({"form", "add", form_, "PallurinLib.BasicSearchOne", "Search1"}).status, 0);
  // The property sheet supplies the two settings the searches below rely on: the field to look in,
  // and 1 for Field_Number1.
  ASSERT_EQ(run({"form", "edit", form_, "Search1"}, "set txtDataFieldToSearch Name;set txtField_Number1 1;ok").status, 0);

  fs::remove(log());
  // Rows count from 0 in the sorted list BROWN, JONES, SMITH, so select 1 lands on JONES and the
  // double click picks the record with ID 2.
  Outcome search = run({"form", "search", form_, "Search1", db(), "People"}, "select 1;dblclick", log());
  ASSERT_EQ(search.status, 0) << search.err;
  EXPECT_EQ(search.out, "ID: 2\nName: Jones\nCity: Lyon\n");
  // The dialog lists the names in capitals, while the printed record keeps the database's own
  // "Jones".
  EXPECT_NE(slurp(log()).find("\"rows\":[\"BROWN\",\"JONES\",\"SMITH\"]"), std::string::npos) << slurp(log());

  // Closed without a pick: the source stands on no record.
  Outcome closed = run({"form", "search", form_, "Search1", db(), "People"}, "close");
  // Status 1 means that no record came out of it, as distinct from 2, which stands for an error.
  EXPECT_EQ(closed.status, 1) << closed.out;

  // SearchString is set only at run time; here by hand in the form file.
  std::string text = slurp(form_);
  // The first "end" line closes the file's single control block, so inserting before it makes the
  // new line one of Search1's properties.
  text.insert(text.find("end\n"), "  property SearchString string \"Brown\"\n");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the command reads it.
  std::ofstream(form_) << text;
  Outcome found = run({"form", "find", form_, "Search1", db(), "People"});
  ASSERT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(found.out, "Found: True\nID: 3\nName: Brown\nCity: (Null)\n");

  // 7 is the length of "Brown" with its two quotes; the replacement may be longer, since replace
  // moves the rest of the text.
  text.replace(text.find("\"Brown\""), 7, "\"Nobody\"");
  std::ofstream(form_) << text;
  Outcome not_found = run({"form", "find", form_, "Search1", db(), "People"});
  EXPECT_EQ(not_found.status, 1);
  EXPECT_EQ(not_found.out, "Found: False\n");
}

TEST_F(FormCommandTest, TheSearchStringComesFromTheCommandLine) {
  ASSERT_EQ(run({"form", "new", form_}).status, 0);
  ASSERT_EQ(run({"form", "add", form_, "DorvaselLib.KeywordOne", "Search1"}).status, 0);
  ASSERT_EQ(run({"form", "edit", form_, "Search1"}, "set txtDataFieldToSearch Name;set txtField_Number1 1;ok").status, 0);

  // --keyword: the values containing it, and nothing stored in the form file.
  const std::string stored = slurp(form_);
  fs::remove(log());
  // Brown and Jones contain an "o" and Smith does not, so two rows remain; row 0 is BROWN, and
  // enter picks it just as a double click would.
  Outcome search = run({"form", "search", form_, "Search1", db(), "People", "--keyword", "o", "--json"}, "select 0;enter",
                       log());
  ASSERT_EQ(search.status, 0) << search.err;
  EXPECT_NE(slurp(log()).find("\"rows\":[\"BROWN\",\"JONES\"]"), std::string::npos) << slurp(log());
  EXPECT_EQ(search.out, "{\"ID\":3,\"Name\":\"Brown\",\"City\":null}\n");
  // The keyword applied to that run alone: the form file has to be the same text as before.
  EXPECT_EQ(slurp(form_), stored);

  // The flags are what a case adds to the same find command; the other two members are the exact
  // status and standard output expected of it.
  struct Case {
    std::vector<std::string> flags;
    int status;
    std::string out;
  } cases[] = {
      {{"--value", "jones"}, 0, "Found: True\nID: 2\nName: Jones\nCity: Lyon\n"},
      {{"--value", "jones", "--json"}, 0, "{\"ID\":2,\"Name\":\"Jones\",\"City\":\"Lyon\"}\n"},
      {{"--value", "brown", "--format", "csv"}, 0, "ID,Name,City\n3,Brown,\n"},
      {{"--value", "nobody"}, 1, "Found: False\n"},
      {{"--value", "nobody", "--format", "json"}, 1, ""},
      {{}, 1, "Found: False\n"},  // no --value: the empty SearchString
  };
  // "jones" finds Jones, so the comparison ignores case. Brown's Null City is an empty last field
  // in CSV. When nothing is found, the plain format prints "Found: False", whereas JSON prints
  // nothing and leaves the answer to status 1, so a program reading the output never gets text
  // that is not JSON.
  for (const Case& c : cases) {
    std::vector<std::string> args{"form", "find", form_, "Search1", db(), "People"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    Outcome o = run(args);
    // The flags are joined into a label, because a failed comparison in a loop would not say which
    // case it belongs to.
    std::string line;
    for (const auto& f : c.flags) line += f + " ";
    EXPECT_EQ(o.status, c.status) << line << o.err;
    EXPECT_EQ(o.out, c.out) << line;
  }
  EXPECT_EQ(run({"form", "search", form_, "Search1", db(), "People", "--value", "x"}).status, 2) << "--value is find's";
  EXPECT_EQ(run({"form", "find", form_, "Search1", db(), "People", "--keyword", "x"}).status, 2) << "--keyword is search's";
}

// Every failure of a control's Search or Find is an error: status 2 with the
// cause, no record. A field the records lack is refused before the search;
// a search that ends in its error box says the box's cause.
TEST_F(FormCommandTest, SearchAndFindFailuresExitWithTwoAndSayWhy) {
  ASSERT_EQ(run({"form", "new", form_}).status, 0);
  ASSERT_EQ(run({"form", "add", form_, "PallurinLib.BasicSearchOne", "Search1"}).status, 0);
  ASSERT_EQ(run({"form", "add", form_, "PallurinLib.BasicSearchOne", "Wrong"}).status, 0);
  ASSERT_EQ(run({"form", "edit", form_, "Search1"}, "set txtDataFieldToSearch Name;set txtField_Number1 1;ok").status, 0);
  // The sheet accepts "Nope" with status 0, as no data source is named while editing; the missing
  // field can be noticed only when Wrong is run against People.
  ASSERT_EQ(run({"form", "edit", form_, "Wrong"}, "set txtDataFieldToSearch Nope;set txtField_Number1 1;ok").status, 0);
  // An err that ends in a line break is the complete error output; one that does not is a fragment
  // to look for. It must not be empty, because the loop reads its last character.
  struct Case {
    std::vector<std::string> args;
    std::string script;
    std::string err;
  };
  // The query yields no rows but still has the columns of People, so the field check passes and
  // the failure comes from the search itself.
  const std::string empty = "SELECT * FROM People WHERE 0";
  const std::vector<Case> cases{
      {{"form", "search", form_, "Wrong", db(), "People"}, "select 0;enter",
       "tessivar: Wrong.DataFieldToSearch: the data source has no field named \"Nope\"\n"},
      {{"form", "find", form_, "Wrong", db(), "People"}, "",
       "tessivar: Wrong.DataFieldToSearch: the data source has no field named \"Nope\"\n"},
      {{"form", "search", form_, "Search1", db(), empty}, "select 0;enter",
       "tessivar: The recordset has no records, so there is no first record.\n"},
      {{"form", "search", form_, "Search1", db(), "People"}, "select 9;enter",
       "tessivar: the scripted user's step 1 \"select 9\" cannot be played on SearchForm: no row 9\n"},
      {{"form", "find", form_, "Search1", db(), empty}, "", "Search1.Find: "},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.args, c.script);
    // The labels use the sub-command, the control's name and the source at positions 1, 3 and 5,
    // so a new case needs at least six arguments in this order.
    EXPECT_EQ(r.status, 2) << c.args[1] << " " << c.args[3] << " " << c.args[5];
    EXPECT_EQ(r.out, "") << c.args[5];
    if (c.err.back() == '\n') {
      EXPECT_EQ(r.err, c.err) << c.args[5];
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
}

TEST_F(FormCommandTest, AMalformedFormFileIsRefusedNamingTheLine) {
  std::ofstream(form_) << "tessivar-form 1\ncontrol PallurinLib.BasicSearchOne Search1\n  place 1 2 3 4\n"
                          "  property Field_Number1 i2 x\nend\n";
  const std::string before = slurp(form_);
  // The list includes add and edit, which write the file when they succeed; they too must stop at
  // the reading stage.
  for (std::vector<std::string> args : {std::vector<std::string>{"form", "show", form_},
                                        {"form", "add", form_, "PallurinLib.BasicSearchOne", "Other"},
                                        {"form", "edit", form_, "Search1"},
                                        {"form", "search", form_, "Search1", db(), "People"},
                                        {"form", "find", form_, "Search1", db(), "People"}}) {
    // The script says ok, so an edit that wrongly opened its sheet would go on to save, and the
    // comparison with the earlier text could show it.
    Outcome r = run(args, "ok");
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_NE(r.err.find(form_ + ": line 4: not a 16-bit integer: x"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(form_), before);
  }
}

}  // namespace

// The demo customer form as a user meets it: the program started under Qt's
// offscreen platform, each action run with the scripted user picking in the
// search dialog, and the record the form's bound boxes show afterwards
// compared with the one the data source stands on. The libraries are
// registered in a registry of the test's own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "demo_process.h"

namespace {

using namespace customers::testing;

namespace fs = std::filesystem;

class CustomersDemo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() / ("customers-demo-" + std::to_string(::getpid())));
    fs::create_directories(*dir_);
    Outcome r = run_shell("TESSIVAR_REGISTRY=" + quote(registry()) + " " + quote(TESSIVAR_COMMAND) +
                          " register " TESSIVAR_LIBRARIES " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(*dir_, ec);
    delete dir_;
  }

  static std::string registry() { return (*dir_ / "registry").string(); }
  static fs::path log() { return *dir_ / "transcript.jsonl"; }

  // The demo with `args`, the scripted user doing `script`; standard error
  // goes to err.txt in the test's directory.
  Outcome demo(const std::vector<std::string>& args, const std::string& script = "") {
    std::error_code ec;
    fs::remove(log(), ec);
    std::string command = "QT_QPA_PLATFORM=offscreen TESSIVAR_REGISTRY=" + quote(registry()) + " TESSIVAR_UI=scripted TESSIVAR_UI_SCRIPT=" +
                          quote(script) + " TESSIVAR_UI_LOG=" + quote(log().string()) + " " + quote(CUSTOMERS_COMMAND);
    for (const std::string& a : args) command += " " + quote(a);
    command += " 2>" + quote((*dir_ / "err.txt").string());
    return run_shell(command);
  }
  std::string err() const { return read_file(*dir_ / "err.txt"); }
  std::string transcript() const { return read_file(log()); }

  static fs::path* dir_;
};

fs::path* CustomersDemo::dir_ = nullptr;

struct ActionCase {
  const char* label;
  const char* action;
  const char* script;       // what the user does in the dialog
  const char* form;         // the dialog shown, as the transcript names it
  const char* caption;      // its caption, from the form file
  const char* customer_id;  // the record shown afterwards
  const char* last_name;
  const char* found;        // "Found: ..." for a find, or ""
};

// Picks on the sample database. A pick lands on the first record in the
// data source's order whose field equals the picked value, letter case
// ignored; the expected records were read off the sample with sqlite3.
const ActionCase kActions[] = {
    // Row 3 of the sorted last names (after the empty one) is ABERNATHY.
    {"ByName", "name", "select 3;dblclick", "SearchForm", "Find a customer by name", "112", "Abernathy", ""},
    // "dub" scrolls the cities to row 219, the first DUBLIN; Enter picks it.
    {"ByCityTypeAhead", "city", "type dub;select 219;enter", "SearchForm3", "Find a customer by city", "47", "Lefèvre", ""},
    {"ByKeyword", "keyword:wine", "select 0;enter", "SearchForm", "Find a customer by company", "896", "Abernathy", ""},
    {"FindWithApostrophe", "find:o'brien", "", "", "", "111", "O'Brien", "Found: True"},
};

void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.action << " with \"" << c.script << "\""; }

class CustomersAction : public CustomersDemo, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(CustomersAction, ShowsTheRecordTheDataSourceStandsOnAfterwards) {
  const ActionCase& c = GetParam();
  Outcome r = demo({"--run", c.action}, c.script);
  ASSERT_EQ(r.status, 0) << err();
  const std::string record = after(r.out, c.action);
  EXPECT_EQ(field(record, "CustomerID"), c.customer_id) << record << transcript();
  EXPECT_EQ(field(record, "LastName"), c.last_name) << record;
  if (*c.found) {
    EXPECT_NE(record.find(c.found), std::string::npos) << record;
  }
  const std::string t = transcript();
  if (*c.form) {
    EXPECT_NE(t.find("\"form\":\"" + std::string(c.form) + "\""), std::string::npos) << t;
    EXPECT_NE(t.find("\"caption\":\"" + std::string(c.caption) + "\""), std::string::npos) << t;
    EXPECT_NE(t.find("\"how\":\"pick\""), std::string::npos) << t;
  } else {
    EXPECT_EQ(t.find("\"event\":\"show\""), std::string::npos) << "a find shows no dialog: " << t;
  }
}

INSTANTIATE_TEST_SUITE_P(Demo, CustomersAction, ::testing::ValuesIn(kActions),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(CustomersDemo, AllFourActionsInOneRunEachShowTheirRecord) {
  Outcome r = demo({"--run", "name", "--run", "city", "--run", "keyword:wine", "--run", "find:o'brien"},
                   "select 3;dblclick|type dub;select 219;enter|select 0;enter");
  ASSERT_EQ(r.status, 0) << err();
  EXPECT_EQ(field(after(r.out, "name"), "CustomerID"), "112") << r.out;
  EXPECT_EQ(field(after(r.out, "city"), "CustomerID"), "47") << r.out;
  EXPECT_EQ(field(after(r.out, "keyword:wine"), "CustomerID"), "896") << r.out;
  EXPECT_EQ(field(after(r.out, "find:o'brien"), "CustomerID"), "111") << r.out;
}

TEST_F(CustomersDemo, TheKeywordListHoldsOnlyCompaniesWithTheKeyword) {
  Outcome r = demo({"--run", "keyword:wine"}, "close");
  ASSERT_EQ(r.status, 0) << err();
  const std::string t = transcript();
  const std::size_t rows = t.find("\"rows\":[");
  ASSERT_NE(rows, std::string::npos) << t;
  const std::string list = t.substr(rows, t.find(']', rows) - rows);
  EXPECT_NE(list.find("WINE MERCHANTS"), std::string::npos) << list;
  EXPECT_EQ(list.find("BAKERY"), std::string::npos) << list;
  // Closed without a pick: the engine looks for the empty pick, finds no
  // company of that name, and the form shows that no record is current.
  EXPECT_NE(after(r.out, "keyword:wine").find("(no current record)"), std::string::npos) << r.out;
}

TEST_F(CustomersDemo, AFindWithoutAMatchShowsFoundFalseAndNoRecord) {
  Outcome r = demo({"--run", "find:Nobody Of That Name"});
  ASSERT_EQ(r.status, 0) << err();
  const std::string record = after(r.out, "find:Nobody Of That Name");
  EXPECT_NE(record.find("(no current record)"), std::string::npos) << record;
  EXPECT_NE(record.find("Found: False"), std::string::npos) << record;
}

TEST_F(CustomersDemo, NavigationStepsThroughTheRecordsAndStopsAtTheEnds) {
  Outcome r = demo({"--run", "previous", "--run", "next", "--run", "last", "--run", "next", "--run", "previous",
                    "--run", "first"});
  ASSERT_EQ(r.status, 0) << err();
  const struct {
    const char* action;
    const char* id;
  } steps[] = {{"previous", "1"}, {"next", "2"}, {"last", "1000"}, {"next", "1000"}, {"previous", "999"},
               {"first", "1"}};
  // Each action prints one block; read them in order.
  std::size_t at = 0;
  for (const auto& step : steps) {
    const std::string head = std::string("== ") + step.action + "\n";
    at = r.out.find(head, at);
    ASSERT_NE(at, std::string::npos) << step.action << "\n" << r.out;
    at += head.size();
    std::size_t end = r.out.find("\n== ", at);
    EXPECT_EQ(field(r.out.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at), "CustomerID"),
              step.id)
        << step.action;
  }
}

TEST_F(CustomersDemo, NullFieldsShowAsNull) {
  Outcome r = demo({"--run", "find:Nobody Of That Name", "--run", "previous", "--run", "previous",
                    "--run", "previous", "--run", "previous", "--run", "previous", "--run", "previous",
                    "--run", "previous", "--run", "previous"});
  ASSERT_EQ(r.status, 0) << err();
  // Past the last, then back eight records: customer 993, whose last name is Null.
  std::size_t last = r.out.rfind("== previous\n");
  ASSERT_NE(last, std::string::npos);
  const std::string record = r.out.substr(last + 12);
  EXPECT_EQ(field(record, "CustomerID"), "993") << record;
  EXPECT_EQ(field(record, "LastName"), "NULL") << record;
}

TEST_F(CustomersDemo, AnySourceOnTheCommandLine) {
  // A SELECT of the sample's Irish customers in a file of the test's own.
  const fs::path copy = *dir_ / "irish.db";
  fs::copy_file(CUSTOMERS_SAMPLE_DB, copy, fs::copy_options::overwrite_existing);
  Outcome r = demo({"--run", "name", "sqlite:" + copy.string(),
                    "SELECT * FROM Customers WHERE Country = 'Ireland' ORDER BY CustomerID DESC"},
                   "select 0;enter");
  ASSERT_EQ(r.status, 0) << err();
  const std::string t = transcript();
  EXPECT_EQ(t.find("ALVAREZ"), std::string::npos) << "only Irish customers are listed";
  const std::string record = after(r.out, "name");
  EXPECT_EQ(field(record, "Country"), "Ireland") << record;
}

TEST_F(CustomersDemo, WithoutADisplayOrADialogItSaysSoAndExitsTwo) {
  const std::string err_file = quote((*dir_ / "err.txt").string());
  const std::string registry_env = "TESSIVAR_REGISTRY=" + quote(registry()) + " ";
  struct Case {
    const char* label;
    std::string environment;  // before the command
    std::string args;
    int status;
    const char* says;  // on standard error
  } cases[] = {
      {"no display", "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ", " --run first", 2,
       "there is no display to show the form on (DISPLAY is not set)"},
      {"no display, advice", "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ", "", 2,
       "set QT_QPA_PLATFORM=offscreen and give --run ACTION"},
      {"a display that is not there", "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:9371 ", " --run first", 2,
       "(DISPLAY is :9371)"},
      {"help needs no display", "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ", " --help", 0, ""},
      // setsid: no controlling terminal either, where a dialog could be drawn.
      {"no dialog backend",
       "setsid -w env -u TESSIVAR_UI -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen " + registry_env,
       " --run first --run city", 2,
       "--run city: cannot show the search dialog: cannot show a dialog: no display and no terminal"},
      {"an unknown backend", "env QT_QPA_PLATFORM=offscreen TESSIVAR_UI=no-such-ui " + registry_env, " --run name", 2,
       "--run name: cannot show the search dialog: TESSIVAR_UI is \"no-such-ui\""},
  };
  for (const Case& c : cases) {
    Outcome r = run_shell(c.environment + quote(CUSTOMERS_COMMAND) + c.args + " </dev/null 2>" + err_file);
    EXPECT_EQ(r.status, c.status) << c.label << ": " << err();
    EXPECT_NE(err().find(c.says), std::string::npos) << c.label << ": " << err();
  }
  // The action before the one that cannot run was performed and printed.
  Outcome r = run_shell("setsid -w env -u TESSIVAR_UI -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen " + registry_env +
                        quote(CUSTOMERS_COMMAND) + " --run first --run city </dev/null 2>" + err_file);
  EXPECT_NE(r.out.find("== first\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("== city"), std::string::npos) << r.out;
}

TEST_F(CustomersDemo, AnUnopenableSourceOrFormFileIsReported) {
  Outcome r = demo({"sqlite:" + (*dir_ / "missing" / "none.db").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(err().find("cannot open the data source"), std::string::npos) << err();

  const fs::path bad = *dir_ / "bad.form";
  std::ofstream(bad) << "tessivar-form 1\ncontrol PallurinLib.BasicSearchOne NameSearch\n  place 1 2\nend\n";
  r = demo({"--form", bad.string(), "--run", "first"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(err().find("line 3"), std::string::npos) << err();

  r = demo({"--run", "sideways"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(err().find("unknown action"), std::string::npos) << err();

  // An unknown option is named in one sentence.
  r = demo({"--bogus"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(err().find("Unknown option 'bogus'; see --help"), std::string::npos) << err();
}

TEST_F(CustomersDemo, TheFormFileIsWhatTheDesignToolMakes) {
  const fs::path made = *dir_ / "made.form";
  Outcome r = run_shell("TESSIVAR_REGISTRY=" + quote(registry()) + " bash " + quote(CUSTOMERS_MAKE_FORM) + " " +
                        quote(TESSIVAR_COMMAND) + " " + quote(made.string()) + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(made), read_file(CUSTOMERS_FORM_FILE));
}

}  // namespace

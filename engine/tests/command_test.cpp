// tessivar search and tessivar find end to end: the command run as its own
// process with the scripted user, its output, exit status and the transcript
// of what the dialogs showed.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine_fixture.h"

namespace tsv::engine::testing {
namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
  std::vector<std::string> transcript;  // one JSON line per event
  bool has(const std::string& event, const std::string& text) const {
    for (const auto& line : transcript)
      if (line.find("\"event\":\"" + event + "\"") != std::string::npos && line.find(text) != std::string::npos)
        return true;
    return false;
  }
};

std::string read_all(int fd) {
  std::string s;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

class Command : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::filesystem::temp_directory_path() / ("tessivar-command-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    registry_ = (dir_ / "registry").string();
    // Registered as the README's run command does it.
    Outcome r = run_raw({"register", TESSIVAR_DATA_PATH, TESSIVAR_ENGINE_PATH}, "", registry_);
    ASSERT_EQ(r.status, 0) << r.err;
    people_ = "sqlite:" + write_sqlite(people());
  }

  static void TearDownTestSuite() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Runs the command with the scripted user playing `script` (with the user
  // interface `ui`; nullptr: no setting, no display and no terminal).
  static Outcome run_raw(std::vector<std::string> args, const std::string& script, const std::string& registry,
                         const char* ui = "scripted", const char* locale = nullptr) {
    static int counter = 0;
    const std::string log = (dir_ / ("ui" + std::to_string(counter++) + ".log")).string();
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      setenv("TESSIVAR_REGISTRY", registry.c_str(), 1);
      if (ui != nullptr) {
        setenv("TESSIVAR_UI", ui, 1);
      } else {
        unsetenv("TESSIVAR_UI");
        setsid();  // no controlling terminal either
      }
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      setenv("TESSIVAR_UI_SCRIPT", script.c_str(), 1);
      setenv("TESSIVAR_UI_LOG", log.c_str(), 1);
      if (locale) setenv("LC_ALL", locale, 1);
      std::vector<char*> argv{const_cast<char*>(TESSIVAR_COMMAND)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(TESSIVAR_COMMAND, argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Outcome o;
    o.err = read_all(err[0]);  // small outputs: stdout fits its pipe meanwhile
    o.out = read_all(out[0]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) o.transcript.push_back(line);
    return o;
  }
  static Outcome tessivar(std::vector<std::string> args, const std::string& script = "") {
    return run_raw(std::move(args), script, registry_);
  }

  static std::filesystem::path dir_;
  static std::string registry_;
  static std::string people_;
};
std::filesystem::path Command::dir_;
std::string Command::registry_;
std::string Command::people_;

const char* const kOBrien =
    "ID: 3\nName: O'Brien\nLastName: O'Brien\nCity: Dublin\nTextField: r3\nLast Name: O'Brien\n";

TEST_F(Command, SearchPrintsThePickedRecord) {
  // In the list: "", AAA.. (three long names), ÉLODIE, NGUYỄN VĂN, O'BRIEN, SMITH, SMITH.
  Outcome o = tessivar({"search", people_, "T", "--field", "Name", "--title", "Pick a person"},
                       "select 6;enter");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, kOBrien);
  EXPECT_TRUE(o.has("show", "\"form\":\"SearchForm\"")) << o.transcript.at(0);
  EXPECT_TRUE(o.has("show", "\"caption\":\"Pick a person\""));
  EXPECT_TRUE(o.has("show", "\"Label1\":\"Name\"")) << "the caption defaults to the field name";
  EXPECT_TRUE(o.has("close", "\"listdata\":\"O'BRIEN\""));
}

struct FlagCase {
  std::vector<std::string> flags;
  std::string form;
  std::string row;  // a row the list shows
  std::string script;
  std::string found;  // TextField line of the record printed
};

TEST_F(Command, FlagsChooseEachOfTheEightSearches) {
  const std::string smith2 = "SMITH" + std::string(35, ' ') + "   LYON";
  const std::vector<FlagCase> cases{
      {{}, "SearchForm", "\"SMITH\"", "select 7;enter", "TextField: r1"},
      {{"--type-ahead"}, "SearchForm3", "\"SMITH\"", "type sm;select 7;enter", "TextField: r1"},
      {{"--keyword", "smi"}, "SearchForm", "\"rows\":[\"SMITH\",\"SMITH\"]", "select 0;enter", "TextField: r1"},
      {{"--keyword", "smi", "--type-ahead"}, "SearchForm3", "\"rows\":[\"SMITH\",\"SMITH\"]", "select 1;dblclick",
       "TextField: r1"},
      {{"--column2", "3", "--caption2", "Town"}, "SearchForm2", "\"Label2\":\"Town\"", "select 0;enter", "TextField: r5"},
      {{"--column2", "3"}, "SearchForm2", "\"Label2\":\"City\"", "select 0;enter", "TextField: r5"},
      {{"--column2", "3", "--type-ahead"}, "SearchForm4", smith2, "select 0;enter", "TextField: r5"},
      // The Smith of Lyon, not the first Smith: both columns of the row.
      {{"--column2", "3", "--keyword", "lyon"}, "SearchForm2", "\"rows\":[\"" + smith2 + "\"]", "select 0;enter",
       "TextField: r2"},
      {{"--column2", "3", "--keyword", "lyon", "--type-ahead"}, "SearchForm4", smith2, "select 0;enter",
       "TextField: r2"},
      // Another listed column than the searched field.
      {{"--column", "3"}, "SearchForm", "\"DUBLIN\"", "select 1;enter", "TextField: r3"},
  };
  for (const FlagCase& c : cases) {
    std::vector<std::string> args{"search", people_, "T", "--field", "Name"};
    if (c.flags.size() && c.flags[0] == "--column") args[4] = "City";
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    Outcome o = tessivar(args, c.script);
    std::string what;
    for (auto& f : c.flags) what += f + " ";
    EXPECT_EQ(o.status, 0) << what << o.err;
    EXPECT_TRUE(o.has("show", "\"form\":\"" + c.form + "\"")) << what << (o.transcript.empty() ? "" : o.transcript[0]);
    EXPECT_TRUE(o.has("show", c.row)) << what << (o.transcript.empty() ? "" : o.transcript[0]);
    EXPECT_NE(o.out.find(c.found + "\n"), std::string::npos) << what << o.out;
  }
}

TEST_F(Command, FilterKeepsTheRowsHoldingTheTypedWordsAndEnterPicksTheFirst) {
  struct Case {
    std::vector<std::string> flags;
    std::string form, script, shown, found;
  };
  const std::vector<Case> cases{
      // Inside a name, not only at its start; "o" alone keeps ÉLODIE and O'BRIEN.
      {{}, "SearchForm3", "type bri;textkey 13", "\"shown\":1", "TextField: r3"},
      {{}, "SearchForm3", "type o;textkey 40;textkey 13", "\"shown\":2", "TextField: r3"},
      // A word of column 2 and one of column 1, in any order.
      {{"--column2", "3"}, "SearchForm4", "type lyon sm;textkey 13", "\"shown\":1", "TextField: r2"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"search", people_, "T", "--field", "Name", "--filter"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    Outcome o = tessivar(args, c.script);
    SCOPED_TRACE(c.script);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.has("show", "\"form\":\"" + c.form + "\""));
    EXPECT_TRUE(o.has("step", c.shown)) << (o.transcript.size() > 1 ? o.transcript[1] : "");
    EXPECT_NE(o.out.find(c.found + "\n"), std::string::npos) << o.out;
  }
  // Without --filter the same typing only moves the selection: nothing
  // starts with BRI, so Enter picks nothing and no row is ever hidden.
  Outcome plain = tessivar({"search", people_, "T", "--field", "Name", "--type-ahead"}, "type bri;textkey 13");
  EXPECT_EQ(plain.status, 1) << plain.err;
  EXPECT_FALSE(plain.has("step", "\"shown\"")) << plain.transcript.at(1);
}

TEST_F(Command, PastTheEndPrintsNothingAndExitsWithOne) {
  Outcome closed = tessivar({"search", people_, "T", "--field", "Name"}, "close");
  EXPECT_EQ(closed.status, 1);
  EXPECT_EQ(closed.out, "");
  EXPECT_TRUE(closed.has("close", "\"how\":\"closebox\""));

  // Enter or a double-click with no row selected is no pick: the dialog
  // stays open until the script runs out (not a landing on a record whose
  // name is empty, which a keyword matching nothing never even listed).
  for (std::vector<std::string> flags : {std::vector<std::string>{}, {"--keyword", "zzz"}, {"--type-ahead"}}) {
    for (const char* how : {"enter", "dblclick"}) {
      std::vector<std::string> args{"search", people_, "T", "--field", "Name"};
      args.insert(args.end(), flags.begin(), flags.end());
      Outcome nothing = tessivar(args, how);
      EXPECT_EQ(nothing.status, 1) << how << " " << (flags.empty() ? "" : flags[0]) << nothing.err;
      EXPECT_EQ(nothing.out, "") << how;
      EXPECT_TRUE(nothing.has("close", "\"how\":\"closebox\"")) << how;
    }
  }

  Outcome not_found = tessivar({"find", people_, "T", "--field", "City", "--value", "Atlantis"});
  EXPECT_EQ(not_found.status, 1);
  EXPECT_EQ(not_found.out, "");
}

TEST_F(Command, FindPrintsTheFirstMatchWithNullAsNull) {
  Outcome o = tessivar({"find", people_, "T", "--field", "City", "--value", "oslo"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "ID: 4\nName: (Null)\nLastName: (Null)\nCity: Oslo\nTextField: r4\nLast Name: (Null)\n");
  EXPECT_TRUE(o.transcript.empty()) << "no dialog";

  Outcome bracketed = tessivar({"find", people_, "T", "--field", "Last Name", "--value", "o'brien"});
  EXPECT_EQ(bracketed.status, 0) << bracketed.err;
  EXPECT_EQ(bracketed.out, kOBrien);
  // A field named in brackets, as a criterion writes it, is that field.
  Outcome in_brackets = tessivar({"find", people_, "T", "--field", "[Last Name]", "--value", "o'brien"});
  EXPECT_EQ(in_brackets.status, 0) << in_brackets.err;
  EXPECT_EQ(in_brackets.out, kOBrien);
}

TEST_F(Command, JsonPrintsOneObject) {
  Outcome o = tessivar({"find", people_, "T", "--field", "City", "--value", "Oslo", "--json"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "{\"ID\":\"4\",\"Name\":null,\"LastName\":null,\"City\":\"Oslo\",\"TextField\":\"r4\",\"Last Name\":null}\n");
  Table t{{u"Quote"}, {{data::Value(u"say \"hi\"\\\n")}}};
  Outcome q = tessivar({"find", "sqlite:" + write_sqlite(t), "T", "--field", "Quote", "--value", "say \"hi\"\\\n", "--json"});
  EXPECT_EQ(q.status, 0) << q.err;
  EXPECT_EQ(q.out, "{\"Quote\":\"say \\\"hi\\\"\\\\\\n\"}\n");
}

// What a search lists a find finds, upper-cased by the user's locale: under
// Turkish rules i is İ and ı is I, so "ISTANBUL" and "İSTANBUL" are rows of
// their own, and each finds the record it was listed from.
TEST_F(Command, SearchAndFindUpperCaseByTheUsersLocale) {
  Table t{{u"Name", u"TextField"},
          {{data::Value(u"Istanbul"), data::Value(u"r1")},
           {data::Value(u"istanbul"), data::Value(u"r2")},
           {data::Value(u"\u0131\u011Fd\u0131r"), data::Value(u"r3")}}};
  const std::string cities = "sqlite:" + write_sqlite(t);
  auto turkish = [&](std::vector<std::string> args, const std::string& script = "") {
    return run_raw(std::move(args), script, registry_, "scripted", "tr_TR.UTF-8");
  };
  // Listed in collation order: ISTANBUL, İSTANBUL, IĞDIR sorts first.
  Outcome listed = turkish({"search", cities, "T", "--field", "Name"}, "close");
  EXPECT_TRUE(listed.has("show", "\"rows\":[\"I\u011EDIR\",\"ISTANBUL\",\"\u0130STANBUL\"]"))
      << (listed.transcript.empty() ? "" : listed.transcript[0]);
  struct Pick {
    std::string script, found;
  };
  for (const Pick& p : {Pick{"select 0;enter", "TextField: r3"}, Pick{"select 1;enter", "TextField: r1"},
                        Pick{"select 2;enter", "TextField: r2"}}) {
    Outcome o = turkish({"search", cities, "T", "--field", "Name"}, p.script);
    EXPECT_EQ(o.status, 0) << p.script << o.err;
    EXPECT_NE(o.out.find(p.found + "\n"), std::string::npos) << p.script << ": " << o.out;
  }
  struct Find {
    std::string value, found;
  };
  for (const Find& f : {Find{"\u0130STANBUL", "r2"}, Find{"istanbul", "r2"}, Find{"ISTANBUL", "r1"},
                        Find{"IĞDIR", "r3"}, Find{"\u0131\u011Fd\u0131r", "r3"}}) {
    Outcome o = turkish({"find", cities, "T", "--field", "Name", "--value", f.value});
    EXPECT_EQ(o.status, 0) << f.value << o.err;
    EXPECT_NE(o.out.find("TextField: " + f.found + "\n"), std::string::npos) << f.value << ": " << o.out;
  }
}

// Integers beyond 2^53 are found exactly; a date is found by the text a list
// shows of it in the user's locale.
TEST_F(Command, FindComparesNumbersExactlyAndDatesAsShown) {
  Table t{{u"N", u"Born", u"TextField"},
          {{data::Value(std::int64_t{9007199254740992}), data::Value(data::make_date(2026, 12, 22, 14, 5)),
            data::Value(u"r1")},
           {data::Value(std::int64_t{9007199254740993}), data::Value(data::make_date(2026, 12, 22)), data::Value(u"r2")}},
          {"INTEGER", "DATETIME", "TEXT"}};
  const std::string numbers = "sqlite:" + write_sqlite(t);
  Outcome exact = tessivar({"find", numbers, "T", "--field", "N", "--value", "9007199254740993"});
  EXPECT_EQ(exact.status, 0) << exact.err;
  EXPECT_NE(exact.out.find("TextField: r2\n"), std::string::npos) << exact.out;
  Outcome shown = run_raw({"find", numbers, "T", "--field", "Born", "--value", "22.12.2026 14:05:00"}, "", registry_,
                          "scripted", "de_DE.UTF-8");
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("TextField: r1\n"), std::string::npos) << shown.out;
}

// Any field name can be searched and found, the empty one too (SQLite lets a
// column be named "").
TEST_F(Command, AFieldWhoseNameIsEmptyCanBeSearchedAndFound) {
  Table t{{u"ID", u""}, {{data::Value(std::int64_t{1}), data::Value(u"x")}, {data::Value(std::int64_t{2}), data::Value(u"y")}},
          {"INTEGER", "TEXT"}};
  const std::string source = "sqlite:" + write_sqlite(t);
  Outcome found = tessivar({"find", source, "T", "--field", "", "--value", "Y"});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(found.out, "ID: 2\n: y\n");
  Outcome picked = tessivar({"search", source, "T", "--field", "", "--column", "1"}, "select 1;enter");
  EXPECT_EQ(picked.status, 0) << picked.err;
  EXPECT_EQ(picked.out, "ID: 2\n: y\n");
}

// Bytes are printed as their hexadecimal digits, never as Null.
TEST_F(Command, BytesPrintAsHexadecimalDigits) {
  Table t{{u"ID", u"Photo", u"Empty", u"None"},
          {{data::Value(std::int64_t{1}), data::Bytes{{0x89, 'P', 'N', 'G', 0x00, 0xFF}}, data::Bytes{},
            data::Value(data::Null{})}},
          {"INTEGER", "BLOB", "BLOB", "BLOB"}};
  const std::string photos = "sqlite:" + write_sqlite(t);
  Outcome plain = tessivar({"find", photos, "T", "--field", "ID", "--value", "1"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, "ID: 1\nPhoto: 89504e4700ff\nEmpty: \nNone: (Null)\n");
  Outcome json = tessivar({"find", photos, "T", "--field", "ID", "--value", "1", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "{\"ID\":1,\"Photo\":\"89504e4700ff\",\"Empty\":\"\",\"None\":null}\n");
  Outcome csv = tessivar({"find", photos, "T", "--field", "ID", "--value", "1", "--format", "csv"});
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out, "ID,Photo,Empty,None\n1,89504e4700ff,\"\",\n");
}

// Values come out whole: integers and reals in all their digits, dates and
// times with the fraction and zone their text had, in ISO 8601 in JSON and
// in the locale's text on the lines.
TEST_F(Command, ValuesArePrintedWholeAsJsonAndInTheLocale) {
  using data::Value;
  Table t{{u"ID", u"Big", u"R", u"Third", u"D", u"TS", u"Z"},
          {{Value(std::int64_t{1}), Value(std::int64_t{9223372036854775807}), Value(1000000.0), Value(1.0 / 3),
            Value(u"2019-05-06"), Value(u"2024-03-05 08:11:12.125"), Value(u"2024-03-05T08:11:12+01:00")}},
          {"INTEGER", "INTEGER", "REAL", "REAL", "DATE", "DATETIME", "DATETIME"}};
  const std::string typed = "sqlite:" + write_sqlite(t);
  Outcome json = run_raw({"find", typed, "T", "--field", "ID", "--value", "1", "--json"}, "", registry_, "scripted",
                         "en_US.UTF-8");
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\"ID\":1,\"Big\":9223372036854775807,\"R\":1000000,\"Third\":0.3333333333333333,"
            "\"D\":\"2019-05-06\",\"TS\":\"2024-03-05T08:11:12.125\",\"Z\":\"2024-03-05T08:11:12+01:00\"}\n");
  Outcome plain = run_raw({"find", typed, "T", "--field", "ID", "--value", "1"}, "", registry_, "scripted",
                          "en_US.UTF-8");
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out,
            "ID: 1\nBig: 9223372036854775807\nR: 1000000\nThird: 0.3333333333333333\nD: 5/6/2019\n"
            "TS: 3/5/2024 8:11:12.125 AM\nZ: 3/5/2024 8:11:12 AM +01:00\n");
}

// The search itself succeeds after its error box, wherever the cursor then
// stands; the command prints no record, exits with 2, and says the box's
// cause once.
struct ErrorBoxCase {
  std::string name;
  std::string record_source;
  std::string script;
  const char* ui;
  std::string err;  // all of standard error
  bool box_in_transcript;
};

TEST_F(Command, ASearchThatEndsInItsErrorBoxPrintsNoRecordAndExitsWithTwo) {
  const std::vector<ErrorBoxCase> cases{
      {"no records", "SELECT * FROM T WHERE 0", "select 0;enter", "scripted",
       "tessivar: The recordset has no records, so there is no first record.\n", true},
      {"a row the list does not have", "T", "select 0;select 99;enter", "scripted",
       "tessivar: the scripted user's step 2 \"select 99\" cannot be played on SearchForm: no row 99\n", true},
      {"a script with a misspelt step", "T", "selct 3", "scripted",
       "tessivar: TESSIVAR_UI_SCRIPT: script 1, step 1: unknown step \"selct 3\" (the steps are select N, "
       "dblclick, enter, key N, type TEXT, backspace, paste TEXT, textenter, textkey N, close, set NAME TEXT, apply, ok, "
       "cancel)\n",
       true},
      {"a row number past 32 bits", "T", "select 2147483648", "scripted",
       "tessivar: TESSIVAR_UI_SCRIPT: script 1, step 1: the step \"select 2147483648\" needs a whole number "
       "from -1 to 2147483647\n",
       true},
      {"no such backend", "T", "", "no-such-backend",
       "tessivar: TESSIVAR_UI is \"no-such-backend\"; the user interface backends are scripted, qt and terminal\n",
       false},
      {"no display and no terminal", "T", "", nullptr,
       "tessivar: cannot show a dialog: no display and no terminal; set TESSIVAR_UI=qt, terminal or scripted "
       "(DISPLAY and WAYLAND_DISPLAY are not set, and the process has no controlling terminal)\n",
       false},
  };
  for (const ErrorBoxCase& c : cases) {
    Outcome o = run_raw({"search", people_, c.record_source, "--field", "Name"}, c.script, registry_, c.ui);
    EXPECT_EQ(o.status, 2) << c.name;
    EXPECT_EQ(o.out, "") << c.name;
    EXPECT_EQ(o.err, c.err) << c.name;
    EXPECT_EQ(o.has("msgbox", "\"prompt\":\"Only use Letters in Searchable Fields\""), c.box_in_transcript)
        << c.name;
  }
}

struct UsageCase {
  std::vector<std::string> args;
  std::string message;  // part of what standard error says
};

TEST_F(Command, UsageErrorsAndFailuresExitWithTwo) {
  Table empty = people();
  empty.rows.clear();
  const std::string no_rows = "sqlite:" + write_sqlite(empty);
  const std::vector<UsageCase> cases{
      {{"search", people_, "T"}, "--field"},
      {{"search", people_, "T", "--field", "Nope", "--column", "1"}, "--field: the data source has no field named \"Nope\""},
      {{"search", people_, "T", "--field", "[Nope]", "--type-ahead"},
       "--field: the data source has no field named \"[Nope]\""},
      {{"search", people_, "T", "--field", "Name", "--caption2", "X"}, "--caption2 needs --column2"},
      {{"search", people_, "T", "--field", "Name", "--column", "40000"},
       "--column 40000: a field number must lie between -32768 and 32767"},
      {{"search", people_, "T", "--field", "Name", "--column2", "-70000"},
       "--column2 -70000: a field number must lie between -32768 and 32767"},
      {{"search", people_, "T", "--field", "Nope"}, "--field: the data source has no field named \"Nope\""},
      {{"find", "memory:", "T", "--field", "Name", "--value", "x"}, "no memory table named \"T\" (named by the record source)"},
      {{"search", "sqlite:/nonexistent/x.db", "T", "--field", "Name"}, "cannot open the data source"},
      {{"search", "nonsense", "T", "--field", "Name"}, "cannot open the data source"},
      {{"find", people_, "T", "--field", "Name"}, "--value"},
      {{"find", no_rows, "T", "--field", "Name", "--value", "x"}, "Find1 failed"},
      {{"find", people_, "T", "--field", "Nope", "--value", "x"}, "--field: the data source has no field named \"Nope\""},
  };
  for (const UsageCase& c : cases) {
    Outcome o = tessivar(c.args);
    std::string what;
    for (auto& a : c.args) what += a + " ";
    EXPECT_EQ(o.status, 2) << what;
    EXPECT_EQ(o.out, "") << what;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << what << ": " << o.err;
  }
}

TEST_F(Command, WithoutRegistrationTheEngineCannotBeCreated) {
  Outcome o = run_raw({"find", people_, "T", "--field", "Name", "--value", "x"}, "", (dir_ / "empty").string());
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("cannot create the engine TessivarLib.Tessivar"), std::string::npos) << o.err;
}

TEST_F(Command, SampleDatabaseTypeAheadSearch) {
  // The README's run command: a type-ahead search by city on the sample data.
  Outcome o = tessivar({"search", "sqlite:" TESSIVAR_SAMPLE_DB, "Customers", "--field", "City", "--caption", "City",
                        "--title", "Find a customer by city", "--type-ahead"},
                       "type vie;select 1;enter");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.has("show", "\"form\":\"SearchForm3\""));
  EXPECT_TRUE(o.has("step", "\"action\":\"type vie\""));
  EXPECT_NE(o.out.find("\nCity: "), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("TextField: "), std::string::npos) << o.out;
}

}  // namespace
}  // namespace tsv::engine::testing

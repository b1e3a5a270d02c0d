// The tessivar command end to end on the sample database, with the user at a
// real terminal: the engine fills the kit's own dialogs, the terminal backend
// shows them in a tmux pane, keys and mouse reports pick a record, and the
// command prints the record it lands on. Its output goes to a file, so the
// backend finds the terminal through /dev/tty.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "text_cells.h"
#include "tmux_screen.h"

namespace tsv::term {
namespace {

using testing::shell_quote;
using testing::TmuxScreen;
namespace fs = std::filesystem;

class TerminalCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { std::setlocale(LC_CTYPE, "C.UTF-8"); }

  void SetUp() override {
    char tmpl[] = "/tmp/tsv-term-command-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Registers the libraries in a registry of the test's own, then runs
  // `tessivar search` on the sample database with these arguments.
  void search(const std::vector<std::string>& args, const std::string& record_source = "Customers") {
    const std::string env = "env TESSIVAR_REGISTRY=" + shell_quote(dir_ + "/registry") +
                            " TESSIVAR_UI=terminal LANG=C.UTF-8 ";
    std::string cmd = "trap true INT; " + env + shell_quote(TSV_COMMAND) + " register " +
                      shell_quote(TSV_DATA_LIBRARY) + " " + shell_quote(TSV_ENGINE_LIBRARY) +
                      " > /dev/null || exit 9; " + env + shell_quote(TSV_COMMAND) + " search " +
                      shell_quote(std::string("sqlite:") + TSV_SAMPLE_DB) + " " + shell_quote(record_source);
    for (const std::string& a : args) cmd += " " + shell_quote(a);
    cmd += " > " + shell_quote(dir_ + "/out.txt") + " 2> " + shell_quote(dir_ + "/err.txt") +
           "; echo \"[command exit $?]\"; exec sleep 3600";
    ASSERT_TRUE(screen_.start(cmd, 100, 30));
  }

  // Runs the shell command line `line` in the pane, in which $T is the
  // command with the test's registry, and with no user interface setting and
  // no display, so that the backend is chosen as a user's shell would have
  // it. Afterwards the pane's shell saves the terminal's settings and idles.
  void pipeline(const std::string& line) {
    std::string cmd = "trap true INT; unset TESSIVAR_UI DISPLAY WAYLAND_DISPLAY; export TESSIVAR_REGISTRY=" +
                      shell_quote(dir_ + "/registry") + " LANG=C.UTF-8; T=" + shell_quote(TSV_COMMAND) +
                      "; \"$T\" register " + shell_quote(TSV_DATA_LIBRARY) + " " + shell_quote(TSV_ENGINE_LIBRARY) +
                      " > /dev/null || exit 9; cd " + shell_quote(dir_) + "; " + line +
                      "; stty -a > stty.txt; echo \"[pipeline done]\"; exec sleep 3600";
    ASSERT_TRUE(screen_.start(cmd, 100, 30));
  }

  void expect_terminal_restored() {
    EXPECT_EQ(screen_.format("#{alternate_on}#{mouse_any_flag}#{mouse_sgr_flag}#{cursor_flag}"), "0001");
    const std::string stty = file("stty.txt");
    EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
    EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
    EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
  }

  std::string file(const std::string& name) const {
    std::ifstream f(dir_ + "/" + name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  std::string dir_;
  TmuxScreen screen_;
};

TEST_F(TerminalCommand, TypeAheadSearchPicksARecordByDoubleClick) {
  search({"--field", "City", "--caption", "City", "--title", "Find a customer by city",
          "--type-ahead"});
  ASSERT_TRUE(screen_.wait_for("Type in the keyword")) << screen_.last() << file("err.txt");
  ASSERT_TRUE(screen_.wait_for(" Find a customer by city ")) << screen_.last();
  screen_.keys({"b", "e", "r"});
  // BERGEN is the first city that begins with BER; the list scrolls to it.
  ASSERT_TRUE(screen_.wait_until([](const std::string& s) {
    return s.find("ber ") != std::string::npos && s.find("│BERGEN") != std::string::npos &&
           s.find("AARHUS") == std::string::npos;
  })) << screen_.last();
  auto lines = screen_.lines();
  int y = -1;
  for (size_t i = 0; i < lines.size() && y < 0; ++i)
    if (lines[i].find("│BERGEN") != std::string::npos) y = static_cast<int>(i);
  ASSERT_GE(y, 0);
  const int x = display_width(tsv::to_utf32(lines[y].substr(0, lines[y].find("BERGEN"))));
  screen_.bytes(TmuxScreen::click(x + 1, y) + TmuxScreen::click(x + 1, y));
  ASSERT_TRUE(screen_.wait_for("[command exit ")) << screen_.last();
  EXPECT_NE(screen_.text().find("[command exit 0]"), std::string::npos)
      << screen_.last() << file("err.txt");
  EXPECT_NE(file("out.txt").find("\nCity: Bergen\n"), std::string::npos) << file("out.txt");
  EXPECT_EQ(screen_.format("#{alternate_on}#{mouse_any_flag}"), "00");
}

// A dialog inside a shell pipeline, with no setting and no display: it is
// drawn on the controlling terminal and read from there, whatever standard
// input and output are; the record goes to standard output alone.
struct PipelineCase {
  const char* name;
  const char* line;  // "SEARCH" stands for the search command
};

void PrintTo(const PipelineCase& c, std::ostream* os) { *os << c.name; }

class InAPipeline : public TerminalCommand, public ::testing::WithParamInterface<PipelineCase> {};

TEST_P(InAPipeline, TheDialogUsesTheTerminalAndTheRecordGoesDownThePipe) {
  const std::string search = "\"$T\" search " + shell_quote(std::string("sqlite:") + TSV_SAMPLE_DB) +
                             " Customers --field City --type-ahead --json";
  std::string line = GetParam().line;
  line.replace(line.find("SEARCH"), 6, search);
  pipeline(line);
  ASSERT_TRUE(screen_.wait_for("Type in the keyword")) << screen_.last();
  // Nothing of the piped input reached the dialog as keys.
  EXPECT_EQ(screen_.text().find("zzz"), std::string::npos) << screen_.last();
  screen_.keys({"b", "e", "r"});
  ASSERT_TRUE(screen_.wait_for("│BERGEN")) << screen_.last();
  screen_.keys({"Tab", "Down", "Enter"});
  ASSERT_TRUE(screen_.wait_for("[pipeline done]")) << screen_.last();
  const std::string result = file("result.txt");
  ASSERT_FALSE(result.empty()) << screen_.last();
  EXPECT_EQ(result.find('\x1b'), std::string::npos) << result;
  EXPECT_EQ(result.front(), '{') << result;
  EXPECT_EQ(result.find('\n'), result.size() - 1) << result;
  EXPECT_NE(result.find("\"City\":\"Bergen\""), std::string::npos) << result;
  expect_terminal_restored();
}

INSTANTIATE_TEST_SUITE_P(
    Plumbing, InAPipeline,
    ::testing::Values(PipelineCase{"input_from_a_pipe_output_into_cat", "printf 'zzz\\n' | SEARCH | cat > result.txt"},
                      PipelineCase{"output_into_a_file", "SEARCH < /dev/null > result.txt"},
                      PipelineCase{"command_substitution", "x=$(SEARCH) && printf '%s\\n' \"$x\" > result.txt"}),
    [](const ::testing::TestParamInfo<PipelineCase>& info) { return std::string(info.param.name); });

// The reader of the pipe is gone when the record is written: the command
// dies of SIGPIPE, with the terminal already the shell's again.
TEST_F(TerminalCommand, AReaderGoneBeforeThePickLeavesTheTerminalSane) {
  pipeline("{ \"$T\" search " + shell_quote(std::string("sqlite:") + TSV_SAMPLE_DB) +
           " Customers --field City; echo $? > status.txt; } | true");
  ASSERT_TRUE(screen_.wait_for("AARHUS")) << screen_.last();
  screen_.keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(screen_.wait_for("[pipeline done]")) << screen_.last();
  EXPECT_EQ(file("status.txt"), std::to_string(128 + SIGPIPE) + "\n");
  expect_terminal_restored();
}

// Enter with no row selected picks nothing: the dialog stays open.
TEST_F(TerminalCommand, EnterWithNoRowSelectedKeepsTheDialogOpen) {
  search({"--field", "City", "--title", "Find a customer by city"});
  ASSERT_TRUE(screen_.wait_for("AARHUS")) << screen_.last() << file("err.txt");
  screen_.keys({"Enter"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(screen_.wait_for(" Find a customer by city ")) << screen_.last();
  EXPECT_EQ(screen_.text().find("[command exit "), std::string::npos) << screen_.last();
  // The first row is the empty city; the second AARHUS.
  screen_.keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(screen_.wait_for("[command exit ")) << screen_.last();
  EXPECT_NE(screen_.text().find("[command exit 0]"), std::string::npos) << file("err.txt");
  EXPECT_NE(file("out.txt").find("\nCity: Aarhus\n"), std::string::npos) << file("out.txt");
}

TEST_F(TerminalCommand, TwoColumnSearchPicksByEnter) {
  search({"--field", "LastName", "--caption", "Name", "--column2", "4", "--caption2", "City",
          "--title", "Find a customer"});
  ASSERT_TRUE(screen_.wait_for(" Find a customer ")) << screen_.last() << file("err.txt");
  ASSERT_TRUE(screen_.wait_for("ABERNATHY")) << screen_.last();
  std::string s = screen_.text();
  EXPECT_NE(s.find("Name"), std::string::npos);
  EXPECT_NE(s.find("City"), std::string::npos);
  // The first row is the empty name: Down twice selects the first ABERNATHY.
  screen_.keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(screen_.wait_for("[command exit ")) << screen_.last();
  EXPECT_NE(screen_.text().find("[command exit 0]"), std::string::npos) << file("err.txt");
  EXPECT_NE(file("out.txt").find("\nLastName: Abernathy\n"), std::string::npos) << file("out.txt");
}

// F1 in each of the four dialogs shows "Using the search dialog" over it,
// its paragraphs wrapped to the screen; Escape goes back to the dialog.
struct DialogCase {
  const char* name;
  std::vector<std::string> args;
};
void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

class TerminalDialog : public TerminalCommand, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(TerminalDialog, F1ShowsTheHelpOnUsingTheDialog) {
  std::vector<std::string> args = GetParam().args;
  const std::string title = GetParam().name;
  args.insert(args.end(), {"--title", title});
  search(args);
  ASSERT_TRUE(screen_.wait_for(" " + title + " ")) << screen_.last() << file("err.txt");
  ASSERT_TRUE(screen_.wait_for("F1")) << "the key line names F1:\n" << screen_.last();
  screen_.keys({"F1"});
  ASSERT_TRUE(screen_.wait_for("Using the search dialog")) << screen_.last();
  // A paragraph of the topic, joined across the help file's line breaks.
  EXPECT_NE(screen_.text().find("Double-click a row, or select it with the arrow keys and press Enter, to"),
            std::string::npos)
      << screen_.last();
  screen_.keys({"Escape"});
  ASSERT_TRUE(screen_.wait_until([&](const std::string& t) {
    return t.find(" " + title + " ") != std::string::npos && t.find("Using the search dialog") == std::string::npos;
  })) << screen_.last();
  screen_.keys({"Escape"});
  ASSERT_TRUE(screen_.wait_for("[command exit ")) << screen_.last();
  EXPECT_EQ(file("err.txt"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, TerminalDialog,
    ::testing::Values(DialogCase{"SearchForm", {"--field", "City"}},
                      DialogCase{"SearchForm2", {"--field", "LastName", "--column2", "4"}},
                      DialogCase{"SearchForm3", {"--field", "City", "--type-ahead"}},
                      DialogCase{"SearchForm4", {"--field", "LastName", "--column2", "4", "--type-ahead"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The filter mode: typing keeps the rows holding the typed words, accents
// aside, and the count under the list says how many; Down in the box keeps
// the selected row on the screen however far it goes; Enter picks it.
TEST_F(TerminalCommand, FilterModeKeepsTheMatchingRowsAndDownAndEnterPickAmongThem) {
  search({"--field", "City", "--title", "Find a customer by city", "--filter"});
  ASSERT_TRUE(screen_.wait_for("1000 of 1000 shown")) << screen_.last() << file("err.txt");
  // Inside the one long Welsh name.
  for (const char* k : {"g", "o", "g", "o", "c", "h"}) screen_.keys({k});
  ASSERT_TRUE(screen_.wait_for("1 of 1000 shown")) << screen_.last();
  EXPECT_NE(screen_.text().find("│LLANFAIRPWLL"), std::string::npos) << screen_.last();
  EXPECT_EQ(screen_.text().find("AARHUS"), std::string::npos) << screen_.last();
  // Emptied, the box shows every row again.
  screen_.keys({"BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace"});
  ASSERT_TRUE(screen_.wait_for("1000 of 1000 shown")) << screen_.last();
  ASSERT_TRUE(screen_.wait_for("AARHUS")) << screen_.last();
  // Without its accent: CÓRDOBA's twenty rows, more than the list's height.
  for (const char* k : {"c", "o", "r", "d", "o"}) screen_.keys({k});
  ASSERT_TRUE(screen_.wait_for("20 of 1000 shown")) << screen_.last();
  for (const std::string& line : screen_.lines()) {
    if (line.find("│ │") == std::string::npos) continue;  // not a row of the list
    EXPECT_NE(line.find("CÓRDOBA"), std::string::npos) << screen_.last();
  }
  std::vector<std::string> downs(25, "Down");
  screen_.keys(downs);
  // The last row, selected (reverse video), is on the screen.
  ASSERT_TRUE(screen_.wait_until([&](const std::string&) {
    const std::string styled = screen_.styled_text();
    return styled.find("7mCÓRDOBA") != std::string::npos && styled.find("20 of 1000 shown") != std::string::npos;
  })) << screen_.last();
  screen_.keys({"Enter"});
  ASSERT_TRUE(screen_.wait_for("[command exit ")) << screen_.last();
  EXPECT_NE(screen_.text().find("[command exit 0]"), std::string::npos) << file("err.txt");
  EXPECT_NE(file("out.txt").find("\nCity: Córdoba\n"), std::string::npos) << file("out.txt");
}

// A keyword that matches nothing: the list says so in its area; the note is
// not a row (Down selects nothing), and the close box ends the search.
TEST_F(TerminalCommand, AKeywordThatMatchesNothingSaysSoInTheList) {
  search({"--field", "LastName", "--keyword", "NO SUCH NAME", "--title", "Find a customer"});
  ASSERT_TRUE(screen_.wait_for(" Find a customer ")) << screen_.last() << file("err.txt");
  ASSERT_TRUE(screen_.wait_until([](const std::string& t) {
    return t.find("┃No matching records") != std::string::npos || t.find("│No matching records") != std::string::npos;
  })) << screen_.last();
  screen_.keys({"Down"});
  ASSERT_TRUE(screen_.wait_for("No matching records")) << screen_.last();
  screen_.keys({"Escape"});
  ASSERT_TRUE(screen_.wait_for("[command exit ")) << screen_.last();
  EXPECT_NE(screen_.text().find("[command exit 1]"), std::string::npos) << screen_.last();
  EXPECT_EQ(file("out.txt"), "");
}

TEST_F(TerminalCommand, FailingSearchShowsTheErrorBoxWithItsHelp) {
  // A record source without records: the search shows its error box.
  search({"--field", "City"}, "SELECT * FROM Customers WHERE 0");
  ASSERT_TRUE(screen_.wait_for("Only use Letters in Searchable Fields"))
      << screen_.last() << file("err.txt");
  screen_.keys({"F1"});
  ASSERT_TRUE(screen_.wait_for("Why a search could not be done")) << screen_.last();
  screen_.keys({"Escape"});
  ASSERT_TRUE(screen_.wait_until([](const std::string& t) {
    return t.find("[ OK ]") != std::string::npos;
  })) << screen_.last();
  screen_.keys({"Enter"});
  ASSERT_TRUE(screen_.wait_for("[command exit ")) << screen_.last();
  // The search itself returns normally after its error box; the command
  // prints no record, says why, and fails.
  EXPECT_NE(screen_.text().find("[command exit 2]"), std::string::npos)
      << screen_.last() << file("err.txt");
  EXPECT_EQ(file("out.txt"), "");
  EXPECT_EQ(file("err.txt"), "tessivar: The recordset has no records, so there is no first record.\n");
  EXPECT_EQ(screen_.format("#{alternate_on}"), "0");
}

}  // namespace
}  // namespace tsv::term

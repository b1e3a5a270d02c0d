// The tessivar command end to end on the sample database, with the user at a
// real terminal: the engine fills the kit's own dialogs, the terminal backend
// shows them in a tmux pane, keys and mouse reports pick a record, and the
// command prints the record it lands on. Its output goes to a file, so the
// backend finds the terminal through /dev/tty.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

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
  const int x = display_width(decode_utf8(lines[y].substr(0, lines[y].find("BERGEN"))));
  screen_.bytes(TmuxScreen::click(x + 1, y) + TmuxScreen::click(x + 1, y));
  ASSERT_TRUE(screen_.wait_for("[command exit ")) << screen_.last();
  EXPECT_NE(screen_.text().find("[command exit 0]"), std::string::npos)
      << screen_.last() << file("err.txt");
  EXPECT_NE(file("out.txt").find("\nCity: Bergen\n"), std::string::npos) << file("out.txt");
  EXPECT_EQ(screen_.format("#{alternate_on}#{mouse_any_flag}"), "00");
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
  // The search itself returns normally after its error box; with no record
  // to stand on, the command prints nothing and says so by its status.
  EXPECT_NE(screen_.text().find("[command exit 1]"), std::string::npos)
      << screen_.last() << file("err.txt");
  EXPECT_EQ(screen_.format("#{alternate_on}"), "0");
}

}  // namespace
}  // namespace tsv::term

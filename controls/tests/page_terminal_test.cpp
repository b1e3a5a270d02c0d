// Data_Control in the property frame on the terminal backend, through
// `tessivar form edit` in a real terminal (tmux): a failed apply shows the
// failure with the property's name and keeps the frame open with every
// typed text; the next OK saves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tmux_screen.h"

namespace {

namespace fs = std::filesystem;
using tsv::term::testing::shell_quote;
using tsv::term::testing::TmuxScreen;

std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int run(const std::string& command) { return std::system(command.c_str()); }

TEST(PageTerminalTest, AFailedApplyShowsThePropertyAndKeepsTheTypedTexts) {
  char pattern[] = "/tmp/tessivar-sheet-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  const std::string env = "TESSIVAR_REGISTRY=" + shell_quote((dir / "registry").string()) + " ";
  const std::string tool = shell_quote(TESSIVAR_COMMAND);
  const std::string form = (dir / "host.form").string();
  ASSERT_EQ(run(env + tool + " register " + shell_quote(DORVASEL_PATH) + " >/dev/null"), 0);
  ASSERT_EQ(run(env + tool + " form new " + shell_quote(form)), 0);
  ASSERT_EQ(run(env + tool + " form add " + shell_quote(form) + " DorvaselLib.KeywordOne Search1"), 0);

  TmuxScreen screen;
  ASSERT_TRUE(screen.start(env + "TESSIVAR_UI=terminal " + tool + " form edit " + shell_quote(form) +
                               " Search1; echo \"exit=$?\"; sleep 60",
                           100, 35));
  ASSERT_TRUE(screen.wait_for("Column #1 (Field Number)")) << screen.last();
  // The number box has the focus and holds "0"; the caption box is next.
  screen.keys({"a", "b", "c", "Tab", "C", "a", "p", "Enter"});
  ASSERT_TRUE(screen.wait_for("Could not set Field_Number1: Type mismatch")) << screen.last();
  const std::string shown = screen.last();
  EXPECT_NE(shown.find("0abc"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Cap"), std::string::npos) << shown;
  EXPECT_NE(shown.find("[ OK ]"), std::string::npos) << "the frame is still open";
  EXPECT_EQ(slurp(form).find("Cap"), std::string::npos) << "nothing saved";

  screen.keys({"BTab", "BSpace", "BSpace", "BSpace", "7", "Enter"});
  ASSERT_TRUE(screen.wait_for("exit=0")) << screen.last();
  const std::string saved = slurp(form);
  EXPECT_NE(saved.find("property Field_Number1 i2 7"), std::string::npos) << saved;
  EXPECT_NE(saved.find("property Field1_Caption string \"Cap\""), std::string::npos) << saved;
  fs::remove_all(dir);
}

}  // namespace

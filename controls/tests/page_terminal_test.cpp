// Data_Control in the property frame on the terminal backend, through
// `tessivar form edit` in a real terminal (tmux): a failed apply shows the
// failure with the property's name and keeps the frame open with every
// typed text; the next OK saves. From 40 by 12 up every field can be reached
// and typed in, and OK, Cancel and Apply stand in view, equally spaced.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "text_cells.h"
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

// A host form with one KeywordOne control, in a registry of its own; the
// command that edits it in the terminal.
struct HostForm {
  HostForm() {
    char pattern[] = "/tmp/tessivar-sheet-XXXXXX";
    EXPECT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    env = "TESSIVAR_REGISTRY=" + shell_quote((dir / "registry").string()) + " ";
    form = (dir / "host.form").string();
    EXPECT_EQ(run(env + tool + " register " + shell_quote(DORVASEL_PATH) + " >/dev/null"), 0);
    EXPECT_EQ(run(env + tool + " form new " + shell_quote(form)), 0);
    EXPECT_EQ(run(env + tool + " form add " + shell_quote(form) + " DorvaselLib.KeywordOne Search1"), 0);
  }
  ~HostForm() { fs::remove_all(dir); }
  std::string edit() const {
    return env + "TESSIVAR_UI=terminal " + tool + " form edit " + shell_quote(form) +
           " Search1; echo \"exit=$?\"; sleep 60";
  }
  fs::path dir;
  std::string env, form;
  std::string tool = shell_quote(TESSIVAR_COMMAND);
};

// The columns where the buttons' brackets stand on the line that shows OK.
std::vector<std::pair<int, int>> buttons_on(const std::string& line) {
  std::vector<std::pair<int, int>> spans;
  int column = 0, open = -1;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;  // inside a UTF-8 sequence
    if (line[i] == '[') open = column;
    if (line[i] == ']' && open >= 0) {
      spans.emplace_back(open, column);
      open = -1;
    }
    ++column;
  }
  return spans;
}

TEST(PageTerminalTest, FromFortyByTwelveEveryFieldIsReachedAndTheButtonsShowEquallySpaced) {
  for (auto [cols, rows] : {std::pair{40, 12}, std::pair{80, 24}}) {
    SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
    HostForm host;
    TmuxScreen screen;
    ASSERT_TRUE(screen.start(host.edit(), cols, rows));
    const std::regex ok(R"(\[ *OK *\])");
    ASSERT_TRUE(screen.wait_until([&](const std::string& t) { return std::regex_search(t, ok); }))
        << screen.last();
    // The four boxes in tab order: each shows what is typed into it there
    // and then, beside the terminal's cursor.
    for (int field = 0; field < 4; ++field) {
      screen.keys({"Z"});
      ASSERT_TRUE(screen.wait_until([&](const std::string&) {
        const int x = std::atoi(screen.format("#{cursor_x}").c_str());
        const int y = std::atoi(screen.format("#{cursor_y}").c_str());
        const std::vector<std::string> lines = screen.lines();
        if (y < 0 || y >= static_cast<int>(lines.size()) || x < 1) return false;
        const std::u32string line = tsv::to_utf32(lines[static_cast<std::size_t>(y)]);
        return static_cast<int>(line.size()) >= x && line[static_cast<std::size_t>(x - 1)] == U'Z';
      })) << "field " << field << "\n" << screen.last();
      // The buttons in view at every step, on one line, equally spaced.
      const std::vector<std::string> lines = screen.lines();
      std::string line;
      for (const std::string& l : lines)
        if (std::regex_search(l, ok)) line = l;
      ASSERT_NE(line.find("Cancel"), std::string::npos) << screen.last();
      ASSERT_NE(line.find("Apply"), std::string::npos) << screen.last();
      const auto spans = buttons_on(line);
      ASSERT_EQ(spans.size(), 3u) << line;
      EXPECT_EQ(spans[1].first - spans[0].second, spans[2].first - spans[1].second) << line;
      EXPECT_EQ(spans[0].second - spans[0].first, spans[1].second - spans[1].first) << line;
      screen.keys({"Tab"});
    }
    screen.keys({"Escape"});
    ASSERT_TRUE(screen.wait_for("exit=0")) << screen.last();
    EXPECT_EQ(slurp(host.form).find('Z'), std::string::npos) << "Cancel saves nothing";
  }
}

TEST(PageTerminalTest, AFailedApplyShowsThePropertyAndKeepsTheTypedTexts) {
  HostForm host;
  const std::string& form = host.form;
  TmuxScreen screen;
  ASSERT_TRUE(screen.start(host.edit(), 100, 35));
  ASSERT_TRUE(screen.wait_for("Column #1 (Field Number)")) << screen.last();
  // The number box has the focus and holds "0"; the caption box is next.
  screen.keys({"a", "b", "c", "Tab", "C", "a", "p", "Enter"});
  ASSERT_TRUE(screen.wait_for("Could not set Field_Number1: Type mismatch")) << screen.last();
  const std::string shown = screen.last();
  EXPECT_NE(shown.find("0abc"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Cap"), std::string::npos) << shown;
  // The OK button, its caption in the middle of its brackets.
  EXPECT_TRUE(std::regex_search(shown, std::regex(R"(\[ +OK +\])"))) << "the frame is still open";
  EXPECT_EQ(slurp(form).find("Cap"), std::string::npos) << "nothing saved";

  screen.keys({"BTab", "BSpace", "BSpace", "BSpace", "7", "Enter"});
  ASSERT_TRUE(screen.wait_for("exit=0")) << screen.last();
  const std::string saved = slurp(form);
  EXPECT_NE(saved.find("property Field_Number1 i2 7"), std::string::npos) << saved;
  EXPECT_NE(saved.find("property Field1_Caption string \"Cap\""), std::string::npos) << saved;
}

}  // namespace

// The terminal backend driven through a real pseudo-terminal: tmux runs the
// test host, which shows a form through the forms runtime; the tests type
// keys and mouse reports into the pane and read the screen back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "text_cells.h"
#include "tmux_screen.h"

namespace tsv::term {
namespace {

using testing::shell_quote;
using testing::TmuxScreen;
namespace fs = std::filesystem;

// The display column at which `needle` starts in a screen line, or -1.
int column_of(const std::string& line, const std::string& needle) {
  auto at = line.find(needle);
  if (at == std::string::npos) return -1;
  return display_width(tsv::to_utf32(line.substr(0, at)));
}

// A button's caption in its brackets, as wide as the button is drawn.
std::regex button(const std::string& caption) { return std::regex("\\[ *" + caption + " *\\]"); }

// The row of the first screen line that holds `needle`, or -1.
int row_of(const std::vector<std::string>& lines, const std::string& needle) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(needle) != std::string::npos) return static_cast<int>(i);
  return -1;
}

class TerminalScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { std::setlocale(LC_CTYPE, "C.UTF-8"); }

  void SetUp() override {
    host_ = TSV_TERM_HOST_PATH;
    ASSERT_TRUE(fs::exists(host_)) << host_;
    char tmpl[] = "/tmp/tsv-term-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string rows_file(const std::vector<std::string>& rows) {
    std::string path = dir_ + "/rows.txt";
    std::ofstream f(path);
    for (const std::string& r : rows) f << r << "\n";
    return path;
  }

  // Runs the host in the pane; afterwards the pane's shell reports the exit
  // status and the terminal's settings, then idles so the screen stays.
  void launch(std::vector<std::string> args, int cols = 100, int rows = 30,
              const std::string& ui = "TESSIVAR_UI=terminal") {
    args.push_back("--out");
    args.push_back(out_path());
    // The shell catches SIGINT (so that Ctrl-C ends only the host, which gets
    // the default disposition back when it is started).
    std::string cmd = "trap true INT; env " + ui + " LANG=C.UTF-8 " + shell_quote(host_);
    for (const std::string& a : args) cmd += " " + shell_quote(a);
    cmd += "; echo \"[host exit $?]\"; stty -a > " + shell_quote(dir_ + "/stty.txt") +
           "; exec sleep 3600";
    ASSERT_TRUE(screen_->start(cmd, cols, rows));
  }

  std::string out_path() const { return dir_ + "/out.txt"; }
  std::string out() const {
    std::ifstream f(out_path());
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Waits for the host to finish (its "[host exit N]" line on the screen).
  bool finished() { return screen_->wait_for("[host exit "); }

  void expect_terminal_restored() {
    EXPECT_EQ(screen_->format("#{alternate_on}"), "0");
    EXPECT_EQ(screen_->format("#{mouse_any_flag}#{mouse_sgr_flag}"), "00");
    EXPECT_EQ(screen_->format("#{cursor_flag}"), "1");
    std::string stty;
    ASSERT_TRUE(screen_->wait_until([&](const std::string&) {
      std::ifstream f(dir_ + "/stty.txt");
      std::stringstream s;
      s << f.rdbuf();
      stty = s.str();
      return stty.find("icanon") != std::string::npos;
    }));
    EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
    EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
    EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
  }

  std::string host_;
  std::string dir_;
  std::unique_ptr<TmuxScreen> screen_ = std::make_unique<TmuxScreen>();
};

const std::vector<std::string> kFruit = {"CHERRY", "APPLE", "BANANA", "DATE", "ELDERBERRY"};

TEST_F(TerminalScreen, SearchFormShowsFramedWindowAndPicksByEnter) {
  launch({"--form", "SearchForm", "--rows", rows_file(kFruit), "--caption", "Find a fruit",
          "--label1", "Fruit"});
  ASSERT_TRUE(screen_->wait_for("ELDERBERRY")) << screen_->last();
  auto lines = screen_->lines();
  int title = row_of(lines, " Find a fruit ");
  ASSERT_GE(title, 0) << screen_->last();
  EXPECT_NE(lines[title].find("[x]"), std::string::npos);
  EXPECT_NE(lines[title].find("┌"), std::string::npos);
  // Rows in ascending order, one below the other, under the caption label.
  int label = row_of(lines, "Fruit");
  int apple = row_of(lines, "APPLE");
  EXPECT_LT(title, label);
  EXPECT_LT(label, apple);
  EXPECT_EQ(row_of(lines, "BANANA"), apple + 1);
  EXPECT_EQ(row_of(lines, "CHERRY"), apple + 2);
  EXPECT_EQ(row_of(lines, "ELDERBERRY"), apple + 4);
  // The bottom line of the frame names the keys, Escape and [x] among them.
  int bottom = row_of(lines, "└");
  ASSERT_GT(bottom, apple);
  EXPECT_NE(lines[bottom].find("Esc"), std::string::npos) << lines[bottom];
  EXPECT_NE(lines[bottom].find("[x]"), std::string::npos) << lines[bottom];

  screen_->keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(finished()) << screen_->last();
  EXPECT_NE(out().find("key:13\nevent:enter\npick:BANANA\n"), std::string::npos) << out();
  EXPECT_NE(screen_->text().find("[host exit 0]"), std::string::npos);
  expect_terminal_restored();
}

TEST_F(TerminalScreen, ListKeysMoveTheSelectionAsListBoxesDo) {
  std::vector<std::string> rows;
  for (int i = 0; i < 40; ++i) rows.push_back("ITEM " + std::to_string(100 + i));
  rows.push_back("BETA");
  rows.push_back("BRAVO");
  struct Case {
    std::vector<std::string> keys;
    const char* pick;
  } cases[] = {
      {{"End", "Enter"}, "pick:ITEM 139\n"},
      // BETA and BRAVO sort first; the view holds 9 rows and a page moves 8.
      {{"Down", "PageDown", "Enter"}, "pick:ITEM 106\n"},
      {{"End", "PageUp", "Up", "Enter"}, "pick:ITEM 130\n"},
      {{"b", "b", "Enter"}, "pick:BRAVO\n"},  // a letter jumps to the next row with it
      {{"i", "Home", "Enter"}, "pick:BETA\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pick);
    screen_ = std::make_unique<TmuxScreen>();
    fs::remove(out_path());
    launch({"--form", "SearchForm", "--rows", rows_file(rows)});
    ASSERT_TRUE(screen_->wait_for("BRAVO")) << screen_->last();
    screen_->keys(c.keys);
    ASSERT_TRUE(finished()) << screen_->last();
    EXPECT_NE(out().find(c.pick), std::string::npos) << out();
  }
}

// The list's keyboard follows the type-ahead: after Tab, the first move or
// letter starts from the row the type-ahead scrolled to, whatever was
// selected before; letters typed in the list in quick succession make one
// prefix; Enter with nothing selected picks nothing.
TEST_F(TerminalScreen, TheListsKeyboardFollowsTheTypeAheadAndTypedLettersMakeOnePrefix) {
  std::vector<std::string> rows;
  for (int i = 0; i < 30; ++i) rows.push_back("ALPHA " + std::to_string(100 + i));
  for (const char* r : {"PAPAYA", "PARIS", "PEAR", "PLUM", "RIO", "ROME", "ZUCCHINI"}) rows.push_back(r);
  struct Case {
    std::vector<std::string> keys;
    const char* pick;
  } cases[] = {
      {{"p", "e", "Tab", "Down", "Enter"}, "pick:PEAR\n"},
      {{"p", "e", "Tab", "PageDown", "Enter"}, "pick:PEAR\n"},
      {{"p", "e", "Tab", "Down", "Down", "Enter"}, "pick:PLUM\n"},
      {{"Tab", "Down", "BTab", "p", "l", "Tab", "Down", "Enter"}, "pick:PLUM\n"},
      {{"Tab", "p", "a", "r", "Enter"}, "pick:PARIS\n"},  // not the first row with R
      {{"p", "l", "Tab", "r", "Enter"}, "pick:RIO\n"},
      {{"p", "l", "Tab", "p", "Enter"}, "pick:PLUM\n"},
      {{"Tab", "Enter", "Down", "Enter"}, "pick:ALPHA 100\n"},
  };
  for (const Case& c : cases) {
    std::string keys;
    for (const std::string& k : c.keys) keys += k + " ";
    SCOPED_TRACE(keys);
    screen_ = std::make_unique<TmuxScreen>();
    fs::remove(out_path());
    launch({"--form", "SearchForm3", "--rows", rows_file(rows), "--label1", "Produce"});
    ASSERT_TRUE(screen_->wait_for("ALPHA 100")) << screen_->last();
    screen_->keys(c.keys);
    ASSERT_TRUE(finished()) << screen_->last();
    EXPECT_NE(out().find(c.pick), std::string::npos) << out();
  }
}

TEST_F(TerminalScreen, WheelScrollsWithoutSelecting) {
  std::vector<std::string> rows;
  for (int i = 0; i < 40; ++i) rows.push_back("ITEM " + std::to_string(100 + i));
  launch({"--form", "SearchForm", "--rows", rows_file(rows)});
  ASSERT_TRUE(screen_->wait_for("ITEM 100")) << screen_->last();
  auto lines = screen_->lines();
  int y = row_of(lines, "ITEM 100");
  int x = column_of(lines[y], "ITEM 100");
  screen_->bytes("\x1b[<65;" + std::to_string(x + 1) + ";" + std::to_string(y + 1) + "M");
  // ITEM 103 shows from the start, further down: wait until it stands
  // where ITEM 100 stood.
  ASSERT_TRUE(screen_->wait_until([y](const std::string& text) {
    std::istringstream in(text);
    std::string line;
    for (int row = 0; row <= y; ++row)
      if (!std::getline(in, line)) return false;
    return line.find("ITEM 103") != std::string::npos;
  })) << screen_->last();
  EXPECT_EQ(row_of(screen_->lines(), "ITEM 103"), y);
  screen_->keys({"Escape"});
  ASSERT_TRUE(finished());
  EXPECT_NE(out().find("top:3\nselected:-1\n"), std::string::npos) << out();
}

TEST_F(TerminalScreen, SlowFillShowsAStatusLineUntilTheDialogOpens) {
  launch({"--form", "SearchForm", "--slow-fill", "60"});
  ASSERT_TRUE(screen_->wait_for("Reading records: ")) << screen_->last();
  ASSERT_TRUE(screen_->wait_for("ROW 1000")) << screen_->last();
  EXPECT_EQ(screen_->text().find("Reading records"), std::string::npos) << screen_->last();
  screen_->keys({"Escape"});
  ASSERT_TRUE(finished());
  EXPECT_EQ(screen_->text().find("Reading records"), std::string::npos) << screen_->last();
}

TEST_F(TerminalScreen, ChosenWithoutASettingWhenThereIsATerminalButNoDisplay) {
  launch({"--form", "SearchForm", "--rows", rows_file(kFruit)}, 100, 30,
         "-u TESSIVAR_UI -u DISPLAY -u WAYLAND_DISPLAY");
  ASSERT_TRUE(screen_->wait_for("ELDERBERRY")) << screen_->last();
  EXPECT_NE(screen_->text().find("[x]"), std::string::npos);
  screen_->keys({"Home", "Enter"});
  ASSERT_TRUE(finished()) << screen_->last();
  EXPECT_NE(out().find("pick:APPLE\n"), std::string::npos) << out();
}

TEST_F(TerminalScreen, CallsFromOtherThreadsAreServedWhileTheDialogWaits) {
  const std::string fifo = dir_ + "/remote";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  launch({"--form", "SearchForm", "--rows", rows_file(kFruit), "--remote", fifo});
  ASSERT_TRUE(screen_->wait_for("ELDERBERRY")) << screen_->last();
  // The dialog is idle in its loop; a queued call must wake it.
  std::ofstream remote(fifo);
  remote << "caption Changed from another thread" << std::endl;
  ASSERT_TRUE(screen_->wait_for(" Changed from another thread ")) << screen_->last();
  remote << "unload" << std::endl;
  remote.close();
  ASSERT_TRUE(finished()) << screen_->last();
  EXPECT_NE(out().find("closebox\n"), std::string::npos) << out();
  expect_terminal_restored();
}

TEST_F(TerminalScreen, EscapeStopsASlowFillAndOtherKeysWaitForTheDialog) {
  // 1000 bursts would take twenty seconds; Escape ends the fill early.
  launch({"--form", "SearchForm3", "--slow-fill", "1000"});
  ASSERT_TRUE(screen_->wait_for("(Esc: stop)")) << screen_->last();
  // Typed during the fill: not echoed, and handed to the dialog's Text1.
  screen_->keys({"r", "o"});
  screen_->keys({"Escape"});
  ASSERT_TRUE(screen_->wait_for("Type in the keyword")) << screen_->last();
  ASSERT_TRUE(screen_->wait_for(" ro ")) << screen_->last();
  screen_->keys({"Escape"});
  ASSERT_TRUE(finished()) << screen_->last();
  std::string o = out();
  EXPECT_NE(o.find("fill-stopped:"), std::string::npos) << o;
  EXPECT_NE(o.find("keyup:82:0:r\nkeyup:79:0:ro\n"), std::string::npos) << o;
  EXPECT_EQ(screen_->text().find("Reading records"), std::string::npos) << screen_->last();
  expect_terminal_restored();
}

TEST_F(TerminalScreen, SigtermDuringASlowFillLeavesTheTerminalEchoing) {
  launch({"--form", "SearchForm", "--slow-fill", "1000"});
  ASSERT_TRUE(screen_->wait_for("(Esc: stop)")) << screen_->last();
  std::string o = out();
  pid_t pid = std::atoi(o.c_str() + o.find("pid:") + 4);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(finished()) << screen_->last();
  EXPECT_NE(screen_->text().find("[host exit 143]"), std::string::npos) << screen_->last();
  expect_terminal_restored();
}

TEST_F(TerminalScreen, ClickSelectsARowShownInReverseVideo) {
  launch({"--form", "SearchForm", "--rows", rows_file(kFruit)});
  ASSERT_TRUE(screen_->wait_for("ELDERBERRY")) << screen_->last();
  auto lines = screen_->lines();
  int y = row_of(lines, "DATE");
  screen_->bytes(TmuxScreen::click(column_of(lines[y], "DATE") + 1, y));
  // Reverse video (SGR 7) starts right at the selected row's text.
  ASSERT_TRUE(screen_->wait_until([&](const std::string&) {
    std::string styled = screen_->styled_text();
    return styled.find("7mDATE") != std::string::npos;
  })) << screen_->last();
  EXPECT_EQ(screen_->last().find("7mAPPLE"), std::string::npos);
  screen_->keys({"Enter"});
  ASSERT_TRUE(finished()) << screen_->last();
  EXPECT_NE(out().find("pick:DATE\n"), std::string::npos) << out();
}

TEST_F(TerminalScreen, DoubleClickOnARowPicksIt) {
  launch({"--form", "SearchForm", "--rows", rows_file(kFruit), "--label1", "Fruit"});
  ASSERT_TRUE(screen_->wait_for("ELDERBERRY")) << screen_->last();
  auto lines = screen_->lines();
  int y = row_of(lines, "CHERRY");
  int x = column_of(lines[y], "CHERRY");
  // One click selects only.
  screen_->bytes(TmuxScreen::click(x + 1, y));
  screen_->bytes(TmuxScreen::click(x + 1, y) + TmuxScreen::click(x + 1, y));
  ASSERT_TRUE(finished()) << screen_->last();
  EXPECT_NE(out().find("event:dblclick\npick:CHERRY\n"), std::string::npos) << out();
  expect_terminal_restored();
}

TEST_F(TerminalScreen, EscapeClosesWithoutAPick) {
  launch({"--form", "SearchForm", "--rows", rows_file(kFruit)});
  ASSERT_TRUE(screen_->wait_for("APPLE")) << screen_->last();
  screen_->keys({"Down", "Escape"});
  ASSERT_TRUE(finished()) << screen_->last();
  EXPECT_NE(out().find("closebox\n"), std::string::npos) << out();
  EXPECT_EQ(out().find("pick:"), std::string::npos) << out();
  expect_terminal_restored();
}

TEST_F(TerminalScreen, ClickOnTheCloseControlClosesWithoutAPick) {
  launch({"--form", "SearchForm2", "--rows", rows_file({"SMITH\tLONDON"}), "--caption", "People"});
  ASSERT_TRUE(screen_->wait_for("SMITH")) << screen_->last();
  auto lines = screen_->lines();
  int y = row_of(lines, "[x]");
  ASSERT_GE(y, 0);
  screen_->bytes(TmuxScreen::click(column_of(lines[y], "[x]") + 1, y));
  ASSERT_TRUE(finished()) << screen_->last();
  EXPECT_NE(out().find("closebox\n"), std::string::npos) << out();
  expect_terminal_restored();
}

TEST_F(TerminalScreen, TwoColumnRowsLineUpUnderTheirLabelsAndPickColumnOne) {
  launch({"--form", "SearchForm2",
          "--rows", rows_file({"SMITH\tLONDON", "JONES\tPARIS",
                               "A NAME OF EXACTLY FORTY CHARACTERS HERE!\tROME"}),
          "--label1", "Name", "--label2", "City"});
  ASSERT_TRUE(screen_->wait_for("LONDON")) << screen_->last();
  auto lines = screen_->lines();
  int head = row_of(lines, "City");
  int smith = row_of(lines, "SMITH");
  ASSERT_GE(head, 0);
  EXPECT_EQ(column_of(lines[head], "City"), column_of(lines[smith], "LONDON"));
  EXPECT_EQ(column_of(lines[smith], "LONDON") - column_of(lines[smith], "SMITH"), 43);
  int forty = row_of(lines, "A NAME OF EXACTLY FORTY CHARACTERS HERE!");
  ASSERT_GE(forty, 0) << screen_->last();
  EXPECT_NE(lines[forty].find("ROME"), std::string::npos);
  // JONES sorts first: Down selects it; Enter picks column 1 alone.
  screen_->keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(finished()) << screen_->last();
  EXPECT_NE(out().find("pick:JONES\n"), std::string::npos) << out();
}

TEST_F(TerminalScreen, TypeAheadScrollsTheListAndEnterInTheBoxDoesNothing) {
  std::vector<std::string> rows;
  for (int i = 0; i < 30; ++i) rows.push_back("ALPHA " + std::to_string(100 + i));
  rows.push_back("PAPAYA");
  rows.push_back("PEAR");
  rows.push_back("PLUM");
  rows.push_back("ZUCCHINI");
  for (int i = 0; i < 15; ++i) rows.push_back("QUINCE " + std::to_string(i));
  launch({"--form", "SearchForm3", "--rows", rows_file(rows), "--label1", "Produce"});
  ASSERT_TRUE(screen_->wait_for("Type in the keyword")) << screen_->last();
  ASSERT_TRUE(screen_->wait_for("ALPHA 100")) << screen_->last();
  EXPECT_EQ(screen_->text().find("PEAR"), std::string::npos);

  // Typing goes to Text1 (first in tab order); each key scrolls the list.
  screen_->keys({"p", "e"});
  ASSERT_TRUE(screen_->wait_until([](const std::string& s) {
    return s.find("pe") != std::string::npos && s.find("ALPHA 100") == std::string::npos &&
           s.find("PEAR") != std::string::npos;
  })) << screen_->last();
  auto lines = screen_->lines();
  int label = row_of(lines, "Produce");
  int pear = row_of(lines, "PEAR");
  EXPECT_EQ(pear, label + 2) << screen_->last();  // PEAR is the top row, below the border
  EXPECT_EQ(row_of(lines, "PAPAYA"), -1);

  // A prefix nothing has keeps the list where it is.
  screen_->keys({"x"});
  ASSERT_TRUE(screen_->wait_for("pex")) << screen_->last();
  EXPECT_EQ(row_of(screen_->lines(), "PEAR"), pear);

  // Enter in the box neither picks nor closes; Tab moves to the list, where
  // Down starts from the row the type-ahead scrolled to.
  screen_->keys({"Enter", "BSpace", "BSpace", "Tab", "Down", "Enter"});
  ASSERT_TRUE(finished()) << screen_->last();
  std::string o = out();
  EXPECT_NE(o.find("pick:PAPAYA\n"), std::string::npos) << o;
  EXPECT_NE(o.find("text:p\n"), std::string::npos) << o;
  EXPECT_NE(o.find("keyups:6\n"), std::string::npos) << o;  // p e x Enter and two deletions
  EXPECT_EQ(o.find("key:13\nevent:enter\nkey:13"), std::string::npos) << o;
}

TEST_F(TerminalScreen, KeysReachTheDialogWithTheirCodes) {
  struct Case {
    const char* form;
    std::vector<std::string> keys;
    std::string want;
  } cases[] = {
      // List1 hears character keys as KeyPress codes; Escape too, before it
      // closes the dialog.
      {"SearchForm", {"a", "Space", "BSpace", "C-a", "Escape"},
       "key:97\nkey:32\nkey:8\nkey:1\nkey:27\ncloseb"},
      // Text1 reports each key's release after the key changed the text:
      // virtual key code, shift state, and the text at that moment.
      {"SearchForm3", {"a", "B", "1", "Left", "BSpace", "Delete", "F5", "Escape"},
       "keyup:65:0:a\nkeyup:66:1:aB\nkeyup:49:0:aB1\nkeyup:37:0:aB1\nkeyup:8:0:a1\n"
       "keyup:46:0:a\nkeyup:116:0:a\ncloseb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    screen_ = std::make_unique<TmuxScreen>();
    fs::remove(out_path());
    launch({"--form", c.form, "--rows", rows_file(kFruit)});
    ASSERT_TRUE(screen_->wait_for("APPLE")) << screen_->last();
    screen_->keys(c.keys);
    ASSERT_TRUE(finished()) << screen_->last();
    EXPECT_NE(out().find(c.want), std::string::npos) << out();
  }
}

TEST_F(TerminalScreen, TypeAheadInTwoColumnsLooksAtColumnOneOnly) {
  std::vector<std::string> rows;
  for (int i = 0; i < 20; ++i) rows.push_back("AARDVARK " + std::to_string(i) + "\tZOO");
  rows.push_back("MOOSE\tWOODS");
  rows.push_back("ZEBRA\tPLAINS");
  launch({"--form", "SearchForm4", "--rows", rows_file(rows), "--label1", "Animal", "--label2",
          "Home"});
  ASSERT_TRUE(screen_->wait_for("AARDVARK 0")) << screen_->last();
  screen_->keys({"w"});  // only in column 2 (WOODS)
  ASSERT_TRUE(screen_->wait_until([](const std::string& s) {
    return s.find("│w") != std::string::npos || s.find(" w ") != std::string::npos ||
           s.find("w ") != std::string::npos;
  })) << screen_->last();
  screen_->keys({"BSpace", "z"});
  ASSERT_TRUE(screen_->wait_for("ZEBRA")) << screen_->last();
  auto lines = screen_->lines();
  EXPECT_EQ(row_of(lines, "AARDVARK 0"), -1) << screen_->last();
  screen_->keys({"Escape"});
  ASSERT_TRUE(finished());
  EXPECT_NE(out().find("closebox\n"), std::string::npos);
  EXPECT_NE(out().find("text:z\n"), std::string::npos) << out();
}

TEST_F(TerminalScreen, WideCharactersAreMeasuredAndPickedWhole) {
  launch({"--form", "SearchForm", "--rows", rows_file({"東京都", "ÉTÉ", "ZÜRICH"}), "--label1",
          "Ville"});
  ASSERT_TRUE(screen_->wait_for("東京都")) << screen_->last();
  auto lines = screen_->lines();
  int y1 = row_of(lines, "ÉTÉ");
  int y2 = row_of(lines, "東京都");
  ASSERT_GE(y1, 0);
  ASSERT_GE(y2, 0);
  // The right border stands in the same column on every row.
  auto border = [&](int y) {
    const std::string& l = lines[y];
    size_t last = l.rfind("│");
    size_t prev = l.rfind("│", last - 1);
    return display_width(tsv::to_utf32(l.substr(0, prev)));
  };
  EXPECT_EQ(border(y1), border(y2)) << lines[y1] << "\n" << lines[y2];
  screen_->keys({"End", "Enter"});
  ASSERT_TRUE(finished()) << screen_->last();
  EXPECT_NE(out().find("pick:東京都\n"), std::string::npos) << out();
}

TEST_F(TerminalScreen, ControlCharactersInDataNeverReachTheTerminal) {
  // A row that would retitle the terminal and clear the screen if it were
  // written as it stands.
  launch({"--form", "SearchForm", "--rows", rows_file({"EVIL\x1b]2;pwned\x07ROW", "SAFE\x1b[2JROW"}),
          "--caption", "Data\x1b[31m test"});
  ASSERT_TRUE(screen_->wait_for("SAFE")) << screen_->last();
  std::string s = screen_->text();
  EXPECT_NE(s.find("EVIL\xef\xbf\xbd]2;pwned\xef\xbf\xbdROW"), std::string::npos) << s;
  EXPECT_NE(s.find("SAFE\xef\xbf\xbd[2JROW"), std::string::npos) << s;
  EXPECT_NE(s.find("Data\xef\xbf\xbd[31m test"), std::string::npos) << s;
  EXPECT_NE(screen_->format("#{pane_title}"), "pwned");
  screen_->keys({"Escape"});
  ASSERT_TRUE(finished());
}

TEST_F(TerminalScreen, NarrowTerminalKeepsColumnOneAndCutsAtCharacterBoundaries) {
  // Column 2 holds double-width characters that the narrow list must cut.
  launch({"--form", "SearchForm2",
          "--rows", rows_file({"NAKAMURA\t大阪府大阪市北区梅田一丁目", "ABE\tX"}),
          "--label1", "Name", "--label2", "City"},
         52, 20);
  ASSERT_TRUE(screen_->wait_for("NAKAMURA")) << screen_->last();
  auto lines = screen_->lines();
  int y = row_of(lines, "NAKAMURA");
  for (const std::string& l : lines) EXPECT_LE(display_width(tsv::to_utf32(l)), 52) << l;
  // Column 1, the separator and the start of column 2 are in view.
  EXPECT_NE(lines[y].find("大"), std::string::npos) << lines[y];
  EXPECT_EQ(column_of(lines[y], "大") - column_of(lines[y], "NAKAMURA"), 43);
  EXPECT_NE(lines[y].find("│"), std::string::npos);
  // Right scrolls sideways; the row never wraps onto the next line.
  EXPECT_EQ(row_of(lines, "梅田"), -1);
  screen_->keys({"Tab"});
  std::vector<std::string> right(30, "Right");
  screen_->keys(right);
  ASSERT_TRUE(screen_->wait_for("丁目")) << screen_->last();
  lines = screen_->lines();
  EXPECT_EQ(row_of(lines, "NAKAMURA"), -1);
  EXPECT_EQ(row_of(lines, "丁目"), y);
  // The mark in the list's bottom-left corner scrolls back.
  int corner = row_of(lines, "◀");
  ASSERT_GE(corner, 0) << screen_->last();
  for (int i = 0; i < 6; ++i) screen_->bytes(TmuxScreen::click(column_of(lines[corner], "◀"), corner));
  ASSERT_TRUE(screen_->wait_for("NAKAMURA")) << screen_->last();
  EXPECT_EQ(screen_->text().find("◀"), std::string::npos) << screen_->last();
  screen_->keys({"Escape"});
  ASSERT_TRUE(finished());
}

TEST_F(TerminalScreen, SmallTerminalShowsEveryPartAt80By24) {
  launch({"--form", "SearchForm4", "--rows", rows_file({"ONE\tTWO"}), "--caption", "Customers",
          "--label1", "Name", "--label2", "Town"},
         80, 24);
  ASSERT_TRUE(screen_->wait_for("ONE")) << screen_->last();
  std::string s = screen_->text();
  for (const char* part : {"Customers", "[x]", "Type in the", "find:", "Name", "Town",
                           "TWO", "Esc"})
    EXPECT_NE(s.find(part), std::string::npos) << part << "\n" << s;
  auto lines = screen_->lines();
  EXPECT_GE(row_of(lines, "┌"), 0);
  EXPECT_GE(row_of(lines, "└"), 0);
  screen_->keys({"Escape"});
  ASSERT_TRUE(finished());
}

TEST_F(TerminalScreen, ResizeRedrawsTheWindowForTheNewSize) {
  launch({"--form", "SearchForm", "--rows", rows_file(kFruit), "--caption", "Fruit"}, 100, 30);
  ASSERT_TRUE(screen_->wait_for("ELDERBERRY")) << screen_->last();
  auto before = screen_->lines();
  int title_before = row_of(before, "[x]");
  int x_before = column_of(before[title_before], "[x]");
  screen_->resize(50, 14);
  ASSERT_TRUE(screen_->wait_until([&](const std::string&) {
    auto l = screen_->lines();
    int t = row_of(l, "[x]");
    return l.size() == 14 && t >= 0 && column_of(l[t], "[x]") != x_before &&
           row_of(l, "APPLE") >= 0;
  })) << screen_->last();
  auto after = screen_->lines();
  int t = row_of(after, "[x]");
  EXPECT_LT(column_of(after[t], "[x]") + 3, 50);
  EXPECT_GE(row_of(after, "└"), 0) << screen_->last();
  // Still working after the resize.
  screen_->keys({"Home", "Enter"});
  ASSERT_TRUE(finished()) << screen_->last();
  EXPECT_NE(out().find("pick:APPLE\n"), std::string::npos) << out();
}

TEST_F(TerminalScreen, TerminalIsSaneAfterASignalDuringADialog) {
  struct Case {
    const char* name;
    bool by_key;     // Ctrl-C typed, else kill()
    bool host_trap;  // the host handles SIGTERM itself
    const char* exit_line;
    const char* out_has;
    int sig = SIGTERM;  // what kill() sends
  } cases[] = {
      {"SIGTERM", false, false, "[host exit 143]", "started"},
      // A write to a pipe whose reader has gone, while the dialog is up.
      {"SIGPIPE", false, false, "[host exit 141]", "started", SIGPIPE},
      // Other signals that end a process by default: a timer, a user signal.
      {"SIGALRM", false, false, "[host exit 142]", "started", SIGALRM},
      {"SIGUSR1", false, false, "[host exit 138]", "started", SIGUSR1},
      {"Ctrl-C", true, false, "[host exit 130]", "started"},
      // A host with its own handler: the dialog closes as by its close box,
      // the terminal is restored, and then the host's handler runs.
      {"SIGTERM trapped", false, true, "[host exit 0]", "signal:15\n"},
      // The host aborts inside a handler of the dialog.
      {"abort", true, false, "[host exit 134]", "key:33\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_ = std::make_unique<TmuxScreen>();
    fs::remove(out_path());
    std::vector<std::string> args = {"--form", "SearchForm3", "--rows", rows_file(kFruit)};
    if (c.host_trap) args.insert(args.end(), {"--trap-term", "1"});
    const bool crash = std::string(c.name) == "abort";
    if (crash) args.insert(args.end(), {"--crash", "1", "--form", "SearchForm"});
    launch(args);
    ASSERT_TRUE(screen_->wait_for("APPLE")) << screen_->last();
    EXPECT_EQ(screen_->format("#{alternate_on}"), "1");
    EXPECT_EQ(screen_->format("#{mouse_sgr_flag}"), "1");
    if (crash) {
      screen_->keys({"!"});
    } else if (c.by_key) {
      screen_->keys({"C-c"});
    } else {
      std::string o = out();
      auto at = o.find("pid:");
      ASSERT_NE(at, std::string::npos);
      pid_t pid = std::atoi(o.c_str() + at + 4);
      ASSERT_GT(pid, 0);
      ASSERT_EQ(::kill(pid, c.sig), 0);
    }
    ASSERT_TRUE(finished()) << screen_->last();
    EXPECT_NE(screen_->text().find(c.exit_line), std::string::npos) << screen_->last();
    EXPECT_NE(out().find(c.out_has), std::string::npos) << out();
    if (c.host_trap) {
      EXPECT_NE(out().find("closebox\n"), std::string::npos) << out();
    }
    expect_terminal_restored();
  }
}

TEST_F(TerminalScreen, CtrlZGivesTheTerminalBackUntilTheProcessContinues) {
  launch({"--form", "SearchForm", "--rows", rows_file(kFruit)});
  ASSERT_TRUE(screen_->wait_for("ELDERBERRY")) << screen_->last();
  std::string o = out();
  pid_t pid = std::atoi(o.c_str() + o.find("pid:") + 4);
  ASSERT_GT(pid, 0);
  screen_->keys({"C-z"});
  ASSERT_TRUE(screen_->wait_until([&](const std::string&) {
    return screen_->format("#{alternate_on}#{mouse_any_flag}") == "00";
  })) << screen_->last();
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  ASSERT_TRUE(screen_->wait_until([&](const std::string& s) {
    return screen_->format("#{alternate_on}#{mouse_sgr_flag}") == "11" &&
           s.find("ELDERBERRY") != std::string::npos;
  })) << screen_->last();
  screen_->keys({"Home", "Enter"});
  ASSERT_TRUE(finished()) << screen_->last();
  EXPECT_NE(out().find("pick:APPLE\n"), std::string::npos) << out();
  expect_terminal_restored();
}

// Column 2 starts in one cell on every row, under its heading, whatever
// column 1 holds: wide Hangul and CJK, full-width letters, accents written as
// marks of their own.
TEST_F(TerminalScreen, ColumnTwoStartsInOneCellWhateverScriptColumnOneIsIn) {
  const std::vector<std::string> rows = {
      "ABERNATHY\tPARIS",
      "\xEA\xB9\x80\xEB\xAF\xBC\xEC\xA4\x80\tPARIS",          // 김민준
      "\xE5\x8C\x97\xE4\xBA\xAC\xE5\xA4\xA7\xE5\xAD\xA6\tPARIS",  // 北京大学
      "\xEF\xBC\xA6\xEF\xBC\xB5\xEF\xBC\xAC\xEF\xBC\xAC\tPARIS",  // ＦＵＬＬ
      "RE\xCC\x81MY\tPARIS",                                          // E and a combining acute
      "R\xC3\x89MY\tPARIS",                                           // É
  };
  launch({"--form", "SearchForm2", "--rows", rows_file(rows), "--label1", "Name", "--label2", "City"});
  ASSERT_TRUE(screen_->wait_for("ABERNATHY")) << screen_->last();
  const auto lines = screen_->lines();
  const int heading = column_of(lines[static_cast<size_t>(row_of(lines, "City"))], "City");
  int seen = 0;
  for (const std::string& line : lines) {
    if (line.find("PARIS") == std::string::npos) continue;
    ++seen;
    EXPECT_EQ(column_of(line, "PARIS"), heading) << line;
  }
  EXPECT_EQ(seen, static_cast<int>(rows.size())) << screen_->last();
}

// A two-column list scrolled sideways in a narrow terminal shows column 1
// again once the terminal grows; at 40 by 12 the type-ahead caption wraps
// rather than losing its last word.
TEST_F(TerminalScreen, ResizingRefitsTheListAndNarrowLabelsWrap) {
  launch({"--form", "SearchForm4", "--rows", rows_file({"ABERNATHY\tBORDEAUX", "BROWN\tGLASGOW"}),
          "--label1", "Name", "--label2", "City"},
         40, 12);
  ASSERT_TRUE(screen_->wait_for("ABERNATHY")) << screen_->last();
  const std::string narrow = screen_->text();
  EXPECT_NE(narrow.find("Type in the"), std::string::npos) << narrow;
  EXPECT_NE(narrow.find("find:"), std::string::npos) << narrow;
  screen_->keys({"Tab"});
  for (int i = 0; i < 12; ++i) screen_->keys({"Right"});
  ASSERT_TRUE(screen_->wait_until([](const std::string& t) { return t.find("ABERNATHY") == std::string::npos; }))
      << screen_->last();
  screen_->resize(100, 30);
  ASSERT_TRUE(screen_->wait_until([](const std::string& t) {
    return t.find("ABERNATHY") != std::string::npos && t.find("BORDEAUX") != std::string::npos;
  })) << screen_->last();
  // Column 1 from the list's left border on (heavy while it has the focus).
  const auto lines = screen_->lines();
  const std::string& line = lines[static_cast<size_t>(row_of(lines, "ABERNATHY"))];
  EXPECT_TRUE(line.find("┃ABERNATHY") != std::string::npos || line.find("│ABERNATHY") != std::string::npos)
      << screen_->last();
}

TEST_F(TerminalScreen, UnusableTerminalTypeFailsTheShowAndLeavesTheTerminalAlone) {
  struct Case {
    const char* term;
    const char* why;
  } cases[] = {
      {"no-such-terminal", "is not known"},
      {"dumb", "cannot position the cursor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    screen_ = std::make_unique<TmuxScreen>();
    fs::remove(out_path());
    launch({"--form", "SearchForm", "--rows", rows_file(kFruit), "--term", c.term});
    ASSERT_TRUE(finished()) << screen_->last();
    EXPECT_NE(out().find("error:"), std::string::npos) << out();
    EXPECT_NE(out().find(c.term), std::string::npos) << out();
    EXPECT_NE(out().find(c.why), std::string::npos) << out();
    EXPECT_NE(screen_->text().find("[host exit 2]"), std::string::npos) << screen_->last();
    expect_terminal_restored();
  }
}

TEST_F(TerminalScreen, MessageBoxShowsPromptHelpAndDetails) {
  launch({"--form", "msgbox", "--prompt", "Only use Letters in Searchable Fields", "--title",
          "Search Error", "--help", "DEMO.HLP", "--context", "1000", "--details",
          "Field number 9 is outside the record"});
  // The whole box, keys line included, not just its first words.
  ASSERT_TRUE(screen_->wait_until([](const std::string& text) {
    return text.find("Only use Letters in Searchable Fields") != std::string::npos &&
           text.find("[ OK ]") != std::string::npos && text.find("F1") != std::string::npos;
  })) << screen_->last();
  std::string s = screen_->text();
  EXPECT_NE(s.find("Search Error"), std::string::npos);
  EXPECT_NE(s.find("[ OK ]"), std::string::npos);
  EXPECT_NE(s.find("F1"), std::string::npos);
  EXPECT_EQ(s.find("outside the record"), std::string::npos);

  screen_->keys({"d"});
  ASSERT_TRUE(screen_->wait_for("Field number 9 is outside the record")) << screen_->last();

  screen_->keys({"F1"});
  ASSERT_TRUE(screen_->wait_for("Why a search could not be done")) << screen_->last();
  screen_->keys({"Escape"});
  ASSERT_TRUE(screen_->wait_until([](const std::string& t) {
    return t.find("Why a search could not be done") == std::string::npos &&
           t.find("[ OK ]") != std::string::npos;
  })) << screen_->last();

  screen_->keys({"Enter"});
  ASSERT_TRUE(finished()) << screen_->last();
  EXPECT_NE(out().find("answer:1\n"), std::string::npos) << out();
  expect_terminal_restored();
}

TEST_F(TerminalScreen, PropertySheetTakesClicksOnFieldsAndButtons) {
  launch({"--form", "sheet"});
  ASSERT_TRUE(screen_->wait_until([](const std::string& t) { return std::regex_search(t, button("OK")); }))
      << screen_->last();
  auto lines = screen_->lines();
  // A click in the caption box (the line under its label) gives it the focus.
  int label = row_of(lines, "Search Form Caption:");
  ASSERT_GE(label, 0);
  screen_->bytes(TmuxScreen::click(column_of(lines[label], "Search Form Caption:") + 2, label + 1));
  screen_->keys({"H", "i"});
  ASSERT_TRUE(screen_->wait_for("Hi")) << screen_->last();
  int y = row_of(lines, " OK ");
  screen_->bytes(TmuxScreen::click(column_of(lines[y], " OK ") + 1, y));
  ASSERT_TRUE(finished()) << screen_->last();
  EXPECT_NE(out().find("click:OK\nfield:\ncaption:Hi\n"), std::string::npos) << out();
}

TEST_F(TerminalScreen, MessageBoxButtonsAnswerByKey) {
  struct Case {
    const char* buttons;
    std::vector<std::string> keys;
    const char* answer;
  } cases[] = {
      {"0", {"Escape"}, "answer:1\n"},      // OK only: Escape is OK
      {"1", {"Escape"}, "answer:2\n"},      // OK and Cancel: Escape is Cancel
      {"1", {"Tab", "Enter"}, "answer:2\n"},
      {"4", {"n"}, "answer:7\n"},           // Yes and No by their letters
      {"4", {"Tab", "Enter"}, "answer:7\n"},
      {"3", {"Right", "Enter"}, "answer:7\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.buttons) + " " + c.answer);
    screen_ = std::make_unique<TmuxScreen>();
    fs::remove(out_path());
    launch({"--form", "msgbox", "--buttons", c.buttons, "--prompt", "Continue?"});
    ASSERT_TRUE(screen_->wait_for("Continue?")) << screen_->last();
    screen_->keys(c.keys);
    ASSERT_TRUE(finished()) << screen_->last();
    EXPECT_NE(out().find(c.answer), std::string::npos) << out();
  }
}

TEST_F(TerminalScreen, PropertySheetEditsFieldsInTabOrderAndAnswersOkOrCancel) {
  struct Case {
    std::vector<std::string> keys;
    std::string want;
  } cases[] = {
      // Focus starts in the field number box (first in tab order).
      {{"BSpace", "1", "2", "Tab", "N", "a", "m", "e", "Enter"},
       "click:OK\nfield:\ncaption:\nnumber:12\ncap1:Name\n"},
      // The hidden page's box is first in tab order; the focus starts at the
      // first box that shows, and the form is told so.
      {{"7", "Escape"}, "click:Cancel\nfield:\ncaption:\nnumber:07\ncap1:\nfocus:txtField_Number1\n"},
      // Shift-Tab from the first field wraps round to the last button.
      {{"BTab", "Enter", "Escape"}, "click:Apply\nclick:Cancel\n"},
  };
  for (const Case& c : cases) {
    screen_ = std::make_unique<TmuxScreen>();  // a fresh terminal per case
    fs::remove(out_path());
    launch({"--form", "sheet"});
    ASSERT_TRUE(screen_->wait_for("Search Column #1")) << screen_->last();
    std::string s = screen_->text();
    for (const char* part : {"Data Field To Search:", "Search Form Caption:",
                             "Column #1 (Field Number)", "Column #1 Caption:"})
      EXPECT_NE(s.find(part), std::string::npos) << part << "\n" << s;
    for (const char* caption : {"OK", "Cancel", "Apply"})
      EXPECT_TRUE(std::regex_search(s, button(caption))) << caption << "\n" << s;
    // A hidden page shows nothing and takes no focus, its controls neither.
    for (const char* part : {"Other page", "Hidden label", "hidden text"})
      EXPECT_EQ(s.find(part), std::string::npos) << part << "\n" << s;
    screen_->keys(c.keys);
    ASSERT_TRUE(finished()) << screen_->last();
    EXPECT_NE(out().find(c.want), std::string::npos) << out();
  }
}

}  // namespace
}  // namespace tsv::term

// The scripted backend: plays scripts through a form's input and writes the
// transcript. Runs with TESSIVAR_UI=scripted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tessivar/forms/runtime.h"
#include "tessivar/forms/scripted.h"
#include "tessivar/forms/text.h"

namespace tsv::forms {
namespace {

// Scripts are pushed to a queue, a show takes one and plays its steps as a user's input, and the
// transcript records the show, each step and the close. The fixture builds a small city form whose
// handlers note the keys they get and, on a double click or Enter, store the chosen row and unload
// the form. Tests then compare the transcript, the noted keys and the published text. Queue and
// transcript outlive a form, so both are emptied before each test.
class ScriptedBackend : public testing::Test {
 protected:
  void SetUp() override {
    scripted::clear_queue();
    scripted::keep_transcript(true);
    scripted::clear_transcript();
    form_.set_caption(u"Pick a city");
    form_.add_label("Label1", {}, Font{}, 2).set_caption(u"City");
    box_ = &form_.add_textbox("Text1", {}, Font{u"MS Sans Serif", 9.75, true}, 0);
    // 2700 twips at 9.75 points (16-pixel rows) shows 11 rows.
    list_ = &form_.add_listbox("List1", {120, 480, 5055, 2700}, Font{u"Courier New", 9.75, false}, 1, true);
    // The list sorts its rows, so the indexes used in scripts are LYON 0, NICE 1, PARIS 2, not the
    // order of adding.
    for (auto r : {u"PARIS", u"LYON", u"NICE"}) list_->add_item(r);
    list_->on_dblclick = [this] { pick(u"dblclick"); };
    list_->on_keypress = [this](std::int16_t& key) {
      // Noted before the test for Enter, so an empty keys_ proves that no key reached the list at
      // all.
      keys_.push_back(key);
      if (key == 13) pick(u"enter");
    };
    box_->on_keyup = [this](std::int16_t& key, std::int16_t shift) {
      // Copies the box's text at this moment, which lets tests check that the text had already
      // changed when the key was released.
      keyups_.push_back({key, shift, box_->text()});
    };
    // Registers a function rather than a value, so the transcript can show what listdata_ holds
    // when the line is written.
    form_.publish_text("listdata", [this] { return listdata_; });
  }
  void pick(std::u16string how) {
    // Set before the unload, so the close line carries the new pick and not "old".
    listdata_ = how + u":" + std::u16string(list_->text());
    form_.unload();
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const auto& r : scripted::transcript()) out.push_back(r.json);
    return out;
  }
  struct KeyUp {
    std::int16_t key, shift;
    std::u16string text;
    bool operator==(const KeyUp&) const = default;
  };
  Form form_{"CityForm"};
  ListBox* list_ = nullptr;
  TextBox* box_ = nullptr;
  std::u16string listdata_ = u"old";
  std::vector<std::int16_t> keys_;
  std::vector<KeyUp> keyups_;
};

TEST_F(ScriptedBackend, WritesTheTranscriptOfAShowItsStepsAndThePick) {
  ASSERT_TRUE(scripted::push("type ly;select 1;enter").ok());
  ASSERT_TRUE(form_.show_modal().ok());
  EXPECT_EQ(listdata_, u"enter:NICE");
  // Each step line gives the state after its step: "type ly" already shows the text "ly", while
  // the selection stays -1 until "select 1".
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         R"({"event":"show","form":"CityForm","caption":"Pick a city","labels":{"Label1":"City"},)"
                         R"("rows":["LYON","NICE","PARIS"],"top":0,"selected":-1,"focus":"Text1","text":""})",
                         R"({"event":"step","action":"type ly","top":0,"selected":-1,"text":"ly"})",
                         R"({"event":"step","action":"select 1","top":0,"selected":1,"text":"ly"})",
                         R"({"event":"step","action":"enter","top":0,"selected":1,"text":"ly"})",
                         R"({"event":"close","how":"pick","listdata":"enter:NICE"})"}));
  // Each typed character changes the text and then raises KeyUp.
  EXPECT_EQ(keyups_, (std::vector<KeyUp>{{'L', 0, u"l"}, {'Y', 0, u"ly"}}));
  // The show began with the focus on Text1; playing the list steps moved it.
  EXPECT_EQ(form_.focused(), list_);
}

struct ClosingCase {
  const char* script;
  const char* how;
  const char* listdata;
};

// Streaming a null const char* is undefined, and the first case has no script.
void PrintTo(const ClosingCase& c, std::ostream* os) { *os << (c.script ? c.script : "(none)"); }

// Takes the city form from the fixture and adds only the parameter, so these cases run on the same
// rows and handlers.
class ScriptedClose : public ScriptedBackend, public testing::WithParamInterface<ClosingCase> {};

TEST_P(ScriptedClose, EndsTheShow) {
  // A null script pushes nothing, which differs from "", an empty script that is queued; both must
  // end by the close box.
  if (GetParam().script != nullptr) {
    ASSERT_TRUE(scripted::push(GetParam().script).ok());
  }
  ASSERT_TRUE(form_.show_modal().ok());
  EXPECT_TRUE(form_.unloaded());
  auto t = scripted::transcript();
  // Guards the calls to back() below, which need at least one record.
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.back().event, "close");
  EXPECT_EQ(t.back().how, GetParam().how);
  EXPECT_EQ(tsv::to_utf8(t.back().published.at(0).second), GetParam().listdata);
}

// The close is a "pick" when a handler unloads the form and "closebox" otherwise. In the last case
// the double click on row 0 picks LYON and ends the show, so "select 1;enter" must not replace it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptedClose,
    testing::Values(ClosingCase{nullptr, "closebox", "old"},        // no script at all
                    ClosingCase{"", "closebox", "old"},             // an empty script
                    ClosingCase{"select 2", "closebox", "old"},     // a script that runs out
                    ClosingCase{"close;dblclick", "closebox", "old"},  // steps after the close are not played
                    ClosingCase{"select 0;dblclick;select 1;enter", "pick", "dblclick:LYON"}));

TEST_F(ScriptedBackend, KeysTextAndPastesReachTheFormAsAUsersWould) {
  ASSERT_TRUE(scripted::push("key 65;type a;backspace;backspace;paste NI;textenter").ok());
  ASSERT_TRUE(form_.show_modal().ok());
  auto t = scripted::transcript();
  // One show line, six steps and one close; t[0] is the show, so t[5] is the fifth step, the
  // paste.
  ASSERT_EQ(t.size(), 8u);
  // Only "key 65" goes to the list; the typed letter, the backspaces and textenter go to the text
  // box.
  EXPECT_EQ(keys_, (std::vector<std::int16_t>{65}));
  EXPECT_EQ(t[5].action, "paste NI");
  EXPECT_EQ(t[5].text, u"NI");
  // Backspace on an empty box still releases a key; paste raises none.
  EXPECT_EQ(keyups_, (std::vector<KeyUp>{{'A', 0, u"a"}, {8, 0, u""}, {8, 0, u""}, {13, 0, u"NI"}}));
}

// A step the user cannot take is recorded with the reason and fails the
// show; nothing after it is played, so a later Enter picks nothing.
struct UnplayableCase {
  const char* script;
  const char* step;  // as the failure names it
  const char* reason;
};

void PrintTo(const UnplayableCase& c, std::ostream* os) { *os << c.script; }

class ScriptedUnplayableStep : public ScriptedBackend, public testing::WithParamInterface<UnplayableCase> {};

TEST_P(ScriptedUnplayableStep, FailsTheShowAndPlaysNothingAfterIt) {
  ASSERT_TRUE(scripted::push(GetParam().script).ok());
  Status status = form_.show_modal();
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().message.find(GetParam().step), std::string::npos) << status.error().message;
  // The reason follows the form's name, as in "on CityForm: no row 3", so a failure tells which
  // show it came from.
  EXPECT_NE(status.error().message.find(std::string("on CityForm: ") + GetParam().reason), std::string::npos)
      << status.error().message;
  EXPECT_TRUE(form_.unloaded());
  // Each script ends in "enter", which would have noted key 13 and changed listdata_ had it been
  // played.
  EXPECT_TRUE(keys_.empty());
  EXPECT_EQ(listdata_, u"old");
  auto t = scripted::transcript();
  ASSERT_FALSE(t.empty());
  // The failed step is the last record: no close line follows it.
  EXPECT_EQ(t.back().event, "step");
  EXPECT_EQ(t.back().error, GetParam().reason);
  EXPECT_NE(t.back().json.find(std::string("\"error\":\"") + GetParam().reason + "\""), std::string::npos);
}

// The form has three rows, one text box named Text1 and no buttons, so each script asks for
// something that is not there. In the second case the valid "select 0" is played first and the
// failure is counted as step 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptedUnplayableStep,
    testing::Values(UnplayableCase{"select 3;enter", "step 1 \"select 3\"", "no row 3"},  // one past the last
                    UnplayableCase{"select 0;select 7;enter", "step 2 \"select 7\"", "no row 7"},
                    UnplayableCase{"set Text9 x;enter", "step 1 \"set Text9 x\"", "no text box Text9"},
                    UnplayableCase{"type a;apply;enter", "step 2 \"apply\"", "no button Apply"}));

TEST_F(ScriptedBackend, KeepsATopRowOnlyAsFarAsTheListScrolls) {
  for (int i = 0; i < 17; ++i) list_->add_item(u"ROW " + std::u16string(1, char16_t(u'A' + i)));
  // 20 rows, 11 visible: the last reachable top row is 9.
  box_->on_keyup = [this](std::int16_t&, std::int16_t) { list_->set_top_index(box_->text() == u"x" ? 15 : 3); };
  // Typing x makes the text "x" and the handler asks for top row 15, which is cut to 20 - 11 = 9.
  // The backspace empties the box, the handler asks for 3, and that is in reach and kept.
  ASSERT_TRUE(scripted::push("type x;backspace").ok());
  ASSERT_TRUE(form_.show_modal().ok());
  auto t = scripted::transcript();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[1].top, 9);
  EXPECT_EQ(t[2].top, 3);
}

TEST_F(ScriptedBackend, AppendsTheTranscriptToTheLogFile) {
  // An array and not a pointer to a literal, because mkstemp writes the chosen name over the X
  // characters.
  char path[] = "/tmp/tessivar-log-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    // The temporary stream closes at the end of the statement, so the line is on disk before the
    // show adds to the file.
    std::ofstream(path) << "earlier line\n";
  }
  setenv("TESSIVAR_UI_LOG", path, 1);
  ASSERT_TRUE(scripted::push("select 0;dblclick").ok());
  ASSERT_TRUE(form_.show_modal().ok());
  MessageBoxRequest box{u"Only use Letters in Searchable Fields", 0, u"Search Error", u"DEMO.HLP", 1000, {}};
  // Shown after the form has closed, yet it is logged too, as the last line.
  EXPECT_EQ(message_box(box), MessageBoxAnswer::ok);
  // The environment belongs to the whole process; left set, it would send later tests' transcripts
  // to this file.
  unsetenv("TESSIVAR_UI_LOG");

  std::ifstream in(path);
  std::vector<std::string> file_lines;
  for (std::string line; std::getline(in, line);) file_lines.push_back(line);
  std::remove(path);
  std::vector<std::string> expected{"earlier line"};
  // The file must hold its earlier line and then exactly the lines kept in memory, so the log is
  // added to and not overwritten.
  for (const auto& l : lines()) expected.push_back(l);
  EXPECT_EQ(file_lines, expected);
  EXPECT_EQ(file_lines.back(),
            R"({"event":"msgbox","prompt":"Only use Letters in Searchable Fields","title":"Search Error",)"
            R"("buttons":0,"helpfile":"DEMO.HLP","context":1000})");
}

// Each line reaches the file when its event happens, not when the show
// ends; and a program that did not ask to keep the transcript keeps none
// of it, with a log file or without.
TEST_F(ScriptedBackend, WritesEachEventAsItHappensAndKeepsNothingUnasked) {
  char path[] = "/tmp/tessivar-log-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  auto file_lines = [&] {
    std::ifstream in(path);
    std::vector<std::string> out;
    // Keeps only the text before the first comma, such as {"event":"step", which is enough to tell
    // the events apart.
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(0, line.find(',')));
    return out;
  };
  std::vector<std::string> during_the_pick;
  list_->on_dblclick = [&] {
    // Reads the file from inside the handler, while the show is still running.
    during_the_pick = file_lines();
    pick(u"dblclick");
  };
  scripted::keep_transcript(false);
  setenv("TESSIVAR_UI_LOG", path, 1);
  ASSERT_TRUE(scripted::push("select 0;dblclick").ok());
  ASSERT_TRUE(form_.show_modal().ok());
  unsetenv("TESSIVAR_UI_LOG");
  // The "step" here is "select 0". The double click is still being played, so its own line is not
  // there yet.
  EXPECT_EQ(during_the_pick, (std::vector<std::string>{R"({"event":"show")", R"({"event":"step")"}));
  // The show, two steps and the close.
  EXPECT_EQ(file_lines().size(), 4u);
  EXPECT_TRUE(scripted::transcript().empty());
  Form other("Other");
  other.add_listbox("List1", {}, Font{}, 0, true).add_item(u"ROW");
  ASSERT_TRUE(scripted::push("select 0;dblclick").ok());
  ASSERT_TRUE(other.show_modal().ok());
  EXPECT_TRUE(scripted::transcript().empty());
  // The setting is gone by the second show, so the count stays at 4: the log is not held over from
  // the show before.
  EXPECT_EQ(file_lines().size(), 4u);
  std::remove(path);
}

// A log that cannot take the transcript fails the show before anything is
// shown (nothing recorded, no handler run), naming the setting and the path;
// a FIFO is refused at once, reader or none.
TEST_F(ScriptedBackend, ALogThatCannotTakeTheTranscriptFailsTheShowBeforeItBegins) {
  char dir[] = "/tmp/tessivar-logs-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir;
  ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0600), 0);
  // One FIFO has a reader and one has none. Opening a FIFO for writing normally waits for a
  // reader, so the one without would hang a show that simply opened it.
  ASSERT_EQ(mkfifo((d + "/read-fifo").c_str(), 0600), 0);
  // O_NONBLOCK lets this open return at once although nobody is writing.
  const int reader = open((d + "/read-fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // An ordinary file, used below as if it were a directory in the path.
  std::ofstream(d + "/plain") << "x";
  struct Case {
    std::string log, says;
  } cases[] = {
      {d, "which is a directory, not a file"},
      {d + "/missing/log", "in " + d + "/missing, which does not exist"},
      {d + "/plain/log", "in " + d + "/plain, which is not a directory"},
      {"/dev/full", "which is a device, not a file"},
      {"/dev/null", "which is a device, not a file"},
      {d + "/fifo", "which is a FIFO, not a file"},
      {d + "/read-fifo", "which is a FIFO, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    scripted::clear_transcript();
    setenv("TESSIVAR_UI_LOG", c.log.c_str(), 1);
    // Asking beforehand and starting the show must give the same message, so a program can find
    // out early.
    EXPECT_EQ(scripted::check_log().error().message, "TESSIVAR_UI_LOG names " + c.log + ", " + c.says);
    ASSERT_TRUE(scripted::push("select 0;dblclick").ok());
    Form form("Other");
    ListBox& list = form.add_listbox("List1", {}, Font{}, 0, true);
    list.add_item(u"ROW");
    bool picked = false;
    list.on_dblclick = [&] { picked = true; };
    Status shown = form.show_modal();
    // Unset before the checks, so that no later form in the process meets the bad path.
    unsetenv("TESSIVAR_UI_LOG");
    EXPECT_EQ(shown.error().message, "TESSIVAR_UI_LOG names " + c.log + ", " + c.says);
    EXPECT_FALSE(picked);
    EXPECT_TRUE(scripted::transcript().empty());
    // The show failed before playing, so the script is cleared lest the next case find it in the
    // queue.
    scripted::clear_queue();
  }
  // Held open through the loop, so that read-fifo really had a reader when its case ran.
  close(reader);
  std::filesystem::remove_all(d);
}

// The standard streams by name take the transcript whatever they are.
TEST_F(ScriptedBackend, TheLogMayBeStandardOutputOrStandardError) {
  for (const char* stream : {"/dev/stdout", "/dev/stderr"}) {
    SCOPED_TRACE(stream);
    int out[2];
    // With a pipe behind them the streams are not regular files, a kind of target that is refused
    // when given by its path.
    ASSERT_EQ(pipe(out), 0);
    // The child process alone has its streams redirected and the setting made; the test's own
    // output is untouched.
    const pid_t child = fork();
    if (child == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(out[1], STDERR_FILENO);
      setenv("TESSIVAR_UI_LOG", stream, 1);
      // The exit codes tell the failures apart: 1 for a refused log, 2 for a script or show that
      // failed.
      if (!scripted::check_log()) _exit(1);
      if (!scripted::push("select 1;dblclick").ok() || !form_.show_modal()) _exit(2);
      // _exit skips exit handlers and stdio flushing, so output buffered by the parent before the
      // fork is not written a second time.
      _exit(0);
    }
    // The parent's copy of the write end must be closed, or the read loop would never see the end
    // of the data.
    close(out[1]);
    std::string got;
    char buf[4096];
    // Reads to the end before waiting for the child; the other way round, a child with more output
    // than the pipe holds would block for ever.
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << got;
    EXPECT_NE(got.find(R"({"event":"show","form":"CityForm")"), std::string::npos) << got;
    EXPECT_NE(got.find(R"({"event":"close","how":"pick","listdata":"dblclick:NICE"})"), std::string::npos) << got;
  }
}

TEST_F(ScriptedBackend, EscapesTextsInTheTranscript) {
  // Holds a quote, a backslash, a line break, an accented letter, a character outside the basic
  // plane (two UTF-16 units) and a control character.
  form_.set_caption(u"Say \"hi\"\\\n\u00E9\U0001F600\x01");
  ASSERT_TRUE(form_.show_modal().ok());
  EXPECT_NE(lines().front().find(R"("caption":"Say \"hi\"\\\n)"
                                 "\xC3\xA9\xF0\x9F\x98\x80"
                                 R"(\u0001")"),
            std::string::npos)
      << lines().front();
}

TEST_F(ScriptedBackend, ScriptsAreTakenOnePerShowInOrder) {
  ASSERT_TRUE(scripted::push("select 0;enter|select 2;enter").ok());
  // Counts scripts, not steps: the bar splits the text into two.
  EXPECT_EQ(scripted::queued(), 2u);
  ASSERT_TRUE(form_.show_modal().ok());
  EXPECT_EQ(listdata_, u"enter:LYON");
  Form second("Second");
  ListBox& list = second.add_listbox("List1", {}, Font{}, 0, true);
  list.add_item(u"X");
  list.add_item(u"Y");
  list.add_item(u"Z");
  std::u16string got;
  // Any key unloads this form, so the "enter" of the second script reaches here with row 2, Z,
  // selected.
  list.on_keypress = [&](std::int16_t&) {
    got = std::u16string(list.text());
    second.unload();
  };
  ASSERT_TRUE(second.show_modal().ok());
  EXPECT_EQ(got, u"Z");
  EXPECT_EQ(scripted::queued(), 0u);
}

// TESSIVAR_UI_SCRIPT is read once per process, at the first show: this test
// runs itself again with the setting.
TEST(ScriptedEnvironment, PlaysTheScriptsOfTheSetting) {
  // Without the setting this is the outer run, which only starts the two inner ones and checks
  // their exit codes.
  if (std::getenv("TESSIVAR_UI_SCRIPT") == nullptr) {
    // The process id is spelled out because /proc/self would mean the shell that system() starts.
    // The filter keeps the inner run to this one test.
    std::string command = "TESSIVAR_UI_SCRIPT='select 1;dblclick|type n;close' /proc/" + std::to_string(getpid()) +
                          "/exe --gtest_filter=ScriptedEnvironment.* > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // The second inner run has a step that does not exist, to see the parse error reported by the
    // show.
    command = "TESSIVAR_UI_SCRIPT='select 1;fly' /proc/" + std::to_string(getpid()) +
              "/exe --gtest_filter=ScriptedEnvironment.* > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return;
  }
  Form form("EnvForm");
  ListBox& list = form.add_listbox("List1", {}, Font{}, 0, true);
  list.add_item(u"A");
  list.add_item(u"B");
  std::u16string picked;
  list.on_dblclick = [&] {
    picked = std::u16string(list.text());
    form.unload();
  };
  Status status = form.show_modal();
  // An inner run tells from the setting's text which of the two outcomes to expect.
  if (std::string(std::getenv("TESSIVAR_UI_SCRIPT")).find("fly") != std::string::npos) {
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().message.find("TESSIVAR_UI_SCRIPT: script 1, step 2: unknown step \"fly\""),
              std::string::npos)
        << status.error().message;
    return;
  }
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(picked, u"B");
  // The show took "select 1;dblclick"; "type n;close" is still waiting for a second show.
  EXPECT_EQ(scripted::queued(), 1u);
}

}  // namespace
}  // namespace tsv::forms

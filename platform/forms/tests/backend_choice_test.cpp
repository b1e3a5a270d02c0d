// Backend choice from the environment, plugin loading and its checks, and
// the failure with neither a display nor a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <pty.h>
#include <thread>

#include "tessivar/forms/runtime.h"

namespace tsv::forms {
namespace {

struct ChoiceCase {
  BackendEnvironment environment;
  const char* expected;  // backend name, or nullptr for an error
  const char* message_part;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
  *os << "ui=" << c.environment.ui << " display=" << c.environment.display << " terminal=" << c.environment.terminal;
}

class BackendChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(BackendChoice, FollowsTheSettingThenTheDisplayThenTheTerminal) {
  Expected<std::string> name = choose_backend(GetParam().environment);
  if (GetParam().expected != nullptr) {
    ASSERT_TRUE(name) << name.error().message;
    EXPECT_EQ(*name, GetParam().expected);
  } else {
    ASSERT_FALSE(name);
    EXPECT_NE(name.error().message.find(GetParam().message_part), std::string::npos) << name.error().message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackendChoice,
    testing::Values(ChoiceCase{{"scripted", true, true}, "scripted", ""},
                    ChoiceCase{{"terminal", true, false}, "terminal", ""},
                    ChoiceCase{{"qt", false, true}, "qt", ""},
                    ChoiceCase{{"", true, true}, "qt", ""},        // a display wins over a terminal
                    ChoiceCase{{"", false, true}, "terminal", ""},
                    ChoiceCase{{"", false, false}, nullptr, "no display and no terminal; set TESSIVAR_UI="},
                    ChoiceCase{{"gtk", true, true}, nullptr, "TESSIVAR_UI is \"gtk\""},
                    ChoiceCase{{"../evil", true, true}, nullptr, "scripted, qt and terminal"}));

std::string test_plugin(const char* name) {
  return std::string(TEST_PLUGIN_DIR) + "/libtest_plugin_" + name + ".so";
}

struct LoadCase {
  const char* plugin;  // test plugin, or an absolute or relative path when it contains '/'
  const char* message_part;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.plugin; }

class PluginChecks : public testing::TestWithParam<LoadCase> {};

TEST_P(PluginChecks, RefuseABadPluginNamingTheFile) {
  const std::string given = GetParam().plugin;
  const std::string path = given.find('/') != std::string::npos ? given : test_plugin(GetParam().plugin);
  Expected<tsv_forms_backend*> backend = load_backend_from(path, "fake");
  ASSERT_FALSE(backend);
  const std::string message = backend.error().message;
  EXPECT_NE(message.find(path), std::string::npos) << message;
  EXPECT_NE(message.find(GetParam().message_part), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PluginChecks,
    testing::Values(LoadCase{"no_entry", "does not export tessivar_forms_backend_v1"},
                    LoadCase{"null_backend", "could not start"},
                    LoadCase{"wrong_version", "has interface version 2, the runtime needs 1"},
                    LoadCase{"wrong_name", "calls itself \"other\", not \"fake\""},
                    LoadCase{"/nonexistent/libtessivar_forms_fake.so", "cannot load the user interface backend"},
                    LoadCase{"lib/libtessivar_forms_fake.so", "not named by an absolute path"}));

// A plugin file cut short is refused before it is mapped (which would end
// the process at the first page past its end), naming the file.
TEST(PluginLoading, APluginCutShortIsRefusedBeforeItIsLoaded) {
  char dir[] = "/tmp/tessivar-plugin-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/libtessivar_forms_fake.so";
  std::filesystem::copy_file(test_plugin("wrong_name"), path);
  std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
  Expected<tsv_forms_backend*> backend = load_backend_from(path, "fake");
  ASSERT_FALSE(backend);
  EXPECT_NE(backend.error().message.find("cannot load the user interface backend " + path + ": not a whole library"),
            std::string::npos)
      << backend.error().message;
  std::filesystem::remove_all(dir);
}

TEST(PluginLoading, LoadsTheScriptedBackendFromTheRuntimesOwnDirectory) {
  const std::string path = backend_plugin_path("scripted");
  EXPECT_EQ(path, runtime_directory() + "/libtessivar_forms_scripted.so");
  EXPECT_EQ(path.front(), '/');
  Expected<tsv_forms_backend*> backend = load_backend_from(path, "scripted");
  ASSERT_TRUE(backend) << backend.error().message;
  EXPECT_STREQ((*backend)->name(), "scripted");
  Expected<tsv_forms_backend*> current = current_backend();
  ASSERT_TRUE(current);
  EXPECT_EQ(*current, *backend);  // one plugin instance, however it is reached
}

// In a child with no setting, no display, no controlling terminal, and
// standard input and output that are not terminals: a modal show fails
// saying so, and a message box goes to standard error, unless a watch takes
// it over.
TEST(NoDisplayNoTerminal, ShowFailsAndTheMessageBoxGoesToStandardError) {
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();  // no controlling terminal
    int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    for (const char* name : {"TESSIVAR_UI", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
    Form form("F");
    Status status = form.show_modal();
    std::string report = (status.ok() ? "ok" : status.error().message) + "\n" + (form.unloaded() ? "unloaded" : "loaded");
    {
      MessageBoxWatch boxes(MessageBoxWatch::Unshown::to_host);
      message_box({u"Taken over", 0, u"Host", u"", 0, u"by the host"});
      if (boxes.seen().size() == 1 && !boxes.seen()[0].shown)
        report += "\ntaken over: " + boxes.seen()[0].why_not;
    }
    (void)!write(STDOUT_FILENO, report.data(), report.size());
    message_box({u"Only use Letters in Searchable Fields", 0, u"Search Error", u"DEMO.HLP", 1000, u"no records"});
    _exit(0);
  }
  close(out[1]);
  close(err[1]);
  auto slurp = [](int fd) {
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return s;
  };
  std::string child_out = slurp(out[0]), child_err = slurp(err[0]);
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  EXPECT_EQ(child_out.find("cannot show a dialog: no display and no terminal; set TESSIVAR_UI=qt, terminal or scripted"),
            0u)
      << child_out;
  EXPECT_NE(child_out.find("no controlling terminal"), std::string::npos) << child_out;
  EXPECT_NE(child_out.find("\nunloaded"), std::string::npos) << child_out;
  EXPECT_NE(child_out.find("\ntaken over: cannot show a dialog: no display"), std::string::npos) << child_out;
  EXPECT_EQ(child_err.find("Taken over"), std::string::npos) << child_err;
  EXPECT_NE(child_err.find("Search Error: Only use Letters in Searchable Fields"), std::string::npos) << child_err;
  EXPECT_NE(child_err.find("details: no records"), std::string::npos) << child_err;
  EXPECT_NE(child_err.find("DEMO.HLP, topic 1000"), std::string::npos) << child_err;
}

// With a controlling terminal, standard input and output may be pipes (a
// dialog inside a pipeline): the terminal is still there to draw on.
TEST(ControllingTerminal, IsTheTerminalWhateverStandardInputAndOutputAre) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    int in[2];
    if (pipe(in) != 0) _exit(3);
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    for (const char* name : {"TESSIVAR_UI", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
    BackendEnvironment e = BackendEnvironment::current();
    Expected<std::string> name = choose_backend(e);
    std::string report = std::string(e.terminal ? "terminal" : "none") + " " + (name ? *name : name.error().message);
    (void)!write(STDOUT_FILENO, report.data(), report.size());
    _exit(0);
  }
  close(out[1]);
  std::string report;
  char buf[512];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  close(master);
  ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  EXPECT_EQ(report, "terminal terminal");
}

// A watch sees every box shown on its thread while it lives, nested watches
// alike; a box shown by a backend is not written to standard error either way.
TEST(MessageBoxWatchTest, SeesTheBoxesOfItsThreadWhileItLives) {
  setenv("TESSIVAR_UI", "scripted", 1);  // boxes shown, and answered OK
  message_box({u"before", 0, u"T", u"", 0, u""});
  MessageBoxWatch outer;
  message_box({u"first", 0, u"T", u"", 0, u"why first"});
  std::size_t inner_saw = 0;
  {
    MessageBoxWatch inner(MessageBoxWatch::Unshown::to_host);
    message_box({u"second", 0, u"T", u"", 0, u""});
    inner_saw = inner.seen().size();
    std::thread([] { message_box({u"elsewhere", 0, u"T", u"", 0, u""}); }).join();
    EXPECT_EQ(inner.seen().size(), inner_saw) << "another thread's box";
  }
  message_box({u"third", 0, u"T", u"", 0, u""});
  EXPECT_EQ(inner_saw, 1u);
  ASSERT_EQ(outer.seen().size(), 3u);
  EXPECT_EQ(outer.seen()[0].request.prompt, u"first");
  EXPECT_EQ(outer.seen()[0].request.details, u"why first");
  EXPECT_TRUE(outer.seen()[0].shown);
  EXPECT_EQ(outer.seen()[0].why_not, "");
  EXPECT_EQ(outer.seen()[1].request.prompt, u"second");
  EXPECT_EQ(outer.seen()[2].request.prompt, u"third");
}

}  // namespace
}  // namespace tsv::forms

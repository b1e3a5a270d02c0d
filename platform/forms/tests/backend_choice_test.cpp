// Backend choice from the environment, plugin loading and its checks, and
// the failure with neither a display nor a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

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
    ASSERT_TRUE(name) << name.status().message();
    EXPECT_EQ(*name, GetParam().expected);
  } else {
    ASSERT_FALSE(name);
    EXPECT_NE(name.status().message().find(GetParam().message_part), std::string::npos) << name.status().message();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackendChoice,
    testing::Values(ChoiceCase{{"scripted", true, true}, "scripted", ""},
                    ChoiceCase{{"terminal", true, false}, "terminal", ""},
                    ChoiceCase{{"qt", false, true}, "qt", ""},
                    ChoiceCase{{"", true, true}, "qt", ""},        // a display wins over a terminal
                    ChoiceCase{{"", false, true}, "terminal", ""},
                    ChoiceCase{{"", false, false}, nullptr, "there is no display"},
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
  const std::string message = backend.status().message();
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

TEST(PluginLoading, LoadsTheScriptedBackendFromTheRuntimesOwnDirectory) {
  const std::string path = backend_plugin_path("scripted");
  EXPECT_EQ(path, runtime_directory() + "/libtessivar_forms_scripted.so");
  EXPECT_EQ(path.front(), '/');
  Expected<tsv_forms_backend*> backend = load_backend_from(path, "scripted");
  ASSERT_TRUE(backend) << backend.status().message();
  EXPECT_STREQ((*backend)->name(), "scripted");
  Expected<tsv_forms_backend*> current = current_backend();
  ASSERT_TRUE(current);
  EXPECT_EQ(*current, *backend);  // one plugin instance, however it is reached
}

// In a child with no setting, no display, and standard input and output that
// are not terminals: a modal show fails saying so, and a message box goes to
// standard error.
TEST(NoDisplayNoTerminal, ShowFailsAndTheMessageBoxGoesToStandardError) {
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    for (const char* name : {"TESSIVAR_UI", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
    Form form("F");
    Status status = form.show_modal();
    std::string report = (status.is_ok() ? "ok" : status.message()) + "\n" + (form.unloaded() ? "unloaded" : "loaded");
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
  EXPECT_NE(child_out.find("cannot show a dialog: there is no display"), std::string::npos) << child_out;
  EXPECT_NE(child_out.find("not a terminal"), std::string::npos) << child_out;
  EXPECT_NE(child_out.find("\nunloaded"), std::string::npos) << child_out;
  EXPECT_NE(child_err.find("Search Error: Only use Letters in Searchable Fields"), std::string::npos) << child_err;
  EXPECT_NE(child_err.find("details: no records"), std::string::npos) << child_err;
  EXPECT_NE(child_err.find("DEMO.HLP, topic 1000"), std::string::npos) << child_err;
}

}  // namespace
}  // namespace tsv::forms

// The tessivar command as a user runs it: usage errors, and register and
// unregister of real server libraries into a temporary registry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "run_command.h"
#include "tessivar/automation/registry.h"

namespace tsv {
namespace {

namespace fs = std::filesystem;

using tsv::testing::Outcome;
using tsv::testing::slurp;

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessivar-command-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    registry_ = (dir_ / "registry").string();
    ::setenv("TESSIVAR_REGISTRY", registry_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TESSIVAR_REGISTRY");
    fs::remove_all(dir_);
  }

  // Runs the command with `args` in directory `cwd`.
  Outcome run(std::vector<std::string> args, const fs::path& cwd = {}) {
    return tsv::testing::run_command(TESSIVAR_COMMAND, std::move(args), dir_, cwd);
  }

  RegistryKey registry() {
    RegistryKey root;
    RegistryStatus status = read_registry(root, registry_);
    EXPECT_TRUE(status.ok()) << status.message;
    return root;
  }

  fs::path dir_;
  std::string registry_;
};

TEST_F(CommandTest, MisuseIsAUsageErrorWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "Subcommands:"},
      {{"no-such-command"}, "no-such-command"},
      {{"register"}, "LIBRARY"},
      {{"unregister"}, "LIBRARY"},
      {{"register", "--no-such-option", "x.so"}, "--no-such-option"},
  };
  for (const Case& c : cases) {
    Outcome o = run(c.args);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(o.status, 2) << line;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << line << "\n" << o.err;
  }
  Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("register"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("unregister"), std::string::npos) << help.out;
}

TEST_F(CommandTest, RegisterMakesThePathAbsoluteAndUnregisterRemovesIt) {
  fs::path lib_dir = fs::path(TEST_WIDGET_PATH).parent_path();
  std::string widget = fs::path(TEST_WIDGET_PATH).filename().string();
  std::string client = fs::path(TEST_CLIENT_PATH).filename().string();
  Outcome reg = run({"register", widget, "./" + client}, lib_dir);
  ASSERT_EQ(reg.status, 0) << reg.err;
  EXPECT_NE(reg.out.find("registered " + std::string(TEST_WIDGET_PATH)), std::string::npos) << reg.out;
  EXPECT_NE(reg.out.find("registered " + std::string(TEST_CLIENT_PATH)), std::string::npos) << reg.out;

  RegistryKey root = registry();
  const RegistryKey* server = root.find("CLSID\\{6E1F0B2A-3C4D-4E5F-8A9B-0C1D2E3F4A61}\\InprocServer32");
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->text(), TEST_WIDGET_PATH);
  ASSERT_NE(root.find("TessivarTest.Client\\CLSID"), nullptr);

  Outcome unreg = run({"unregister", TEST_WIDGET_PATH, TEST_CLIENT_PATH});
  ASSERT_EQ(unreg.status, 0) << unreg.err;
  EXPECT_TRUE(registry().empty()) << slurp(registry_);
}

TEST_F(CommandTest, FailuresNameTheLibraryAndTheRestStillRun) {
  std::string missing = (dir_ / "missing.so").string();
  Outcome o = run({"register", missing, TEST_BROKEN_PATH, TEST_WIDGET_PATH});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find(missing + ": no such library file"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find(std::string(TEST_BROKEN_PATH) + ": not a self-registering server"), std::string::npos)
      << o.err;
  EXPECT_NE(o.out.find("registered " + std::string(TEST_WIDGET_PATH)), std::string::npos) << o.out;

  // A malformed registry: the entry point's failure comes with the file and line.
  {
    std::ofstream out(registry_, std::ios::app);
    out << "@ = \"stray\n";
  }
  const std::string before = slurp(registry_);
  Outcome bad = run({"unregister", TEST_WIDGET_PATH});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find(std::string(TEST_WIDGET_PATH) + ": "), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find(registry_ + ":"), std::string::npos) << bad.err;
  EXPECT_EQ(slurp(registry_), before);
}

}  // namespace
}  // namespace tsv

// The tessivar command as a user runs it: usage errors, exit statuses, help
// and version, and register and unregister of real server libraries into a
// temporary registry.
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

// Runs the built program and checks its status and both outputs, with the registry file and
// scratch files in a directory made anew for each test. The helpers build on run(): help() wants
// success, and every_command() walks the help texts to find the commands. registry() reads the
// registry file in the test itself, so what register wrote is checked apart from what it printed.
// Expected texts are mostly searched for as parts, and compared whole where nothing else may be
// printed.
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
    Status status = read_registry(root, registry_);
    EXPECT_TRUE(status.ok()) << status.error().message;
    return root;
  }

  // The --help text of `args`, which must succeed.
  std::string help(const std::vector<std::string>& args) {
    Outcome o = run(args);
    EXPECT_EQ(o.status, 0) << o.err;
    return o.out;
  }

  // Every sub-command, nested ones included, as `tessivar --help` and each
  // command's own --help list them.
  std::vector<std::vector<std::string>> every_command() {
    // A work list: both lists start with the empty path, the bare command, so its own help is
    // checked too. Each path taken off is asked for its help, and the commands listed there go on
    // both lists; the walk ends when no help lists more.
    std::vector<std::vector<std::string>> found{{}}, pending{{}};
    while (!pending.empty()) {
      std::vector<std::string> path = pending.back();
      pending.pop_back();
      std::vector<std::string> args = path;
      args.push_back("--help");
      std::istringstream text(help(args));
      bool in_list = false;
      for (std::string line; std::getline(text, line);) {
        if (line == "Subcommands:") in_list = true;
        else if (line.empty()) in_list = false;
        else if (in_list && line.size() > 2 && line[2] != ' ') {
          std::vector<std::string> sub = path;
          // In "  register  Registers ..." the name starts at index 2 and the next space is at 10,
          // so 8 characters are taken. Lines indented deeper have a space at index 2 and are
          // passed over. When no space follows the name, npos takes the rest of the line.
          sub.push_back(line.substr(2, line.find(' ', 2) - 2));
          found.push_back(sub);
          pending.push_back(sub);
        }
      }
    }
    return found;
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
  // The command runs in the widget's directory with a bare name and a ./ name; both must come out
  // as full paths with the ./ gone. The client library is looked for in the same directory, so the
  // two must be built side by side.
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
  // Both libraries have to be removed, since anything left of either would make the registry
  // non-empty.
  EXPECT_TRUE(registry().empty()) << slurp(registry_);
}

TEST_F(CommandTest, FailuresNameTheLibraryAndTheRestStillRun) {
  std::string missing = (dir_ / "missing.so").string();
  // The good library comes last, so its line shows that the two failures before it did not end the
  // run.
  Outcome o = run({"register", missing, TEST_BROKEN_PATH, TEST_WIDGET_PATH});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find(missing + ": no such library file"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find(std::string(TEST_BROKEN_PATH) + ": not a self-registering server"), std::string::npos)
      << o.err;
  EXPECT_NE(o.out.find("registered " + std::string(TEST_WIDGET_PATH)), std::string::npos) << o.out;

  // A malformed registry: the entry point's failure comes with the file and line.
  {
    // The string in this line is left unclosed. The block ends before the file is read, so the
    // stream has been flushed by then.
    std::ofstream out(registry_, std::ios::app);
    out << "@ = \"stray\n";
  }
  const std::string before = slurp(registry_);
  Outcome bad = run({"unregister", TEST_WIDGET_PATH});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find(std::string(TEST_WIDGET_PATH) + ": "), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find(registry_ + ":"), std::string::npos) << bad.err;
  // A failed unregister must leave the file byte for byte as it was, bad line included.
  EXPECT_EQ(slurp(registry_), before);
}

TEST_F(CommandTest, EveryHelpEndsWithTheExitStatuses) {
  const std::vector<std::vector<std::string>> commands = every_command();
  // Guards the loop: if the help layout changed and the names were no longer found, only the bare
  // command would be left and could pass. The count includes that bare command.
  EXPECT_GE(commands.size(), 15u) << "the commands and form's own";
  for (const auto& command : commands) {
    std::vector<std::string> args = command;
    args.push_back("--help");
    const std::string text = help(args);
    std::string line;
    for (const auto& a : command) line += a + " ";
    // Taken from the last heading to the end of the text, so the comparison also fails if anything
    // follows the list.
    const std::size_t at = text.rfind("Exit status:\n");
    ASSERT_NE(at, std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.substr(at),
              "Exit status:\n"
              "  0  done: a record printed, a library registered, a file written\n"
              "  1  no pick, or nothing found (no record printed)\n"
              "  2  an error, said on standard error: a usage error, a missing or unreadable file, a failed call\n")
        << line;
  }
}

TEST_F(CommandTest, VersionAndBareCommand) {
  for (const char* flag : {"--version", "-V"}) {
    Outcome o = run({flag});
    EXPECT_EQ(o.status, 0) << flag;
    EXPECT_EQ(o.out, "tessivar " TESSIVAR_VERSION "\n") << flag;
  }
  Outcome verbose = run({"--version", "--verbose"});
  EXPECT_EQ(verbose.status, 0);
  // The slash after the version calls for an absolute path, and the leading line breaks for names
  // at the start of a line.
  for (const char* library : {"libtessivar_automation " TESSIVAR_VERSION " /", "libtessivar_data " TESSIVAR_VERSION " /",
                              "\nICU ", "\nSQLite ", "\nlibpq "})
    EXPECT_NE(verbose.out.find(library), std::string::npos) << library << " in\n" << verbose.out;

  // Bare: the usage with the commands, on standard error, as a usage error.
  Outcome bare = run({});
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.out, "");
  for (const char* piece : {"Usage: tessivar", "Subcommands:", "\n  search ", "\n  register ", "Exit status:"})
    EXPECT_NE(bare.err.find(piece), std::string::npos) << piece << " in\n" << bare.err;
}

TEST_F(CommandTest, EveryErrorExitsWithTwo) {
  const std::string missing = (dir_ / "missing.so").string();
  const std::string not_a_library = (dir_ / "text.so").string();
  // The unnamed stream is closed at the end of this statement, so the file is complete before a
  // command reads it.
  std::ofstream(not_a_library) << "not an ELF file\n";
  const std::string form = (dir_ / "f.form").string();
  // Later cases need this form: one expects new to refuse the existing file, others fail on a
  // control or library that is not found.
  ASSERT_EQ(run({"form", "new", form}).status, 0);
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"register", missing}, "no such library file"},
      {{"register", not_a_library}, "cannot load"},
      {{"unregister", missing}, "no such library file"},
      {{"register", TEST_BROKEN_PATH}, "not a self-registering server"},
      {{"typelib", missing}, missing.c_str()},
      {{"typelib", not_a_library}, not_a_library.c_str()},
      {{"version", missing}, missing.c_str()},
      {{"version", not_a_library}, not_a_library.c_str()},
      {{"version", TEST_CLIENT_PATH}, TEST_CLIENT_PATH},
      {{"form", "show", (dir_ / "no.form").string()}, "no.form"},
      {{"form", "new", form}, "already exists"},
      {{"form", "add", form, "NoSuchLib.Thing", "X"}, "NoSuchLib.Thing"},
      {{"form", "edit", form, "Nobody"}, "no control named Nobody"},
      {{"form", "search", form, "Nobody", "memory:", "T"}, "no memory table"},
      {{"form"}, "form"},
      {{"form", "frobnicate"}, "tessivar form: unknown command \"frobnicate\"; the commands are: new add edit"},
      {{"search"}, "SOURCE"},
      {{"--no-such-flag"}, "--no-such-flag"},
  };
  for (const Case& c : cases) {
    Outcome o = run(c.args);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(o.status, 2) << line << "\n" << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << line << "\n" << o.err;
  }
}

TEST_F(CommandTest, OutputThatCannotBeWrittenIsAnErrorWithStatusTwo) {
  // Done means printed: standard output full or closed by the caller is
  // said once on standard error.
  struct Case {
    // With descriptor 1 closed, POSIX gives its number to a file opened later, the lowest free one
    // first; closing 0 as well shifts which file gets it. Each case still has to end in the error.
    const char* redirection;
    const char* says;
  } cases[] = {{">/dev/full", "cannot write to standard output: No space left on device"},
               {">&-", "cannot write to standard output: Bad file descriptor"},
               {">&- <&-", "cannot write to standard output: Bad file descriptor"}};
  for (const Case& c : cases) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--version"}, {"--help"}}) {
      // sh -c takes the next argument as $0 and the rest as $@, so this runs the command with its
      // own flag. exec puts it in the shell's place, which makes the status its own.
      std::string line = std::string("exec \"$0\" \"$@\" ") + c.redirection;
      args.insert(args.begin(), {"-c", line, TESSIVAR_COMMAND});
      Outcome o = tsv::testing::run_command("/bin/sh", args, dir_);
      EXPECT_EQ(o.status, 2) << c.redirection << " " << args.back() << "\n" << o.err;
      EXPECT_EQ(o.err, std::string("tessivar: ") + c.says + "\n") << c.redirection << " " << args.back();
    }
  }
}

// A library file cut short, or one anyone may change, is refused with a
// message before it is loaded (loading a cut file would crash the command),
// and the other libraries are still registered.
TEST_F(CommandTest, RegisterRefusesALibraryCutShortOrOpenToEveryone) {
  const std::string whole = slurp(TEST_WIDGET_PATH);
  const std::string cut = (dir_ / "cut.so").string();
  // Works only while the library is longer than 20000 bytes; a shorter one would be copied whole.
  std::ofstream(cut, std::ios::binary) << whole.substr(0, 20000);
  fs::create_directory(dir_ / "open");
  const std::string open = (dir_ / "open" / "widget.so").string();
  fs::copy_file(TEST_WIDGET_PATH, open);
  // The copy itself is whole; opening its directory to everyone is what gets it refused, as
  // whoever may write there can replace the file.
  fs::permissions(dir_ / "open", fs::perms::all);
  Outcome o = run({"register", cut, open, TEST_WIDGET_PATH});
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_NE(o.err.find("tessivar: cannot load " + cut + ": not a whole library"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("tessivar: cannot load " + open + ": in " + (dir_ / "open").string() + ", which anyone may"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(o.out, "registered " + std::string(TEST_WIDGET_PATH) + "\n");
}

}  // namespace
}  // namespace tsv

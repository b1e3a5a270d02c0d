// The registry file: where it lives, transactions, malformed files left as
// they were, and concurrent writers from several processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "tessivar/automation/registry.h"

namespace tsv {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings as they are for exact comparisons. A file that cannot be opened
// reads as empty text.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Earlier content is replaced, and the stream closes on return, so the text is in the file before
// the test goes on.
void spit(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A fresh directory per test, removed afterwards.
class RegistryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/tessivar-registry-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The file itself is not created, so each test starts with no registry.
    path_ = (dir_ / "registry").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Files in the directory other than the registry and its lock file.
  std::vector<std::string> stray_files() const {
    // A leftover here would be a temporary file that a rewrite failed to clean up. Directory order
    // is unspecified, so comparing the result with a list is only dependable for one name at most.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      std::string name = entry.path().filename().string();
      if (name != "registry" && name != "registry.lock") names.push_back(name);
    }
    return names;
  }

  // Sets the default value, the one with the empty name, of a key in a transaction of its own. The
  // result of create is used unchecked, so the key must be a valid path; a key that already exists
  // is reused.
  static Status set_text(const std::string& path, const std::string& key, const std::string& text) {
    return update_registry(
        [&](RegistryKey& root) {
          root.create(key)->set("", text);
          return Status{};
        },
        path);
  }

  fs::path dir_;
  std::string path_;
};

// Sets or unsets environment variables for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because the pointer from getenv may stop being valid once the
    // variable is set again. An empty optional records that it was unset, which the destructor
    // restores as unset rather than as empty text.
    if (const char* old = std::getenv(name)) old_ = old;
    // Null removes the variable, while an empty string sets it to nothing; the path cases below
    // need both.
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the scope, as a literal does.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(RegistryPath, FollowsTheSettingThenTheUserConfigDirectory) {
  // The setting wins when it has text, and an empty one counts as unset. A relative XDG directory
  // is passed over: "relative/xdg" with home "/home/u" gives "/home/u/.config/tessivar/registry".
  struct Case {
    const char* setting;
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/srv/reg", "/xdg", "/home/u", "/srv/reg"},
      {"", "/xdg", "/home/u", "/xdg/tessivar/registry"},
      {nullptr, "/xdg", "/home/u", "/xdg/tessivar/registry"},
      {nullptr, "relative/xdg", "/home/u", "/home/u/.config/tessivar/registry"},
      {nullptr, nullptr, "/home/u", "/home/u/.config/tessivar/registry"},
  };
  for (const Case& c : cases) {
    // The three scopes end with each pass, so no case sees the variables of the one before.
    ScopedEnv setting("TESSIVAR_REGISTRY", c.setting);
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(registry_path(), c.expected);
  }
}

TEST_F(RegistryFileTest, AMissingFileIsAnEmptyRegistry) {
  RegistryKey root;
  // The key is put in beforehand to show that reading replaces the tree and does not merge into
  // it.
  root.create("Stale");
  ASSERT_TRUE(read_registry(root, path_).ok());
  EXPECT_TRUE(root.empty());
}

TEST_F(RegistryFileTest, ATransactionCreatesDirectoriesAndIsReadBack) {
  // Neither "a" nor "b" exists yet, so the first transaction has to create both levels. The second
  // finds the file there and must keep the first one's key.
  std::string nested = (dir_ / "a" / "b" / "registry").string();
  ASSERT_TRUE(set_text(nested, "CLSID\\{X}\\InprocServer32", "/lib/x.so").ok());
  ASSERT_TRUE(set_text(nested, "CLSID\\{Y}", "second").ok());
  RegistryKey root;
  ASSERT_TRUE(read_registry(root, nested).ok());
  EXPECT_EQ(root.find("CLSID\\{X}\\InprocServer32")->text(), "/lib/x.so");
  EXPECT_EQ(root.find("CLSID\\{Y}")->text(), "second");
}

TEST_F(RegistryFileTest, AFailedOrEmptyChangeWritesNothing) {
  Status failed = update_registry(
      [](RegistryKey& root) {
        // The tree has already been changed when the failure is returned, so the missing file
        // below shows that a half-made change is discarded as a whole.
        root.create("Half\\Done");
        return failure(E_FAIL, "stopped");
      },
      path_);
  EXPECT_EQ(failed.error().code.hr, E_FAIL);
  EXPECT_EQ(failed.error().message, "stopped");
  EXPECT_FALSE(fs::exists(path_));

  // A hand-written file keeps its comments through a change that changes nothing.
  const std::string hand = "# my notes\n[Kept]\n@ = \"v\"\n";
  spit(path_, hand);
  ASSERT_TRUE(set_text(path_, "Kept", "v").ok());
  EXPECT_EQ(slurp(path_), hand);
  EXPECT_TRUE(stray_files().empty());
}

TEST_F(RegistryFileTest, AMalformedFileIsReportedAndLeftExactlyAsItWas) {
  const std::string bad = "[Good]\n@ = \"fine\"\n\n[Bad]\n@ = \"not closed\n";
  spit(path_, bad);
  RegistryKey root;
  Status read = read_registry(root, path_);
  EXPECT_EQ(read.error().code.hr, REGDB_E_READREGDB);
  EXPECT_NE(read.error().message.find(path_ + ":5:"), std::string::npos) << read.error().message;

  // A transaction reads the file before changing it, so it stops with the same error. Writing back
  // only what had parsed would lose the rest of the user's text.
  Status update = set_text(path_, "New", "value");
  EXPECT_EQ(update.error().code.hr, REGDB_E_READREGDB);
  EXPECT_NE(update.error().message.find(path_ + ":5:"), std::string::npos) << update.error().message;
  EXPECT_EQ(slurp(path_), bad);
  EXPECT_TRUE(stray_files().empty());
}

TEST_F(RegistryFileTest, AnUnreadableFileIsAnErrorNamingIt) {
  fs::create_directory(path_);  // a directory where the file should be
  RegistryKey root;
  Status status = read_registry(root, path_);
  EXPECT_EQ(status.error().code.hr, REGDB_E_READREGDB);
  EXPECT_NE(status.error().message.find(path_), std::string::npos) << status.error().message;
  // A FIFO is refused at once rather than waited on for a writer.
  fs::remove(path_);
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here, so
  // a plain open would hang the test.
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  status = read_registry(root, path_);
  EXPECT_EQ(status.error().code.hr, REGDB_E_READREGDB);
  EXPECT_EQ(status.error().message, "cannot read the registry " + path_ + ": not a regular file (a FIFO)");
}

TEST_F(RegistryFileTest, RewritingKeepsTheFileMode) {
  ASSERT_TRUE(set_text(path_, "A", "1").ok());
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  // The text has to differ from the first, since an unchanged registry is not written and the mode
  // would then survive for the wrong reason.
  ASSERT_TRUE(set_text(path_, "A", "2").ok());
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // The mask strips the file type bits, leaving just the permissions to compare.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A registry that is a symbolic link (to a shared or versioned file) stays
// one registry: changes go where the link leads, the link stays, and every
// path to the file shares the lock beside it.
TEST_F(RegistryFileTest, ASymbolicLinkIsChangedWhereItLeads) {
  fs::create_directory(dir_ / "shared");
  const std::string target = (dir_ / "shared" / "registry").string();
  ASSERT_TRUE(set_text(target, "Old", "kept").ok());
  // A relative link target is resolved from the directory holding the link, not from the working
  // directory of the process.
  fs::create_symlink("shared/registry", path_);
  ASSERT_TRUE(set_text(path_, "New", "added").ok());
  EXPECT_TRUE(fs::is_symlink(path_)) << "the link was replaced by a file of its own";
  RegistryKey root;
  ASSERT_TRUE(read_registry(root, target).ok());
  EXPECT_EQ(root.find("Old")->text(), "kept");
  EXPECT_EQ(root.find("New")->text(), "added");
  // The target directory is the one extra name expected. A temporary file left beside the link
  // would show up here, but a lock file would not, because the helper skips that name.
  EXPECT_EQ(stray_files(), std::vector<std::string>{"shared"});
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(dir_ / "shared")) beside.push_back(e.path().filename().string());
  // Directory order is unspecified, so the names are sorted before they are compared.
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"registry", "registry.lock"}));
}

TEST_F(RegistryFileTest, ConcurrentWritersLoseNothingAndReadersNeverSeeATornFile) {
  constexpr int kWriters = 2;
  constexpr int kClassesEach = 50;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Test failures recorded in a child never reach the parent, so the child counts them and
      // reports through its exit code. It leaves by _exit so that it does not return into the test
      // framework, whose teardown would delete the directory the others are using.
      int failures = 0;
      for (int i = 0; i < kClassesEach; ++i) {
        std::string key = "CLSID\\{writer-" + std::to_string(w) + "-class-" + std::to_string(i) + "}";
        // Each class is its own transaction, giving 100 cycles of read, change and write that
        // compete for one file. A writer working from an old copy would erase classes the other
        // had just added.
        Status status = update_registry(
            [&](RegistryKey& root) {
              root.create(key + "\\InprocServer32")->set("", "/lib/w" + std::to_string(w) + ".so");
              root.find(key + "\\InprocServer32")->set("ThreadingModel", std::string("Apartment"));
              return Status{};
            },
            path_);
        if (!status.ok()) ++failures;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }

  // Read while they write: every snapshot parses.
  int torn = 0;
  int reads = 0;
  std::vector<int> exit_codes;
  // Reading goes on until both children have been reaped. Early reads may come before the file
  // exists, which counts as an empty registry and not as a torn one.
  while (exit_codes.size() < children.size()) {
    RegistryKey snapshot;
    if (!read_registry(snapshot, path_).ok()) ++torn;
    ++reads;
    int status = 0;
    while (::waitpid(-1, &status, WNOHANG) > 0) exit_codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  // Children may finish in either order, which is no matter as both codes must be 0. A child
  // killed by a signal is recorded as -1.
  EXPECT_EQ(exit_codes, std::vector<int>(kWriters, 0));
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";

  RegistryKey root;
  Status status = read_registry(root, path_);
  ASSERT_TRUE(status.ok()) << status.error().message;
  ASSERT_NE(root.find("CLSID"), nullptr);
  // Two writers with 50 classes each must leave 100 keys; a lost update would make the number
  // smaller.
  EXPECT_EQ(root.find("CLSID")->subkey_names().size(), std::size_t{kWriters * kClassesEach});
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kClassesEach; ++i) {
      std::string key = "CLSID\\{writer-" + std::to_string(w) + "-class-" + std::to_string(i) + "}\\InprocServer32";
      ASSERT_NE(root.find(key), nullptr) << key;
      // This value was set in the same transaction as the path, so its presence shows that the
      // change arrived whole.
      EXPECT_EQ(root.find(key)->text("ThreadingModel"), "Apartment");
    }
  EXPECT_TRUE(stray_files().empty());
}

}  // namespace
}  // namespace tsv

// Reading regular files without blocking, and the atomic replacement every
// file the kit writes goes through: through symbolic links, keeping mode and
// owner, leaving no temporary file on any way out, and removing those that
// killed writers left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <mutex>
#include <thread>

#include "tessivar/automation/files.h"

namespace tsv {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessivar-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Every name in the tree below the test's directory, "sub/name" for those
  // in subdirectories, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) out.push_back(e.path().lexically_relative(dir_).string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
};

// Each way a path can reach the file: written where the last link leads, the
// links left as they were, nothing else left beside them.
TEST_F(FilesTest, AReplacementWritesWhereTheLinksLeadAndKeepsThem) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link, what it holds
    bool target_exists;
    const char* target;  // where the content must land
  } cases[] = {
      {"a new file", {}, false, "file"},
      {"an existing file", {}, true, "file"},
      {"a relative link", {{"link", "file"}}, true, "file"},
      {"a link into a subdirectory", {{"link", "sub/file"}}, true, "sub/file"},
      {"a link out of a subdirectory", {{"sub/link", "../file"}}, true, "file"},
      {"a chain of links", {{"link", "link2"}, {"link2", "sub/link3"}, {"sub/link3", "file"}}, true, "sub/file"},
      {"an absolute link", {{"link", "@/sub/file"}}, true, "sub/file"},
      {"a link to a file not yet there", {{"link", "sub/file"}}, false, "sub/file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "sub");
    if (c.target_exists) spit(dir_ / c.target, "old");
    for (const auto& [link, to] : c.links)
      fs::create_symlink(to.starts_with('@') ? (dir_.string() + to.substr(1)) : to, dir_ / link);
    const fs::path path = dir_ / (c.links.empty() ? c.target : c.links.front().first.c_str());
    std::vector<std::string> before = names();
    if (!c.target_exists) {
      before.push_back(c.target);
      std::sort(before.begin(), before.end());
    }

    std::string error;
    ASSERT_TRUE(replace_file(path.string(), "new content\n", error)) << error;
    EXPECT_EQ(slurp(dir_ / c.target), "new content\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / c.target)));
    for (const auto& [link, to] : c.links) EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link << " was replaced";
    EXPECT_EQ(names(), before) << "files were added or removed";
  }
}

TEST_F(FilesTest, AReplacementKeepsTheModeAndANewFileTakesTheUmask) {
  for (mode_t mode : {0600, 0640, 0644, 0400, 0755, 0604}) {
    const fs::path path = dir_ / ("mode" + std::to_string(mode));
    spit(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    std::string error;
    ASSERT_TRUE(replace_file(path.string(), "new", error)) << error;
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(slurp(path), "new");
  }
  const mode_t old_mask = ::umask(027);
  std::string error;
  const bool written = replace_file((dir_ / "fresh").string(), "x", error);
  ::umask(old_mask);
  ASSERT_TRUE(written) << error;
  struct stat st;
  ASSERT_EQ(::stat((dir_ / "fresh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FilesTest, AReplacementKeepsTheOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const fs::path path = dir_ / "owned";
  spit(path, "old");
  ASSERT_EQ(::chown(path.c_str(), 4321, 8765), 0);
  std::string error;
  ASSERT_TRUE(replace_file(path.string(), "new", error)) << error;
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 8765u);
}

TEST_F(FilesTest, WhatIsNoRegularFileIsNeitherReplacedNorRead) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir_ / "directory");
  struct Case {
    std::string path;
    const char* kind;
  } cases[] = {
      {(dir_ / "fifo").string(), "(a FIFO)"},
      {(dir_ / "directory").string(), "(a directory)"},
      {"/dev/null", "(a character device)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error, text;
    // A FIFO without a writer would block an ordinary open for ever.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(read_regular_file(c.path, text, error));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(error, c.path + ": not a regular file " + c.kind);
    EXPECT_EQ(open_regular_file(c.path, error), -1);
    EXPECT_EQ(errno, EINVAL);
    if (c.path.starts_with("/dev")) continue;
    EXPECT_FALSE(replace_file(c.path, "new", error));
    EXPECT_EQ(error, c.path + ": not a regular file " + c.kind);
  }
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
  EXPECT_TRUE(fs::is_empty(dir_ / "directory"));
  EXPECT_EQ(names(), (std::vector<std::string>{"directory", "fifo"}));

  std::string error, text;
  EXPECT_FALSE(read_regular_file((dir_ / "missing").string(), text, error));
  EXPECT_EQ(errno, ENOENT);
  spit(dir_ / "big", std::string(1000, 'x'));
  EXPECT_FALSE(read_regular_file((dir_ / "big").string(), text, error, 999));
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
  EXPECT_TRUE(read_regular_file((dir_ / "big").string(), text, error, 1000)) << error;
  EXPECT_EQ(text.size(), 1000u);
}

// A write that fails halfway (the file size limit) leaves the old file and
// no temporary file.
TEST_F(FilesTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  const fs::path path = dir_ / "file";
  spit(path, "old");
  const pid_t child = fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    const bool written = replace_file(path.string(), std::string(100000, 'n'), error);
    _exit(!written && error.find("cannot write") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write did not fail as it should";
  EXPECT_EQ(slurp(path), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"file"});
}

// Temporary files whose writers died are removed by the next write of the
// same file; one still held by its writer, and those of other files, stay.
TEST_F(FilesTest, TheNextWriterRemovesTemporariesThatKilledWritersLeft) {
  const fs::path path = dir_ / "file";
  spit(path, "old");
  for (const char* name : {".file.tessivar-AbCd12", ".file.tessivar-zz9Z00", ".other.tessivar-AbCd12",
                           ".file.tessivar-toolong", "file.backup"})
    spit(dir_ / name, "leftover");
  // A writer at work: holds its temporary's lock until it is killed.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    int fd = ::open((dir_ / ".file.tessivar-Busy00").c_str(), O_WRONLY | O_CREAT, 0600);
    ::flock(fd, LOCK_EX);
    char c = 0;
    (void)::write(ready[1], &c, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  std::string error;
  EXPECT_TRUE(replace_file(path.string(), "new", error)) << error;
  EXPECT_EQ(names(), (std::vector<std::string>{".file.tessivar-Busy00", ".file.tessivar-toolong",
                                               ".other.tessivar-AbCd12", "file", "file.backup"}));
  ::kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(replace_file(path.string(), "newer", error)) << error;
  EXPECT_FALSE(fs::exists(dir_ / ".file.tessivar-Busy00")) << "left once its writer was gone";
  EXPECT_EQ(slurp(path), "newer");
}

// Writers of one file at once (two form edits, two builds writing one blob):
// each write succeeds whole, the file ends as one of them, and no writer
// takes another's temporary file for one left by a killed writer.
TEST_F(FilesTest, WritersOfOneFileAtOnceAllSucceedAndLeaveNoTemporary) {
  const fs::path path = dir_ / "file";
  spit(path, "old");
  constexpr int kWriters = 8, kWrites = 200;
  std::atomic<int> failures{0};
  std::string first_failure;
  std::mutex mutex;
  {
    std::vector<std::jthread> writers;
    for (int w = 0; w < kWriters; ++w)
      writers.emplace_back([&, w] {
        for (int i = 0; i < kWrites; ++i) {
          std::string error;
          if (replace_file(path.string(), "writer " + std::to_string(w) + "\n", error)) continue;
          std::lock_guard lock(mutex);
          if (failures++ == 0) first_failure = error;
        }
      });
  }
  EXPECT_EQ(failures, 0) << "of " << kWriters * kWrites << " writes failed, the first with: " << first_failure;
  EXPECT_TRUE(slurp(path).starts_with("writer ")) << slurp(path);
  EXPECT_EQ(names(), std::vector<std::string>{"file"});
}

TEST_F(FilesTest, ALoopOfLinksIsAnError) {
  fs::create_symlink("b", dir_ / "a");
  fs::create_symlink("a", dir_ / "b");
  std::string error;
  EXPECT_FALSE(replace_file((dir_ / "a").string(), "x", error));
  EXPECT_NE(error.find("too many levels of symbolic links"), std::string::npos) << error;
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace tsv

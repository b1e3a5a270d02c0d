// The tessivar command given bad input: unknown flags, missing values,
// out-of-range and malformed numbers, text that is not UTF-8, record sources
// that are neither a table nor a SELECT. Each is refused before any dialog
// shows, with a message on standard error and exit status 2.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "engine_fixture.h"

namespace tsv::engine::testing {
namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string read_all(int fd) {
  std::string s;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

struct BadInput {
  const char* what;
  std::vector<std::string> args;  // "@" stands for the people database
  std::string message;            // part of standard error
};

const std::string kNotUtf8 = "Na\xff\xfeme";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

class CommandInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::filesystem::temp_directory_path() / ("tessivar-command-input-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    registry_ = (dir_ / "registry").string();
    Outcome r = run({"register", TESSIVAR_DATA_PATH, TESSIVAR_ENGINE_PATH});
    ASSERT_EQ(r.status, 0) << r.err;
    people_ = "sqlite:" + write_sqlite(people());
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

  // Runs the command; the scripted user closes any dialog that shows, and
  // the transcript tells whether one did. `log_instead` replaces the
  // transcript file; `before_exec` runs in the child before the command.
  static Outcome run(std::vector<std::string> args, const std::string* log_instead = nullptr,
                     const std::function<void()>& before_exec = {}) {
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    const std::string log = (dir_ / "ui.log").string();
    std::filesystem::remove(log);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      setenv("TESSIVAR_REGISTRY", registry_.c_str(), 1);
      setenv("TESSIVAR_UI", "scripted", 1);
      setenv("TESSIVAR_UI_SCRIPT", "close", 1);
      setenv("TESSIVAR_UI_LOG", log_instead ? log_instead->c_str() : log.c_str(), 1);
      if (before_exec) before_exec();
      std::vector<char*> argv{const_cast<char*>(TESSIVAR_COMMAND)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(TESSIVAR_COMMAND, argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Outcome o;
    o.err = read_all(err[0]);
    o.out = read_all(out[0]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    shown_ = std::filesystem::exists(log) && std::filesystem::file_size(log) > 0;
    return o;
  }

  // Runs each case and checks it is refused before any dialog shows.
  static void expect_refused(const std::vector<BadInput>& cases) {
    for (const BadInput& c : cases) {
      std::vector<std::string> args = c.args;
      for (auto& a : args)
        if (a == "@") a = people_;
      Outcome o = run(args);
      EXPECT_EQ(o.status, 2) << c.what << ": " << o.err;
      EXPECT_EQ(o.out, "") << c.what;
      EXPECT_NE(o.err.find(c.message), std::string::npos) << c.what << ": " << o.err;
      EXPECT_FALSE(shown_) << c.what << ": a dialog showed";
    }
  }

  static std::filesystem::path dir_;
  static std::string registry_, people_;
  static bool shown_;
};
std::filesystem::path CommandInput::dir_;
std::string CommandInput::registry_, CommandInput::people_;
bool CommandInput::shown_ = false;

TEST_F(CommandInput, EachBadInputIsAClearUsageErrorWithStatusTwo) {
  const std::vector<BadInput> cases{
      {"unknown flag", {"search", "@", "T", "--field", "Name", "--colour", "red"}, "--colour"},
      {"unknown flag of find", {"find", "@", "T", "--field", "Name", "--value", "x", "--all"}, "--all"},
      {"unknown command", {"serch", "@", "T"}, "unknown command \"serch\""},
      {"no command", {}, "Subcommands:"},
      {"missing value of --field", {"search", "@", "T", "--field"}, "--field"},
      {"missing value of --column", {"search", "@", "T", "--field", "Name", "--column"}, "--column"},
      {"missing value of --value", {"find", "@", "T", "--field", "Name", "--value"}, "--value"},
      {"missing record source", {"search", "@"}, "RECORDSOURCE"},
      {"very negative --column", {"search", "@", "T", "--field", "Name", "--column", "-40000"}, "between -32768 and 32767"},
      {"huge --column", {"search", "@", "T", "--field", "Name", "--column", "99999999999999999999999"}, "--column"},
      {"--column not a number", {"search", "@", "T", "--field", "Name", "--column", "two"}, "--column"},
      {"record source a DELETE", {"search", "@", "DELETE FROM T", "--field", "Name"}, "SELECT"},
      {"record source two statements", {"find", "@", "SELECT * FROM T; DROP TABLE T", "--field", "Name", "--value", "x"}, "SELECT"},
      {"record source empty", {"search", "@", "", "--field", "Name"}, "record source"},
      {"record source an unknown table", {"search", "@", "T; DROP TABLE T", "--field", "Name"}, "T; DROP TABLE T"},
  };
  expect_refused(cases);
  // The table is still there after the statements that tried to drop it.
  Outcome ok = run({"find", people_, "T", "--field", "City", "--value", "Oslo"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ok.out.find("TextField: r4"), std::string::npos) << ok.out;
}

// A --column outside the records' fields, and text that is not UTF-8, are
// refused before any search starts.
TEST_F(CommandInput, ColumnsOutsideTheFieldsAndTextThatIsNotUtf8AreUsageErrors) {
  expect_refused({
      {"negative --column", {"search", "@", "T", "--field", "Name", "--column", "-1"}, "--column"},
      {"--column past the fields", {"search", "@", "T", "--field", "Name", "--column", "6"}, "--column"},
      {"--column2 past the fields", {"search", "@", "T", "--field", "Name", "--column2", "99"}, "--column2"},
      {"--field not UTF-8", {"search", "@", "T", "--field", kNotUtf8}, "UTF-8"},
      {"--value not UTF-8", {"find", "@", "T", "--field", "Name", "--value", kNotUtf8}, "UTF-8"},
      {"--title not UTF-8", {"search", "@", "T", "--field", "Name", "--title", kNotUtf8}, "UTF-8"},
      {"record source not UTF-8", {"search", "@", kNotUtf8, "--field", "Name"}, "UTF-8"},
  });
}

// A transcript file that cannot be written (a directory, a missing
// directory, a device, a FIFO with or without a reader) is refused before
// anything shows, naming the setting; a type library or version file that
// is a FIFO is refused at once instead of waiting for a writer.
TEST_F(CommandInput, FilesThatAreNoRegularFilesAreRefusedAtOnce) {
  const std::string fifo = (dir_ / "fifo").string(), read_fifo = (dir_ / "read-fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(read_fifo.c_str(), 0600), 0);
  const int reader = open(read_fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  struct Case {
    std::string log, says;
  } cases[] = {
      {dir_.string(), "which is a directory, not a file"},
      {(dir_ / "missing" / "log").string(), "which does not exist"},
      {"/dev/full", "which is a device, not a file"},
      {fifo, "which is a FIFO, not a file"},
      {read_fifo, "which is a FIFO, not a file"},
  };
  for (const Case& c : cases) {
    for (std::vector<std::string> args : {std::vector<std::string>{"search", people_, "T", "--field", "Name"},
                                          std::vector<std::string>{"find", people_, "T", "--field", "Name", "--value", "x"}}) {
      Outcome o = run(args, &c.log);
      EXPECT_EQ(o.status, 2) << c.log << ": " << o.err;
      EXPECT_EQ(o.out, "") << c.log;
      EXPECT_NE(o.err.find("tessivar: TESSIVAR_UI_LOG names " + c.log + ", "), std::string::npos) << o.err;
      EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    }
  }
  char nothing[16];
  EXPECT_LE(read(reader, nothing, sizeof nothing), 0) << "something was written to the FIFO";
  close(reader);
  for (const char* command : {"typelib", "version"}) {
    Outcome o = run({command, fifo});
    EXPECT_NE(o.status, 0) << command;
    EXPECT_NE(o.err.find(fifo + ": not a regular file (a FIFO)"), std::string::npos) << command << ": " << o.err;
  }
}

// A record source without end (a recursive query inside a subquery) stops
// at the host's read limit, in rows or in bytes, or where memory runs out
// (the address space limited as `ulimit -v` limits it): each a message and
// status 2, never the end of the program by a signal, and before any dialog.
TEST_F(CommandInput, ARecordSourceWithoutEndStopsWithAClearError) {
  const std::string endless =
      "SELECT * FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
      "SELECT x AS ID, 'name number ' || x AS Name FROM c)";
  struct Case {
    const char* what;
    const char* limit;     // TESSIVAR_READ_LIMIT, or null for none
    rlim_t address_space;  // bytes, or 0 for no limit
    const char* says;
  } cases[] = {
      {"a limit in rows", "100000 rows", 0, "the read stopped at 100000 rows, the limit that TESSIVAR_READ_LIMIT sets"},
      {"a limit in bytes", "32 MiB", 0, "MiB, the limit of 32 MiB that TESSIVAR_READ_LIMIT sets"},
      {"a malformed limit", "10", 0, "TESSIVAR_READ_LIMIT is \"10\""},
      {"no limit, little memory", nullptr, rlim_t{256} << 20, "were not read: out of memory after "},
  };
  for (const Case& c : cases) {
    if (c.address_space && kAddressSanitizer) continue;  // it reserves more address space than that
    for (std::vector<std::string> args : {std::vector<std::string>{"search", people_, endless, "--field", "Name"},
                                          std::vector<std::string>{"find", people_, endless, "--field", "Name",
                                                                   "--value", "x"}}) {
      if (c.address_space && args[0] == "find") continue;  // the same read, and the longest of the cases
      Outcome o = run(args, nullptr, [&] {
        if (c.limit)
          setenv("TESSIVAR_READ_LIMIT", c.limit, 1);
        else
          unsetenv("TESSIVAR_READ_LIMIT");
        if (c.address_space) {
          rlimit limit{c.address_space, c.address_space};
          setrlimit(RLIMIT_AS, &limit);
        }
      });
      EXPECT_EQ(o.status, 2) << c.what << ": " << o.err;
      EXPECT_EQ(o.out, "") << c.what;
      EXPECT_NE(o.err.find(c.says), std::string::npos) << c.what << ": " << o.err;
      EXPECT_FALSE(shown_) << c.what << ": a dialog showed";
    }
  }
}

}  // namespace
}  // namespace tsv::engine::testing

// tessivar form design as a process: a form file it cannot open opens no
// window, and says why in the form-file reader's words, leaving the file as
// it was; and only design loads Qt: the command and every other run of it
// (the scripted and terminal backends included) never do.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "run_command.h"

namespace {

namespace fs = std::filesystem;
using tsv::testing::Outcome;
using tsv::testing::slurp;

// The suite shares a directory and a registry. No backend is chosen here, unlike in a suite that
// sets TESSIVAR_UI once: the runs that need one pass it themselves, so that their effect on the
// loaded libraries can be told apart.
class FormDesignCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/tessivar-form-design-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = new fs::path(pattern);
    ::setenv("TESSIVAR_REGISTRY", (*dir_ / "registry").c_str(), 1);
    // Kelmarin is the one control library registered. The "unregistered" case depends on this: it
    // names DorvaselLib.KeywordOne and expects it to be unknown, so adding that library here would
    // break it.
    Outcome r = run({"register", TESSIVAR_ENGINE_PATH, TESSIVAR_DATA_PATH, KELMARIN_PATH});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
  }
  static Outcome run(std::vector<std::string> args) {
    return tsv::testing::run_command(TESSIVAR_COMMAND, std::move(args), *dir_ / "..");
  }
  // Replaces an existing file of that name. Binary mode keeps the bytes as given, which lets tests
  // compare the file with the same text later, and the temporary stream is closed before the path
  // is returned.
  static std::string write(const std::string& name, const std::string& text) {
    const fs::path path = *dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  static fs::path* dir_;
};
fs::path* FormDesignCommandTest::dir_ = nullptr;

// The four files fail for different reasons: the header, the text of a property, a class that is
// not registered, and the size. All must end alike, with status 2, an empty standard output, one
// line of error and the file unchanged.
TEST_F(FormDesignCommandTest, AFileItCannotOpenOpensNothingAndSaysWhy) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // what follows "tessivar: PATH: "
  };
  // The first two messages carry a line number and the last two do not. In "escape" the file holds
  // \q on its fourth line. In "large" the comment-like line is 17u << 20, or 17825792, characters
  // long behind a valid header.
  const Case cases[] = {
      {"header", "tessivar-form 2\n", "line 1: a form file starts with \"tessivar-form 1\""},
      {"escape",
       "tessivar-form 1\ncontrol KelmarinLib.ProgressiveOne S1\n  place 0 0 465 480\n"
       "  property Field1_Caption string \"\\q\"\nend\n",
       "line 4: unknown escape \\q"},
      {"unregistered", "tessivar-form 1\ncontrol DorvaselLib.KeywordOne S1\n  place 0 0 465 480\nend\n",
       "no registered class DorvaselLib.KeywordOne"},
      {"large", "tessivar-form 1\n" + std::string(17u << 20, '#') + "\n", "too large for a form file"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = write(std::string(k.name) + ".form", k.text);
    Outcome r = run({"form", "design", path});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // rfind with start position 0 can match only at the beginning, so this tests a prefix; wording
    // after the expected message is allowed.
    EXPECT_EQ(r.err.rfind("tessivar: " + path + ": " + k.message, 0), 0u) << r.err;
    // A single line break means the message is one line and that no other output, such as a
    // toolkit's own complaints, came with it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(slurp(path), k.text);
    fs::remove(path);
  }
  // A path that does not exist is an error for design, not a request for a new form, so the file
  // must still be absent afterwards.
  Outcome missing = run({"form", "design", (*dir_ / "none.form").string()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("none.form: cannot open"), std::string::npos) << missing.err;
  EXPECT_FALSE(fs::exists(*dir_ / "none.form"));
}

TEST_F(FormDesignCommandTest, WithoutADisplayItSaysSoInsteadOfEndingInQt) {
  // The form is valid and its class registered, so nothing but the display can stop the command.
  const std::string path =
      write("fine.form", "tessivar-form 1\ncontrol KelmarinLib.ProgressiveOne S1\n  place 0 0 465 480\nend\n");
  const std::string text = slurp(path);
  struct Case {
    const char* display;  // null: unset
    const char* message;
  };
  // First no display is named at all; then one is named that is expected to have no server behind
  // it. The two need different messages.
  for (const Case& k : {Case{nullptr, "no display (DISPLAY and WAYLAND_DISPLAY are unset)"},
                        Case{":97", "the X display \":97\" cannot be reached"}}) {
    SCOPED_TRACE(k.message);
    // This process's settings, put back after the run.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    // QT_QPA_PLATFORM is cleared as well, because a value such as offscreen lets Qt start without
    // any display. The old value is copied into a string before unsetenv, after which the pointer
    // from getenv may no longer be valid.
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
      const char* v = std::getenv(name);
      saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
    if (k.display) ::setenv("DISPLAY", k.display, 1);
    Outcome r = run({"form", "design", path});
    // Restoring comes before the checks and tells an unset variable from an empty one, so later
    // tests see the environment the process started with.
    for (const auto& [name, value] : saved) {
      if (value)
        ::setenv(name, value->c_str(), 1);
      else
        ::unsetenv(name);
    }
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
    EXPECT_EQ(slurp(path), text);
  }
}

// The shared objects a run of the command loaded, as the dynamic loader
// reports them.
std::string loaded_by(std::vector<std::string> args, const std::vector<std::pair<const char*, const char*>>& env) {
  // These variables are unset after the run, not put back, so a caller should pass names that
  // nothing else in this process relies on.
  for (const auto& [name, value] : env) ::setenv(name, value, 1);
  ::setenv("LD_DEBUG", "files", 1);
  // With LD_DEBUG set to files, the glibc loader reports on standard error what it loads, both at
  // start and through dlopen; that is why err is parsed below.
  Outcome r = tsv::testing::run_command(TESSIVAR_COMMAND, std::move(args), fs::temp_directory_path());
  ::unsetenv("LD_DEBUG");
  for (const auto& [name, value] : env) ::unsetenv(name);
  std::string libraries;
  std::size_t at = 0;
  const std::string mark = "file=";
  while ((at = r.err.find(mark, at)) != std::string::npos) {
    at += mark.size();
    // A name ends at a space, a line break or an opening bracket: "file=libfoo.so [0];" yields
    // "libfoo.so". A library reported several times is listed several times, which does no harm to
    // a substring search.
    libraries += r.err.substr(at, r.err.find_first_of(" \n[", at) - at) + "\n";
  }
  return libraries;
}

// Lists the libraries a file asks for directly, read from its dynamic section by readelf.
// Libraries they pull in themselves, or that are opened at run time, do not appear. The result is
// empty when readelf gives nothing usable, so callers must not take an empty list for "needs no
// Qt".
std::vector<std::string> needed(const std::string& file) {
  std::vector<std::string> out;
  FILE* p = popen(("readelf -d '" + file + "'").c_str(), "r");
  if (!p) return out;
  char line[1024];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    auto at = s.find("Shared library: [");
    // 17 is the length of "Shared library: [", so a line ending in [libc.so.6] gives libc.so.6.
    if (s.find("(NEEDED)") != std::string::npos && at != std::string::npos)
      out.push_back(s.substr(at + 17, s.find(']', at) - at - 17));
  }
  pclose(p);
  return out;
}

bool names_qt(const std::string& libraries) { return libraries.find("libQt6") != std::string::npos; }

// Two views are combined: what the files are linked against, and what a running command really
// loads. The second is needed because a backend opened at run time never shows in the command's
// own list of needed libraries.
TEST_F(FormDesignCommandTest, OnlyTheDesignerLoadsQt) {
  // Linked: the command, the runtime, the container and the terminal
  // backend need no Qt; the designer does.
  const std::string lib = FORMS_LIBRARY_DIR;
  std::vector<std::string> qt_free = {TESSIVAR_COMMAND, lib + "/libtessivar_forms.so",
                                      lib + "/libtessivar_forms_container.so"};
#ifdef HAVE_TERMINAL_BACKEND
  qt_free.push_back(lib + "/libtessivar_forms_terminal.so");
#endif
  for (const std::string& file : qt_free) {
    const std::vector<std::string> n = needed(file);
    // Without this, a missing file or a failed readelf would make the loop below pass with nothing
    // to examine.
    EXPECT_FALSE(n.empty()) << file;
    for (const std::string& l : n) EXPECT_FALSE(names_qt(l)) << file << " needs " << l;
  }
  bool designer_needs_qt = false;
  for (const std::string& l : needed(DESIGNER_PATH)) designer_needs_qt |= names_qt(l);
  EXPECT_TRUE(designer_needs_qt);

  // Run: the other sub-commands, a property sheet with the scripted user,
  // and a search whose dialog goes to the terminal backend, load none.
  const std::string form = write("plain.form", "");
  sqlite3* db = nullptr;
  const std::string data = (*dir_ / "people.db").string();
  ASSERT_EQ(sqlite3_open(data.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE People(Name TEXT); INSERT INTO People VALUES ('Smith');", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  fs::remove(form);
  // The member loads guards against an empty result: a run that stopped early, or a loader report
  // in another shape, would also show no Qt, but it would not show this library either.
  struct Run {
    std::vector<std::string> args;
    std::vector<std::pair<const char*, const char*>> env;
    const char* loads;  // a library the run must be seen to load
  };
  // The order matters: new creates the form, add puts CitySearch on it, and edit and show then
  // need both. The exit status is not looked at, only the libraries.
  const std::vector<Run> runs = {
      {{"form", "new", form}, {}, "libtessivar_forms_container"},
      {{"form", "add", form, "KelmarinLib.ProgressiveOne", "CitySearch"}, {}, "Kelmarin.so"},
      {{"form", "edit", form, "CitySearch"},
       {{"TESSIVAR_UI", "scripted"}, {"TESSIVAR_UI_SCRIPT", "ok"}},
       "libtessivar_forms_scripted"},
      {{"form", "show", form}, {}, "libtessivar_forms_container"},
      {{"search", "sqlite:" + data, "People", "--field", "Name"},
       {{"TESSIVAR_UI", "scripted"}, {"TESSIVAR_UI_SCRIPT", "enter"}},
       "libtessivar_forms_scripted"},
#ifdef HAVE_TERMINAL_BACKEND
      {{"search", "sqlite:" + data, "People", "--field", "Name"},
       {{"TESSIVAR_UI", "terminal"}},
       "libtessivar_forms_terminal"},
#endif
      {{"--help"}, {}, "libtessivar_automation"},
  };
  for (const Run& r : runs) {
    const std::string libraries = loaded_by(r.args, r.env);
    // --help is a single argument, hence the size check before the second one is used.
    SCOPED_TRACE(r.args[0] + " " + (r.args.size() > 1 ? r.args[1] : "") + " " + r.loads);
    EXPECT_NE(libraries.find(r.loads), std::string::npos) << libraries;
    EXPECT_FALSE(names_qt(libraries)) << libraries;
  }
  // The check sees Qt when it is loaded: design loads it even for a file it
  // then refuses.
  const std::string bad = write("bad.form", "not a form\n");
  // The counterpart to the loop above: it proves that names_qt can find Qt in a loader report, so
  // the negative results mean something.
  EXPECT_TRUE(names_qt(loaded_by({"form", "design", bad}, {}))) << "LD_DEBUG shows no Qt even for design";
}

}  // namespace

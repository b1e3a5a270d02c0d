// The tessivar command: parses the command line and runs the chosen
// sub-command in the main thread's apartment. Usage errors exit with 2, as
// every other error does; bare `tessivar` prints the usage.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "command.h"
#include "kit_version.h"
#include "tessivar/automation/apartment.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/read_budget.h"
#include "tessivar/forms/scripted.h"

namespace tsv::tool {

namespace {
std::vector<CommandEntry>& registry() {
  static std::vector<CommandEntry> entries;
  return entries;
}
}  // namespace

Command::Command(std::string name, std::string description, Define define) {
  registry().push_back({std::move(name), std::move(description), std::move(define)});
}

const std::vector<CommandEntry>& commands() {
  std::vector<CommandEntry>& entries = registry();
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return entries;
}

int report_failure(std::string_view what, HRESULT hr) {
  std::string description = to_utf8(error_description(hr));
  std::fprintf(stderr, "tessivar: %.*s: %s (%s)\n", static_cast<int>(what.size()), what.data(), description.c_str(),
               hresult_hex(hr).c_str());
  return kExitError;
}

namespace {

// CLI11 reports a misspelt command as a missing one, or as an extra
// argument; this names it, and the commands there are, at each level
// (`tessivar frobnicate`, `tessivar form frobnicate`).
int check_command_names(CLI::App& app, int argc, char** argv) {
  CLI::App* level = &app;
  std::string path = "tessivar";
  for (int i = 1; i < argc && argv[i][0] != '-'; ++i) {
    const std::vector<CLI::App*> subs = level->get_subcommands({});
    if (subs.empty() || !level->get_options([](const CLI::Option* o) { return o->get_positional(); }).empty())
      break;
    CLI::App* next = nullptr;
    std::string names;
    for (CLI::App* sub : subs) {
      if (sub->get_name() == argv[i]) next = sub;
      names += " " + sub->get_name();
    }
    if (!next) {
      std::fprintf(stderr, "%s: unknown command \"%s\"; the commands are:%s\nRun %s --help for more information.\n",
                   path.c_str(), argv[i], names.c_str(), path.c_str());
      return kExitError;
    }
    level = next;
    path += " " + next->get_name();
  }
  return kExitSuccess;
}

// A standard stream the caller closed is reopened on /dev/null for reading,
// so that no file the command opens later (a database, a form file, a
// registry) takes its number and receives what was meant for the stream;
// writes to it fail, and the failure is reported.
void hold_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

// A command that did its job but whose output could not all be written
// (standard output closed, a full disk, a reader gone while SIGPIPE is
// ignored) has not done it: the failure is said once on standard error and
// the status becomes kExitError.
int settle_standard_output(int status) {
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  const int why = errno;
  if (failed && status != kExitError) {
    std::fprintf(stderr, "tessivar: cannot write to standard output: %s\n", std::strerror(why));
    return kExitError;
  }
  return status;
}

}  // namespace

}  // namespace tsv::tool

namespace {

// Parses the command line and runs the chosen sub-command; its exit status.
int run_main(int argc, char** argv) {
  using namespace tsv::tool;
  CLI::App app{"Tessivar: record-search components for form-based database applications", "tessivar"};
  // Inherited by every sub-command created after it, so that each --help
  // ends with the same meaning of the exit statuses.
  app.footer(
      "Exit status:\n"
      "  0  done: a record printed, a library registered, a file written\n"
      "  1  no pick, or nothing found (no record printed)\n"
      "  2  an error, said on standard error: a usage error, a missing or unreadable file, a failed call");
  app.require_subcommand(0, 1);
  bool version = false, verbose = false;
  app.add_flag("-V,--version", version, "Print the version and exit");
  app.add_flag("--verbose", verbose, "With --version: the kit's libraries loaded and the versions underneath");
  std::map<const CLI::App*, Run> runs;
  for (const CommandEntry& entry : commands()) {
    CLI::App* sub = app.add_subcommand(entry.name, entry.description);
    runs[sub] = entry.define(*sub);
  }
  if (int status = check_command_names(app, argc, argv); status != kExitSuccess) return status;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int status = app.exit(e);
    return status == 0 ? kExitSuccess : kExitError;
  }
  if (version) {
    print_kit_version(verbose);
    return kExitSuccess;
  }
  if (app.get_subcommands().empty()) {
    std::fprintf(stderr, "%s\n", app.help().c_str());
    return kExitError;
  }
  // A transcript that cannot be written is a usage error before anything
  // starts, not a failure in the middle of a search.
  if (tsv::forms::Status log = tsv::forms::scripted::check_log(); !log) {
    std::fprintf(stderr, "tessivar: %s\n", log.error().message.c_str());
    return kExitError;
  }
  CoInitialize(nullptr);
  int status = kExitError;
  for (const auto& [sub, run] : runs) {
    if (!sub->parsed()) continue;
    try {
      status = run ? run() : kExitSuccess;
    } catch (const std::bad_alloc& failed) {
      // Memory ran out outside the places that report it with the rows read.
      const bool stopped = dynamic_cast<const tsv::ReadStopped*>(&failed) != nullptr;
      std::fprintf(stderr, "tessivar: %s\n", stopped ? failed.what() : "out of memory");
      status = kExitError;
    }
  }
  CoUninitialize();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  tsv::tool::hold_standard_streams();
  return tsv::tool::settle_standard_output(run_main(argc, argv));
}

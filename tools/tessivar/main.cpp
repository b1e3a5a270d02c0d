// The tessivar command: parses the command line and runs the chosen
// sub-command in the main thread's apartment. Usage errors exit with 2.
#include <algorithm>
#include <cstdio>
#include <map>

#include "command.h"
#include "tessivar/automation/apartment.h"
#include "tessivar/automation/error.h"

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
  return kExitFailure;
}

}  // namespace tsv::tool

int main(int argc, char** argv) {
  using namespace tsv::tool;
  CLI::App app{"Tessivar: record-search components for form-based database applications", "tessivar"};
  app.require_subcommand(1, 1);
  std::map<const CLI::App*, Run> runs;
  for (const CommandEntry& entry : commands()) {
    CLI::App* sub = app.add_subcommand(entry.name, entry.description);
    runs[sub] = entry.define(*sub);
  }
  // CLI11 reports a misspelt command as a missing one; name it instead.
  if (argc > 1 && argv[1][0] != '-') {
    bool known = false;
    std::string names;
    for (const CommandEntry& entry : commands()) {
      known = known || entry.name == argv[1];
      names += " " + entry.name;
    }
    if (!known) {
      std::fprintf(stderr, "tessivar: unknown command \"%s\"; the commands are:%s\nRun with --help for more information.\n",
                   argv[1], names.c_str());
      return kExitUsage;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int status = app.exit(e);
    return status == 0 ? kExitSuccess : kExitUsage;
  }
  CoInitialize(nullptr);
  int status = kExitUsage;
  for (const auto& [sub, run] : runs) {
    if (sub->parsed()) status = run ? run() : kExitSuccess;
  }
  CoUninitialize();
  return status;
}

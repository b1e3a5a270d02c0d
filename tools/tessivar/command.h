// Sub-commands of the tessivar command.
//
// Each sub-command lives in its own file and registers itself with a
// namespace-scope Command, which adds its options to the sub-command's
// CLI::App and returns what to run when it was chosen:
//
//   const tsv::tool::Command kHello{"hello", "Greets someone", [](CLI::App& command) {
//     auto name = std::make_shared<std::string>();
//     command.add_option("NAME", *name, "Who to greet")->required();
//     return tsv::tool::Run([name] { std::printf("hello %s\n", name->c_str()); return 0; });
//   }};
//
// The run function returns the exit status, which means the same in every
// sub-command: kExitSuccess when it did its job (a record printed, a library
// registered), kExitNotFound only for "no pick" and "not found", kExitError
// for every error (a misuse found after parsing, a missing or unreadable
// file, a failed call). The apartment of the main thread is entered before
// it runs.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tessivar/automation/base.h"

namespace tsv::tool {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitNotFound = 1;
inline constexpr int kExitError = 2;

using Run = std::function<int()>;
using Define = std::function<Run(CLI::App& command)>;

struct CommandEntry {
  std::string name;
  std::string description;
  Define define;
};

// Registers a sub-command; construct one at namespace scope.
class Command {
 public:
  Command(std::string name, std::string description, Define define);
};

// Every registered sub-command.
const std::vector<CommandEntry>& commands();

// Prints "tessivar: <what>: <description> (<hex>)" to standard error, the
// description taken from the thread's error information for `hr`, and
// returns kExitError.
int report_failure(std::string_view what, HRESULT hr);

}  // namespace tsv::tool

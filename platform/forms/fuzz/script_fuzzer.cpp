// Fuzzes the scripted user's step language: any input either fails with a
// message or parses into steps that, written back, parse to the same steps.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tessivar/forms/scripted.h"

using namespace tsv::forms;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Expected<std::vector<scripted::Script>> scripts = scripted::parse_scripts(input);
  if (!scripts) {
    if (scripts.error().message.empty()) std::abort();
    return 0;
  }
  for (const scripted::Script& script : *scripts) {
    for (const scripted::Step& step : script) {
      Expected<scripted::Script> again = scripted::parse_script(scripted::describe(step));
      if (!again || again->size() != 1 || again->front() != step) std::abort();
    }
  }
  return 0;
}

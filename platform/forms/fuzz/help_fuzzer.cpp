// Fuzzes the help file reader: any input is read or refused with a message,
// and every topic read can be looked up by its number.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tessivar/forms/help.h"

using namespace tsv::forms;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Expected<HelpFile> file = HelpFile::parse(input, "fuzz.hlp");
  if (!file) {
    if (file.error().message.empty()) std::abort();
    return 0;
  }
  for (const HelpTopic& topic : file->topics())
    if (file->topic(topic.context) != &topic) std::abort();
  return 0;
}

// libFuzzer target for the form-file reader: any input either fails with a
// message naming a line, or reads into a document whose text reads back to
// the same document text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tessivar/forms/form_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tsv::forms::Expected<tsv::forms::FormDocument> doc = tsv::forms::parse_form_text(text);
  if (!doc) {
    if (doc.error().message.rfind("line ", 0) != 0) std::abort();
    return 0;
  }
  tsv::forms::Expected<std::string> once = tsv::forms::format_form_text(*doc);
  if (!once) std::abort();
  tsv::forms::Expected<tsv::forms::FormDocument> again = tsv::forms::parse_form_text(*once);
  if (!again) std::abort();
  tsv::forms::Expected<std::string> twice = tsv::forms::format_form_text(*again);
  if (!twice || *twice != *once) std::abort();
  return 0;
}

// libFuzzer target: any text given as a Find criterion either parses or fails
// with an error that quotes it; a parsed one evaluates against every kind of
// value without fault. The field may be the empty name ([]).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tessivar/data/criterion.h"

using namespace tsv::data;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text = tsv::from_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  auto parsed = Criterion::parse(text);
  if (!parsed.ok()) {
    if (parsed.error().message.find("The criterion \"") != 0) std::abort();
    return 0;
  }
  const Cell cells[] = {
      Cell{},
      Cell{CellKind::integer, 42, 0, {}},
      Cell{CellKind::real, 0, -2.5, {}},
      Cell{CellKind::boolean, 1, 0, {}},
      Cell{CellKind::date, 0, 36526.5, {}},
      Cell{CellKind::text, 0, 0, u"Straße"},
      Cell{CellKind::text, 0, 0, u""},
      Cell{CellKind::text, 0, 0, text},
  };
  for (const Cell& c : cells) (void)parsed->matches(c);
  return 0;
}

// Fuzzes the terminal input decoder with arbitrary bytes, fed in pieces of
// arbitrary length, then flushed: it must never crash, every byte must be
// consumed, and every event must be one the window can act on.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "input_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  tsv::term::InputDecoder d;
  // The first byte chooses the piece length, as reads from a terminal vary.
  const std::size_t piece = 1 + data[0] % 16;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  auto check = [](const std::vector<tsv::term::InputEvent>& evs) {
    for (const auto& e : evs) {
      if (e.key == tsv::term::Key::Char && (e.ch < 0x20 || e.ch > 0x10FFFF)) __builtin_trap();
      if (e.key == tsv::term::Key::None) __builtin_trap();
    }
  };
  while (!rest.empty()) {
    std::size_t n = rest.size() < piece ? rest.size() : piece;
    check(d.feed(rest.substr(0, n)));
    rest.remove_prefix(n);
  }
  check(d.flush());
  if (d.pending()) __builtin_trap();
  return 0;
}

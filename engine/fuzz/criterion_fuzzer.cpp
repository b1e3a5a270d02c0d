// libFuzzer target: the engine's criterion builder and the recordset's
// criterion grammar together. For any field name and value, the criterion
// built parses back to that same field, the equality operator and that same
// text value.
//
// Input: a mode byte, then the field name and the value separated by the
// first zero byte. Mode bit 0 set: both are raw UTF-16 code units (unpaired
// surrogates included); clear: UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "../src/criterion.h"
#include "tessivar/data/criterion.h"

namespace {

std::u16string units(const std::uint8_t* data, std::size_t size, bool raw) {
  if (!raw) return tsv::from_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  std::u16string out(size / 2, u'\0');
  std::memcpy(out.data(), data, out.size() * 2);
  return out;
}

void check(const std::u16string& field, const std::u16string& value, tsv::engine::FieldName how) {
  const std::u16string built = tsv::engine::build_criterion(field, value, how);
  auto parsed = tsv::data::Criterion::parse(built);
  if (!parsed.ok() || parsed->field() != field || parsed->op() != tsv::data::CompareOp::equal ||
      parsed->literal() != tsv::data::Criterion::Literal::text || parsed->text() != value)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool raw = data[0] & 1;
  const std::uint8_t* rest = data + 1;
  const std::size_t n = size - 1;
  const std::uint8_t* zero = static_cast<const std::uint8_t*>(std::memchr(rest, 0, n));
  const std::size_t split = zero ? static_cast<std::size_t>(zero - rest) : n;
  const std::u16string field = units(rest, split, raw);
  const std::u16string value = zero ? units(zero + 1, n - split - 1, raw) : std::u16string();
  check(field, value, tsv::engine::FieldName::literal);
  // A name without brackets of its own is taken as the field's name either way.
  if (!tsv::engine::looks_bracketed(field)) check(field, value, tsv::engine::FieldName::bracketed_by_caller);
  return 0;
}

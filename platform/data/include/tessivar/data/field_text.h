// Field values written out whole, for a host that prints records (the
// tessivar command's search and find): every digit of a number, a date or
// time with its fraction of a second and zone, where the database had them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tessivar/data/source.h"

namespace tsv::data {

// A value as JSON has it: `text` is what JSON writes for a number (digits
// as they are, ready to print), for true or false, or the text of a string
// (unescaped, UTF-8).
struct JsonValue {
  enum class Kind { null, boolean, number, string } kind = Kind::null;
  std::string text;
};

// The value of a cell as JSON: Null as null; a Boolean as true or false;
// an integer in full; a real in the shortest digits that read back as it; a
// numeric in its exact digits as a number when a JSON reader's double reads
// back that same value, else those digits as a string; a date or time as an
// ISO 8601 string ("2024-03-05", "2024-03-05T08:11:12.123456+01:00",
// "08:11:12"); bytes as a string of hexadecimal digits, two a byte;
// anything else as a string. `exact` is the cell's exact text where the
// store kept one (Source::exact_text).
JsonValue json_value(const Cell& cell, std::optional<std::u16string_view> exact);
// The same for field `column` of the record at `at`, or of record `row`, of
// `source`; fails as reading it fails. REQUIRES: row < row_count(),
// column < column_count().
Result<JsonValue> json_value(Source& source, const Place& at, std::size_t column);
Result<JsonValue> json_value(Source& source, std::size_t row, std::size_t column);

// The value of a cell as text in the user's locale, as the conversion of its
// field value to text writes it, but with nothing lost: an integer or
// numeric with every digit, a real in the shortest digits that read back as
// it, a time with its fraction of a second and zone; bytes as hexadecimal
// digits. Nothing for Null. `exact` as for json_value().
std::optional<std::u16string> plain_text(const Cell& cell, std::optional<std::u16string_view> exact);
// The same for a field of `source`, as json_value().
Result<std::optional<std::u16string>> plain_text(Source& source, const Place& at, std::size_t column);
Result<std::optional<std::u16string>> plain_text(Source& source, std::size_t row, std::size_t column);

}  // namespace tsv::data

// The find criterion of every search and of Find1: `field='value'`.
//
// One builder serves them all. It doubles an apostrophe inside the value, so
// a listed value such as O'BRIEN is looked up instead of being rejected, and
// it brackets a field name that is not a plain identifier (letters, digits,
// underscore), doubling a "]" inside it, so `Last Name` and `a]b` work. The
// criterion it builds parses back to exactly that field and value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tsv::engine {

// How the builder takes a field name.
enum class FieldName : std::uint8_t {
  // A name that starts with "[" and ends with "]" was bracketed by the caller
  // ("[Last Name]") and is kept as it stands; any other name is the field's
  // own.
  bracketed_by_caller,
  // The field's own name, whatever characters it holds: the engine's choice
  // when a field has exactly that name, "[x]" beside "x" for one.
  literal,
};

std::u16string build_criterion(std::u16string_view field, std::u16string_view value,
                               FieldName how = FieldName::bracketed_by_caller);

// True when `name` starts with "[" and ends with "]": the caller may have
// bracketed it.
bool looks_bracketed(std::u16string_view name);

// The field name a criterion built from `field` by bracketed_by_caller names:
// within the caller's brackets, "]]" read as "]"; any other name as it is.
std::u16string name_in_criterion(std::u16string_view field);

}  // namespace tsv::engine

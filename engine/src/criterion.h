// The find criterion of every search and of Find1: `field='value'`.
//
// One builder serves them all. It doubles an apostrophe inside the value, so
// a listed value such as O'BRIEN is looked up instead of being rejected, and
// it brackets a field name that is not a plain identifier (letters, digits,
// underscore) unless the caller already bracketed it, so `Last Name` works.
#pragma once

#include <string>
#include <string_view>

namespace tsv::engine {

std::u16string build_criterion(std::u16string_view field, std::u16string_view value);

}  // namespace tsv::engine

// Between stored cells and automation variants: the one conversion behind
// both a field's value and the text a criterion compares a value by, so that
// a value is compared as the text a list of it shows.
#pragma once

#include <string>

#include "tessivar/automation/variant.h"
#include "tessivar/data/value.h"

namespace tsv::data {

// Stores `cell` in *out (cleared first): Null, VT_I4 (VT_I8 beyond 32 bits),
// VT_R8, VT_BOOL, VT_BSTR, VT_DATE, or a byte array (VT_ARRAY | VT_UI1).
HRESULT cell_to_variant(const Cell& cell, VARIANT* out);

// The text a list shows for `cell`: the field value's standard conversion to
// text (numbers and dates in the user's locale), upper-cased by the user's
// locale. False for Null, and for a value that has no text (bytes).
bool shown_text(const Cell& cell, std::u16string& out);

}  // namespace tsv::data

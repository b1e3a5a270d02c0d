// Between stored values and automation variants, and from layer errors to
// automation errors with error information.
#pragma once

#include "tessivar/automation/variant.h"
#include "tessivar/data/result.h"
#include "tessivar/data/value.h"

namespace tsv::data {

// Stores `cell` in *out (cleared first): Null, VT_I4 (VT_I8 beyond 32 bits),
// VT_R8, VT_BOOL, VT_BSTR or VT_DATE.
HRESULT cell_to_variant(const Cell& cell, VARIANT* out);

// A value a field can hold; fails (errc::invalid_argument) on objects,
// arrays and other types no field holds. By-reference variants are followed.
Result<Value> variant_to_value(const VARIANT& v);

// Sets error information from `error` (source "TessivarData.Recordset") and
// returns its automation error code.
HRESULT report(const Error& error);
HRESULT report(int number, const std::string& description);

}  // namespace tsv::data

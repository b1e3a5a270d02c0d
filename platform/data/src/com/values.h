// Between stored values and automation variants, and from layer errors to
// automation errors with error information.
#pragma once

#include "../cell_variant.h"
#include "tessivar/automation/variant.h"
#include "tessivar/data/result.h"
#include "tessivar/data/value.h"

namespace tsv::data {

// A value a field can hold; fails (errc::invalid_argument) on objects,
// arrays and other types no field holds. By-reference variants are followed.
Result<Value> variant_to_value(const VARIANT& v);

// Sets error information from `error` (source "TessivarData.Recordset") and
// returns its automation error code.
HRESULT report(const Error& error);
HRESULT report(ErrorCode code, const std::string& description);

}  // namespace tsv::data

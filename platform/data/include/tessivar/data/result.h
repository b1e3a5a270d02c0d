// Errors of the data layer: the kinds of failure a recordset or a data source
// reports, each with the runtime error number an automation caller sees
// (0x800A0000 | number). The layer passes failures up as tsv::Result<T>
// (tessivar/automation/result.h), and its COM members turn an Error into
// error information with the same number and message.
#pragma once

#include "tessivar/automation/result.h"

namespace tsv::data {

using tsv::Error;
using tsv::ErrorCode;
using tsv::failure;
using tsv::Result;
using tsv::Status;

// Kinds of failure reported by recordsets and data sources.
namespace errc {
inline constexpr ErrorCode invalid_argument{runtime_hresult(3001)};   // wrong type, out of range, in conflict
inline constexpr ErrorCode no_current_record{runtime_hresult(3021)};  // before the first or past the last record
inline constexpr ErrorCode not_supported{runtime_hresult(3251)};      // the source cannot do this
inline constexpr ErrorCode item_not_found{runtime_hresult(3265)};     // no such field
inline constexpr ErrorCode closed{runtime_hresult(3704)};             // the recordset is not open
inline constexpr ErrorCode source_failed{runtime_hresult(3709)};      // opening or reading the source failed
inline constexpr ErrorCode write_refused{runtime_hresult(3640)};      // the store refused a write; nothing changed
// A Find criterion that cannot be parsed: reported with the number of a
// wrong argument, as automation callers expect, but a kind of its own.
inline constexpr ErrorCode bad_criterion{runtime_hresult(3001), 1};
inline constexpr ErrorCode out_of_memory{runtime_hresult(7)};  // a read or a change ran out of memory
}  // namespace errc

}  // namespace tsv::data

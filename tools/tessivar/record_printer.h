// The record a command lands on, printed on standard output: what
// `tessivar search`, `find`, `form search` and `form find` share.
//
//   lines  "Name: value" a line; Null as (Null), so that it is never taken
//          for the text "NULL"; bytes (a BLOB, a bytea) as hexadecimal
//          digits, in every format
//   json   one JSON object, field names as keys, Null as null
//   csv    a header row of field names and one row of values, quoted as
//          RFC 4180 says (a field holding a comma, a quote or a line break
//          in double quotes, quotes doubled); Null is an empty unquoted
//          field, the empty text "" quoted
//
// Lines end in LF. When standard output is a terminal, the control
// characters in names and values of the lines and CSV formats are shown
// escaped (\n, \r, \t, \xHH, \u0080 to \u009f, and \\ for a backslash), as
// ls does, so that no value can move the cursor or retitle the terminal;
// JSON escapes them always.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "tessivar/automation/variant.h"
#include "tessivar/data/interfaces.h"
#include "tessivar/data/field_text.h"

namespace tsv::tool {

enum class RecordFormat { lines, json, csv };

// Adds --format lines|json|csv and its short form --json to `command`;
// the choice lands in `format`, which must outlive the parse.
void add_format_options(CLI::App& command, RecordFormat& format);

// Prints the data source's current record in `format`. Returns the exit
// status: kExitSuccess printed, kExitNotFound when the source stands on no
// record (nothing printed), kExitError with a message on failure.
int print_current_record(IRowSource* source, RecordFormat format);

// One field's value and, when the record comes from a data source of the
// data library, the value as that library writes it whole
// (tessivar/data/field_text.h: every digit, a time's fraction and zone):
// its text for the lines and CSV, its JSON for JSON.
struct FieldValue {
  const VARIANT& value;
  const std::optional<std::u16string>* whole_text = nullptr;
  const data::JsonValue* whole_json = nullptr;
};

// How one value is written. Every format's value goes through these two,
// so a change to how a kind of value comes out is made here once.
//
// The text of a value that is not Null, as the lines and CSV formats show
// it (numbers and dates in the user's locale, every digit kept; bytes as
// lower-case hexadecimal digits). Fails with the conversion's error.
HRESULT value_text(const FieldValue& field, std::string& text);
// The value as JSON: null, true or false, a number, or a string (dates and
// times in ISO 8601).
HRESULT value_json(const FieldValue& field, std::string& json);

// `text` with its control characters escaped as the terminal is shown them.
std::string escape_controls(const std::string& text);

// `text` as one CSV field: quoted when it holds a comma, a quote, CR or LF
// (or is empty), as is otherwise.
std::string csv_field(const std::string& text);

}  // namespace tsv::tool

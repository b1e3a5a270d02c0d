// Values of the data layer: the kinds a field can hold, the field types that
// a recordset reports, and the owned Value used to build and write rows.
// Binary values (BLOB, bytea) are bytes, never text.
//
// Text is UTF-16 throughout, the form that automation strings and ICU use;
// a date is the automation date (days since 30 December 1899, the fraction
// being the time of day).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tessivar/automation/text.h"

namespace tsv::data {

enum class CellKind : std::uint8_t { null, integer, real, boolean, text, date, bytes };

// Field type codes as a recordset's Field.Type reports them.
enum class FieldType : std::int32_t {
  small_int = 2,
  integer = 3,
  real = 5,
  date = 7,
  boolean = 11,
  big_int = 20,
  numeric = 131,
  text = 202,
  binary = 205,
};

struct Date {
  double serial = 0;  // days since 30 December 1899
  friend bool operator==(Date, Date) = default;
};

struct Null {
  friend bool operator==(Null, Null) = default;
};

// A binary value: its bytes.
struct Bytes {
  std::vector<std::uint8_t> data;
  friend bool operator==(const Bytes&, const Bytes&) = default;
};

// An owned field value: Null, a 64-bit integer, a double, a Boolean, a text,
// a date or bytes.
using Value = std::variant<Null, std::int64_t, double, bool, std::u16string, Date, Bytes>;

inline CellKind kind_of(const Value& v) {
  switch (v.index()) {
    case 1: return CellKind::integer;
    case 2: return CellKind::real;
    case 3: return CellKind::boolean;
    case 4: return CellKind::text;
    case 5: return CellKind::date;
    case 6: return CellKind::bytes;
    default: return CellKind::null;
  }
}

// One field of a record as stored: a kind and its payload. A text view stays
// valid until the rowset it came from is changed.
struct Cell {
  CellKind kind = CellKind::null;
  std::int64_t integer = 0;  // integer, or boolean as 0/1
  double real = 0;           // real, or date serial
  std::u16string_view text;  // text; for bytes, one byte in each unit

  bool is_null() const { return kind == CellKind::null; }
  Value to_value() const;
  // The bytes of a bytes cell.
  std::vector<std::uint8_t> bytes() const;
};

struct Column {
  std::u16string name;
  FieldType type = FieldType::text;
  bool nullable = true;  // memory sources refuse a Null in a column that is not
};

// Calendar conversions of automation dates. `days_from_civil` counts from
// 30 December 1899 (day 0).
std::int64_t days_from_civil(int year, unsigned month, unsigned day);
void civil_from_days(std::int64_t days, int& year, unsigned& month, unsigned& day);
Date make_date(int year, unsigned month, unsigned day, unsigned hour = 0, unsigned minute = 0, double second = 0);

// Parses "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.fff]]" (also with 'T'), an
// optional trailing time-zone offset that is ignored, "HH:MM[:SS]" alone, or
// "M/D/YYYY [H:MM[:SS]]". False on anything else or an impossible date.
bool parse_date(std::u16string_view text, Date& out);
// "YYYY-MM-DD" when there is no time of day, else "YYYY-MM-DD HH:MM:SS".
std::string format_date(Date d);

// Parses a decimal number ("-12", "3.5", "1e3", surrounding blanks allowed).
bool parse_number(std::u16string_view text, double& out);
// Integral text in 64-bit range ("-12"); false otherwise.
bool parse_integer(std::u16string_view text, std::int64_t& out);

// Shortest round-trip text of a double in the C locale ("3.5", "1e+20").
std::string format_real(double d);
// The shortest digits that read back as `d`, written plainly from 1e-6 up
// to 1e21 ("1000000", "0.000001") and with an exponent beyond ("1e+21",
// "1e-7"), as JSON writers write doubles; "" for infinities and NaN.
std::string shortest_real(double d);
// Whether two decimal numbers in text (sign, digits, a point, an exponent)
// have the same value: "12.20" and "1.22e1" do.
bool same_decimal(std::string_view a, std::string_view b);
// Whether a reader that holds the decimal number `text` in a double gets
// that same value: "0.1" and "12.20" yes, "12345678901234567.89" no.
bool reads_back_exactly(std::string_view text);

// ISO 8601 text of a date: "YYYY-MM-DD" when it has no time of day, the
// time alone ("HH:MM:SS") on day 0, else "YYYY-MM-DDTHH:MM:SS"; whole seconds.
std::string iso_date(Date d);
// The ISO 8601 form of a date or time as databases write one: "YYYY-MM-DD",
// a time "HH:MM[:SS[.fff]]" after it (a blank or 'T' between) or alone, and
// a zone ("Z", "+HH", "+HHMM", "+HH:MM"). "2024-03-05 08:11:12.5+01" gives
// "2024-03-05T08:11:12.5+01:00". "" for text that is no such date or time.
std::string iso_date_text(std::string_view text);

// What a store keeps beside a value it read from the database's `text` (see
// Rowset::exact_text): for a date, its ISO 8601 form where that says more
// than `date` does (a fraction of a second, a zone, a time at midnight);
// for a number, `text` itself where `value` is not written back as it
// ("12.20", "1000000", "12345678901234567.89"). "" where there is nothing more.
std::string exact_date_text(std::string_view text, Date date);
std::string exact_number_text(std::string_view text, double value);

// The plain text of a value (C locale), for LIKE and for writing to a store;
// bytes as hexadecimal digits. Null gives the empty text.
std::u16string to_text(const Cell& c);

// Two lower-case hexadecimal digits a byte ("00ff10").
std::string hex_of(const std::vector<std::uint8_t>& bytes);

// Unicode full case folding, so that "STRASSE" and "Straße" fold alike.
std::u16string fold_case(std::u16string_view text);

}  // namespace tsv::data

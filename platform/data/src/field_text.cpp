// Field values written out whole: JSON and the user's locale.
#include "tessivar/data/field_text.h"

#include "tessivar/automation/variant.h"

namespace tsv::data {

namespace {

// The index i walks the JSON number grammar once, and the text passes if i ends at its size, so
// anything left over fails it. "-0.5e+3" passes; "+1", ".5", "5." and the empty text do not.
bool is_json_number(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > from;
  };
  if (i < s.size() && s[i] == '-') ++i;
  // A leading zero stands alone: in "007" i stops at 1, no later step takes the second zero, and
  // the last test fails.
  if (i < s.size() && s[i] == '0') ++i;
  else if (!digits()) return false;
  // The comma steps over the point before digits() runs, so at least one digit has to follow it.
  if (i < s.size() && s[i] == '.' && (++i, !digits())) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

// What JSON makes of the exact digits of a number: a number when a reader
// that holds it in a double gets that same value, else a string.
JsonValue exact_number(const std::string& digits) {
  if (is_json_number(digits) && reads_back_exactly(digits)) return {JsonValue::Kind::number, digits};
  return {JsonValue::Kind::string, digits};
}

// The fraction of a second ("123456") and the zone ("+01:00") of an ISO 8601 time.
void time_parts(std::u16string_view iso, std::u16string& fraction, std::u16string& offset) {
  fraction.clear();
  offset.clear();
  const std::size_t t = iso.find(u'T');
  // Without this return the zone search below would take the "-03-05" of "2024-03-05" for an
  // offset. The size is tested first so that iso[4] exists.
  if (t == std::u16string_view::npos && iso.size() >= 10 && iso[4] == u'-') return;  // a date alone
  const std::size_t time = t == std::u16string_view::npos ? 0 : t + 1;
  const std::size_t zone = iso.find_first_of(u"+-Z", time);
  if (zone != std::u16string_view::npos) offset = iso.substr(zone);
  // In "2024-03-05T10:20:30.123456+01:00" the point is at 19 and the zone at 26, so 26 - 19 - 1 =
  // 6 digits are taken. With no zone the fraction runs to the end.
  if (const std::size_t point = iso.find(u'.', time); point != std::u16string_view::npos)
    fraction = iso.substr(point + 1, (zone == std::u16string_view::npos ? iso.size() : zone) - point - 1);
}

// The cell of record `row` and its exact text, copied, so that neither
// read can outdate the other's view.
struct Read {
  Cell cell;
  std::optional<std::u16string> exact;
  std::u16string text;
  // The cell, viewing the copy of its text.
  Cell view() const {
    // Built on each call rather than kept, since moving a Read can move the characters of a short
    // string. The result must not outlive this Read.
    Cell c = cell;
    c.text = text;
    return c;
  }
};

Result<Read> read(Source& source, const Place& at, std::size_t column) {
  Read r;
  auto exact = source.exact_text_at(at, column);
  if (!exact) return exact.error();
  // Copied before cell_at runs, as that call may outdate the view. A value without exact text is
  // no error; r.exact stays empty.
  if (exact.value()) r.exact.emplace(*exact.value());
  auto cell = source.cell_at(at, column);
  if (!cell) return cell.error();
  r.cell = cell.value();
  r.text.assign(r.cell.text);
  return r;
}

}  // namespace

Result<JsonValue> json_value(Source& source, const Place& at, std::size_t column) {
  auto r = read(source, at, column);
  if (!r) return r.error();
  return json_value(r->view(), r->exact);
}

Result<JsonValue> json_value(Source& source, std::size_t row, std::size_t column) {
  auto at = source.place_of_row(row);
  if (!at) return at.error();
  return json_value(source, at.value(), column);
}

Result<std::optional<std::u16string>> plain_text(Source& source, const Place& at, std::size_t column) {
  auto r = read(source, at, column);
  if (!r) return r.error();
  return plain_text(r->view(), r->exact);
}

Result<std::optional<std::u16string>> plain_text(Source& source, std::size_t row, std::size_t column) {
  auto at = source.place_of_row(row);
  if (!at) return at.error();
  return plain_text(source, at.value(), column);
}

JsonValue json_value(const Cell& c, std::optional<std::u16string_view> exact) {
  switch (c.kind) {
    case CellKind::null: return {};
    case CellKind::boolean: return {JsonValue::Kind::boolean, c.integer ? "true" : "false"};
    case CellKind::integer: return {JsonValue::Kind::number, std::to_string(c.integer)};
    case CellKind::real: {
      if (exact) return exact_number(to_utf8(*exact));
      const std::string digits = shortest_real(c.real);
      // If shortest_real gives no digits, the value goes out as a string, because an empty number
      // would break the JSON.
      if (digits.empty()) return {JsonValue::Kind::string, format_real(c.real)};
      return {JsonValue::Kind::number, digits};
    }
    case CellKind::date: return {JsonValue::Kind::string, exact ? to_utf8(*exact) : iso_date(Date{c.real})};
    case CellKind::text: return {JsonValue::Kind::string, to_utf8(c.text)};
    case CellKind::bytes: return {JsonValue::Kind::string, hex_of(c.bytes())};
  }
  return {};
}

std::optional<std::u16string> plain_text(const Cell& c, std::optional<std::u16string_view> exact) {
  std::u16string out;
  switch (c.kind) {
    // No value at all, so that a caller can tell null from an empty text.
    case CellKind::null: return std::nullopt;
    case CellKind::text: return std::u16string(c.text);
    case CellKind::bytes: return from_utf8(hex_of(c.bytes()));
    case CellKind::real: return exact ? decimal_to_text(to_utf8(*exact)) : real_to_text(c.real);
    case CellKind::date:
      if (exact) {
        std::u16string fraction, offset;
        time_parts(*exact, fraction, offset);
        // If date_to_text fails, the date goes on to the VARIANT below, which takes the double
        // alone.
        if (SUCCEEDED(date_to_text(c.real, fraction, offset, out))) return out;
      }
      break;
    case CellKind::integer:
    case CellKind::boolean: break;
  }
  // Whatever needs nothing added is written as the conversion writes it.
  VARIANT v;
  // The VARIANT gets plain scalars here, which own no memory, so it needs no VariantClear.
  VariantInit(&v);
  switch (c.kind) {
    case CellKind::integer: v.vt = VT_I8, v.llVal = c.integer; break;
    // VARIANT_TRUE is -1, not 1, so the flag is mapped rather than copied.
    case CellKind::boolean: v.vt = VT_BOOL, v.boolVal = c.integer ? VARIANT_TRUE : VARIANT_FALSE; break;
    case CellKind::date: v.vt = VT_DATE, v.date = c.real; break;
    default: break;
  }
  if (FAILED(variant_to_text(v, out))) out = to_text(c);
  return out;
}

}  // namespace tsv::data

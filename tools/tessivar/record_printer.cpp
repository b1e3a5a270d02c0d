// The record printer of the search commands; see record_printer.h.
#include "record_printer.h"

#include <unicode/utf8.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "command.h"
#include "engine_client.h"
#include "tessivar/automation/bstr.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/safearray.h"
#include "tessivar/data/data.h"
#include "tessivar/data/field_text.h"
#include "tessivar/data/value.h"
#include "tessivar/forms/text.h"

namespace tsv::tool {

namespace {

// Reads the record a data source stands on and prints it as lines, JSON or CSV. Names and values
// come first through a recordset; for a source of the data library each value is then read again
// whole, and the text and JSON conversions prefer that one. The output is gathered in one string
// and written at the end, so a value that cannot be read or shown gives an error and no partial
// record.
std::string describe(HRESULT hr) { return to_utf8(error_description(hr)) + " (" + hresult_hex(hr) + ")"; }

struct NamedValue {
  std::string name;
  Variant value;
};

// The fields of the data source's current record, in order, read through a
// recordset bound to it: it shares that record and needs no row number of
// it, which a table read a page at a time would have to count for.
// `on_record` is false when the source stands before its first or past its
// last record.
HRESULT read_current(IRowSource* source, std::vector<NamedValue>& record, bool& on_record) {
  ComPtr<_Recordset> rs = data::create_recordset();
  if (HRESULT hr = rs->putref_DataSource(source); FAILED(hr)) return hr;
  VARIANT_BOOL eof = VARIANT_FALSE, bof = VARIANT_FALSE;
  if (HRESULT hr = rs->get_EOF(&eof); FAILED(hr)) return hr;
  if (HRESULT hr = rs->get_BOF(&bof); FAILED(hr)) return hr;
  // An empty set of records has both flags true. Standing on no record is not an error: the result
  // is S_OK with `record` left empty.
  on_record = eof == VARIANT_FALSE && bof == VARIANT_FALSE;
  if (!on_record) return S_OK;
  ComPtr<Fields> fields;
  if (HRESULT hr = rs->get_Fields(fields.put()); FAILED(hr)) return hr;
  LONG count = 0;
  if (HRESULT hr = fields->get_Count(&count); FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<Field> f;
    // Fields are asked for by position, not by name, so two columns with the same name both come
    // out.
    if (HRESULT hr = fields->get_Item(Variant(static_cast<std::int32_t>(i)).get(), f.put()); FAILED(hr)) return hr;
    Bstr name;
    NamedValue field;
    if (HRESULT hr = f->get_Name(name.put()); FAILED(hr)) return hr;
    if (HRESULT hr = f->get_Value(field.value.put()); FAILED(hr)) return hr;
    field.name = name.utf8();
    record.push_back(std::move(field));
  }
  return S_OK;
}

}  // namespace

void add_format_options(CLI::App& command, RecordFormat& format) {
  // Static because the option's callback uses it during parsing, after this function has returned.
  // `format` is held by reference for the same reason, so the caller must keep it alive. The
  // lookup cannot miss, since the check admits just these three names.
  static const std::map<std::string, RecordFormat> names{
      {"lines", RecordFormat::lines}, {"json", RecordFormat::json}, {"csv", RecordFormat::csv}};
  CLI::Option* chosen =
      command
          .add_option_function<std::string>(
              "--format", [&format](const std::string& name) { format = names.at(name); },
              "How the record is printed: \"Name: value\" lines, one JSON object, or CSV with a header row "
              "(default: lines)")
          ->check(CLI::IsMember({"lines", "json", "csv"}).description(""))
          ->type_name("lines|json|csv");
  // Giving both options is a usage error, so neither has to win over the other.
  command.add_flag_callback("--json", [&format] { format = RecordFormat::json; }, "The same as --format json")
      ->excludes(chosen);
}

HRESULT value_text(const FieldValue& field, std::string& text) {
  // Both the pointer and the optional it points to must be set; otherwise the recordset's value is
  // used.
  if (field.whole_text && *field.whole_text) {
    text = to_utf8(**field.whole_text);
    return S_OK;
  }
  // Bytes have no text of their own: their bytes, two hexadecimal digits each.
  std::span<const std::uint8_t> bytes;
  if (bytes_of(field.value, bytes)) {
    text = data::hex_of(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    return S_OK;
  }
  std::u16string t;
  if (HRESULT hr = variant_to_text(field.value, t); FAILED(hr)) return hr;
  text = to_utf8(t);
  return S_OK;
}

HRESULT value_json(const FieldValue& field, std::string& json) {
  if (field.whole_json) {
    const data::JsonValue& v = *field.whole_json;
    // Only a string is quoted and escaped here; kinds other than string and null already carry
    // their JSON in `text`.
    json = v.kind == data::JsonValue::Kind::string ? forms::json_string(v.text)
           : v.kind == data::JsonValue::Kind::null ? std::string("null")
                                                   : v.text;
    return S_OK;
  }
  const VARIANT& value = field.value;
  switch (value.vt) {
    case VT_NULL: json = "null"; return S_OK;
    case VT_BOOL: json = value.boolVal ? "true" : "false"; return S_OK;
    case VT_I2: json = std::to_string(value.iVal); return S_OK;
    case VT_I4: json = std::to_string(value.lVal); return S_OK;
    case VT_I8: json = std::to_string(value.llVal); return S_OK;
    case VT_R8:
      if (std::isfinite(value.dblVal)) {
        // Gives the shortest digits that read back as the same double, so 0.1 stays 0.1. The
        // longest takes 24 characters, within the buffer, and no terminating zero is written,
        // hence the end pointer.
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, value.dblVal);
        json.assign(buf, r.ptr);
        return S_OK;
      }
      break;  // Infinity and NaN have no JSON number: their text, quoted
    default: break;
  }
  std::string text;
  // Types without a case above become quoted text.
  if (HRESULT hr = value_text(field, text); FAILED(hr)) return hr;
  json = forms::json_string(text);
  return S_OK;
}

std::string escape_controls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::int32_t length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    char buf[16];
    // Doubling the backslash keeps the output unambiguous: a line feed shows as \n, while a
    // backslash followed by the letter n shows as \\n.
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if ((c >= 0 && c < 0x20) || c == 0x7f) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
      out += buf;
    } else if (c >= 0x80 && c <= 0x9f) {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    } else if (c < 0) {
      out += "\\x";  // a byte that is not UTF-8: shown, never passed on
      std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>(bytes[start]));
      out += buf;
      // U8_NEXT may have passed several bytes of a broken sequence, so the scan returns to the one
      // after `start`. The bytes E2 82 41 come out as \xe2\x82A, with none lost.
      i = start + 1;
    } else {
      out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

std::string csv_field(const std::string& text) {
  // Empty text is quoted to keep it apart from a Null, which the printer writes as nothing between
  // the commas. Inner quotes are doubled: a"b becomes "a""b".
  if (!text.empty() && text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

int print_current_record(IRowSource* source, RecordFormat format) {
  std::vector<NamedValue> record;
  bool on_record = false;
  if (HRESULT hr = read_current(source, record, on_record); FAILED(hr))
    return fail("cannot read the current record: " + describe(hr));
  if (!on_record) return kExitNotFound;

  // A source of the data library is read again for each value whole; the
  // recordset stands where the source stands.
  data::Source* own = data::source_of(source);
  // Without a data library source standing on a record, the recordset's values are printed as they
  // are.
  if (own && own->where() != data::Source::Where::record) own = nullptr;
  // Taken once, so that every field is read from the same record.
  const data::Place place = own ? own->place() : data::Place{};
  // Raw bytes go to a file or a pipe; a terminal is shown them escaped.
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  auto shown = [terminal](const std::string& s) { return terminal ? escape_controls(s) : s; };
  std::string out;
  std::string header;
  for (std::size_t i = 0; i < record.size(); ++i) {
    const NamedValue& field = record[i];
    const bool is_null = field.value.vt() == VT_NULL;
    std::string text;
    HRESULT hr = S_OK;
    // Declared outside the branch below because `value` keeps pointers to them until it is
    // converted.
    std::optional<std::u16string> whole_text;
    data::JsonValue whole_json;
    FieldValue value{field.value.get()};
    if (own) {
      // The fields of a recordset are the source's, in its order.
      if (format == RecordFormat::json) {
        auto read = data::json_value(*own, place, i);
        if (!read) return fail("cannot read the current record: " + read.error().message);
        whole_json = std::move(read.value());
        value.whole_json = &whole_json;
      } else {
        auto read = data::plain_text(*own, place, i);
        if (!read) return fail("cannot read the current record: " + read.error().message);
        whole_text = std::move(read.value());
        value.whole_text = &whole_text;
      }
    }
    // A Null still goes through value_json, which writes null; the other formats skip the
    // conversion and choose their own mark below.
    if (format == RecordFormat::json) hr = value_json(value, text);
    else if (!is_null) hr = value_text(value, text);
    if (FAILED(hr)) return fail("cannot show the value of " + field.name + ": " + describe(hr));
    const char* separator = i == 0 ? "" : ",";
    switch (format) {
      case RecordFormat::lines:
        out += shown(field.name) + ": " + (is_null ? std::string("(Null)") : shown(text)) + "\n";
        break;
      case RecordFormat::json:
        out += separator + forms::json_string(field.name) + ":" + text;
        break;
      case RecordFormat::csv:
        header += separator + shown(csv_field(field.name));
        // Quoting comes before escaping, so on a terminal a value with a line break stays on one
        // line, as "a\nb" with its quotes.
        out += separator + (is_null ? std::string() : shown(csv_field(text)));
        break;
    }
  }
  // A record without fields still gives a valid object, {}.
  if (format == RecordFormat::json) out = "{" + out + "}\n";
  if (format == RecordFormat::csv) out = header + "\n" + out + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);  // a value may hold U+0000
  return kExitSuccess;
}

}  // namespace tsv::tool

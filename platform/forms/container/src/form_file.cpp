// Form files: reading, writing and the atomic save.
#include "tessivar/forms/form_file.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>

#include "tessivar/automation/bstr.h"
#include "tessivar/automation/files.h"

namespace tsv::forms {
namespace {

// Turns form text into a FormDocument and back, and moves that text to and from disk.
// read_form_file passes the text to parse_form_text, which walks it line by line, cuts words with
// next_word and leaves values to parse_value; write_form_file goes through format_form_text and
// format_value. In both directions the first fault ends the work with an error instead of a
// partial result. Both check names with the same functions, and a value type added to format_value
// must be added to parse_value too, or saved files cannot be read again.
constexpr std::string_view kHeader = "tessivar-form 1";
// A form file larger than this is refused rather than read into memory.
constexpr std::size_t kMaxFileBytes = 16u << 20;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Splits off the next word (up to a blank); `rest` keeps what follows.
std::string_view next_word(std::string_view& rest) {
  std::size_t start = rest.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  std::size_t end = rest.find_first_of(" \t");
  // The blank that ended the word stays in the remainder: "  place 120 240" gives "place" and
  // leaves " 120 240". With no blank left, the word runs to the end.
  std::string_view word = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  return word;
}

bool only_blanks(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

template <class T>
bool parse_integer(std::string_view word, T& out) {
  if (word.empty()) return false;
  auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
  // The whole word must be used up, so "12x" fails at the x. A number outside T, such as 40000 for
  // 16 bits, fails through ec.
  return ec == std::errc() && p == word.data() + word.size();
}

bool parse_double(std::string_view word, double& out) {
  if (word.empty()) return false;
  auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
  // from_chars also accepts "inf" and "nan", so finiteness needs its own test.
  return ec == std::errc() && p == word.data() + word.size() && std::isfinite(out);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses a quoted string at the start of `rest` (after blanks); UTF-8 in,
// UTF-16 out. Returns an error text, empty on success.
std::string parse_quoted(std::string_view& rest, std::u16string& out) {
  std::size_t start = rest.find_first_not_of(" \t");
  if (start == std::string_view::npos || rest[start] != '"') return "a string value starts with '\"'";
  std::string utf8;
  std::u16string result;
  std::size_t i = start + 1;
  auto flush = [&] {
    result += from_utf8(utf8);
    utf8.clear();
  };
  for (;; ++i) {
    if (i >= rest.size()) return "the string has no closing '\"'";
    char c = rest[i];
    if (c == '"') break;
    // The cast matters: where char is signed, UTF-8 bytes from 0x80 up are negative and would
    // count as control characters. A raw tab is allowed.
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return "a control character inside a string";
    if (c != '\\') {
      utf8.push_back(c);
      continue;
    }
    if (++i >= rest.size()) return "the string has no closing '\"'";
    switch (rest[i]) {
      case '"': utf8.push_back('"'); break;
      case '\\': utf8.push_back('\\'); break;
      case 'n': utf8.push_back('\n'); break;
      case 'r': utf8.push_back('\r'); break;
      case 't': utf8.push_back('\t'); break;
      case 'u': {
        // i stands on the 'u', so the last digit is at i + 4 and must exist.
        if (i + 4 >= rest.size()) return "\\u takes four hexadecimal digits";
        unsigned v = 0;
        for (int k = 1; k <= 4; ++k) {
          int d = hex_digit(rest[i + k]);
          if (d < 0) return "\\u takes four hexadecimal digits";
          v = v * 16 + static_cast<unsigned>(d);
        }
        flush();
        result.push_back(static_cast<char16_t>(v));
        // Stops on the last digit; the loop's own step moves past it.
        i += 4;
        break;
      }
      default:
        return std::string("unknown escape \\") + rest[i];
    }
  }
  // Invalid UTF-8 is refused rather than silently replaced.
  if (!utf8.empty()) {
    std::u16string piece = from_utf8(utf8);
    if (to_utf8(piece) != utf8) return "the string is not valid UTF-8";
    result += piece;
    utf8.clear();
  }
  // The outputs are set only here, so a failed parse leaves both the caller's text and its
  // position untouched.
  out = std::move(result);
  rest = rest.substr(i + 1);
  return {};
}

// One property line's type and value.
std::string parse_value(std::string_view type, std::string_view& rest, Variant& out) {
  // string, null and empty come before the word is cut: a quoted text may contain blanks, and the
  // other two have no value word at all.
  if (type == "string") {
    std::u16string text;
    if (std::string e = parse_quoted(rest, text); !e.empty()) return e;
    out = Variant(std::u16string_view(text));
    return {};
  }
  if (type == "null") {
    out = Variant::null();
    return {};
  }
  if (type == "empty") {
    out = Variant();
    return {};
  }
  std::string_view word = next_word(rest);
  if (word.empty()) return "the " + std::string(type) + " value is missing";
  if (type == "i2") {
    std::int16_t v;
    if (!parse_integer(word, v)) return "not a 16-bit integer: " + std::string(word);
    out = Variant(v);
  } else if (type == "i4") {
    std::int32_t v;
    if (!parse_integer(word, v)) return "not a 32-bit integer: " + std::string(word);
    out = Variant(v);
  } else if (type == "r8") {
    double v;
    if (!parse_double(word, v)) return "not a number: " + std::string(word);
    out = Variant(v);
  } else if (type == "date") {
    double v;
    // The lower bound is included and the upper one is not: 2958465.5 passes, 2958466 fails.
    if (!parse_double(word, v) || v < -657434.0 || v >= 2958466.0) return "not a date number: " + std::string(word);
    out = Variant::date(v);
  } else if (type == "bool") {
    if (word == "true")
      out = Variant(true);
    else if (word == "false")
      out = Variant(false);
    else
      return "a Boolean is true or false, not " + std::string(word);
  } else {
    return "unknown value type " + std::string(type) + " (string, i2, i4, r8, bool, date, null, empty)";
  }
  return {};
}

void append_quoted(std::string& out, std::u16string_view text) {
  out.push_back('"');
  std::string utf8 = to_utf8(text);
  // Converting there and back shows whether UTF-8 can carry the text; a lone surrogate does not
  // survive it and selects the second branch.
  bool valid = from_utf8(utf8) == text;
  if (valid) {
    for (char c : utf8) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
            out += buf;
          } else {
            out.push_back(c);
          }
      }
    }
  } else {
    // Lone surrogates have no UTF-8 form: write every unit outside ASCII as \u.
    for (char16_t u : text) {
      if (u >= 0x20 && u < 0x7F && u != '"' && u != '\\') {
        out.push_back(static_cast<char>(u));
      } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(u));
        out += buf;
      }
    }
  }
  out.push_back('"');
}

std::string format_double(double v) {
  char buf[64];
  // Without a precision, to_chars writes the shortest text that reads back as exactly the same
  // double, so 0.1 stays "0.1".
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, p) : std::string("0");
}

// One value as "TYPE VALUE"; empty when the type cannot be stored.
std::string format_value(const VARIANT& v) {
  switch (v.vt) {
    case VT_BSTR: {
      std::string s = "string ";
      append_quoted(s, view(v.bstrVal));
      return s;
    }
    case VT_I2: return "i2 " + std::to_string(v.iVal);
    case VT_I4: return "i4 " + std::to_string(v.lVal);
    case VT_R8:
      // Infinity and NaN count as values that cannot be stored, since parse_double would refuse
      // them on reading.
      if (!std::isfinite(v.dblVal)) return {};
      return "r8 " + format_double(v.dblVal);
    case VT_DATE:
      if (!std::isfinite(v.date)) return {};
      return "date " + format_double(v.date);
    case VT_BOOL: return v.boolVal ? "bool true" : "bool false";
    case VT_NULL: return "null";
    case VT_EMPTY: return "empty";
    default: return {};
  }
}

Status line_error(std::size_t line, const std::string& message) {
  return tsv::failure("line " + std::to_string(line) + ": " + message);
}

}  // namespace

// Only ASCII letters and digits pass. Names therefore never contain blanks or quotes, can be
// written without quoting, and are cut out whole by next_word. Property names follow the same
// rule.
bool valid_form_name(std::string_view name) {
  if (name.empty() || name.size() > 255 || !is_letter(name[0])) return false;
  for (char c : name)
    if (!is_letter(c) && !is_digit(c) && c != '_') return false;
  return true;
}

bool valid_progid(std::string_view progid) {
  if (progid.empty() || progid.size() > 255 || !is_letter(progid[0])) return false;
  for (char c : progid)
    if (!is_letter(c) && !is_digit(c) && c != '_' && c != '.') return false;
  return true;
}

// The pointer goes into the vector and is dead once controls are added or removed. The comparison
// is exact, including case.
FormControlRecord* FormDocument::find(std::string_view name) {
  for (auto& c : controls)
    if (c.name == name) return &c;
  return nullptr;
}
const FormControlRecord* FormDocument::find(std::string_view name) const {
  // Casting const away is harmless here because the other find changes nothing.
  return const_cast<FormDocument*>(this)->find(name);
}

Expected<FormDocument> parse_form_text(std::string_view text) {
  FormDocument doc;
  // Points at the record being filled, or is null between blocks. It stays valid because no record
  // is added until end has reset it.
  FormControlRecord* open = nullptr;
  std::size_t open_line = 0;
  bool header = false, placed = false;
  std::set<std::string> names;
  std::set<std::u16string> keys;
  std::size_t number = 0;
  // Editors that save UTF-8 with a byte order mark put one before the header.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    ++number;
    // The last line may lack a newline; then end is npos and the rest of the text is the line.
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Takes off the carriage return of files with CR LF line ends.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('\0') != std::string_view::npos) return line_error(number, "a NUL byte");
    std::string_view rest = line;
    std::string_view word = next_word(rest);
    if (word.empty() || word[0] == '#') continue;
    if (!header) {
      // The whole line is compared, so an indented header or one with trailing blanks is refused,
      // though blank lines and comments may come before it.
      if (line != kHeader) return line_error(number, "a form file starts with \"tessivar-form 1\"");
      header = true;
      continue;
    }
    if (word == "control") {
      if (open) return line_error(number, "control inside the block of " + open->name + " (no end)");
      // The two calls run from left to right, so the identifier is cut before the name.
      std::string_view progid = next_word(rest), name = next_word(rest);
      if (!valid_progid(progid)) return line_error(number, "control needs a programmatic identifier");
      if (!valid_form_name(name)) return line_error(number, "control needs a name (a letter, then letters, digits, _)");
      if (!only_blanks(rest)) return line_error(number, "unexpected text after the control's name");
      if (!names.insert(std::string(name)).second) return line_error(number, "a second control named " + std::string(name));
      doc.controls.push_back({std::string(progid), std::string(name), {}, {}});
      open = &doc.controls.back();
      open_line = number;
      // Both belong to one block: each control needs its own place and may reuse property names of
      // the others.
      placed = false;
      keys.clear();
    } else if (word == "place") {
      if (!open) return line_error(number, "place outside a control block");
      if (placed) return line_error(number, "a second place for " + open->name);
      std::int32_t v[4];
      for (auto& x : v)
        if (!parse_integer(next_word(rest), x)) return line_error(number, "place takes four integers: left top width height");
      if (!only_blanks(rest)) return line_error(number, "unexpected text after the place");
      if (v[2] < 0 || v[3] < 0) return line_error(number, "a negative width or height");
      open->place = {v[0], v[1], v[2], v[3]};
      placed = true;
    } else if (word == "property") {
      if (!open) return line_error(number, "property outside a control block");
      std::string_view name = next_word(rest), type = next_word(rest);
      if (!valid_form_name(name)) return line_error(number, "property needs a name");
      if (type.empty()) return line_error(number, "property " + std::string(name) + " needs a type");
      Variant value;
      if (std::string e = parse_value(type, rest, value); !e.empty()) return line_error(number, e);
      // Catches text after a closing quote as well as a stray word after null or empty.
      if (!only_blanks(rest)) return line_error(number, "unexpected text after the value");
      std::u16string key = from_utf8(name);
      if (!keys.insert(key).second) return line_error(number, "a second property " + std::string(name));
      // The set has its own copy of the key, so moving it here is fine.
      open->properties.push_back({std::move(key), std::move(value)});
    } else if (word == "end") {
      if (!open) return line_error(number, "end outside a control block");
      if (!only_blanks(rest)) return line_error(number, "unexpected text after end");
      // The place may stand anywhere in the block, before or after the properties, but must be
      // there by the end.
      if (!placed) return line_error(number, "the control " + open->name + " has no place");
      open = nullptr;
    } else {
      return line_error(number, "unknown line \"" + std::string(word) + "\" (control, place, property, end)");
    }
  }
  // The fault is reported one line past the last one read. A file of nothing but comments ends up
  // here too.
  if (!header) return line_error(number + 1, "the file is empty (no \"tessivar-form 1\")");
  if (open) return line_error(number + 1, "the file ends inside the block of " + open->name + " begun on line " + std::to_string(open_line));
  return doc;
}

// Applies the parser's own rules for names, duplicates and extents before writing each block, so a
// document that breaks them fails here and not at the next load.
Expected<std::string> format_form_text(const FormDocument& document) {
  std::string out(kHeader);
  out.push_back('\n');
  std::set<std::string> names;
  for (const auto& c : document.controls) {
    if (!valid_progid(c.progid)) return tsv::failure("cannot store the programmatic identifier \"" + c.progid + "\"");
    if (!valid_form_name(c.name)) return tsv::failure("cannot store the control name \"" + c.name + "\"");
    if (!names.insert(c.name).second) return tsv::failure("two controls named " + c.name);
    if (c.place.width < 0 || c.place.height < 0) return tsv::failure("negative extent for " + c.name);
    out += "control " + c.progid + " " + c.name + "\n";
    out += "  place " + std::to_string(c.place.left) + " " + std::to_string(c.place.top) + " " +
           std::to_string(c.place.width) + " " + std::to_string(c.place.height) + "\n";
    std::set<std::u16string> keys;
    for (const auto& p : c.properties) {
      std::string name = to_utf8(p.name);
      if (!valid_form_name(name)) return tsv::failure("cannot store the property name \"" + name + "\" of " + c.name);
      if (!keys.insert(p.name).second) return tsv::failure("two properties " + name + " in " + c.name);
      std::string value = format_value(p.value.get());
      // An empty text can only mean an unsupported value: even an empty string is written as
      // string "".
      if (value.empty())
        return tsv::failure("cannot store property " + name + " of " + c.name + ": values of type " +
                             vartype_name(p.value.vt()) + " are not kept in form files");
      out += "  property " + name + " " + value + "\n";
    }
    out += "end\n";
  }
  return out;
}

Expected<FormDocument> read_form_file(const std::string& path) {
  std::string text, error;
  const int fd = open_regular_file(path, error);
  if (fd < 0) return tsv::failure(errno == EINVAL ? error : path + ": cannot open: " + std::strerror(errno));
  // The size limit is applied while reading; errno EFBIG marks that case and gets its own message.
  if (!read_to_end(fd, path, text, error, kMaxFileBytes))
    return tsv::failure(errno == EFBIG ? path + ": too large for a form file" : error);
  Expected<FormDocument> doc = parse_form_text(text);
  if (!doc) return tsv::failure(path + ": " + doc.error().message);
  return doc;
}

Status write_form_file(const std::string& path, const FormDocument& document) {
  // The whole text is built before the disk is touched, so a value that cannot be stored leaves an
  // existing file unchanged.
  Expected<std::string> text = format_form_text(document);
  if (!text) return tsv::failure(path + ": " + text.error().message);
  std::string error;
  if (!replace_file(path, *text, error)) return tsv::failure(error);
  return {};
}

}  // namespace tsv::forms

#include "criterion.h"

namespace tsv::engine {
namespace {

bool is_identifier_char(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

bool is_plain_identifier(std::u16string_view name) {
  if (name.empty()) return false;
  for (char16_t c : name)
    if (!is_identifier_char(c)) return false;
  return true;
}

}  // namespace

bool looks_bracketed(std::u16string_view name) {
  return name.size() >= 2 && name.front() == u'[' && name.back() == u']';
}

std::u16string name_in_criterion(std::u16string_view field) {
  if (!looks_bracketed(field)) return std::u16string(field);
  std::u16string name;
  const std::u16string_view inner = field.substr(1, field.size() - 2);
  for (std::size_t i = 0; i < inner.size(); ++i) {
    name += inner[i];
    if (inner[i] == u']' && i + 1 < inner.size() && inner[i + 1] == u']') ++i;
  }
  return name;
}

std::u16string build_criterion(std::u16string_view field, std::u16string_view value, FieldName how) {
  std::u16string out;
  out.reserve(field.size() + value.size() + 8);
  // The empty name is written "[]": a table may have a column of that name,
  // and where none has it the recordset says there is no field named "".
  if (is_plain_identifier(field) || (how == FieldName::bracketed_by_caller && looks_bracketed(field))) {
    out.append(field);
  } else {
    out += u'[';
    for (char16_t c : field) {
      out += c;
      if (c == u']') out += u']';
    }
    out += u']';
  }
  out += u"='";
  for (char16_t c : value) {
    out += c;
    if (c == u'\'') out += u'\'';
  }
  out += u'\'';
  return out;
}

}  // namespace tsv::engine

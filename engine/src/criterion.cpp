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

bool is_bracketed(std::u16string_view name) {
  return name.size() >= 2 && name.front() == u'[' && name.back() == u']';
}

}  // namespace

std::u16string build_criterion(std::u16string_view field, std::u16string_view value) {
  std::u16string out;
  out.reserve(field.size() + value.size() + 8);
  // An empty name stays empty so that the recordset reports it as such.
  if (field.empty() || is_plain_identifier(field) || is_bracketed(field)) {
    out.append(field);
  } else {
    out += u'[';
    out.append(field);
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

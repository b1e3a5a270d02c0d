// Classifying and redacting connection texts and record sources.
#include "tessivar/data/connection.h"

#include <algorithm>
#include <cctype>

namespace tsv::data {

namespace {

constexpr std::string_view kMask = "********";

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

bool ends_with_nocase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  return starts_with_nocase(s.substr(s.size() - suffix.size()), suffix);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool is_uri(std::string_view s) { return starts_with_nocase(s, "postgresql://") || starts_with_nocase(s, "postgres://"); }

// "key = value" pairs of a libpq text: the first key followed by '='.
bool is_key_value(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
  if (i == 0) return false;
  while (i < s.size() && s[i] == ' ') ++i;
  return i < s.size() && s[i] == '=';
}

// A span [begin, end) of a secret inside a connection text.
struct Span {
  std::size_t begin, end;
};

void uri_secret_spans(std::string_view s, std::vector<Span>& out) {
  std::size_t scheme = s.find("://");
  std::size_t auth = scheme + 3;
  std::size_t auth_end = s.find_first_of("/?", auth);
  if (auth_end == std::string_view::npos) auth_end = s.size();
  std::size_t at = s.rfind('@', auth_end);
  if (at != std::string_view::npos && at >= auth) {
    std::size_t colon = s.find(':', auth);
    if (colon != std::string_view::npos && colon < at) out.push_back({colon + 1, at});
  }
  // password=... among the query parameters
  std::size_t q = s.find('?', auth);
  while (q != std::string_view::npos && q < s.size()) {
    std::size_t key = q + 1;
    std::size_t amp = s.find('&', key);
    std::size_t end = amp == std::string_view::npos ? s.size() : amp;
    std::string_view pair = s.substr(key, end - key);
    if (starts_with_nocase(pair, "password=")) out.push_back({key + 9, end});
    q = amp;
  }
}

void key_value_secret_spans(std::string_view s, std::vector<Span>& out) {
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    std::size_t key = i;
    while (i < s.size() && s[i] != '=' && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    std::string_view name = s.substr(key, i - key);
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i >= s.size() || s[i] != '=') {
      // Malformed: hide everything after it, it may be a mistyped secret.
      out.push_back({key, s.size()});
      return;
    }
    ++i;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    std::size_t vbegin = i, vend;
    if (i < s.size() && s[i] == '\'') {
      ++i;
      vbegin = i;
      while (i < s.size() && s[i] != '\'') {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        ++i;
      }
      vend = i;
      if (i < s.size()) ++i;
    } else {
      while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        ++i;
      }
      vend = i;
    }
    if (name.size() == 8 && starts_with_nocase(name, "password") && vend > vbegin) out.push_back({vbegin, vend});
  }
}

std::vector<Span> secret_spans(std::string_view s) {
  std::vector<Span> spans;
  std::string_view t = trim(s);
  std::size_t offset = static_cast<std::size_t>(t.data() - s.data());
  if (is_uri(t))
    uri_secret_spans(t, spans);
  else if (is_key_value(t))
    key_value_secret_spans(t, spans);
  for (Span& sp : spans) sp.begin += offset, sp.end += offset;
  std::sort(spans.begin(), spans.end(), [](Span a, Span b) { return a.begin < b.begin; });
  return spans;
}

}  // namespace

std::vector<std::string> connection_secrets(std::string_view text) {
  std::vector<std::string> out;
  for (Span sp : secret_spans(text))
    if (sp.end > sp.begin) out.emplace_back(text.substr(sp.begin, sp.end - sp.begin));
  return out;
}

std::string redact_connection(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  for (Span sp : secret_spans(text)) {
    if (sp.begin < pos) continue;
    out.append(text.substr(pos, sp.begin - pos));
    out.append(kMask);
    pos = sp.end;
  }
  out.append(text.substr(pos));
  return out;
}

std::string redact_secrets(std::string message, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (std::size_t at = message.find(secret); at != std::string::npos; at = message.find(secret, at + kMask.size()))
      message.replace(at, secret.size(), kMask);
  }
  return message;
}

Result<ConnectionText> parse_connection(std::string_view text) {
  std::string_view t = trim(text);
  if (starts_with_nocase(t, "memory:")) return ConnectionText{SourceKind::memory, std::string(t.substr(7))};
  if (starts_with_nocase(t, "sqlite:")) {
    std::string_view path = t.substr(7);
    if (path.empty()) return make_error(errc::invalid_argument, "The connection \"sqlite:\" names no database file.");
    return ConnectionText{SourceKind::sqlite, std::string(path)};
  }
  if (is_uri(t) || is_key_value(t)) return ConnectionText{SourceKind::postgresql, std::string(t)};
  if (ends_with_nocase(t, ".db") || ends_with_nocase(t, ".sqlite") || ends_with_nocase(t, ".sqlite3"))
    return ConnectionText{SourceKind::sqlite, std::string(t)};
  return make_error(errc::invalid_argument,
                    "The connection \"" + redact_connection(t) +
                        "\" names no data source. Use sqlite:PATH (or a file ending in .db, .sqlite or .sqlite3), "
                        "a postgresql:// address or key=value parameters for PostgreSQL, or memory:.");
}

Result<RecordSourceKind> classify_record_source(std::string_view record_source) {
  std::string_view t = trim(record_source);
  if (t.empty()) return make_error(errc::invalid_argument, "The record source is empty: give a table name or a SELECT statement.");
  std::size_t word_end = 0;
  while (word_end < t.size() && std::isalpha(static_cast<unsigned char>(t[word_end]))) ++word_end;
  std::string_view word = t.substr(0, word_end);
  bool followed = word_end < t.size() && (std::isspace(static_cast<unsigned char>(t[word_end])) || t[word_end] == '(' ||
                                           t[word_end] == '*' || t[word_end] == '"');
  auto is = [&](std::string_view kw) { return word.size() == kw.size() && starts_with_nocase(word, kw); };
  if (is("select") && followed) return RecordSourceKind::query;
  static constexpr std::string_view kStatements[] = {
      "insert", "update", "delete", "drop",    "create",  "alter",  "replace", "pragma",   "attach", "detach",
      "with",   "begin",  "commit", "rollback", "vacuum", "truncate", "grant", "revoke", "copy",   "do",
      "call",   "set",    "reindex", "analyze", "explain", "values", "merge",  "savepoint", "release", "lock"};
  if (followed)
    for (std::string_view kw : kStatements)
      if (is(kw))
        return make_error(errc::invalid_argument, "The record source \"" + std::string(t.substr(0, 80)) +
                                                      "\" is neither a table name nor a SELECT statement.");
  return RecordSourceKind::table;
}

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace tsv::data

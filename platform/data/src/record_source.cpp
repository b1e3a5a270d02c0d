// Checking record sources before they reach a database: a table name, or one
// statement that only reads, told apart by reading the text as SQL tokens
// (quotes, comments and, on PostgreSQL, dollar quotes), never by search.
#include <cctype>
#include <vector>

#include "tessivar/data/connection.h"

namespace tsv::data {

namespace {

struct Token {
  enum Type { word, quoted, other } type;
  std::string_view text;
  bool is(std::string_view keyword) const {
    if (type != word || text.size() != keyword.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(text[i])) != keyword[i]) return false;
    return true;
  }
  bool is_char(char c) const { return type == other && text.size() == 1 && text[0] == c; }
};

bool word_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (static_cast<unsigned char>(c) & 0x80); }
bool word_part(char c) { return word_start(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$'; }

// The tokens of `s`, comments and blanks left out. A quote or comment left
// open runs to the end of the text, so nothing after it counts as SQL.
std::vector<Token> tokens_of(std::string_view s, SqlDialect dialect) {
  const bool pg = dialect == SqlDialect::postgresql;
  std::vector<Token> out;
  std::size_t i = 0;
  // The end of a quote that a doubled `close` does not end.
  auto close_quote = [&](std::size_t from, char close, bool backslash) {
    for (std::size_t j = from; j < s.size(); ++j) {
      if (backslash && s[j] == '\\') {
        ++j;
        continue;
      }
      if (s[j] == close) {
        if (j + 1 < s.size() && s[j + 1] == close) {
          ++j;
          continue;
        }
        return j + 1;
      }
    }
    return s.size();
  };
  while (i < s.size()) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      // PostgreSQL nests block comments; SQLite ends one at the first "*/".
      int depth = 0;
      while (i < s.size()) {
        if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '*') {
          ++depth, i += 2;
        } else if (s[i] == '*' && i + 1 < s.size() && s[i + 1] == '/') {
          i += 2;
          if (--depth == 0 || !pg) break;
        } else {
          ++i;
        }
      }
    } else if (c == '\'') {
      std::size_t end = close_quote(i + 1, '\'', false);
      out.push_back({Token::quoted, s.substr(i, end - i)});
      i = end;
    } else if (c == '"' || (!pg && c == '`')) {
      std::size_t end = close_quote(i + 1, c, false);
      out.push_back({Token::quoted, s.substr(i, end - i)});
      i = end;
    } else if (!pg && c == '[') {
      std::size_t end = s.find(']', i);
      end = end == std::string_view::npos ? s.size() : end + 1;
      out.push_back({Token::quoted, s.substr(i, end - i)});
      i = end;
    } else if (pg && c == '$' && i + 1 < s.size() && !std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
      // $tag$ ... $tag$, the tag empty or a word.
      std::size_t j = i + 1;
      while (j < s.size() && word_part(s[j]) && s[j] != '$') ++j;
      if (j < s.size() && s[j] == '$' && (j == i + 1 || word_start(s[i + 1]))) {
        std::string_view tag = s.substr(i, j + 1 - i);
        std::size_t end = s.find(tag, j + 1);
        end = end == std::string_view::npos ? s.size() : end + tag.size();
        out.push_back({Token::quoted, s.substr(i, end - i)});
        i = end;
      } else {
        out.push_back({Token::other, s.substr(i, 1)});
        ++i;
      }
    } else if (word_start(c)) {
      std::size_t j = i;
      while (j < s.size() && (word_part(s[j]) && (pg || s[j] != '$'))) ++j;
      // E'...' on PostgreSQL takes backslash escapes.
      if (pg && j == i + 1 && (c == 'E' || c == 'e') && j < s.size() && s[j] == '\'') {
        std::size_t end = close_quote(j + 1, '\'', true);
        out.push_back({Token::quoted, s.substr(i, end - i)});
        i = end;
      } else {
        out.push_back({Token::word, s.substr(i, j - i)});
        i = j;
      }
    } else {
      out.push_back({Token::other, s.substr(i, 1)});
      ++i;
    }
  }
  return out;
}

// The index past the parenthesis that closes the one at `open`.
std::size_t past_group(const std::vector<Token>& t, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < t.size(); ++i) {
    if (t[i].is_char('(')) ++depth;
    if (t[i].is_char(')') && --depth == 0) return i + 1;
  }
  return t.size();
}

bool is_name(const Token& t) { return t.type == Token::word || (t.type == Token::quoted && t.text[0] != '\''); }

// Whether the WITH at `at` only reads: each of its named parts a query, and
// the statement it leads to a SELECT.
bool with_only_reads(const std::vector<Token>& t, std::size_t at, std::size_t end) {
  std::size_t i = at + 1;
  if (i < end && t[i].is("recursive")) ++i;
  for (;;) {
    if (i >= end || !is_name(t[i])) return false;
    ++i;
    if (i < end && t[i].is_char('(')) i = past_group(t, i);  // the column names
    if (i >= end || !t[i].is("as")) return false;
    ++i;
    if (i < end && t[i].is("not")) ++i;
    if (i < end && t[i].is("materialized")) ++i;
    if (i >= end || !t[i].is_char('(')) return false;
    const std::size_t body_end = past_group(t, i) - 1;  // at its ')'
    const std::size_t body = i + 1;
    if (body >= body_end) return false;
    if (t[body].is("with")) {
      if (!with_only_reads(t, body, body_end)) return false;
    } else if (!t[body].is("select") && !t[body].is("values") && !t[body].is("table") && !t[body].is_char('(')) {
      return false;  // INSERT, UPDATE, DELETE, MERGE
    }
    i = body_end + 1;
    // A SEARCH or CYCLE clause may follow; then another part, or the statement.
    while (i < end && !t[i].is_char(',') && !t[i].is("select") && !t[i].is("insert") && !t[i].is("update") &&
           !t[i].is("delete") && !t[i].is("merge") && !t[i].is("values") && !t[i].is("table"))
      ++i;
    if (i < end && t[i].is_char(',')) {
      ++i;
      continue;
    }
    return i < end && t[i].is("select");
  }
}

std::string quoted_start(std::string_view t) { return "\"" + std::string(t.substr(0, 80)) + "\""; }

}  // namespace

Result<RecordSourceKind> classify_record_source(std::string_view record_source, SqlDialect dialect) {
  std::string_view t = record_source;
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  if (t.empty()) return failure(errc::invalid_argument, "The record source is empty: give a table name or a SELECT statement.");
  std::size_t word_end = 0;
  while (word_end < t.size() && std::isalpha(static_cast<unsigned char>(t[word_end]))) ++word_end;
  std::string_view word = t.substr(0, word_end);
  bool followed = word_end < t.size() && (std::isspace(static_cast<unsigned char>(t[word_end])) || t[word_end] == '(' ||
                                           t[word_end] == '*' || t[word_end] == '"');
  auto is = [&](std::string_view kw) { return Token{Token::word, word}.is(kw); };
  // Anything else that starts like a statement is not a table's name.
  static constexpr std::string_view kStatements[] = {
      "insert", "update", "delete", "drop",    "create",  "alter",  "replace", "pragma",   "attach", "detach",
      "begin",  "commit", "rollback", "vacuum", "truncate", "grant", "revoke", "copy",   "do",     "call",
      "set",    "reindex", "analyze", "explain", "values", "merge",  "savepoint", "release", "lock"};
  if (!followed) return RecordSourceKind::table;
  if (!is("select") && !is("with")) {
    for (std::string_view kw : kStatements)
      if (is(kw))
        return failure(errc::invalid_argument,
                          "The record source " + quoted_start(t) + " is neither a table name nor a SELECT statement.");
    return RecordSourceKind::table;
  }

  // One statement: nothing but semicolons after the first one that ends it.
  std::vector<Token> tokens = tokens_of(t, dialect);
  std::size_t end = tokens.size();
  for (std::size_t i = 0; i < tokens.size(); ++i)
    if (tokens[i].is_char(';')) {
      end = i;
      for (std::size_t j = i; j < tokens.size(); ++j)
        if (!tokens[j].is_char(';'))
          return failure(errc::invalid_argument, "The record source must be one SELECT statement; " + quoted_start(t) +
                                                        " holds more than one.");
      break;
    }
  if (is("with") && !with_only_reads(tokens, 0, end))
    return failure(errc::invalid_argument, "The record source " + quoted_start(t) +
                                                  " is no statement that only reads: a WITH must lead to a SELECT, "
                                                  "and each of its parts must be a query (no INSERT, UPDATE, DELETE "
                                                  "or MERGE).");
  return RecordSourceKind::query;
}

std::optional<std::vector<std::string>> parse_qualified_name(std::string_view s) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  auto blanks = [&] {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  };
  blanks();
  for (;;) {
    std::string part;
    if (i < s.size() && s[i] == '"') {
      for (++i;; ++i) {
        if (i >= s.size()) return std::nullopt;
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            part.push_back('"');
            ++i;
            continue;
          }
          ++i;
          break;
        }
        part.push_back(s[i]);
      }
    } else {
      while (i < s.size() && s[i] != '.' && !std::isspace(static_cast<unsigned char>(s[i]))) {
        char c = s[i++];
        part.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      }
    }
    if (part.empty()) return std::nullopt;
    parts.push_back(std::move(part));
    blanks();
    if (i == s.size()) break;
    if (s[i] != '.' || parts.size() == 3) return std::nullopt;
    ++i;
    blanks();
  }
  return parts;
}

}  // namespace tsv::data

// Classifying and redacting connection texts.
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

// A span [begin, end) of a secret inside a connection text, and how the
// client reads what it holds.
enum class Spelling { percent_encoded, backslash_escaped, raw };
struct Span {
  std::size_t begin, end;
  Spelling spelling;
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What libpq makes of a percent-encoded part of a URI; a malformed escape
// stays as it is (libpq refuses the text then).
std::string percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string backslash_unescaped(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    out.push_back(s[i]);
  }
  return out;
}

// The parameters whose values are secrets.
bool is_secret_key(std::string_view key) {
  return (key.size() == 8 && starts_with_nocase(key, "password")) ||
         (key.size() == 11 && starts_with_nocase(key, "sslpassword"));
}

void uri_secret_spans(std::string_view s, std::vector<Span>& out) {
  std::size_t auth = s.find("//") + 2;
  std::size_t auth_end = s.find_first_of("/?", auth);
  if (auth_end == std::string_view::npos) auth_end = s.size();
  std::size_t at = s.rfind('@', auth_end);
  // A password that holds a "/" or "?" the user did not percent-encode ends
  // the authority early for the client; its "@" then stands further on.
  // Such a last "@" still ends the password, unless what lies before it
  // reads as query parameters.
  if (std::size_t late = s.rfind('@'); late != std::string_view::npos && late > auth_end &&
                                        s.substr(auth, late - auth).find_first_of("=&") == std::string_view::npos)
    at = late;
  if (at != std::string_view::npos && at >= auth) {
    std::size_t colon = s.find(':', auth);
    if (colon != std::string_view::npos && colon < at) out.push_back({colon + 1, at, Spelling::percent_encoded});
  }
  // password=... among the query parameters, whose names may be
  // percent-encoded too.
  std::size_t q = s.find('?', auth);
  while (q != std::string_view::npos && q < s.size()) {
    std::size_t key = q + 1;
    std::size_t amp = s.find('&', key);
    std::size_t end = amp == std::string_view::npos ? s.size() : amp;
    std::string_view pair = s.substr(key, end - key);
    std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && is_secret_key(percent_decoded(pair.substr(0, eq))))
      out.push_back({key + eq + 1, end, Spelling::percent_encoded});
    q = amp;
  }
}

void key_value_secret_spans(std::string_view s, std::vector<Span>& out) {
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i >= s.size()) return;
    std::size_t key = i;
    while (i < s.size() && s[i] != '=' && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    std::string_view name = s.substr(key, i - key);
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i >= s.size() || s[i] != '=') {
      // Malformed: hide everything after it, it may be a mistyped secret.
      out.push_back({key, s.size(), Spelling::raw});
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
    if (is_secret_key(name) && vend > vbegin) out.push_back({vbegin, vend, Spelling::backslash_escaped});
  }
}

// In a text that is neither form (a mistyped scheme, a key=value text
// behind a stray prefix): what would be a password in either form, so that
// the refusal that repeats the text does not show it.
void loose_secret_spans(std::string_view s, std::vector<Span>& out) {
  if (s.find("//") != std::string_view::npos) uri_secret_spans(s, out);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool word_start = i == 0 || !(std::isalnum(static_cast<unsigned char>(s[i - 1])) || s[i - 1] == '_');
    if (!word_start || !std::isalpha(static_cast<unsigned char>(s[i]))) continue;
    std::size_t k = i;
    while (k < s.size() && (std::isalnum(static_cast<unsigned char>(s[k])) || s[k] == '_')) ++k;
    std::size_t eq = k;
    while (eq < s.size() && s[eq] == ' ') ++eq;
    if (!is_secret_key(s.substr(i, k - i)) || eq >= s.size() || s[eq] != '=') continue;
    std::vector<Span> pair;
    key_value_secret_spans(s.substr(i), pair);
    if (!pair.empty()) out.push_back({pair.front().begin + i, pair.front().end + i, Spelling::raw});
    i = k;
  }
}

std::vector<Span> secret_spans(std::string_view s, bool loose = false) {
  std::vector<Span> spans;
  std::string_view t = trim(s);
  std::size_t offset = static_cast<std::size_t>(t.data() - s.data());
  if (is_uri(t))
    uri_secret_spans(t, spans);
  else if (is_key_value(t))
    key_value_secret_spans(t, spans);
  else if (loose)
    loose_secret_spans(t, spans);
  for (Span& sp : spans) sp.begin += offset, sp.end += offset;
  std::sort(spans.begin(), spans.end(), [](Span a, Span b) { return a.begin < b.begin; });
  return spans;
}

// Letters and digits, and every byte of a multi-byte UTF-8 character: what a
// secret must not be glued to for a match to be the secret itself.
bool is_word_byte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || (static_cast<unsigned char>(c) & 0x80); }

}  // namespace

std::vector<std::string> connection_secrets(std::string_view text) {
  std::vector<std::string> out;
  auto add = [&](std::string secret) {
    if (!secret.empty() && std::find(out.begin(), out.end(), secret) == out.end()) out.push_back(std::move(secret));
  };
  for (Span sp : secret_spans(text)) {
    if (sp.end <= sp.begin) continue;
    std::string_view spelled = text.substr(sp.begin, sp.end - sp.begin);
    add(std::string(spelled));
    if (sp.spelling == Spelling::percent_encoded) {
      add(percent_decoded(spelled));
      // The client splits a password holding a bare "@", "/" or "?" there
      // and echoes the pieces as a host or a port: each piece
      // is as secret as the whole.
      for (std::size_t from = 0; from < spelled.size();) {
        std::size_t cut = spelled.find_first_of("@/?", from);
        if (cut == std::string_view::npos) cut = spelled.size();
        if (cut - from < spelled.size()) add(std::string(spelled.substr(from, cut - from)));
        from = cut + 1;
      }
    }
    if (sp.spelling == Spelling::backslash_escaped) add(backslash_unescaped(spelled));
  }
  return out;
}

namespace {

std::string redact_spans(std::string_view text, bool loose) {
  std::string out;
  std::size_t pos = 0;
  for (Span sp : secret_spans(text, loose)) {
    if (sp.begin < pos) continue;
    out.append(text.substr(pos, sp.begin - pos));
    out.append(kMask);
    pos = sp.end;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

std::string redact_connection(std::string_view text) { return redact_spans(text, false); }

// Where a client message hands over to the server's own report: the client
// writes a server's message as "SEVERITY:  text" (two blanks, in every
// language) and its DETAIL and HINT lines alike. The server is never sent
// the password in the clear by the client's words and never echoes it, so
// nothing from there on is masked; masking its words (the user's name, "for",
// "failed") would only tell which word the password is.
std::size_t server_report_start(std::string_view message) {
  const std::size_t colon = message.find(":  ");
  if (colon == std::string_view::npos) return message.size();
  const std::size_t blank = message.find_last_of(" \n", colon);
  return blank == std::string_view::npos ? 0 : blank + 1;
}

std::string redact_secrets(std::string message, const std::vector<std::string>& secrets) {
  const std::string server_report = message.substr(server_report_start(message));
  message.resize(message.size() - server_report.size());
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (std::size_t at = message.find(secret); at != std::string::npos;) {
      const std::size_t end = at + secret.size();
      // A dot between letters or digits joins them into one word: a host
      // name or an address ("127.0.0.1", "db.example.com") is not masked
      // for a password that is only a part of it.
      auto glued_left = [&](std::size_t i) {
        return i > 0 && (is_word_byte(message[i - 1]) || (message[i - 1] == '.' && i > 1 && is_word_byte(message[i - 2])));
      };
      auto glued_right = [&](std::size_t i) {
        return i < message.size() &&
               (is_word_byte(message[i]) || (message[i] == '.' && i + 1 < message.size() && is_word_byte(message[i + 1])));
      };
      const bool whole = (!glued_left(at) || !is_word_byte(secret.front())) &&
                         (!glued_right(end) || !is_word_byte(secret.back()));
      if (!whole) {
        at = message.find(secret, at + 1);
        continue;
      }
      message.replace(at, secret.size(), kMask);
      at = message.find(secret, at + kMask.size());
    }
  }
  return message + server_report;
}

Result<ConnectionText> parse_connection(std::string_view text) {
  std::string_view t = trim(text);
  // Nothing but the scheme: libpq's environment (PGHOST, PGDATABASE,
  // PGSERVICE, ~/.pgpass) says which server, as it does for psql.
  if (t.empty() || (t.size() == 11 && starts_with_nocase(t, "postgresql:")) ||
      (t.size() == 9 && starts_with_nocase(t, "postgres:")))
    return ConnectionText{SourceKind::postgresql, std::string()};
  if (starts_with_nocase(t, "memory:")) return ConnectionText{SourceKind::memory, std::string(t.substr(7))};
  if (starts_with_nocase(t, "sqlite:")) {
    std::string_view path = t.substr(7);
    if (path.empty()) return failure(errc::invalid_argument, "The connection \"sqlite:\" names no database file.");
    return ConnectionText{SourceKind::sqlite, std::string(path)};
  }
  if (is_uri(t) || is_key_value(t)) return ConnectionText{SourceKind::postgresql, std::string(t)};
  if (ends_with_nocase(t, ".db") || ends_with_nocase(t, ".sqlite") || ends_with_nocase(t, ".sqlite3"))
    return ConnectionText{SourceKind::sqlite, std::string(t)};
  return failure(errc::invalid_argument,
                    "The connection \"" + redact_spans(t, true) +
                        "\" names no data source. Use sqlite:PATH (or a file ending in .db, .sqlite or .sqlite3), "
                        "a postgresql:// address or key=value parameters for PostgreSQL, or memory:.");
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

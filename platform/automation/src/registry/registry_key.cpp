// The in-memory registry tree and its text form.
#include <charconv>
#include <algorithm>
#include <utility>

#include "tessivar/automation/registry.h"

namespace tsv {

namespace {

// Folds ASCII letters only and ignores the locale, so the order of names is the same in every
// process; bytes of UTF-8 sequences pass unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Splits off the first name of a backslash path; false on an empty name.
bool next_name(std::string_view& path, std::string_view& name) {
  // For "A\B" the name is "A" and the path becomes "B"; the next call gives "B" and leaves the
  // path empty. "\A" fails on its empty name. "A\" also fails, at "A", because nothing follows the
  // separator and the callers' loops would otherwise end without noticing it.
  std::size_t cut = path.find('\\');
  name = path.substr(0, cut);
  path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
  return !name.empty() && !(cut != std::string_view::npos && path.empty());
}

}  // namespace

// Orders names without regard to ASCII case: "CLSID" and "clsid" are equal because neither is less
// than the other. Bytes are compared as unsigned, so those from 0x80 up sort after ASCII whether
// or not char is signed.
bool RegistryNameLess::operator()(std::string_view a, std::string_view b) const {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(lower(a[i]));
    unsigned char y = static_cast<unsigned char>(lower(b[i]));
    if (x != y) return x < y;
  }
  // With a common prefix the shorter name comes first: "Ab" before "abc".
  return a.size() < b.size();
}

bool valid_key_path(std::string_view path) {
  if (path.empty()) return false;
  std::string_view name;
  while (!path.empty()) {
    if (!next_name(path, name)) return false;
    for (char c : name) {
      unsigned char u = static_cast<unsigned char>(c);
      // write_key puts key names between brackets on a line of their own without escaping them. A
      // bracket or a line break in a name would make the written file read back differently or not
      // at all.
      if (u < 0x20 || u == 0x7f || c == '[' || c == ']') return false;
    }
  }
  return true;
}

// Copies the whole subtree, since each child is owned by one parent. update_registry depends on
// this: it changes the copy and then compares it with the untouched original.
RegistryKey::RegistryKey(const RegistryKey& other) : values_(other.values_) {
  for (const auto& [name, child] : other.children_) children_.emplace(name, std::make_unique<RegistryKey>(*child));
}

RegistryKey& RegistryKey::operator=(const RegistryKey& other) {
  if (this != &other) {
    // The copy is complete before anything of this key is replaced, so assigning a key from one of
    // its own descendants works, and a failed allocation leaves the key as it was.
    RegistryKey copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// An empty path yields this key itself, although valid_key_path refuses one. A malformed path and
// a missing key both give null. The pointer belongs to the tree and lasts until that key is
// removed or replaced.
const RegistryKey* RegistryKey::find(std::string_view path) const {
  const RegistryKey* key = this;
  std::string_view name;
  while (!path.empty()) {
    if (!next_name(path, name)) return nullptr;
    auto it = key->children_.find(name);
    if (it == key->children_.end()) return nullptr;
    key = it->second.get();
  }
  return key;
}

RegistryKey* RegistryKey::find(std::string_view path) {
  // The cast is sound because this overload is called only on a key that is not const.
  return const_cast<RegistryKey*>(std::as_const(*this).find(path));
}

RegistryKey* RegistryKey::create(std::string_view path) {
  // Checked as a whole before the walk, so a bad path leaves no half-made chain of keys behind. It
  // is also why the result of next_name can be ignored in the loop.
  if (!valid_key_path(path)) return nullptr;
  RegistryKey* key = this;
  std::string_view name;
  while (!path.empty()) {
    next_name(path, name);
    auto it = key->children_.find(name);
    // Existing keys are reused, so create also serves as a lookup, and a [key] line that appears
    // twice in a file continues the same key.
    if (it == key->children_.end())
      it = key->children_.emplace(std::string(name), std::make_unique<RegistryKey>()).first;
    key = it->second.get();
  }
  return key;
}

bool RegistryKey::remove(std::string_view path) {
  std::size_t cut = path.rfind('\\');
  // For "A\B\C" the parent is found at "A\B" and the leaf is "C"; a path without a separator names
  // a direct child. Erasing the leaf destroys its whole subtree, and pointers into it with it.
  RegistryKey* parent = cut == std::string_view::npos ? this : find(path.substr(0, cut));
  std::string_view leaf = cut == std::string_view::npos ? path : path.substr(cut + 1);
  if (!parent || leaf.empty()) return false;
  auto it = parent->children_.find(leaf);
  if (it == parent->children_.end()) return false;
  parent->children_.erase(it);
  return true;
}

const RegistryValue* RegistryKey::value(std::string_view name) const {
  auto it = values_.find(name);
  return it == values_.end() ? nullptr : &it->second;
}

std::optional<std::string> RegistryKey::text(std::string_view name) const {
  const RegistryValue* v = value(name);
  // A number is not turned into text: a dword value gives nullopt, just as a missing one does.
  if (!v || !std::holds_alternative<std::string>(*v)) return std::nullopt;
  return std::get<std::string>(*v);
}

void RegistryKey::set(std::string_view name, RegistryValue value) {
  auto it = values_.find(name);
  // An existing entry gets the new value but keeps the name it was first stored under.
  if (it == values_.end())
    values_.emplace(std::string(name), std::move(value));
  else
    it->second = std::move(value);
}

bool RegistryKey::remove_value(std::string_view name) {
  auto it = values_.find(name);
  if (it == values_.end()) return false;
  values_.erase(it);
  return true;
}

// The names are copies, so a caller may remove or create keys while going through them.
std::vector<std::string> RegistryKey::subkey_names() const {
  std::vector<std::string> names;
  for (const auto& entry : children_) names.push_back(entry.first);
  return names;
}

std::vector<std::string> RegistryKey::value_names() const {
  std::vector<std::string> names;
  for (const auto& entry : values_) names.push_back(entry.first);
  return names;
}

bool operator==(const RegistryKey& a, const RegistryKey& b) {
  // Equal sizes let the loops below test only one iterator against its end.
  if (a.values_.size() != b.values_.size() || a.children_.size() != b.children_.size()) return false;
  RegistryNameLess less;
  // Both maps are walked in step. Names that differ only in ASCII case count as equal, while texts
  // are compared exactly, so a change of "a" to "A" in a value is a change and in a name is not.
  for (auto i = a.values_.begin(), j = b.values_.begin(); i != a.values_.end(); ++i, ++j)
    if (less(i->first, j->first) || less(j->first, i->first) || i->second != j->second) return false;
  for (auto i = a.children_.begin(), j = b.children_.begin(); i != a.children_.end(); ++i, ++j)
    if (less(i->first, j->first) || less(j->first, i->first) || !(*i->second == *j->second)) return false;
  return true;
}

// Reading and writing the text form; a friend of RegistryKey.
struct RegistryFormat {
  // Length of the well-formed UTF-8 sequence at s[i], or 0.
  static std::size_t utf8_length(std::string_view s, std::size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return 0;
    // There is a second byte here, since n is at least 2 and the sequence fits in s.
    unsigned char d = static_cast<unsigned char>(s[i + 1]);
    if (c == 0xe0 && d < 0xa0) return 0;  // overlong
    if (c == 0xed && d >= 0xa0) return 0;  // surrogate
    if (c == 0xf0 && d < 0x90) return 0;  // overlong
    if (c == 0xf4 && d >= 0x90) return 0;  // beyond U+10FFFF
    return n;
  }

  // The inverse of Parser::unquote. Line breaks must be escaped because the parser splits the file
  // at '\n' before it looks at quotes.
  static void quote(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
      char c = s[i];
      unsigned char u = static_cast<unsigned char>(c);
      if (c == '\\' || c == '"') {
        out += '\\';
        out += c;
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else if (u >= 0x80) {
        // A recognised sequence is copied whole, which keeps the file readable. Otherwise this one
        // byte is escaped and the scan goes on at the next: a lone 0xE9 becomes \xE9, from 0xE9 >>
        // 4 = 14 and 0xE9 & 15 = 9.
        if (std::size_t n = utf8_length(s, i)) {
          out.append(s.substr(i, n));
          i += n;
          continue;
        }
        out += "\\x";
        out += hex[u >> 4];
        out += hex[u & 15];
      } else if (u < 0x20 || u == 0x7f) {
        out += "\\x";
        out += hex[u >> 4];
        out += hex[u & 15];
      } else {
        out += c;
      }
      ++i;
    }
    out += '"';
  }

  static void write_key(std::string& out, const RegistryKey& key, const std::string& path) {
    // A key that has only subkeys gets no line of its own, as create makes it again from the path
    // of its children. A key with neither values nor subkeys does get one, or it would vanish on
    // the next read.
    if (!path.empty() && (!key.values_.empty() || key.children_.empty())) {
      out += '\n';
      out += '[';
      out += path;
      out += "]\n";
      for (const auto& [name, value] : key.values_) {
        if (name.empty())
          out += '@';
        else
          quote(out, name);
        out += " = ";
        if (const auto* text = std::get_if<std::string>(&value))
          quote(out, *text);
        else
          out += "dword:" + std::to_string(std::get<std::uint32_t>(value));
        out += '\n';
      }
    }
    // Subkeys follow the key's own values, since a value line belongs to the last [key] line above
    // it.
    for (const auto& [name, child] : key.children_)
      write_key(out, *child, path.empty() ? name : path + '\\' + name);
  }

  // Parser state for one file.
  struct Parser {
    std::string_view file;
    std::size_t line_number = 0;
    std::string_view rest;  // the unread part of the current line

    Status error(std::string_view what) const {
      return failure(REGDB_E_READREGDB, std::string(file) + ":" + std::to_string(line_number) +
                                                            ": " + std::string(what) +
                                                            "; the file was left unchanged, mend or remove it");
    }

    void skip_blanks() {
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    }

    static int hex_value(char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    }

    // Reads a quoted text at the start of `rest`.
    std::optional<Status> unquote(std::string& out) {
      // Returns nullopt on success and the error otherwise. On success `rest` stands just after
      // the closing quote.
      if (rest.empty() || rest.front() != '"') return error("expected a quoted text");
      rest.remove_prefix(1);
      while (true) {
        if (rest.empty()) return error("a quoted text is not closed");
        char c = rest.front();
        rest.remove_prefix(1);
        if (c == '"') return std::nullopt;
        if (c != '\\') {
          out += c;
          continue;
        }
        if (rest.empty()) return error("a quoted text is not closed");
        char e = rest.front();
        rest.remove_prefix(1);
        switch (e) {
          case '\\': out += '\\'; break;
          case '"': out += '"'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'x': {
            int hi = rest.size() >= 2 ? hex_value(rest[0]) : -1;
            int lo = rest.size() >= 2 ? hex_value(rest[1]) : -1;
            if (hi < 0 || lo < 0) return error("\\x must be followed by two hexadecimal digits");
            // For \x1B this is 1 * 16 + 11 = 27. Exactly two digits are taken, so a digit that
            // follows is ordinary text.
            out += static_cast<char>(hi * 16 + lo);
            rest.remove_prefix(2);
            break;
          }
          default:
            // A control character is shown as '?' to keep it out of the message.
            return error(std::string("unknown escape \\") + (static_cast<unsigned char>(e) < 0x20 ? '?' : e));
        }
      }
    }

    Status parse(std::string_view text, RegistryKey& root) {
      RegistryKey* key = nullptr;
      std::string key_path;
      while (!text.empty()) {
        ++line_number;
        std::size_t cut = text.find('\n');
        rest = text.substr(0, cut);
        text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
        // Accepts files with CRLF line ends.
        if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
        skip_blanks();
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
        // Comments take whole lines; after a value, '#' is unexpected text. They are not stored in
        // the tree, so a file written from it does not contain them.
        if (rest.empty() || rest.front() == '#' || rest.front() == ';') continue;

        if (rest.front() == '[') {
          // This also stops a lone "[", so the line has at least two characters when the brackets
          // are cut off. "[]" passes here but has an empty path, which create refuses.
          if (rest.back() != ']') return error("a key line must end with ']'");
          std::string_view path = rest.substr(1, rest.size() - 2);
          key = root.create(path);
          if (!key) return error("malformed key name [" + std::string(path) + "]");
          key_path = std::string(path);
          continue;
        }

        if (!key) return error("a value comes before any [key] line");
        std::string name;
        if (rest.front() == '@') {
          rest.remove_prefix(1);
        } else if (auto failed = unquote(name)) {
          return *failed;
        }
        skip_blanks();
        if (rest.empty() || rest.front() != '=') return error("expected '=' after the value name");
        rest.remove_prefix(1);
        skip_blanks();
        RegistryValue value;
        if (rest.starts_with("dword:")) {
          rest.remove_prefix(6);
          std::uint32_t number = 0;
          // from_chars takes no blank or sign here and reports a number above 4294967295 as out of
          // range. It stops at the first other character: "dword:12x" reads 12 and leaves "x" for
          // the check after the value.
          auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
          if (ec != std::errc() || end == rest.data()) return error("dword: needs a number from 0 to 4294967295");
          rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
          value = number;
        } else {
          std::string text_value;
          if (auto failed = unquote(text_value)) return *failed;
          value = std::move(text_value);
        }
        skip_blanks();
        if (!rest.empty()) return error("unexpected text after the value");
        // set would silently replace the earlier value, so a repeated name is caught first, also
        // when the key's lines are spread over several [key] sections.
        if (key->value(name)) {
          return error("value " + (name.empty() ? std::string("@") : '"' + name + '"') + " appears twice in [" +
                       key_path + "]");
        }
        key->set(name, std::move(value));
      }
      return Status{};
    }
  };
};

Status parse_registry(std::string_view text, std::string_view file, RegistryKey& out) {
  // Parsed into a tree of its own, so `out` keeps its old content when the text is malformed.
  RegistryKey root;
  RegistryFormat::Parser parser{file, 0, {}};
  Status status = parser.parse(text, root);
  if (status.ok()) out = std::move(root);
  return status;
}

// Gives the same text for the same tree, as keys and values are written in map order. The first
// line is a comment, which the parser skips.
std::string format_registry(const RegistryKey& root) {
  std::string out = "# Tessivar registry. Written by the kit's installers; keep the format when editing.\n";
  RegistryFormat::write_key(out, root, std::string());
  return out;
}

}  // namespace tsv

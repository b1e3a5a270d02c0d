// Narrowing tests for text equality, and the case variants of a literal.
#include "narrowing.h"

#include <unicode/locid.h>
#include <unicode/uniset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "tessivar/automation/text.h"

namespace tsv::data {

namespace {

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

std::u32string to_u32(std::u16string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    UChar32 c;
    U16_NEXT(s.data(), i, s.size(), c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

std::u16string to_u16(std::u32string_view s) {
  std::u16string out;
  for (char32_t c : s) {
    if (c > 0xFFFF) {
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// The case mappings the comparison may rest on.
enum class Mapping { fold, fold_turkic, upper_root, upper_user };

std::u16string map_text(std::u16string_view text, Mapping m, const std::string& locale) {
  std::u16string out(text.size() * 3 + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = 0;
  switch (m) {
    case Mapping::fold:
    case Mapping::fold_turkic:
      n = u_strFoldCase(out.data(), static_cast<int32_t>(out.size()), text.data(), static_cast<int32_t>(text.size()),
                        m == Mapping::fold ? U_FOLD_CASE_DEFAULT : U_FOLD_CASE_EXCLUDE_SPECIAL_I, &status);
      break;
    case Mapping::upper_root:
    case Mapping::upper_user:
      n = u_strToUpper(out.data(), static_cast<int32_t>(out.size()), text.data(), static_cast<int32_t>(text.size()),
                       m == Mapping::upper_root ? "" : locale.c_str(), &status);
      break;
  }
  if (U_FAILURE(status)) return std::u16string(text);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// For each mapping, the characters that map to each text (the characters
// whose case mapping changes anything; every other maps to itself), sorted
// by that text.
struct Inverse {
  std::vector<std::pair<std::u32string, char32_t>> of;  // (mapping, character), sorted
  std::vector<char32_t> changing;                       // sorted
  std::size_t longest = 1;                              // the longest mapping, in characters
  bool changes(char32_t c) const { return std::binary_search(changing.begin(), changing.end(), c); }
};

// The mapping of one character, without allocating (a few characters at most).
std::u32string map_one(UChar32 c, Mapping m, const std::string& locale) {
  char16_t in[2];
  int32_t length = 0;
  U16_APPEND_UNSAFE(in, length, c);
  char16_t out[32];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = 0;
  switch (m) {
    case Mapping::fold:
    case Mapping::fold_turkic:
      n = u_strFoldCase(out, 32, in, length, m == Mapping::fold ? U_FOLD_CASE_DEFAULT : U_FOLD_CASE_EXCLUDE_SPECIAL_I,
                        &status);
      break;
    case Mapping::upper_root:
    case Mapping::upper_user:
      n = u_strToUpper(out, 32, in, length, m == Mapping::upper_root ? "" : locale.c_str(), &status);
      break;
  }
  std::u32string mapped;
  if (U_FAILURE(status)) return mapped = static_cast<char32_t>(c);
  for (int32_t i = 0; i < n;) {
    UChar32 x;
    U16_NEXT(out, i, n, x);
    mapped.push_back(static_cast<char32_t>(x));
  }
  return mapped;
}

const Inverse& inverse(Mapping m, const std::string& locale) {
  static std::mutex lock;
  static std::map<std::pair<int, std::string>, Inverse> built;
  std::lock_guard guard(lock);
  auto key = std::make_pair(static_cast<int>(m), m == Mapping::upper_user ? locale : std::string());
  auto it = built.find(key);
  if (it != built.end()) return it->second;
  // Built once per process and mapping, from the characters whose case
  // mapping changes anything: a few thousand.
  static const icu::UnicodeSet* changing = [] {
    UErrorCode status = U_ZERO_ERROR;
    auto* set = new icu::UnicodeSet(icu::UnicodeString(u"[[:Changes_When_Casemapped:][:Changes_When_Casefolded:]]"), status);
    if (U_FAILURE(status)) set->clear();
    set->freeze();
    return set;
  }();
  Inverse inv;
  inv.of.reserve(static_cast<std::size_t>(changing->size()));
  for (int32_t r = 0; r < changing->getRangeCount(); ++r)
    for (UChar32 c = changing->getRangeStart(r); c <= changing->getRangeEnd(r); ++c) {
      std::u32string mapped = map_one(c, m, locale);
      inv.longest = std::max(inv.longest, mapped.size());
      inv.of.emplace_back(std::move(mapped), static_cast<char32_t>(c));
      inv.changing.push_back(static_cast<char32_t>(c));
    }
  std::sort(inv.of.begin(), inv.of.end());
  return built.emplace(key, std::move(inv)).first->second;
}

// ASCII letters in lower case: the case an index that ignores ASCII case
// looks up alike.
char32_t plain(char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; }

// Adds to `out` every text whose mapping by `m` is `target`, its ASCII
// letters in lower case; false when they come to more than `most`.
bool preimages(const std::u32string& target, Mapping m, const std::string& locale, std::size_t most,
               std::set<std::u32string>& out) {
  const Inverse& inv = inverse(m, locale);
  const std::size_t longest = inv.longest;
  // ways[p]: the texts whose mapping is target[0, p).
  std::vector<std::set<std::u32string>> ways(target.size() + 1);
  ways[0].insert(std::u32string());
  for (std::size_t p = 0; p < target.size(); ++p) {
    if (ways[p].empty()) continue;
    auto extend = [&](std::size_t length, char32_t c) {
      for (const std::u32string& w : ways[p]) ways[p + length].insert(w + plain(c));
      return ways[p + length].size() <= most;
    };
    // A character whose mapping changes nothing maps to itself.
    if (!inv.changes(target[p]) && !extend(1, target[p])) return false;
    for (std::size_t length = 1; length <= longest && p + length <= target.size(); ++length) {
      const std::u32string piece = target.substr(p, length);
      auto range = std::equal_range(inv.of.begin(), inv.of.end(), std::pair<std::u32string, char32_t>(piece, 0),
                                    [](const auto& a, const auto& b) { return a.first < b.first; });
      for (auto it = range.first; it != range.second; ++it)
        if (!extend(length, it->second)) return false;
    }
    ways[p].clear();  // no longer needed
  }
  out.insert(ways[target.size()].begin(), ways[target.size()].end());
  return out.size() <= most;
}

}  // namespace

std::string ascii_marks(std::u16string_view text) {
  std::string out;
  for (char16_t c : text)
    if (c < 0x80 && !is_ascii_letter(c)) out.push_back(static_cast<char>(c));
  return out;
}

std::optional<TextEquality> TextEquality::of(const Criterion& criterion) {
  if (criterion.op() != CompareOp::equal || criterion.literal() != Criterion::Literal::text) return std::nullopt;
  TextEquality t;
  t.literal_ = criterion.text();
  t.marks_ = ascii_marks(t.literal_);
  return t;
}

bool TextEquality::may_match(std::string_view utf8) const {
  std::size_t next = 0;
  for (char b : utf8) {
    const auto c = static_cast<unsigned char>(b);
    if (c >= 0x80 || is_ascii_letter(c)) continue;
    if (next >= marks_.size() || marks_[next] != static_cast<char>(c)) return false;
    ++next;
  }
  return next == marks_.size();
}

std::optional<std::vector<std::u16string>> TextEquality::variants(std::size_t most) const {
  const std::string locale = tsv::case_locale_name();
  const std::string language = icu::Locale(locale.c_str()).getLanguage();
  if (language == "el" || language == "lt") return std::nullopt;
  std::set<std::u32string> all;
  for (Mapping m : {Mapping::fold, Mapping::fold_turkic, Mapping::upper_root, Mapping::upper_user})
    if (!preimages(to_u32(map_text(literal_, m, locale)), m, locale, most, all)) return std::nullopt;
  std::vector<std::u16string> out;
  for (const std::u32string& v : all) out.push_back(to_u16(v));
  return out;
}

}  // namespace tsv::data

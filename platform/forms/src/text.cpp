// Text functions: upper-casing, cuts, trailing spaces and positions, with exact rules.
#include "tessivar/forms/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "tessivar/automation/text.h"

namespace tsv::forms {

std::u16string upper_case(std::u16string_view text) { return tsv::upper_case(text); }

std::optional<std::u16string> upper_case(const std::optional<std::u16string>& text) {
  if (!text) return std::nullopt;
  return upper_case(std::u16string_view(*text));
}

std::int32_t text_length(std::u16string_view text) { return static_cast<std::int32_t>(text.size()); }

std::u16string first_chars(std::u16string_view text, std::int32_t n) {
  if (n <= 0) return {};
  return std::u16string(text.substr(0, static_cast<std::size_t>(n)));
}

std::u16string trim_trailing_spaces(std::u16string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == u' ') --end;
  return std::u16string(text.substr(0, end));
}

std::u16string spaces(std::int32_t n) {
  if (n <= 0) return {};
  return std::u16string(static_cast<std::size_t>(n), u' ');
}

std::int32_t position_of(std::u16string_view searched, std::u16string_view sought) {
  if (searched.empty()) return 0;
  if (sought.empty()) return 1;
  std::size_t at = searched.find(sought);
  return at == std::u16string_view::npos ? 0 : static_cast<std::int32_t>(at) + 1;
}

namespace {

// Below U+0300 every character (controls, drawn as one visible mark,
// included) is one column, so most texts of Latin scripts need no look-up.
bool plain_narrow(char16_t c) { return c < 0x300; }

int code_point_width(UChar32 c) {
  if (c < 0x300) return 1;
  if ((c >= 0x1160 && c <= 0x11FF) || (c >= 0xD7B0 && c <= 0xD7FF)) return 0;  // Hangul vowels and finals
  const int8_t type = u_charType(c);
  if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR) return 0;
  const int width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

}  // namespace

std::int32_t display_width(std::u16string_view text) {
  std::int32_t width = 0;
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    if (plain_narrow(text[static_cast<std::size_t>(i)])) {
      ++width;
      ++i;
      continue;
    }
    UChar32 c;
    U16_NEXT(text.data(), i, length, c);
    width += code_point_width(c);
  }
  return width;
}

std::size_t display_prefix(std::u16string_view text, std::int32_t columns) {
  if (columns <= 0) return 0;
  std::int32_t width = 0;
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    int32_t next = i;
    UChar32 c;
    U16_NEXT(text.data(), next, length, c);
    const int w = plain_narrow(text[static_cast<std::size_t>(i)]) ? 1 : code_point_width(c);
    if (w > 0 && width + w > columns) break;
    width += w;
    i = next;
  }
  return static_cast<std::size_t>(i);
}

std::u16string pad_to_display_width(std::u16string_view text, std::int32_t columns) {
  std::u16string out(text);
  const std::int32_t width = display_width(text);
  if (width < columns) out.append(static_cast<std::size_t>(columns - width), u' ');
  return out;
}

namespace {

// The fold of a whole text as ICU gives it: full case folding, NFD, and the
// non-spacing marks dropped.
std::u16string fold_by_icu(std::u16string_view text) {
  std::u16string out(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return out;
  icu::UnicodeString folded(text.data(), static_cast<int32_t>(text.size()));
  folded.foldCase();
  const icu::UnicodeString decomposed = nfd->normalize(folded, status);
  if (U_FAILURE(status)) return out;
  out.clear();
  out.reserve(static_cast<std::size_t>(decomposed.length()));
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    const int32_t next = decomposed.moveIndex32(i, 1);
    if (u_charType(c) != U_NON_SPACING_MARK) out.append(decomposed.getBuffer() + i, decomposed.getBuffer() + next);
    i = next;
  }
  return out;
}

// Case folding is per code point, and so is canonical decomposition but for
// the reordering of marks with a combining class, which only moves such
// marks among themselves. So a text's fold is the concatenation of its code
// points' folds whenever no code point's fold keeps such a mark (those drop
// out as non-spacing marks nearly always). The folds of the basic
// multilingual plane are kept in blocks of 256 code points, each made on
// first use; a text with a code point outside it, or whose fold keeps a
// mark, is folded whole by ICU.
class FoldTable {
 public:
  static constexpr std::uint32_t kWhole = 0xFFFFFFFF;  // fold the whole text

  // The folds of the code points c << 8 to c << 8 | 0xFF: entries[c & 0xFF]
  // is (offset << 8 | length) into text, or kWhole.
  struct Block {
    std::uint32_t entries[256];
    std::u16string text;
  };
  const Block& block(unsigned b) {
    std::call_once(made_[b], [&] { make(b); });
    return *blocks_[b];
  }

 private:

  void make(unsigned b) {
    auto block = std::make_unique<Block>();
    for (unsigned i = 0; i < 256; ++i) {
      const auto c = static_cast<char16_t>(b << 8 | i);
      block->entries[i] = kWhole;
      if (U16_IS_SURROGATE(c)) continue;
      const std::u16string folded = fold_by_icu(std::u16string_view(&c, 1));
      bool keeps_mark = folded.size() > 0xFF;
      for (std::size_t k = 0; k < folded.size() && !keeps_mark;) {
        UChar32 f;
        U16_NEXT(folded.data(), k, folded.size(), f);
        keeps_mark = u_getCombiningClass(f) != 0;
      }
      if (keeps_mark) continue;
      block->entries[i] = static_cast<std::uint32_t>(block->text.size()) << 8 | static_cast<std::uint32_t>(folded.size());
      block->text += folded;
    }
    blocks_[b] = std::move(block);
  }

  std::once_flag made_[256];
  std::unique_ptr<Block> blocks_[256];
};

FoldTable& fold_table() {
  static FoldTable table;
  return table;
}

}  // namespace

std::u16string fold_case_and_marks(std::u16string_view text) {
  std::u16string out;
  append_fold_case_and_marks(text, out);
  return out;
}

namespace {

// White space as ICU has it; every such character is in the BMP.
bool is_space(char16_t c) { return c < 0x80 ? c == u' ' || (c >= 0x09 && c <= 0x0D) : u_isUWhiteSpace(c); }

// Appends one unit of a fold, a run of white space closing up to one space
// when kCloseSpaces (`space`: the last unit appended was such a space).
template <bool kCloseSpaces>
void put(char16_t u, std::u16string& out, bool& space) {
  if constexpr (kCloseSpaces) {
    if (is_space(u)) {
      if (!space) out.push_back(u' ');
      space = true;
      return;
    }
    space = false;
  }
  out.push_back(u);
}

// The fold of `text` appended to `out` in one pass over it.
template <bool kCloseSpaces>
void append_fold(std::u16string_view text, std::u16string& out) {
  const std::size_t from = out.size();
  out.reserve(from + text.size());
  const FoldTable::Block* block = nullptr;  // the last one used
  unsigned block_of = ~0u;
  bool space = false;
  for (const char16_t c : text) {
    if (c < 0x80) {
      put<kCloseSpaces>(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c, out, space);
      continue;
    }
    if (static_cast<unsigned>(c >> 8) != block_of) {
      block_of = c >> 8;
      block = &fold_table().block(block_of);
    }
    const std::uint32_t e = block->entries[c & 0xFF];
    if (e == FoldTable::kWhole) {
      out.resize(from);
      space = false;
      for (const char16_t u : fold_by_icu(text)) put<kCloseSpaces>(u, out, space);
      return;
    }
    const char16_t* fold = block->text.data() + (e >> 8);
    for (std::uint32_t k = 0; k < (e & 0xFF); ++k) put<kCloseSpaces>(fold[k], out, space);
  }
}

}  // namespace

void append_fold_case_and_marks(std::u16string_view text, std::u16string& out) { append_fold<false>(text, out); }

void append_fold_closing_spaces(std::u16string_view text, std::u16string& out) { append_fold<true>(text, out); }

std::string json_string(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    // DEL and the C1 controls (U+0080 to U+009F, C2 80 to C2 9F in UTF-8)
    // are escaped too, so that no string can act on a terminal it is shown on.
    const unsigned char next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
    if (c == 0x7f || (c == 0xc2 && next >= 0x80 && next <= 0x9f)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c == 0x7f ? 0x7fu : static_cast<unsigned>(next));
      out += buf;
      if (c == 0xc2) ++i;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace tsv::forms

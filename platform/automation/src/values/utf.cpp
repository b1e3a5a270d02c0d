// UTF-8, UTF-16 and UTF-32 conversion through ICU. Malformed input never
// fails: each bad sequence (or unpaired surrogate) becomes U+FFFD, so any
// bytes a peer sends can be shown.
#include <unicode/ustring.h>

#include <limits>
#include <stdexcept>

#include "tessivar/automation/text.h"

namespace tsv {

namespace {
constexpr UChar32 kReplacement = 0xFFFD;
constexpr std::size_t kMaxIcuLength = static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 4);
}  // namespace

std::string to_utf8(std::u16string_view text) {
  if (text.empty()) return {};
  if (text.size() > kMaxIcuLength) throw std::length_error("text too long for UTF-8 conversion");
  // At most three bytes per UTF-16 unit (a surrogate pair gives four bytes for two units).
  std::string out(text.size() * 3, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                     static_cast<int32_t>(text.size()), kReplacement, nullptr, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::u16string from_utf8(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > kMaxIcuLength) throw std::length_error("text too long for UTF-16 conversion");
  // Never more UTF-16 units than bytes.
  std::u16string out(text.size(), u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), kReplacement, nullptr, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::u32string to_utf32(std::u16string_view text) {
  if (text.empty()) return {};
  if (text.size() > kMaxIcuLength) throw std::length_error("text too long for UTF-32 conversion");
  // Never more code points than UTF-16 units.
  std::u32string out(text.size(), U'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF32WithSub(reinterpret_cast<UChar32*>(out.data()), static_cast<int32_t>(out.size()), &length, text.data(),
                      static_cast<int32_t>(text.size()), kReplacement, nullptr, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::u32string to_utf32(std::string_view utf8) { return to_utf32(from_utf8(utf8)); }

std::u16string to_utf16(std::u32string_view text) {
  if (text.empty()) return {};
  if (text.size() > kMaxIcuLength) throw std::length_error("text too long for UTF-16 conversion");
  // At most two UTF-16 units per code point.
  std::u16string out(text.size() * 2, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF32WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                        reinterpret_cast<const UChar32*>(text.data()), static_cast<int32_t>(text.size()), kReplacement,
                        nullptr, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string to_utf8(std::u32string_view text) { return to_utf8(to_utf16(text)); }

}  // namespace tsv

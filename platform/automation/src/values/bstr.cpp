// Allocation of automation strings. Every BSTR of the kit is allocated and
// freed here, in the shared runtime, so a string may cross any library
// boundary and be freed on the other side.
//
// Layout: a 32-bit byte length, then the text, then one null character. The
// BSTR points just past the length.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "tessivar/automation/bstr.h"

namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);

// Largest byte length whose block (prefix, text, terminator) still fits a UINT.
constexpr UINT kMaxBytes = std::numeric_limits<UINT>::max() - kPrefix - sizeof(OLECHAR) - 1;

BSTR allocate(UINT byte_length) {
  if (byte_length > kMaxBytes) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + byte_length + sizeof(OLECHAR)));
  if (!block) return nullptr;
  std::uint32_t prefix = byte_length;
  std::memcpy(block, &prefix, kPrefix);
  // Two zero bytes after the text: the terminator, even for an odd byte length.
  block[kPrefix + byte_length] = 0;
  block[kPrefix + byte_length + 1] = 0;
  return reinterpret_cast<BSTR>(block + kPrefix);
}

std::size_t text_length(const OLECHAR* text) {
  std::size_t n = 0;
  while (text[n]) ++n;
  return n;
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (length > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  BSTR b = allocate(length * sizeof(OLECHAR));
  if (!b) return nullptr;
  if (text)
    std::memcpy(b, text, length * sizeof(OLECHAR));
  else
    std::memset(b, 0, length * sizeof(OLECHAR));
  return b;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  std::size_t n = text_length(text);
  if (n > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(n));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT byte_length) {
  BSTR b = allocate(byte_length);
  if (!b) return nullptr;
  if (bytes)
    std::memcpy(b, bytes, byte_length);
  else
    std::memset(b, 0, byte_length);
  return b;
}

int SysReAllocString(BSTR* target, const OLECHAR* text) {
  if (!target) return 0;
  // Allocate before freeing: `text` may point into the old string.
  BSTR fresh = text ? SysAllocString(text) : SysAllocStringLen(nullptr, 0);
  if (!fresh) return 0;
  SysFreeString(*target);
  *target = fresh;
  return 1;
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<unsigned char*>(text) - kPrefix);
}

UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  std::uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<const unsigned char*>(text) - kPrefix, kPrefix);
  return prefix;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

namespace tsv {

BSTR alloc_bstr(std::u16string_view text) {
  if (text.size() > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

}  // namespace tsv

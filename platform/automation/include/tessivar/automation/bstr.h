// Automation strings (BSTR); the UTF-8/UTF-16 conversions are text.h's.
//
// A BSTR points at UTF-16 text preceded by a 32-bit byte length and followed
// by a null character. Only this runtime allocates and frees them, so one
// library may free what another allocated. A null BSTR is the empty text.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "tessivar/automation/base.h"
#include "tessivar/automation/text.h"

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);  // text may be null: uninitialised
BSTR SysAllocStringByteLen(const char* bytes, UINT byte_length);
int SysReAllocString(BSTR* target, const OLECHAR* text);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

namespace tsv {

// The text of a BSTR as a view; a null BSTR is the empty text.
inline std::u16string_view view(BSTR b) { return b ? std::u16string_view(b, SysStringLen(b)) : std::u16string_view(); }

// Allocates a BSTR copy of `text` (which may contain null characters).
BSTR alloc_bstr(std::u16string_view text);

// Owns one BSTR.
class Bstr {
 public:
  Bstr() = default;
  Bstr(std::u16string_view text) : b_(alloc_bstr(text)) {}
  Bstr(const char16_t* text) : b_(alloc_bstr(text ? std::u16string_view(text) : std::u16string_view())) {}
  static Bstr from_utf8(std::string_view text) { return Bstr(tsv::from_utf8(text)); }
  static Bstr adopt(BSTR b) {
    Bstr r;
    r.b_ = b;
    return r;
  }
  Bstr(const Bstr& other) : b_(other.b_ ? alloc_bstr(other.view()) : nullptr) {}
  Bstr(Bstr&& other) noexcept : b_(std::exchange(other.b_, nullptr)) {}
  Bstr& operator=(Bstr other) noexcept {
    std::swap(b_, other.b_);
    return *this;
  }
  ~Bstr() { SysFreeString(b_); }

  BSTR get() const { return b_; }
  // For a BSTR* out-parameter: frees the current text first.
  BSTR* put() {
    SysFreeString(b_);
    b_ = nullptr;
    return &b_;
  }
  BSTR release() { return std::exchange(b_, nullptr); }
  std::u16string_view view() const { return tsv::view(b_); }
  std::u16string str() const { return std::u16string(view()); }
  std::string utf8() const { return to_utf8(view()); }
  UINT length() const { return SysStringLen(b_); }
  bool empty() const { return length() == 0; }

  friend bool operator==(const Bstr& a, const Bstr& b) { return a.view() == b.view(); }
  friend bool operator==(const Bstr& a, std::u16string_view b) { return a.view() == b; }
  // A literal or terminated text; without this `b == u"text"` is ambiguous.
  friend bool operator==(const Bstr& a, const char16_t* b) {
    return a.view() == (b ? std::u16string_view(b) : std::u16string_view());
  }

 private:
  BSTR b_ = nullptr;
};

}  // namespace tsv

// Little-endian bytes of the kit's binary formats (type libraries, resource
// blobs): ByteWriter appends them; ByteReader reads untrusted ones with every
// read bounds-checked. A reader keeps its first failure with the offset it
// happened at, and every read after it gives zeros, so a parser can read on
// and check ok() once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tessivar/automation/guid.h"

namespace tsv {

class ByteWriter {
 public:
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v));
    u8(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
  }
  void guid(const GUID& g) {
    u32(g.Data1);
    u16(g.Data2);
    u16(g.Data3);
    for (std::uint8_t b : g.Data4) u8(b);
  }
  void bytes(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
  void bytes(const std::vector<std::uint8_t>& b) { out_.insert(out_.end(), b.begin(), b.end()); }
  std::vector<std::uint8_t>& data() { return out_; }

 private:
  std::vector<std::uint8_t> out_;
};

class ByteReader {
 public:
  // `base` is the offset of `p` in the whole, for messages.
  ByteReader(const std::uint8_t* p, std::size_t n, std::size_t base = 0) : p_(p), n_(n), base_(base) {}

  bool ok() const { return error_.empty(); }
  // "truncated <what> at offset N", or what fail() was given.
  const std::string& error() const { return error_; }
  std::size_t pos() const { return pos_; }
  std::size_t offset() const { return base_ + pos_; }
  std::size_t remaining() const { return n_ - pos_; }

  void fail(const std::string& what) {
    if (error_.empty()) error_ = what + " at offset " + std::to_string(offset());
  }
  bool need(std::size_t k, const char* what) {
    if (!ok()) return false;
    if (k > remaining()) {
      fail(std::string("truncated ") + what);
      return false;
    }
    return true;
  }
  std::uint8_t u8(const char* what) {
    if (!need(1, what)) return 0;
    return p_[pos_++];
  }
  std::uint16_t u16(const char* what) {
    if (!need(2, what)) return 0;
    const auto v = static_cast<std::uint16_t>(p_[pos_] | (p_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  std::uint32_t u32(const char* what) {
    if (!need(4, what)) return 0;
    const std::uint32_t v = std::uint32_t{p_[pos_]} | (std::uint32_t{p_[pos_ + 1]} << 8) |
                            (std::uint32_t{p_[pos_ + 2]} << 16) | (std::uint32_t{p_[pos_ + 3]} << 24);
    pos_ += 4;
    return v;
  }
  GUID guid(const char* what) {
    GUID g{};
    if (!need(16, what)) return g;
    g.Data1 = u32(what);
    g.Data2 = u16(what);
    g.Data3 = u16(what);
    for (std::uint8_t& b : g.Data4) b = u8(what);
    return g;
  }
  // The next k bytes, or null.
  const std::uint8_t* bytes(std::size_t k, const char* what) {
    if (!need(k, what)) return nullptr;
    const std::uint8_t* r = p_ + pos_;
    pos_ += k;
    return r;
  }
  std::string_view text(std::size_t k, const char* what) {
    const std::uint8_t* b = bytes(k, what);
    return b ? std::string_view(reinterpret_cast<const char*>(b), k) : std::string_view();
  }
  // A count of records of at least `min_size` bytes each, which must fit in
  // what is left.
  std::uint32_t count(std::size_t min_size, const char* what) {
    const std::uint32_t c = u32(what);
    if (ok() && static_cast<std::uint64_t>(c) * min_size > remaining()) {
      fail(std::string("count of ") + what + " (" + std::to_string(c) + ") larger than the data");
      return 0;
    }
    return c;
  }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t base_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace tsv

// Bitmaps read at build time: Windows BMP files and pixel art drawn as text.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "bytes.h"
#include "resource_writer.h"
#include "tessivar/automation/files.h"

namespace tsv {

namespace {

// Two readers that turn a file into a Bitmap, one for binary BMP and one for text pixel art. Both
// build a local Bitmap with rows stored top first and colours as 0x00RRGGBB, check sizes before
// touching pixel memory, and hand the result to the caller only once everything has passed. A
// failure therefore leaves `out` as it was, and goes through one helper that fills in the optional
// message.
HRESULT failed(std::string* error, HRESULT hr, const std::string& what) {
  if (error) *error = what;
  return hr;
}

// Depths accepted from BMP files. The text reader has its own list, which leaves out 32.
bool valid_depth(std::uint16_t bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24 || bpp == 32; }

}  // namespace

HRESULT read_bmp_file(const std::string& path, Bitmap& out, std::string* error) {
  std::string bytes, why;
  if (!read_regular_file(path, bytes, why)) return failed(error, STG_E_FILENOTFOUND, why);
  const std::vector<std::uint8_t> file(bytes.begin(), bytes.end());
  ByteReader in(file.data(), file.size());
  const std::uint8_t* magic = in.bytes(2, "file header");
  if (!magic || magic[0] != 'B' || magic[1] != 'M') return failed(error, TYPE_E_INVDATAREAD, path + ": not a BMP file");
  in.u32("file header");
  in.u32("file header");
  std::uint32_t bits_at = in.u32("file header");
  std::uint32_t header = in.u32("bitmap header");
  std::int32_t w = static_cast<std::int32_t>(in.u32("width"));
  std::int32_t h = static_cast<std::int32_t>(in.u32("height"));
  in.u16("planes");
  std::uint16_t bpp = in.u16("bits per pixel");
  std::uint32_t compression = in.u32("compression");
  in.u32("image size");
  in.u32("resolution");
  in.u32("resolution");
  std::uint32_t used = in.u32("colours used");
  in.u32("important colours");
  // The header reads above are not tested one by one, so this check covers them all. None of their
  // values may be acted on before it.
  if (!in.ok()) return failed(error, TYPE_E_INVDATAREAD, path + ": " + in.error());
  const bool top_down = h < 0;
  // A negative height marks rows stored top first. It is widened before negation because the
  // lowest 32-bit value has no positive counterpart in 32 bits.
  const std::int64_t height = top_down ? -static_cast<std::int64_t>(h) : h;
  // 40 bytes is the size of BITMAPINFOHEADER, the shortest header that holds all the fields read
  // above. Bounding both sides here keeps the size arithmetic below small.
  if (header < 40 || compression != 0 || !valid_depth(bpp) || w <= 0 || height <= 0 || w > static_cast<std::int32_t>(kMaxBitmapSide) ||
      height > kMaxBitmapSide)
    return failed(error, TYPE_E_INVDATAREAD, path + ": unsupported BMP (uncompressed 1, 4, 8, 24 or 32 bits only)");
  Bitmap b;
  b.width = static_cast<std::uint32_t>(w);
  b.height = static_cast<std::uint32_t>(height);
  b.bits_per_pixel = bpp;
  // The palette follows the 14-byte file header and the bitmap header, whose own length field
  // allows for longer variants.
  const std::size_t palette_at = 14 + header;
  // A zero count means the full palette, so a 4-bit file with 0 here has 16 entries. Above 8 bits
  // the pixels hold their colours directly and the count is ignored.
  std::uint32_t colours = bpp <= 8 ? (used ? used : (1u << bpp)) : 0;
  if (colours > (bpp <= 8 ? (1u << bpp) : 0u) || palette_at + colours * 4ull > file.size())
    return failed(error, TYPE_E_INVDATAREAD, path + ": bad palette");
  for (std::uint32_t i = 0; i < colours; ++i) {
    const std::uint8_t* q = file.data() + palette_at + i * 4;
    // Palette entries are stored blue, green, red, reserved: the bytes 10 20 30 00 (hex) become
    // 0x302010.
    b.palette.push_back((std::uint32_t{q[2]} << 16) | (std::uint32_t{q[1]} << 8) | q[0]);
  }
  const std::size_t stride = b.stride();
  // The offset is tested first so that the subtraction cannot wrap below zero.
  if (bits_at > file.size() || stride * b.height > file.size() - bits_at)
    return failed(error, TYPE_E_INVDATAREAD, path + ": pixel data past the end of the file");
  b.pixels.resize(stride * b.height);
  for (std::uint32_t y = 0; y < b.height; ++y) {
    // A bottom-up file is flipped: with height 15, output row 0 comes from file row 14. The same
    // stride serves file and memory, so stride() has to match the row padding of BMP, a multiple
    // of four bytes.
    const std::uint32_t src_row = top_down ? y : b.height - 1 - y;
    std::memcpy(b.pixels.data() + y * stride, file.data() + bits_at + src_row * stride, stride);
  }
  out = std::move(b);
  return S_OK;
}

// Works in two passes: the lines are read first, collecting settings, colours and raw rows, and
// the rows are turned into pixels only after size, depth and row count have been checked.
HRESULT read_bitmap_text_file(const std::string& path, Bitmap& out, std::string* error) {
  std::ifstream f(path);
  if (!f) return failed(error, STG_E_FILENOTFOUND, path + ": " + std::strerror(errno));
  Bitmap b;
  b.width = b.height = 0;
  std::vector<std::pair<char, std::uint32_t>> colours;
  std::vector<std::string> rows;
  bool in_pixels = false;
  std::string line;
  int number = 0;
  auto bad = [&](const std::string& what) {
    return failed(error, TYPE_E_INVDATAREAD, path + ":" + std::to_string(number) + ": " + what);
  };
  while (std::getline(f, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Tested before comments and blank lines are skipped, because '#' may be a pixel character.
    // The size has to come before "pixels", since rows are counted against the height as they
    // arrive; empty lines after the last row are ignored.
    if (in_pixels) {
      if (rows.size() < b.height) rows.push_back(line);
      else if (!line.empty()) return bad("more rows than the height");
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    char word[16] = {};
    unsigned a = 0, c = 0;
    char key = 0;
    char rgb[16] = {};
    if (std::sscanf(line.c_str(), "%15s", word) != 1) continue;
    const std::string w = word;
    if (w == "size" && std::sscanf(line.c_str(), "size %u %u", &a, &c) == 2) {
      b.width = a;
      b.height = c;
    } else if (w == "bits" && std::sscanf(line.c_str(), "bits %u", &a) == 1) {
      b.bits_per_pixel = static_cast<std::uint16_t>(a);
    } else if (w == "colour" && line.size() > 8 && std::sscanf(line.c_str() + 8, "%15s", rgb) == 1) {
      // The key is taken by position, right after "colour" and one space, so '#' works as a key
      // too. The digits are scanned from the next column on.
      key = line[7];
      char* end = nullptr;
      unsigned long value = std::strtoul(rgb, &end, 16);
      // Both tests are needed: the first rejects stray characters such as "12345G", the second a
      // wrong number of digits.
      if (*end || std::strlen(rgb) != 6) return bad("a colour is six hexadecimal digits");
      colours.emplace_back(key, static_cast<std::uint32_t>(value));
    } else if (w == "pixels") {
      in_pixels = true;
    } else {
      return bad("unknown line");
    }
  }
  if (b.width == 0 || b.height == 0 || b.width > kMaxBitmapSide || b.height > kMaxBitmapSide)
    return bad("no size, or a size out of range");
  if (b.bits_per_pixel != 1 && b.bits_per_pixel != 4 && b.bits_per_pixel != 8 && b.bits_per_pixel != 24)
    return bad("bits per pixel must be 1, 4, 8 or 24");
  // Guarantees that each palette index fits in the bits of one pixel, which the packing below
  // relies on.
  if (b.bits_per_pixel <= 8 && colours.size() > (1u << b.bits_per_pixel)) return bad("more colours than the depth holds");
  if (rows.size() != b.height) return bad("fewer rows than the height");
  if (b.bits_per_pixel <= 8)
    for (const auto& [k, rgb] : colours) b.palette.push_back(rgb);
  // Pixels start at zero because indices below 8 bits are merged in with OR; padding bytes stay
  // zero as well.
  b.pixels.assign(b.stride() * b.height, 0);
  for (std::uint32_t y = 0; y < b.height; ++y) {
    if (rows[y].size() != b.width) {
      // The counter still stands at the last line read, which would mislead here, so it is zeroed
      // and the message names the row.
      number = 0;
      return bad("row " + std::to_string(y + 1) + " is not " + std::to_string(b.width) + " characters");
    }
    std::uint8_t* row = b.pixels.data() + y * b.stride();
    for (std::uint32_t x = 0; x < b.width; ++x) {
      std::size_t index = colours.size();
      // The search does not stop at the first match, so a character defined twice takes its last
      // colour. The initial value, one past the end, means not found.
      for (std::size_t i = 0; i < colours.size(); ++i)
        if (colours[i].first == rows[y][x]) index = i;
      if (index == colours.size()) return bad(std::string("no colour for '") + rows[y][x] + "'");
      if (b.bits_per_pixel == 24) {
        const std::uint32_t c = colours[index].second;
        // 24-bit pixels are stored blue first, the same order as in a BMP file.
        row[x * 3] = static_cast<std::uint8_t>(c);
        row[x * 3 + 1] = static_cast<std::uint8_t>(c >> 8);
        row[x * 3 + 2] = static_cast<std::uint8_t>(c >> 16);
      } else {
        const unsigned bit = x * b.bits_per_pixel;
        // The leftmost pixel takes the highest bits of a byte. At 4 bits, x = 0 shifts by 4 and x
        // = 1 by 0 in the same byte; at 1 bit, x = 10 lands in byte 1 with a shift of 5.
        row[bit / 8] |= static_cast<std::uint8_t>(index << (8 - b.bits_per_pixel - bit % 8));
      }
    }
  }
  out = std::move(b);
  return S_OK;
}

}  // namespace tsv

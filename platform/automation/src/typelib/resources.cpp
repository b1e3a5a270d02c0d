// Resource blobs, version information and bitmaps, and reading the
// resource section of an ELF file with libelf (the file is never loaded).
#include "tessivar/automation/resources.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tessivar/automation/bstr.h"
#include "tessivar/automation/files.h"
#include "tessivar/automation/typelib.h"

namespace tsv {

namespace {

constexpr char kResourceMagic[8] = {'T', 'S', 'V', 'R', 'S', 'R', 'C', '1'};
constexpr char kVersionMagic[8] = {'T', 'S', 'V', 'V', 'E', 'R', 'S', '1'};
constexpr char kTypeLibMagic[8] = {'T', 'S', 'V', 'T', 'Y', 'P', 'L', 'B'};
constexpr std::size_t kMaxTypeName = 64;
constexpr std::uint32_t kMaxBitmapSide = 4096;

void put16(std::vector<std::uint8_t>& o, std::uint16_t v) {
  o.push_back(static_cast<std::uint8_t>(v));
  o.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& o, std::uint32_t v) {
  put16(o, static_cast<std::uint16_t>(v));
  put16(o, static_cast<std::uint16_t>(v >> 16));
}
void put_bytes(std::vector<std::uint8_t>& o, std::string_view s) { o.insert(o.end(), s.begin(), s.end()); }

// Bounds-checked little-endian reading.
class In {
 public:
  In(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  bool ok() const { return err_.empty(); }
  const std::string& error() const { return err_; }
  std::size_t left() const { return n_ - pos_; }
  std::size_t pos() const { return pos_; }
  void fail(const std::string& what) {
    if (err_.empty()) err_ = what + " at offset " + std::to_string(pos_);
  }
  bool need(std::size_t k, const char* what) {
    if (!ok()) return false;
    if (k > left()) {
      fail(std::string("truncated ") + what);
      return false;
    }
    return true;
  }
  std::uint16_t u16(const char* what) {
    if (!need(2, what)) return 0;
    std::uint16_t v = static_cast<std::uint16_t>(p_[pos_] | (p_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  std::uint32_t u32(const char* what) {
    if (!need(4, what)) return 0;
    std::uint32_t v = std::uint32_t{p_[pos_]} | (std::uint32_t{p_[pos_ + 1]} << 8) |
                      (std::uint32_t{p_[pos_ + 2]} << 16) | (std::uint32_t{p_[pos_ + 3]} << 24);
    pos_ += 4;
    return v;
  }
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

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
  std::string err_;
};

HRESULT failed(std::string* error, HRESULT hr, const std::string& what) {
  if (error) *error = what;
  return hr;
}

bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& out, std::string& error) {
  std::string bytes;
  if (!read_regular_file(path, bytes, error)) return false;
  out.assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace

const Resource* ResourceSet::find(std::string_view type, std::uint32_t id) const {
  for (const Resource& r : items)
    if (r.type == type && r.id == id) return &r;
  return nullptr;
}

std::vector<std::uint8_t> write_resources(const ResourceSet& set) {
  std::vector<std::uint8_t> o;
  put_bytes(o, std::string_view(kResourceMagic, 8));
  put32(o, static_cast<std::uint32_t>(set.items.size()));
  for (const Resource& r : set.items) {
    put16(o, static_cast<std::uint16_t>(r.type.size()));
    put_bytes(o, r.type);
    put32(o, r.id);
    put32(o, static_cast<std::uint32_t>(r.data.size()));
    o.insert(o.end(), r.data.begin(), r.data.end());
  }
  return o;
}

HRESULT parse_resources(const std::uint8_t* bytes, std::size_t size, ResourceSet& out, std::string* error) {
  if (size < 12 || !bytes || std::memcmp(bytes, kResourceMagic, 8) != 0)
    return failed(error, TYPE_E_INVDATAREAD, "resources: no TSVRSRC1 header");
  In in(bytes + 8, size - 8);
  std::uint32_t count = in.u32("resource count");
  if (static_cast<std::uint64_t>(count) * 10 > in.left()) in.fail("resource count larger than the data");
  ResourceSet set;
  for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
    Resource r;
    std::uint16_t len = in.u16("resource type");
    if (in.ok() && (len == 0 || len > kMaxTypeName)) in.fail("resource type name of length " + std::to_string(len));
    r.type = std::string(in.text(len, "resource type"));
    r.id = in.u32("resource number");
    std::uint32_t n = in.u32("resource size");
    const std::uint8_t* data = in.bytes(n, "resource data");
    if (data) r.data.assign(data, data + n);
    set.items.push_back(std::move(r));
  }
  if (in.ok() && in.left() != 0) in.fail("unexpected data after the last resource");
  if (!in.ok()) return failed(error, TYPE_E_INVDATAREAD, "resources: " + in.error());
  out = std::move(set);
  return S_OK;
}

HRESULT read_resources_file(const std::string& path, ResourceSet& out, std::string* error) {
  if (elf_version(EV_CURRENT) == EV_NONE) return failed(error, E_FAIL, "libelf: " + std::string(elf_errmsg(-1)));
  std::string why;
  int fd = open_regular_file(path, why);
  if (fd < 0) return failed(error, TYPE_E_CANTLOADLIBRARY, why);
  struct Closer {
    int fd;
    Elf* elf = nullptr;
    ~Closer() {
      if (elf) elf_end(elf);
      ::close(fd);
    }
  } guard{fd};
  guard.elf = elf_begin(fd, ELF_C_READ, nullptr);
  if (!guard.elf || elf_kind(guard.elf) != ELF_K_ELF)
    return failed(error, TYPE_E_CANTLOADLIBRARY, path + ": not an ELF file");
  std::size_t shstrndx = 0;
  if (elf_getshdrstrndx(guard.elf, &shstrndx) != 0)
    return failed(error, TYPE_E_CANTLOADLIBRARY, path + ": " + elf_errmsg(-1));
  for (Elf_Scn* scn = elf_nextscn(guard.elf, nullptr); scn; scn = elf_nextscn(guard.elf, scn)) {
    GElf_Shdr shdr;
    if (!gelf_getshdr(scn, &shdr)) continue;
    const char* name = elf_strptr(guard.elf, shstrndx, shdr.sh_name);
    if (!name || std::strcmp(name, kResourceSection) != 0) continue;
    if (shdr.sh_type == SHT_NOBITS) return failed(error, TYPE_E_INVDATAREAD, path + ": empty resource section");
    Elf_Data* data = elf_rawdata(scn, nullptr);
    if (!data || (!data->d_buf && data->d_size))
      return failed(error, TYPE_E_INVDATAREAD, path + ": unreadable resource section: " + elf_errmsg(-1));
    std::string why;
    HRESULT hr = parse_resources(static_cast<const std::uint8_t*>(data->d_buf), data->d_size, out, &why);
    if (FAILED(hr)) return failed(error, hr, path + ": " + why);
    return S_OK;
  }
  return failed(error, TYPE_E_CANTLOADLIBRARY, path + ": no " + std::string(kResourceSection) + " section");
}

HRESULT read_type_library_file(const std::string& path, std::vector<std::uint8_t>& out, std::string* error) {
  {
    std::string why;
    const int fd = open_regular_file(path, why);
    if (fd < 0) return failed(error, TYPE_E_CANTLOADLIBRARY, why);
    char head[8] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    if (n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kTypeLibMagic, 8) == 0) {
      if (!read_whole_file(path, out, why)) return failed(error, TYPE_E_CANTLOADLIBRARY, why);
      return S_OK;
    }
  }
  ResourceSet set;
  HRESULT hr = read_resources_file(path, set, error);
  if (FAILED(hr)) return hr;
  const Resource* r = set.find(kTypeLibResource, 1);
  if (!r) return failed(error, TYPE_E_CANTLOADLIBRARY, path + ": no resource TYPELIB 1");
  out = r->data;
  return S_OK;
}

// ---- version information ----

const std::u16string* VersionInfo::find(std::u16string_view key) const {
  for (const auto& [k, v] : strings)
    if (k == key) return &v;
  return nullptr;
}

VersionInfo standard_version_info(std::u16string_view product) {
  VersionInfo v;
  v.strings = {{u"FileVersion", u"1.00"},
               {u"ProductVersion", u"1.00"},
               {u"ProductName", std::u16string(product)},
               {u"InternalName", std::u16string(product)},
               {u"OLESelfRegister", u""}};
  return v;
}

std::vector<std::uint8_t> write_version_info(const VersionInfo& info) {
  std::vector<std::uint8_t> o;
  put_bytes(o, std::string_view(kVersionMagic, 8));
  for (WORD w : info.file_version) put16(o, w);
  for (WORD w : info.product_version) put16(o, w);
  put32(o, static_cast<std::uint32_t>(info.strings.size()));
  for (const auto& [k, v] : info.strings) {
    std::string ku = to_utf8(k), vu = to_utf8(v);
    put32(o, static_cast<std::uint32_t>(ku.size()));
    put_bytes(o, ku);
    put32(o, static_cast<std::uint32_t>(vu.size()));
    put_bytes(o, vu);
  }
  return o;
}

HRESULT read_version_info(const std::uint8_t* bytes, std::size_t size, VersionInfo& out, std::string* error) {
  if (size < 8 || !bytes || std::memcmp(bytes, kVersionMagic, 8) != 0)
    return failed(error, TYPE_E_INVDATAREAD, "version information: no TSVVERS1 header");
  In in(bytes + 8, size - 8);
  VersionInfo v;
  for (WORD& w : v.file_version) w = in.u16("file version");
  for (WORD& w : v.product_version) w = in.u16("product version");
  std::uint32_t count = in.u32("text count");
  if (in.ok() && static_cast<std::uint64_t>(count) * 8 > in.left()) in.fail("text count larger than the data");
  for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
    std::uint32_t kn = in.u32("key length");
    std::u16string k = from_utf8(in.text(kn, "key"));
    std::uint32_t vn = in.u32("text length");
    std::u16string t = from_utf8(in.text(vn, "text"));
    v.strings.emplace_back(std::move(k), std::move(t));
  }
  if (in.ok() && in.left() != 0) in.fail("unexpected data after the last text");
  if (!in.ok()) return failed(error, TYPE_E_INVDATAREAD, "version information: " + in.error());
  out = std::move(v);
  return S_OK;
}

// ---- bitmaps ----

std::uint32_t Bitmap::rgb(std::uint32_t x, std::uint32_t y) const {
  if (x >= width || y >= height) return 0;
  const std::uint8_t* row = pixels.data() + y * stride();
  if (bits_per_pixel >= 24) {
    const std::uint8_t* p = row + x * (bits_per_pixel / 8);
    return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
  }
  const unsigned bit = x * bits_per_pixel;
  const unsigned shift = 8 - bits_per_pixel - (bit % 8);
  const unsigned index = (row[bit / 8] >> shift) & ((1u << bits_per_pixel) - 1);
  return index < palette.size() ? palette[index] : 0;
}

std::vector<std::uint8_t> write_bitmap(const Bitmap& b) {
  std::vector<std::uint8_t> o;
  put32(o, b.width);
  put32(o, b.height);
  put16(o, b.bits_per_pixel);
  put16(o, static_cast<std::uint16_t>(b.palette.size()));
  for (std::uint32_t c : b.palette) put32(o, c);
  o.insert(o.end(), b.pixels.begin(), b.pixels.end());
  return o;
}

namespace {
bool valid_depth(std::uint16_t bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24 || bpp == 32; }
}  // namespace

HRESULT read_bitmap(const std::uint8_t* bytes, std::size_t size, Bitmap& out, std::string* error) {
  In in(bytes, bytes ? size : 0);
  Bitmap b;
  b.width = in.u32("bitmap width");
  b.height = in.u32("bitmap height");
  b.bits_per_pixel = in.u16("bits per pixel");
  std::uint16_t colours = in.u16("palette size");
  if (in.ok() && (b.width == 0 || b.height == 0 || b.width > kMaxBitmapSide || b.height > kMaxBitmapSide))
    in.fail("bitmap size " + std::to_string(b.width) + " by " + std::to_string(b.height));
  if (in.ok() && !valid_depth(b.bits_per_pixel)) in.fail("bits per pixel " + std::to_string(b.bits_per_pixel));
  if (in.ok() && (b.bits_per_pixel > 8 ? colours != 0 : colours > (1u << b.bits_per_pixel)))
    in.fail("palette of " + std::to_string(colours) + " colours");
  for (std::uint16_t i = 0; i < colours && in.ok(); ++i) b.palette.push_back(in.u32("palette"));
  if (in.ok()) {
    const std::size_t n = b.stride() * b.height;
    if (in.left() != n) in.fail("pixel data of " + std::to_string(in.left()) + " bytes, expected " + std::to_string(n));
    const std::uint8_t* p = in.bytes(n, "pixels");
    if (p) b.pixels.assign(p, p + n);
  }
  if (!in.ok()) return failed(error, TYPE_E_INVDATAREAD, "bitmap: " + in.error());
  out = std::move(b);
  return S_OK;
}

HRESULT read_bmp_file(const std::string& path, Bitmap& out, std::string* error) {
  std::vector<std::uint8_t> file;
  std::string why;
  if (!read_whole_file(path, file, why)) return failed(error, STG_E_FILENOTFOUND, why);
  In in(file.data(), file.size());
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
  if (!in.ok()) return failed(error, TYPE_E_INVDATAREAD, path + ": " + in.error());
  const bool top_down = h < 0;
  const std::int64_t height = top_down ? -static_cast<std::int64_t>(h) : h;
  if (header < 40 || compression != 0 || !valid_depth(bpp) || w <= 0 || height <= 0 || w > static_cast<std::int32_t>(kMaxBitmapSide) ||
      height > kMaxBitmapSide)
    return failed(error, TYPE_E_INVDATAREAD, path + ": unsupported BMP (uncompressed 1, 4, 8, 24 or 32 bits only)");
  Bitmap b;
  b.width = static_cast<std::uint32_t>(w);
  b.height = static_cast<std::uint32_t>(height);
  b.bits_per_pixel = bpp;
  const std::size_t palette_at = 14 + header;
  std::uint32_t colours = bpp <= 8 ? (used ? used : (1u << bpp)) : 0;
  if (colours > (bpp <= 8 ? (1u << bpp) : 0u) || palette_at + colours * 4ull > file.size())
    return failed(error, TYPE_E_INVDATAREAD, path + ": bad palette");
  for (std::uint32_t i = 0; i < colours; ++i) {
    const std::uint8_t* q = file.data() + palette_at + i * 4;
    b.palette.push_back((std::uint32_t{q[2]} << 16) | (std::uint32_t{q[1]} << 8) | q[0]);
  }
  const std::size_t stride = b.stride();
  if (bits_at > file.size() || stride * b.height > file.size() - bits_at)
    return failed(error, TYPE_E_INVDATAREAD, path + ": pixel data past the end of the file");
  b.pixels.resize(stride * b.height);
  for (std::uint32_t y = 0; y < b.height; ++y) {
    const std::uint32_t src_row = top_down ? y : b.height - 1 - y;
    std::memcpy(b.pixels.data() + y * stride, file.data() + bits_at + src_row * stride, stride);
  }
  out = std::move(b);
  return S_OK;
}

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
      key = line[7];
      char* end = nullptr;
      unsigned long value = std::strtoul(rgb, &end, 16);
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
  if (b.bits_per_pixel <= 8 && colours.size() > (1u << b.bits_per_pixel)) return bad("more colours than the depth holds");
  if (rows.size() != b.height) return bad("fewer rows than the height");
  if (b.bits_per_pixel <= 8)
    for (const auto& [k, rgb] : colours) b.palette.push_back(rgb);
  b.pixels.assign(b.stride() * b.height, 0);
  for (std::uint32_t y = 0; y < b.height; ++y) {
    if (rows[y].size() != b.width) {
      number = 0;
      return bad("row " + std::to_string(y + 1) + " is not " + std::to_string(b.width) + " characters");
    }
    std::uint8_t* row = b.pixels.data() + y * b.stride();
    for (std::uint32_t x = 0; x < b.width; ++x) {
      std::size_t index = colours.size();
      for (std::size_t i = 0; i < colours.size(); ++i)
        if (colours[i].first == rows[y][x]) index = i;
      if (index == colours.size()) return bad(std::string("no colour for '") + rows[y][x] + "'");
      if (b.bits_per_pixel == 24) {
        const std::uint32_t c = colours[index].second;
        row[x * 3] = static_cast<std::uint8_t>(c);
        row[x * 3 + 1] = static_cast<std::uint8_t>(c >> 8);
        row[x * 3 + 2] = static_cast<std::uint8_t>(c >> 16);
      } else {
        const unsigned bit = x * b.bits_per_pixel;
        row[bit / 8] |= static_cast<std::uint8_t>(index << (8 - b.bits_per_pixel - bit % 8));
      }
    }
  }
  out = std::move(b);
  return S_OK;
}

// ---- the generator ----

ResourceSet library_resources(const LibraryDesc& lib, std::u16string_view product,
                              const std::vector<std::pair<std::uint32_t, Bitmap>>& bitmaps) {
  ResourceSet set;
  set.items.push_back({kTypeLibResource, 1, write_type_library(type_library_data(lib))});
  set.items.push_back({kVersionResource, 1, write_version_info(standard_version_info(product))});
  for (const auto& [id, bitmap] : bitmaps) set.items.push_back({kBitmapResource, id, write_bitmap(bitmap)});
  return set;
}

int resource_generator_main(int argc, char** argv, const LibraryDesc& lib) {
  std::string output, product;
  std::vector<std::pair<std::uint32_t, Bitmap>> bitmaps;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s: %s needs a value\n", argv[0], a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--output") {
      output = value();
    } else if (a == "--product") {
      product = value();
    } else if (a == "--bitmap") {
      std::string spec = value();
      auto eq = spec.find('=');
      char* end = nullptr;
      unsigned long id = eq == std::string::npos ? 0 : std::strtoul(spec.c_str(), &end, 10);
      if (eq == std::string::npos || end != spec.c_str() + eq || id > 0xffffffffu) {
        std::fprintf(stderr, "%s: --bitmap wants NUMBER=FILE, not %s\n", argv[0], spec.c_str());
        return 2;
      }
      Bitmap b;
      std::string error;
      const std::string file = spec.substr(eq + 1);
      const bool bmp = file.size() > 4 && file.compare(file.size() - 4, 4, ".bmp") == 0;
      if (FAILED(bmp ? read_bmp_file(file, b, &error) : read_bitmap_text_file(file, b, &error))) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
      }
      bitmaps.emplace_back(static_cast<std::uint32_t>(id), std::move(b));
    } else {
      std::fprintf(stderr, "usage: %s --output FILE --product NAME [--bitmap NUMBER=FILE]...\n", argv[0]);
      return 2;
    }
  }
  if (output.empty() || product.empty()) {
    std::fprintf(stderr, "usage: %s --output FILE --product NAME [--bitmap NUMBER=FILE]...\n", argv[0]);
    return 2;
  }
  std::vector<std::uint8_t> blob = write_resources(library_resources(lib, from_utf8(product), bitmaps));
  std::string error;
  if (!replace_file(output, std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()), error)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace tsv

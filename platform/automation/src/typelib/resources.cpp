// Reading resources: the resource section of an ELF file with libelf (the
// file is never loaded), the resource blob in it, version information and
// bitmaps. Writing them is the build's (resgen/).
#include "tessivar/automation/resources.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tessivar/automation/bstr.h"
#include "tessivar/automation/files.h"
#include "tessivar/automation/result.h"
#include "bytes.h"

namespace tsv {

namespace {

// Decodes resource blobs, version information and bitmaps from bytes in memory, and fetches the
// blob or a type library from a file. For a file, read_type_library_file first tries it as a bare
// type library, then goes through read_resources_file, which finds the ELF section and hands its
// bytes to parse_resources. The three decoders share a pattern: check the input through a
// ByteReader, fill a local object, and move it to the caller once the last byte is accounted for.
// On failure the caller's output therefore keeps its old value and the text goes to the optional
// error string.
constexpr char kResourceMagic[8] = {'T', 'S', 'V', 'R', 'S', 'R', 'C', '1'};
constexpr char kVersionMagic[8] = {'T', 'S', 'V', 'V', 'E', 'R', 'S', '1'};
// Must stay equal to kMagic in typelib_format.cpp, since it decides whether a file is taken as a
// bare type library.
constexpr char kTypeLibMagic[8] = {'T', 'S', 'V', 'T', 'Y', 'P', 'L', 'B'};
constexpr std::size_t kMaxTypeName = 64;

// Returns hr unchanged so that a caller can report and leave in one statement; error may be null.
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

// Duplicates are not refused by parse_resources, so the first match in blob order wins. The
// pointer refers into items and dies with it.
const Resource* ResourceSet::find(std::string_view type, std::uint32_t id) const {
  for (const Resource& r : items)
    if (r.type == type && r.id == id) return &r;
  return nullptr;
}

HRESULT parse_resources(const std::uint8_t* bytes, std::size_t size, ResourceSet& out, std::string* error) {
  // 12 bytes are the magic and the 32-bit count. The size test has to come first, because memcmp
  // reads 8 bytes.
  if (size < 12 || !bytes || std::memcmp(bytes, kResourceMagic, 8) != 0)
    return failed(error, TYPE_E_INVDATAREAD, "resources: no TSVRSRC1 header");
  ByteReader in(bytes + 8, size - 8);
  std::uint32_t count = in.u32("resource count");
  // The fixed fields of a resource take 10 bytes: 2 for the name length, 4 for the number, 4 for
  // the data size. A count of 5 with 49 bytes left is refused before the loop. The product is
  // 64-bit so that a huge count cannot wrap to a small one.
  if (static_cast<std::uint64_t>(count) * 10 > in.remaining()) in.fail("resource count larger than the data");
  ResourceSet set;
  for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
    Resource r;
    std::uint16_t len = in.u16("resource type");
    if (in.ok() && (len == 0 || len > kMaxTypeName)) in.fail("resource type name of length " + std::to_string(len));
    r.type = std::string(in.text(len, "resource type"));
    r.id = in.u32("resource number");
    std::uint32_t n = in.u32("resource size");
    const std::uint8_t* data = in.bytes(n, "resource data");
    // A failed read may still push a half-filled entry; that is harmless to the caller because set
    // is dropped below when the reader is not ok.
    if (data) r.data.assign(data, data + n);
    set.items.push_back(std::move(r));
  }
  if (in.ok() && in.remaining() != 0) in.fail("unexpected data after the last resource");
  if (!in.ok()) return failed(error, TYPE_E_INVDATAREAD, "resources: " + in.error());
  out = std::move(set);
  return S_OK;
}

HRESULT read_resources_file(const std::string& path, ResourceSet& out, std::string* error) {
  // libelf requires this call before elf_begin.
  if (elf_version(EV_CURRENT) == EV_NONE) return failed(error, E_FAIL, "libelf: " + std::string(elf_errmsg(-1)));
  std::string why;
  int fd = open_regular_file(path, why);
  if (fd < 0) return failed(error, TYPE_E_CANTLOADLIBRARY, why);
  // Covers the many returns below. The ELF handle is ended before the descriptor it reads from is
  // closed, and the guard is created after the fd check, so it never holds a negative descriptor.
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
  // Index of the section holding the section names. The call also handles files whose index does
  // not fit the ELF header field, which reading e_shstrndx directly would not.
  std::size_t shstrndx = 0;
  if (elf_getshdrstrndx(guard.elf, &shstrndx) != 0)
    return failed(error, TYPE_E_CANTLOADLIBRARY, path + ": " + elf_errmsg(-1));
  // Passing null starts at the first section. The first section with the right name settles the
  // result, good or bad; later ones are not looked at.
  for (Elf_Scn* scn = elf_nextscn(guard.elf, nullptr); scn; scn = elf_nextscn(guard.elf, scn)) {
    GElf_Shdr shdr;
    if (!gelf_getshdr(scn, &shdr)) continue;
    const char* name = elf_strptr(guard.elf, shstrndx, shdr.sh_name);
    if (!name || std::strcmp(name, kResourceSection) != 0) continue;
    // A NOBITS section has a size but occupies no bytes in the file, so there is nothing to parse.
    if (shdr.sh_type == SHT_NOBITS) return failed(error, TYPE_E_INVDATAREAD, path + ": empty resource section");
    Elf_Data* data = elf_rawdata(scn, nullptr);
    if (!data || (!data->d_buf && data->d_size))
      return failed(error, TYPE_E_INVDATAREAD, path + ": unreadable resource section: " + elf_errmsg(-1));
    std::string why;
    // The data belongs to the ELF handle, but parse_resources copies it into vectors, so out stays
    // valid after the guard ends the handle. A section of size zero with a null buffer is refused
    // there by the size test.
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
    // A short or failed read gives another n and falls through to the ELF route, which reports
    // what is wrong with the file.
    if (n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kTypeLibMagic, 8) == 0) {
      if (!read_whole_file(path, out, why)) return failed(error, TYPE_E_CANTLOADLIBRARY, why);
      return S_OK;
    }
  }
  ResourceSet set;
  TSV_HR_TRY(read_resources_file(path, set, error));
  const Resource* r = set.find(kTypeLibResource, 1);
  if (!r) return failed(error, TYPE_E_CANTLOADLIBRARY, path + ": no resource TYPELIB 1");
  // Copied, because r points into the local set.
  out = r->data;
  return S_OK;
}

// ---- version information ----

const std::u16string* VersionInfo::find(std::u16string_view key) const {
  // With a repeated key the first text wins, as read_version_info keeps duplicates in stored
  // order.
  for (const auto& [k, v] : strings)
    if (k == key) return &v;
  return nullptr;
}

HRESULT read_version_info(const std::uint8_t* bytes, std::size_t size, VersionInfo& out, std::string* error) {
  if (size < 8 || !bytes || std::memcmp(bytes, kVersionMagic, 8) != 0)
    return failed(error, TYPE_E_INVDATAREAD, "version information: no TSVVERS1 header");
  ByteReader in(bytes + 8, size - 8);
  VersionInfo v;
  for (WORD& w : v.file_version) w = in.u16("file version");
  for (WORD& w : v.product_version) w = in.u16("product version");
  std::uint32_t count = in.u32("text count");
  // The two length fields alone take 8 bytes, the size of a pair whose key and text are both
  // empty.
  if (in.ok() && static_cast<std::uint64_t>(count) * 8 > in.remaining()) in.fail("text count larger than the data");
  for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
    std::uint32_t kn = in.u32("key length");
    std::u16string k = from_utf8(in.text(kn, "key"));
    std::uint32_t vn = in.u32("text length");
    std::u16string t = from_utf8(in.text(vn, "text"));
    v.strings.emplace_back(std::move(k), std::move(t));
  }
  if (in.ok() && in.remaining() != 0) in.fail("unexpected data after the last text");
  if (!in.ok()) return failed(error, TYPE_E_INVDATAREAD, "version information: " + in.error());
  out = std::move(v);
  return S_OK;
}

// ---- bitmaps ----

std::uint32_t Bitmap::rgb(std::uint32_t x, std::uint32_t y) const {
  // Outside the bitmap the answer is 0, the same value as for a missing palette entry, so callers
  // cannot tell the two apart.
  if (x >= width || y >= height) return 0;
  const std::uint8_t* row = pixels.data() + y * stride();
  if (bits_per_pixel >= 24) {
    // Bytes lie lowest first: 10 20 30 (hex) gives 0x302010. At 32 bits the fourth byte is
    // ignored.
    const std::uint8_t* p = row + x * (bits_per_pixel / 8);
    return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
  }
  const unsigned bit = x * bits_per_pixel;
  // Pixels are packed from the high bits down. At 4 bits, x = 3 gives bit 12, so byte 1 with shift
  // 8 - 4 - 4 = 0, the low half; x = 2 gives shift 4, the high half.
  const unsigned shift = 8 - bits_per_pixel - (bit % 8);
  const unsigned index = (row[bit / 8] >> shift) & ((1u << bits_per_pixel) - 1);
  return index < palette.size() ? palette[index] : 0;
}

namespace {
// Depths up to 8 divide a byte evenly, so a pixel never straddles two bytes; Bitmap::rgb depends
// on that.
bool valid_depth(std::uint16_t bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24 || bpp == 32; }
}  // namespace

HRESULT read_bitmap(const std::uint8_t* bytes, std::size_t size, Bitmap& out, std::string* error) {
  // Null bytes become an empty reader, so the first read fails instead of touching memory.
  ByteReader in(bytes, bytes ? size : 0);
  Bitmap b;
  b.width = in.u32("bitmap width");
  b.height = in.u32("bitmap height");
  b.bits_per_pixel = in.u16("bits per pixel");
  std::uint16_t colours = in.u16("palette size");
  // Has to precede the stride computation below, which multiplies these sides.
  if (in.ok() && (b.width == 0 || b.height == 0 || b.width > kMaxBitmapSide || b.height > kMaxBitmapSide))
    in.fail("bitmap size " + std::to_string(b.width) + " by " + std::to_string(b.height));
  if (in.ok() && !valid_depth(b.bits_per_pixel)) in.fail("bits per pixel " + std::to_string(b.bits_per_pixel));
  // Above 8 bits a palette is forbidden; below, it may hold at most 2 to the depth, so 16 at 4
  // bits. A shorter or empty palette is accepted, which is why rgb checks the index.
  if (in.ok() && (b.bits_per_pixel > 8 ? colours != 0 : colours > (1u << b.bits_per_pixel)))
    in.fail("palette of " + std::to_string(colours) + " colours");
  for (std::uint16_t i = 0; i < colours && in.ok(); ++i) b.palette.push_back(in.u32("palette"));
  if (in.ok()) {
    const std::size_t n = b.stride() * b.height;
    // The pixel data must fill the rest exactly, so trailing bytes are an error as well as missing
    // ones.
    if (in.remaining() != n) in.fail("pixel data of " + std::to_string(in.remaining()) + " bytes, expected " + std::to_string(n));
    const std::uint8_t* p = in.bytes(n, "pixels");
    if (p) b.pixels.assign(p, p + n);
  }
  if (!in.ok()) return failed(error, TYPE_E_INVDATAREAD, "bitmap: " + in.error());
  out = std::move(b);
  return S_OK;
}

}  // namespace tsv

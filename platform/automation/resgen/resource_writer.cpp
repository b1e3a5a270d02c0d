// Writing the resource blob, version information and bitmaps, and the
// resources of a library.
#include <utility>

#include "bytes.h"
#include "resource_writer.h"
#include "tessivar/automation/bstr.h"
#include "tessivar/automation/typelib.h"

namespace tsv {

namespace {

// Serializes a library's type library, version information and bitmaps into one blob.
// library_resources turns each of them into bytes with its own writer and collects them as typed,
// numbered items; write_resources then frames the items. Blob and version information open with an
// 8-byte magic, and variable-length fields carry their length or count in front, except for bitmap
// pixels. Any change of layout has to be matched by the code that reads it.
constexpr char kResourceMagic[8] = {'T', 'S', 'V', 'R', 'S', 'R', 'C', '1'};
constexpr char kVersionMagic[8] = {'T', 'S', 'V', 'V', 'E', 'R', 'S', '1'};

}  // namespace

std::vector<std::uint8_t> write_resources(const ResourceSet& set) {
  ByteWriter o;
  o.bytes(std::string_view(kResourceMagic, 8));
  o.u32(static_cast<std::uint32_t>(set.items.size()));
  for (const Resource& r : set.items) {
    // The type's length has 16 bits while the data's has 32, so a type name must stay below 65536
    // bytes.
    o.u16(static_cast<std::uint16_t>(r.type.size()));
    o.bytes(r.type);
    o.u32(r.id);
    o.u32(static_cast<std::uint32_t>(r.data.size()));
    o.bytes(r.data);
  }
  // The writer is about to go out of scope, so its buffer is moved out instead of copied.
  return std::move(o.data());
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
  ByteWriter o;
  o.bytes(std::string_view(kVersionMagic, 8));
  for (WORD w : info.file_version) o.u16(w);
  for (WORD w : info.product_version) o.u16(w);
  o.u32(static_cast<std::uint32_t>(info.strings.size()));
  for (const auto& [k, v] : info.strings) {
    // Converted before the lengths are written, since these count UTF-8 bytes and not UTF-16
    // units: "é" is one unit but two bytes.
    std::string ku = to_utf8(k), vu = to_utf8(v);
    o.u32(static_cast<std::uint32_t>(ku.size()));
    o.bytes(ku);
    o.u32(static_cast<std::uint32_t>(vu.size()));
    o.bytes(vu);
  }
  return std::move(o.data());
}

// The pixels have no length of their own; a reader must derive it from width, height and depth, so
// `pixels` has to hold exactly stride times height bytes.
std::vector<std::uint8_t> write_bitmap(const Bitmap& b) {
  ByteWriter o;
  o.u32(b.width);
  o.u32(b.height);
  o.u16(b.bits_per_pixel);
  // 16 bits are needed because a full 8-bit palette has 256 entries, one more than a byte can
  // count.
  o.u16(static_cast<std::uint16_t>(b.palette.size()));
  for (std::uint32_t c : b.palette) o.u32(c);
  o.bytes(b.pixels);
  return std::move(o.data());
}

ResourceSet library_resources(const LibraryDesc& lib, std::u16string_view product,
                              const std::vector<std::pair<std::uint32_t, Bitmap>>& bitmaps) {
  ResourceSet set;
  set.items.push_back({kTypeLibResource, 1, write_type_library(type_library_data(lib))});
  set.items.push_back({kVersionResource, 1, write_version_info(standard_version_info(product))});
  // Bitmaps keep the caller's order and numbers; a number given twice yields two items.
  for (const auto& [id, bitmap] : bitmaps) set.items.push_back({kBitmapResource, id, write_bitmap(bitmap)});
  return set;
}

}  // namespace tsv

// Resources of a library file: its type library ("TYPELIB" 1), version
// information ("VERSION" 1) and bitmaps ("BITMAP" by number), stored in an
// ELF section of their own and read from the file without loading it.
//
// The section is written at build time: tessivar_resources() in
// cmake/TessivarResources.cmake builds a small generator from the library's
// table source (which defines tsv::this_library()) and the build-time
// writers in platform/automation/resgen, runs it to write the resource blob,
// and links the blob into the library. The runtime only reads.
//
// Thread safety: plain values and functions of their arguments only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessivar/automation/base.h"

namespace tsv {

// The name of the ELF section that holds a library's resources.
inline constexpr const char* kResourceSection = ".tessivar.resources";

inline constexpr const char* kTypeLibResource = "TYPELIB";
inline constexpr const char* kVersionResource = "VERSION";
inline constexpr const char* kBitmapResource = "BITMAP";

// The longest side, in pixels, of a bitmap a library carries.
inline constexpr std::uint32_t kMaxBitmapSide = 4096;

struct Resource {
  std::string type;  // "TYPELIB", "VERSION", "BITMAP", ...
  std::uint32_t id = 0;
  std::vector<std::uint8_t> data;
};

struct ResourceSet {
  std::vector<Resource> items;
  // The resource of that type and number, or null.
  const Resource* find(std::string_view type, std::uint32_t id) const;
};

// Parses section contents ("TSVRSRC1"); TYPE_E_INVDATAREAD with a message when malformed.
HRESULT parse_resources(const std::uint8_t* bytes, std::size_t size, ResourceSet& out, std::string* error);

// Reads the resource section of the ELF file `path` without loading it.
// Fails with a message when the file cannot be read, is no ELF file, has no
// resource section, or the section is malformed.
HRESULT read_resources_file(const std::string& path, ResourceSet& out, std::string* error);

// The type library of `path`: a bare type library file as it stands, or
// resource "TYPELIB" 1 of a library file.
HRESULT read_type_library_file(const std::string& path, std::vector<std::uint8_t>& out, std::string* error);

// Version information: four-part file and product versions and named texts.
struct VersionInfo {
  WORD file_version[4] = {1, 0, 0, 0};
  WORD product_version[4] = {1, 0, 0, 0};
  std::vector<std::pair<std::u16string, std::u16string>> strings;
  // The text under `key`, or null.
  const std::u16string* find(std::u16string_view key) const;
};

HRESULT read_version_info(const std::uint8_t* bytes, std::size_t size, VersionInfo& out, std::string* error);

// A device-independent bitmap: rows top to bottom, each padded to a
// multiple of four bytes; up to 8 bits per pixel index the palette
// (0x00RRGGBB), 24 and 32 bits are blue, green, red (and one unused byte).
struct Bitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bits_per_pixel = 24;
  std::vector<std::uint32_t> palette;
  std::vector<std::uint8_t> pixels;

  std::size_t stride() const { return ((static_cast<std::size_t>(width) * bits_per_pixel + 31) / 32) * 4; }
  // The colour of pixel (x, y) as 0x00RRGGBB; (0, 0) is the top left.
  std::uint32_t rgb(std::uint32_t x, std::uint32_t y) const;
};

HRESULT read_bitmap(const std::uint8_t* bytes, std::size_t size, Bitmap& out, std::string* error);

}  // namespace tsv

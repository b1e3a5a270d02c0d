// Resources of a library file: its type library ("TYPELIB" 1), version
// information ("VERSION" 1) and bitmaps ("BITMAP" by number), stored in an
// ELF section of their own and read from the file without loading it.
//
// The section is written at build time: tessivar_resources() in
// cmake/TessivarResources.cmake builds a small generator from the library's
// table source (which defines tsv::this_library()), runs it to write the
// resource blob, and links the blob into the library.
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

struct LibraryDesc;

// The name of the ELF section that holds a library's resources.
inline constexpr const char* kResourceSection = ".tessivar.resources";

inline constexpr const char* kTypeLibResource = "TYPELIB";
inline constexpr const char* kVersionResource = "VERSION";
inline constexpr const char* kBitmapResource = "BITMAP";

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

// The section contents ("TSVRSRC1") for `set`.
std::vector<std::uint8_t> write_resources(const ResourceSet& set);
// Parses section contents; TYPE_E_INVDATAREAD with a message when malformed.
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

// The version information of a deliverable named `product`: versions
// 1.0.0.0, FileVersion and ProductVersion "1.00", ProductName and
// InternalName `product`, and the empty entry OLESelfRegister that marks a
// self-registering library.
VersionInfo standard_version_info(std::u16string_view product);

std::vector<std::uint8_t> write_version_info(const VersionInfo& info);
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

std::vector<std::uint8_t> write_bitmap(const Bitmap& bitmap);
HRESULT read_bitmap(const std::uint8_t* bytes, std::size_t size, Bitmap& out, std::string* error);
// Reads an uncompressed Windows BMP file (1, 4, 8, 24 or 32 bits per pixel).
HRESULT read_bmp_file(const std::string& path, Bitmap& out, std::string* error);

// Reads a bitmap drawn as text, one character a pixel:
//
//   # a comment
//   size 16 15
//   bits 24              (1, 4, 8 or 24; up to 8 the colours are the palette)
//   colour . C6C3C6      (a character and its colour, RRGGBB)
//   colour # 000000
//   pixels
//   ................     (height lines of width characters, top row first)
HRESULT read_bitmap_text_file(const std::string& path, Bitmap& out, std::string* error);

// The resources of a library: its type library, its version information as
// `product`, and `bitmaps` by number.
ResourceSet library_resources(const LibraryDesc& lib, std::u16string_view product,
                              const std::vector<std::pair<std::uint32_t, Bitmap>>& bitmaps);

// main() of a resource generator:
//   GENERATOR --output FILE --product NAME [--bitmap NUMBER=FILE]...
// A bitmap file ending in .bmp is a Windows BMP, any other a text bitmap.
int resource_generator_main(int argc, char** argv, const LibraryDesc& lib);

}  // namespace tsv

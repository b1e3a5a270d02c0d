// The build-time side of library resources: the resource blob, version
// information and bitmaps written, bitmaps read from BMP files and from
// pixel art, and the generator that tessivar_resources()
// (cmake/TessivarResources.cmake) builds for each library from its tables.
// The runtime only reads resources (tessivar/automation/resources.h); none of
// this is part of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessivar/automation/resources.h"
#include "tessivar/automation/typeinfo.h"

namespace tsv {

// The section contents ("TSVRSRC1") for `set`; parse_resources reads them back.
std::vector<std::uint8_t> write_resources(const ResourceSet& set);

// The version information of a deliverable named `product`: versions
// 1.0.0.0, FileVersion and ProductVersion "1.00", ProductName and
// InternalName `product`, and the empty entry OLESelfRegister that marks a
// self-registering library.
VersionInfo standard_version_info(std::u16string_view product);
std::vector<std::uint8_t> write_version_info(const VersionInfo& info);

std::vector<std::uint8_t> write_bitmap(const Bitmap& bitmap);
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
